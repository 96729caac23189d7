#pragma once
// Threads on pthreads with an explicit stack size (session and receive threads
// are many, so they get 256 KiB rather than the 8 MiB default) and the
// Windows-style suspended start: a thread made suspended waits at a gate until
// resume(). Threads are never killed: one that does not end in time is
// detached and left to finish on its own.

#include <pthread.h>

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

// Kernel id of the calling thread (gettid), the number the system reports as
// a thread id.
uint32_t current_thread_id();

// One owner drives start/resume/join/detach; id() and is_current() may be
// asked from any thread, including the thread itself.
class Thread {
 public:
  static constexpr size_t kDefaultStackSize = 256 * 1024;

  Thread();
  // A thread still waiting at its gate is let go without running its body; a
  // running one is joined without limit. Call detach() first to abandon it.
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Creates the thread; with suspended it waits at its gate until resume().
  // False (errno set) if the system refused, or if this object still has a
  // thread that is still running (one that has ended is joined here).
  bool start(std::function<void()> body, bool suspended,
             size_t stack_size = kDefaultStackSize);
  // 1 if the thread was waiting at its gate (it runs now), 0 if it was already
  // running, -1 if there is no running thread.
  int resume();
  // Waits up to timeout_ms (-1 = no limit) for the body to return; true when
  // it has ended (the thread is then joined) or there is no thread. False at
  // once when called on the thread itself. A thread still at its gate never
  // ends by itself: resume it first.
  bool join(int timeout_ms = -1);
  // Abandons the thread: it finishes on its own; this object can start anew.
  // A thread still waiting at its gate ends without running its body.
  void detach();

  // True from start() until the body has returned.
  bool running() const;
  // True while a thread is attached to this object (started, not yet joined
  // or detached).
  bool attached() const { return state_ != nullptr; }
  // Kernel id of the thread (0 when none), known as soon as start() returns.
  uint32_t id() const;
  // True when called on this object's thread.
  bool is_current() const;
  // True on any thread that a Thread of this module started: code that may
  // be reached from a callback on such a thread must not wait for other
  // threads of the module that could be waiting for it.
  static bool current_is_module_thread();

  struct State;  // shared between the object and its thread

 private:
  std::shared_ptr<State> state_;
  pthread_t handle_{};
  std::atomic<uint32_t> id_{0};
};

}  // namespace platform
