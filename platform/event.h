#pragma once
// Events in place of the Windows event objects, and a stop signal that a
// thread can poll together with its socket (closing a socket does not wake a
// thread blocked on it on Linux).

#include <condition_variable>
#include <mutex>

namespace platform {

class Event {
 public:
  enum class Reset {
    automatic,  // a successful wait consumes the signal (one waiter released)
    manual,     // stays set until reset(); releases every waiter
  };
  explicit Event(Reset kind = Reset::automatic, bool initially_set = false);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void set();
  void reset();
  // True when signalled within timeout_ms (-1 = no limit, 0 = just look).
  bool wait(int timeout_ms);
  bool is_set() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  const Reset kind_;
  bool signalled_;
};

// A manual-reset flag backed by an eventfd, so it can sit in a poll set.
class StopSignal {
 public:
  StopSignal();  // valid() is false if the eventfd could not be made
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void request();   // wakes every poller; stays requested until clear()
  void clear();
  bool requested() const;
  // True when requested within timeout_ms (-1 = no limit).
  bool wait(int timeout_ms) const;

 private:
  int fd_;
};

enum class WaitResult { ready, stopped, timed_out, failed };
// Polls fd for `events` (POLLIN, POLLOUT, ...) and the stop signal together.
// A requested stop wins over a ready socket. EINTR is retried with the time
// that is left; timeout_ms -1 waits without limit.
WaitResult wait_socket_or_stop(int fd, short events, const StopSignal& stop, int timeout_ms);

}  // namespace platform
