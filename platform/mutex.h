#pragma once
// One portable recursive lock in place of both critical sections and kernel
// mutexes (both are recursive for their owner on Windows). Usable with
// std::lock_guard / std::unique_lock. The framework's lock waits without
// limit, so there is no timed variant (which thread checkers also see poorly).

#include <mutex>

namespace platform {

class RecursiveMutex {
 public:
  RecursiveMutex() = default;
  RecursiveMutex(const RecursiveMutex&) = delete;
  RecursiveMutex& operator=(const RecursiveMutex&) = delete;

  void lock() { m_.lock(); }
  bool try_lock() { return m_.try_lock(); }
  void unlock() { m_.unlock(); }

 private:
  std::recursive_mutex m_;
};

}  // namespace platform
