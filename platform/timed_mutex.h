#pragma once
// A recursive lock whose waits can be bounded, built from a mutex and a
// condition variable so that thread checkers see every hand-over (the
// standard timed mutexes go through calls they do not follow). Usable with
// std::lock_guard / std::unique_lock.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {

class TimedRecursiveMutex {
 public:
  TimedRecursiveMutex() = default;
  TimedRecursiveMutex(const TimedRecursiveMutex&) = delete;
  TimedRecursiveMutex& operator=(const TimedRecursiveMutex&) = delete;

  void lock() {
    std::unique_lock<std::mutex> guard(m_);
    free_.wait(guard, [&] { return available(); });
    take();
  }
  bool try_lock() { return try_lock_for(std::chrono::milliseconds(0)); }
  bool try_lock_for(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(m_);
    if (!free_.wait_for(guard, timeout, [&] { return available(); })) return false;
    take();
    return true;
  }
  void unlock() {
    std::lock_guard<std::mutex> guard(m_);
    if (--depth_ == 0) {
      owner_ = std::thread::id();
      free_.notify_one();
    }
  }

 private:
  bool available() const { return depth_ == 0 || owner_ == std::this_thread::get_id(); }
  void take() {
    owner_ = std::this_thread::get_id();
    ++depth_;
  }

  std::mutex m_;
  std::condition_variable free_;
  std::thread::id owner_;
  unsigned depth_ = 0;
};

}  // namespace platform
