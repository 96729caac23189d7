/*
 * Moves bytes over a socket with bounded waits. send_block loops until every byte is written.
 * recv_block hands exact reads to the platform with a retry rule built from the timing.
 * recv_until_closed collects bytes until the buffer is full, the peer closes or its failures run
 * out. A stop signal, when given, cuts each wait short.
 */
#include "OmbrixApi/TransferIo.h"

#include <poll.h>

#include <cerrno>

#include "platform/clock.h"
#include "platform/socket.h"

namespace ombrix {

namespace {

platform::RecvRetry retry_rule(const platform::StopSignal* stop, const TransferTiming& t) {
  platform::RecvRetry r;
  r.max_failures = t.maxFailures;
  r.retry_sleep_ms = t.retrySleepMs;
  r.wait_ms = t.recvWaitMs;
  if (stop != nullptr) {
    r.stop_fd = stop->fd();
    // With a stop signal, the retry pauses sleep on it, so a stop ends them early.
    r.sleep = [stop](uint32_t ms) { stop->wait(static_cast<int>(ms)); };
  }
  return r;
}

platform::WaitResult wait_readable(int fd, const platform::StopSignal* stop, int ms) {
  if (stop != nullptr) return platform::wait_socket_or_stop(fd, POLLIN, *stop, ms);
  int r = platform::wait_readable(fd, ms);
  return r > 0 ? platform::WaitResult::ready
               : r == 0 ? platform::WaitResult::timed_out : platform::WaitResult::failed;
}

}  // namespace

bool send_block(int fd, const void* data, size_t n, const platform::StopSignal* stop,
                const TransferTiming& timing) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    if (stop != nullptr) {
      platform::WaitResult w = platform::wait_socket_or_stop(fd, POLLOUT, *stop, timing.sendWaitMs);
      if (w != platform::WaitResult::ready) return false;
    } else if (platform::wait_writable(fd, timing.sendWaitMs) <= 0) {
      return false;
    }
    ssize_t sent = platform::send_some(fd, p, n, MSG_DONTWAIT);
    // A would-block after a writable wait goes back to the wait and does not count as a failure.
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (sent <= 0) return false;
    p += sent;
    n -= static_cast<size_t>(sent);
  }
  return true;
}

ssize_t recv_block(int fd, void* data, size_t n, const platform::StopSignal* stop,
                   const TransferTiming& timing) {
  return platform::recv_exact(fd, data, n, retry_rule(stop, timing));
}

ssize_t recv_until_closed(int fd, void* data, size_t n, const platform::StopSignal* stop,
                          const TransferTiming& timing) {
  auto* p = static_cast<uint8_t*>(data);
  size_t got = 0;
  int failures = 0;
  while (got < n) {
    platform::WaitResult w = wait_readable(fd, stop, timing.recvWaitMs);
    if (w == platform::WaitResult::stopped) return -1;
    if (w == platform::WaitResult::ready) {
      ssize_t r = platform::recv_some(fd, p + got, n - got, MSG_DONTWAIT);
      // An orderly close returns what has arrived so far, which may be 0.
      if (r == 0) return static_cast<ssize_t>(got);
      if (r > 0) {
        got += static_cast<size_t>(r);
        failures = 0;
        continue;
      }
    }
    // Failures are counted in a row and reset by any progress. With maxFailures 3, the fourth
    // quiet wait or failed read in a row returns the partial count.
    if (++failures > timing.maxFailures) return static_cast<ssize_t>(got);
    if (stop != nullptr) {
      if (stop->wait(timing.retrySleepMs)) return -1;
    } else {
      platform::sleep_ms(static_cast<uint32_t>(timing.retrySleepMs));
    }
  }
  return static_cast<ssize_t>(got);
}

}  // namespace ombrix
