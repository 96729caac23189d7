#pragma once
// BSD socket helpers in place of the Winsock calls the libraries were built on.
// Every helper works on a plain descriptor so that callers can keep their own
// ownership model; Socket is the RAII owner for those that want one.
// Waits use poll (descriptor numbers routinely exceed FD_SETSIZE) and every send
// uses MSG_NOSIGNAL so that a peer that went away never raises SIGPIPE.

#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace platform {

// Owns one descriptor; move-only. close() happens at destruction.
// Note: closing a descriptor does not wake a thread blocked on it on Linux;
// shutdown() it (or signal a StopSignal the thread polls), join, then close.
class Socket {
 public:
  Socket() noexcept = default;
  explicit Socket(int fd) noexcept : fd_(fd) {}
  ~Socket() { close(); }
  Socket(Socket&& other) noexcept : fd_(other.release()) {}
  Socket& operator=(Socket&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  int fd() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }
  explicit operator bool() const noexcept { return valid(); }
  // Gives up ownership without closing; returns the descriptor (-1 if none).
  int release() noexcept {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the current descriptor (if any) and takes ownership of fd.
  void reset(int fd = -1) noexcept;
  void close() noexcept { reset(-1); }

 private:
  int fd_ = -1;
};

// socket() with close-on-exec; AF_INET6 sockets always get IPV6_V6ONLY so that
// IPv4 traffic never shows up as mapped addresses. Returns -1 with errno set.
int make_socket(int family, int type, int protocol = 0);

// Switches O_NONBLOCK on or off. False with errno on failure.
bool set_nonblocking(int fd, bool on);

// Socket options. Each returns false with errno set when the kernel refuses.
bool set_reuse_address(int fd, bool on);
bool set_receive_buffer(int fd, int bytes);  // SO_RCVBUF
bool set_send_buffer(int fd, int bytes);     // SO_SNDBUF
bool set_receive_timeout(int fd, int ms);    // SO_RCVTIMEO; 0 = no limit
bool set_send_timeout(int fd, int ms);       // SO_SNDTIMEO; 0 = no limit
bool set_no_delay(int fd, bool on);          // TCP_NODELAY
// Keep-alive as the Windows keep-alive values behave: SO_KEEPALIVE on, first
// probe after idle_ms, then every interval_ms, both rounded up to whole seconds
// (at least 1), and 10 probes before the connection is declared dead.
bool set_keepalive(int fd, int idle_ms, int interval_ms);
bool disable_keepalive(int fd);
// The pending error of the socket (SO_ERROR), cleared by reading; -1 if the
// query itself failed.
int socket_error(int fd);

// poll() on one descriptor for `events` (POLLIN, POLLOUT, ...), retrying after
// EINTR with the time that is left. timeout_ms -1 waits without limit.
// Returns the revents (> 0) when something fired, 0 on time-out, -1 on error.
int poll_one(int fd, short events, int timeout_ms);
// 1 ready (or error/hang-up pending, which the next call reports), 0 time-out,
// -1 error. timeout_ms -1 waits without limit.
int wait_readable(int fd, int timeout_ms);
int wait_writable(int fd, int timeout_ms);

enum class ConnectStatus {
  ok,
  failed_at_once,  // connect() itself failed (errno set), e.g. refused on loopback
  failed,          // the pending connect ended with an error (errno set)
  timed_out,       // the pending connect did not finish in time
};
// Connects fd to addr. timeout_ms -1 makes a plain connect (on a socket the
// caller made non-blocking that is failed_at_once with EINPROGRESS); otherwise
// the socket is switched to non-blocking for the connect and back afterwards.
ConnectStatus connect_with_timeout(int fd, const sockaddr* addr, socklen_t len,
                                   int timeout_ms);

// One send()/recv() with MSG_NOSIGNAL, repeated after EINTR only.
ssize_t send_some(int fd, const void* data, size_t len, int flags = 0);
ssize_t recv_some(int fd, void* buf, size_t len, int flags = 0);

struct SendRetry {
  // A would-block send is retried after retry_sleep_ms, at most this many
  // times over the whole call (the heartbeat rule: 1 ms, 200 times).
  int would_block_retries = 200;
  int retry_sleep_ms = 1;
  // 0: send at once. > 0: wait up to this long for writability before every
  // send (a time-out ends the call with timed_out). -1: wait without limit.
  int writable_wait_ms = 0;
};
enum class SendStatus { ok, timed_out, failed };
// Sends all len bytes, continuing after partial sends. A send of 0 bytes, an
// error other than would-block, or running out of would-block retries fails.
SendStatus send_all(int fd, const void* data, size_t len, const SendRetry& retry = {});

struct RecvRetry {
  // A failing receive is retried after retry_sleep_ms, at most max_failures
  // times in a row; the count starts again after every successful receive.
  int max_failures = 10;
  int retry_sleep_ms = 200;
  // -1: receive straight away (blocking as the socket is). >= 0: wait up to
  // this long for readable data first; a wait that times out counts as a
  // failing receive, so a silent peer cannot hold the caller forever.
  int wait_ms = -1;
  // Optional descriptor (an eventfd of a StopSignal) polled with the socket;
  // when it becomes readable the call returns what it has gathered so far.
  int stop_fd = -1;
  // How the pause between retries is taken; empty = sleep_ms. Lets a caller
  // watch a stop flag while it waits, and tests see every retry.
  std::function<void(uint32_t ms)> sleep;
};
// Gathers exactly n bytes over as many receives as needed. Returns -1 when the
// peer closed the connection (a receive returned 0) or the arguments are
// invalid; otherwise the number of bytes gathered (n, or less when the retries
// ran out or a stop was signalled).
ssize_t recv_exact(int fd, void* buf, size_t n, const RecvRetry& retry = {});

// Reads and discards what the socket still delivers, chunk bytes at a time,
// until a receive returns 0 or fails, nothing arrives within wait_ms (0 or
// less = take only what is already queued), or max_bytes were discarded: a peer
// that keeps the connection open but silent cannot hold the caller. Returns
// the number of bytes discarded.
size_t drain(int fd, size_t chunk, int wait_ms = 0, size_t max_bytes = 64u << 20);

// A TCP socket of addr's family with SO_REUSEADDR as asked, bound to addr and
// listening. Returns an invalid Socket with errno set on failure.
Socket tcp_listen(const sockaddr* addr, socklen_t len, int backlog, bool reuse_address);
// accept() with close-on-exec, retried after EINTR. peer/peer_len may be null.
int accept_connection(int listen_fd, sockaddr* peer, socklen_t* peer_len);

}  // namespace platform
