/*
 * Provides condition-variable events, an eventfd-backed stop flag, and a poll over a socket and
 * that flag together. Event keeps its state in signalled_ under mutex_. StopSignal keeps its state
 * in the eventfd counter, which stays readable from request() until clear() drains it, so every
 * poller sees the stop.
 */
#include "platform/event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

#include "platform/socket.h"

namespace platform {

Event::Event(Reset kind, bool initially_set) : kind_(kind), signalled_(initially_set) {}

void Event::set() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = true;
  }
  // Waiters are notified after the lock is released. An automatic event wakes only one waiter,
  // because only one can consume the signal.
  if (kind_ == Reset::manual)
    cv_.notify_all();
  else
    cv_.notify_one();
}

void Event::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  signalled_ = false;
}

bool Event::wait(int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto is_signalled = [this] { return signalled_; };
  bool ok;
  if (timeout_ms < 0) {
    cv_.wait(lock, is_signalled);
    ok = true;
  } else {
    ok = cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), is_signalled);
  }
  // The signal is consumed while the lock is still held, so with an automatic event two waiters
  // cannot both succeed on the same set().
  if (ok && kind_ == Reset::automatic) signalled_ = false;
  return ok;
}

bool Event::is_set() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return signalled_;
}

// The counter starts at zero. EFD_NONBLOCK lets clear() on a signal that was never requested
// return at once instead of blocking.
StopSignal::StopSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopSignal::~StopSignal() {
  if (fd_ >= 0) ::close(fd_);
}

void StopSignal::request() {
  if (fd_ < 0) return;
  uint64_t one = 1;
  // Only an overflowing counter can refuse, and then it is already readable.
  [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
}

void StopSignal::clear() {
  if (fd_ < 0) return;
  uint64_t value;
  // A read returns the whole counter and resets it to zero. On an empty counter it fails with
  // EAGAIN, which is ignored.
  [[maybe_unused]] ssize_t n = ::read(fd_, &value, sizeof value);
}

bool StopSignal::requested() const { return wait(0); }

bool StopSignal::wait(int timeout_ms) const { return fd_ >= 0 && poll_one(fd_, POLLIN, timeout_ms) > 0; }

WaitResult wait_socket_or_stop(int fd, short events, const StopSignal& stop, int timeout_ms) {
  if (!stop.valid()) {
    errno = EBADF;
    return WaitResult::failed;
  }
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    int left = timeout_ms;
    if (timeout_ms >= 0) {
      auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
      // The remaining time is recomputed on every pass. With timeout_ms 100 and an EINTR after 30
      // ms, the retry polls for 70.
      left = spent >= timeout_ms ? 0 : timeout_ms - static_cast<int>(spent);
    }
    pollfd fds[2] = {{stop.fd(), POLLIN, 0}, {fd, events, 0}};
    int n = ::poll(fds, 2, left);
    if (n == 0) return WaitResult::timed_out;
    if (n < 0) {
      if (errno == EINTR) continue;
      return WaitResult::failed;
    }
    // The stop slot is tested first, so a stop and a ready socket in one poll give stopped.
    if (fds[0].revents & POLLIN) return WaitResult::stopped;
    if (fds[1].revents & POLLNVAL) {
      errno = EBADF;
      return WaitResult::failed;
    }
    // Any other revents, such as POLLERR or POLLHUP, counts as ready, and the caller's next I/O
    // call reports the error.
    return WaitResult::ready;
  }
}

}  // namespace platform
