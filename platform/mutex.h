#pragma once
// One portable recursive lock in place of both critical sections and kernel
// mutexes (both are recursive for their owner on Windows). Usable with
// std::lock_guard / std::unique_lock.

#include <chrono>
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
  // Waits up to ms milliseconds (-1 = no limit) for the lock.
  bool try_lock_for(int ms) {
    if (ms < 0) {
      m_.lock();
      return true;
    }
    return m_.try_lock_for(std::chrono::milliseconds(ms));
  }

 private:
  std::recursive_timed_mutex m_;
};

}  // namespace platform
