/*
 * Implements the socket helpers on plain descriptors. Option setters wrap setsockopt, and poll_one
 * and wait_for give poll-based waits that retry EINTR with the time left. The loops
 * connect_with_timeout, send_all, recv_exact and drain are built from those waits and from
 * send_some and recv_some. Failures come back as -1, false or a status value with errno set, and
 * paths that close or restore a descriptor save errno first so the caller still sees the first
 * cause.
 */
#include "platform/socket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "platform/clock.h"

namespace platform {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Time left of a wait that started at `start`, for retrying after EINTR.
int remaining_ms(SteadyClock::time_point start, int timeout_ms) {
  // A negative time-out passes -1 through, which poll takes as no limit. With 500 ms asked and 120
  // ms spent this gives 380; once 600 ms are spent it gives 0, so poll only checks and returns.
  if (timeout_ms < 0) return -1;
  auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
  return spent >= timeout_ms ? 0 : timeout_ms - static_cast<int>(spent);
}

bool set_int_option(int fd, int level, int name, int value) {
  return ::setsockopt(fd, level, name, &value, sizeof value) == 0;
}

bool set_time_option(int fd, int name, int ms) {
  timeval tv{};
  // Zero or negative ms leaves tv all zero, which SO_RCVTIMEO and SO_SNDTIMEO take as no limit.
  if (ms > 0) {
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
  }
  return ::setsockopt(fd, SOL_SOCKET, name, &tv, sizeof tv) == 0;
}

// Keep-alive times are whole seconds on Linux; a sub-second Windows value must
// still probe, so round up and never go below one second.
int whole_seconds(int ms) {
  // 1000 ms or less, including zero and negative values, gives 1 second; 1500 ms gives 2 and 2000
  // ms gives 2.
  if (ms <= 1000) return 1;
  return (ms + 999) / 1000;
}

bool is_would_block(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

}  // namespace

void Socket::reset(int fd) noexcept {
  // The check against the same number keeps a descriptor that is reset onto itself open, instead
  // of closing the one being taken over.
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

int make_socket(int family, int type, int protocol) {
  int fd = ::socket(family, type | SOCK_CLOEXEC, protocol);
  if (fd < 0) return -1;
  if (family == AF_INET6 && !set_int_option(fd, IPPROTO_IPV6, IPV6_V6ONLY, 1)) {
    // close may overwrite errno, so the setsockopt error is kept for the caller.
    int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

bool set_nonblocking(int fd, bool on) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  // When the flag is already as wanted, no F_SETFL call is made.
  return wanted == flags || ::fcntl(fd, F_SETFL, wanted) == 0;
}

bool set_reuse_address(int fd, bool on) { return set_int_option(fd, SOL_SOCKET, SO_REUSEADDR, on ? 1 : 0); }
bool set_receive_buffer(int fd, int bytes) { return set_int_option(fd, SOL_SOCKET, SO_RCVBUF, bytes); }
bool set_send_buffer(int fd, int bytes) { return set_int_option(fd, SOL_SOCKET, SO_SNDBUF, bytes); }
bool set_receive_timeout(int fd, int ms) { return set_time_option(fd, SO_RCVTIMEO, ms); }
bool set_send_timeout(int fd, int ms) { return set_time_option(fd, SO_SNDTIMEO, ms); }
bool set_no_delay(int fd, bool on) { return set_int_option(fd, IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0); }

bool set_keepalive(int fd, int idle_ms, int interval_ms) {
  return set_int_option(fd, SOL_SOCKET, SO_KEEPALIVE, 1) &&
         set_int_option(fd, IPPROTO_TCP, TCP_KEEPIDLE, whole_seconds(idle_ms)) &&
         set_int_option(fd, IPPROTO_TCP, TCP_KEEPINTVL, whole_seconds(interval_ms)) &&
         set_int_option(fd, IPPROTO_TCP, TCP_KEEPCNT, 10);
}

bool disable_keepalive(int fd) { return set_int_option(fd, SOL_SOCKET, SO_KEEPALIVE, 0); }

int socket_error(int fd) {
  int err = 0;
  socklen_t len = sizeof err;
  // A failed query returns -1. A pending error is a positive errno value, and 0 means none.
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return -1;
  return err;
}

int poll_one(int fd, short events, int timeout_ms) {
  auto start = SteadyClock::now();
  for (;;) {
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, remaining_ms(start, timeout_ms));
    if (n > 0) return p.revents;
    if (n == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

namespace {
int wait_for(int fd, short events, int timeout_ms) {
  int r = poll_one(fd, events, timeout_ms);
  if (r < 0) return -1;
  // POLLNVAL means the descriptor is not open, so it is reported as an EBADF error. POLLERR and
  // POLLHUP still count as ready, and the next call reports them.
  if (r & POLLNVAL) {
    errno = EBADF;
    return -1;
  }
  return r ? 1 : 0;
}
}  // namespace

int wait_readable(int fd, int timeout_ms) { return wait_for(fd, POLLIN, timeout_ms); }
int wait_writable(int fd, int timeout_ms) { return wait_for(fd, POLLOUT, timeout_ms); }

ConnectStatus connect_with_timeout(int fd, const sockaddr* addr, socklen_t len, int timeout_ms) {
  if (timeout_ms < 0) {
    // EINTR leaves a blocking connect running in the background; its outcome
    // then arrives like a non-blocking one.
    if (::connect(fd, addr, len) == 0) return ConnectStatus::ok;
    // Only EINTR leaves the connect running. Any other error, including EINPROGRESS on a socket
    // the caller made non-blocking, is returned at once.
    if (errno != EINTR) return ConnectStatus::failed_at_once;
    if (wait_writable(fd, -1) < 0) return ConnectStatus::failed;
    int err = socket_error(fd);
    if (err == 0) return ConnectStatus::ok;
    // When the SO_ERROR query itself failed, errno from getsockopt is left as it is.
    errno = err < 0 ? errno : err;
    return ConnectStatus::failed;
  }

  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return ConnectStatus::failed_at_once;
  bool was_nonblocking = (flags & O_NONBLOCK) != 0;
  // Only a socket that was blocking is switched here, and finish switches only that one back.
  // finish also keeps errno, so restoring the flags cannot hide the connect result.
  if (!was_nonblocking && !set_nonblocking(fd, true)) return ConnectStatus::failed_at_once;

  auto finish = [&](ConnectStatus status) {
    int saved = errno;
    if (!was_nonblocking) set_nonblocking(fd, false);
    errno = saved;
    return status;
  };

  if (::connect(fd, addr, len) == 0) return finish(ConnectStatus::ok);
  // EINTR is handled like EINPROGRESS, because the non-blocking connect goes on in the background.
  if (errno != EINPROGRESS && errno != EINTR) return finish(ConnectStatus::failed_at_once);

  int r = poll_one(fd, POLLOUT, timeout_ms);
  if (r < 0) return finish(ConnectStatus::failed);
  if (r == 0) {
    errno = ETIMEDOUT;
    return finish(ConnectStatus::timed_out);
  }
  // SO_ERROR is read before revents so the real cause, such as ECONNREFUSED or EHOSTUNREACH, wins.
  // The generic ECONNREFUSED below is used only when the error flags fired with no pending error.
  int err = socket_error(fd);
  if (err != 0) {
    if (err > 0) errno = err;
    return finish(ConnectStatus::failed);
  }
  if (r & (POLLERR | POLLHUP | POLLNVAL)) {
    errno = ECONNREFUSED;
    return finish(ConnectStatus::failed);
  }
  return finish(ConnectStatus::ok);
}

ssize_t send_some(int fd, const void* data, size_t len, int flags) {
  for (;;) {
    ssize_t n = ::send(fd, data, len, flags | MSG_NOSIGNAL);
    if (n >= 0 || errno != EINTR) return n;
  }
}

ssize_t recv_some(int fd, void* buf, size_t len, int flags) {
  for (;;) {
    ssize_t n = ::recv(fd, buf, len, flags);
    if (n >= 0 || errno != EINTR) return n;
  }
}

SendStatus send_all(int fd, const void* data, size_t len, const SendRetry& retry) {
  const char* p = static_cast<const char*>(data);
  int would_block_left = retry.would_block_retries;
  // With a writable wait the send itself must not block past that wait.
  const int flags = retry.writable_wait_ms != 0 ? MSG_DONTWAIT : 0;
  while (len > 0) {
    if (retry.writable_wait_ms != 0) {
      int w = wait_writable(fd, retry.writable_wait_ms);
      if (w == 0) return SendStatus::timed_out;
      if (w < 0) return SendStatus::failed;
    }
    ssize_t n = send_some(fd, p, len, flags);
    if (n > 0) {
      p += n;
      len -= static_cast<size_t>(n);
      continue;
    }
    // The budget counts over the whole call and is not renewed by progress. With 200, the 201st
    // would-block ends the call as failed.
    if (n < 0 && is_would_block(errno) && would_block_left-- > 0) {
      sleep_ms(static_cast<uint32_t>(retry.retry_sleep_ms > 0 ? retry.retry_sleep_ms : 0));
      continue;
    }
    // A send that accepted no bytes is reported as EPIPE, so errno is never left stale.
    if (n == 0) errno = EPIPE;
    return SendStatus::failed;
  }
  return SendStatus::ok;
}

ssize_t recv_exact(int fd, void* buf, size_t n, const RecvRetry& retry) {
  if (fd < 0 || (buf == nullptr && n > 0)) {
    errno = EINVAL;
    return -1;
  }
  char* p = static_cast<char*>(buf);
  size_t got = 0;
  int failures = 0;
  while (got < n) {
    bool failed = false;
    // A stop descriptor forces the poll path even when wait_ms is -1, and poll then waits without
    // limit for data or a stop.
    if (retry.wait_ms >= 0 || retry.stop_fd >= 0) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {retry.stop_fd, POLLIN, 0}};
      nfds_t count = retry.stop_fd >= 0 ? 2 : 1;
      int r = ::poll(fds, count, retry.wait_ms);
      // An interrupted poll retries with the full wait_ms and is not counted as a failure.
      if (r < 0 && errno == EINTR) continue;
      // Stop is checked before data. The call returns the bytes gathered so far, not -1.
      if (count == 2 && r > 0 && (fds[1].revents & POLLIN)) break;
      if (r <= 0) failed = true;  // a silent or failed wait counts like a failed receive
    }
    if (!failed) {
      ssize_t r = recv_some(fd, p + got, n - got, retry.wait_ms >= 0 ? MSG_DONTWAIT : 0);
      // A closed peer gives -1 even when some bytes were already gathered.
      if (r == 0) return -1;
      if (r > 0) {
        got += static_cast<size_t>(r);
        failures = 0;
        continue;
      }
    }
    // Failures count in a row and are reset by each successful receive. With max_failures 10, the
    // 11th failure in a row ends the call with the partial count.
    if (++failures > retry.max_failures) break;
    uint32_t pause = static_cast<uint32_t>(retry.retry_sleep_ms > 0 ? retry.retry_sleep_ms : 0);
    if (retry.sleep)
      retry.sleep(pause);
    else if (pause > 0)
      sleep_ms(pause);
  }
  return static_cast<ssize_t>(got);
}

size_t drain(int fd, size_t chunk, int wait_ms, size_t max_bytes) {
  if (fd < 0 || chunk == 0) return 0;
  // The buffer holds min(chunk, max_bytes). With max_bytes 0 the loop never runs and 0 is
  // returned.
  std::vector<char> buf(chunk < max_bytes ? chunk : max_bytes);
  size_t total = 0;
  while (total < max_bytes) {
    // With wait_ms 0 or less there is no wait, and MSG_DONTWAIT below takes only what is already
    // queued.
    if (wait_ms > 0 && wait_readable(fd, wait_ms) <= 0) break;
    size_t want = buf.size() < max_bytes - total ? buf.size() : max_bytes - total;
    ssize_t r = recv_some(fd, buf.data(), want, MSG_DONTWAIT);
    if (r <= 0) break;
    total += static_cast<size_t>(r);
  }
  return total;
}

Socket tcp_listen(const sockaddr* addr, socklen_t len, int backlog, bool reuse_address) {
  Socket s(make_socket(addr->sa_family, SOCK_STREAM));
  if (!s) return s;
  // The steps run in order and stop at the first failure. The socket is then closed and returned
  // invalid, with errno kept from the failing call.
  if ((reuse_address && !set_reuse_address(s.fd(), true)) || ::bind(s.fd(), addr, len) != 0 ||
      ::listen(s.fd(), backlog) != 0) {
    int saved = errno;
    s.close();
    errno = saved;
  }
  return s;
}

int accept_connection(int listen_fd, sockaddr* peer, socklen_t* peer_len) {
  for (;;) {
    int fd = ::accept4(listen_fd, peer, peer_len, SOCK_CLOEXEC);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

}  // namespace platform
