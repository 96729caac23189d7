#include "OmbrixApi/Listener.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "OmbrixApi/GateLog.h"
#include "platform/address.h"
#include "platform/socket.h"

namespace ombrix {

namespace {
constexpr int kAcceptWaitMs = 2000;
constexpr int kRetryPauseMs = 2000;
constexpr int kPauseAfterAcceptMs = 500;
// Deeper than the 50 the gates were first served with: with every pending
// connection admitted after each wait, a deep queue is what lets thousands of
// gates that reconnect at once (after a restart) in within seconds instead of
// having their handshakes dropped and retried.
constexpr int kBacklog = SOMAXCONN;

// Why no listening socket could be made, in words short enough that the whole
// line fits the gate log's 64 bytes with any port number.
const char* listen_failure(bool addressOk, int error) {
  if (!addressOk) return "bad address";
  switch (error) {
    case EADDRINUSE: return "in use";
    case EADDRNOTAVAIL: return "not local";
    case EACCES: return "denied";
    default: return "failed";
  }
}

// Once per streak of failures: the retries every two seconds would otherwise
// fill the log while another program holds the port.
void log_listen_failure(uint16_t port, bool addressOk, int error) {
  char what[40];
  std::snprintf(what, sizeof what, "listen %u:%s:retrying", static_cast<unsigned>(port),
                listen_failure(addressOk, error));
  gate_log(what);
}
}  // namespace

CListener::CListener(std::string localAddress, uint16_t port, Admit admit, Idle idle)
    : localAddress_(std::move(localAddress)),
      port_(port),
      admit_(std::move(admit)),
      idle_(std::move(idle)) {}

CListener::~CListener() { stop(); }

bool CListener::start() { return thread_.start([this] { run(); }, false); }

void CListener::stop() {
  stop_.request();
  if (thread_.attached()) thread_.join();
}

void CListener::run() {
  bool failureLogged = false;
  while (!stop_.requested()) {
    platform::Endpoint local;
    bool addressOk = true;
    if (localAddress_.empty()) {
      local = platform::make_endpoint_v4(INADDR_ANY, port_);
    } else {
      addressOk = platform::parse_endpoint(localAddress_.c_str(), port_, &local, true, AF_INET);
    }
    platform::Socket sock;
    if (addressOk) sock = platform::tcp_listen(local.get(), local.length, kBacklog, true);
    const int error = errno;
    if (!sock) {
      // Another program may still hold the port, or the address may come up
      // later: keep trying.
      if (!failureLogged) log_listen_failure(port_, addressOk, error);
      failureLogged = true;
      stop_.wait(kRetryPauseMs);
      continue;
    }
    failureLogged = false;
    platform::set_nonblocking(sock.fd(), true);
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    if (::getsockname(sock.fd(), reinterpret_cast<sockaddr*>(&bound), &len) == 0)
      boundPort_ = ntohs(bound.sin_port);
    serve(sock.fd());
    boundPort_ = 0;
  }
}

void CListener::serve(int listenFd) {
  while (!stop_.requested()) {
    platform::WaitResult w = platform::wait_socket_or_stop(listenFd, POLLIN, stop_, kAcceptWaitMs);
    if (idle_) idle_();
    if (w == platform::WaitResult::stopped) return;
    if (w == platform::WaitResult::failed) return;  // a fresh socket is made
    if (w == platform::WaitResult::timed_out) continue;
    for (;;) {
      sockaddr_in peer{};
      socklen_t peerLen = sizeof peer;
      int fd = platform::accept_connection(listenFd, reinterpret_cast<sockaddr*>(&peer), &peerLen);
      if (fd < 0) break;  // nothing more pending (or a connection that died in the queue)
      admit_(fd, peer.sin_addr.s_addr);
    }
    stop_.wait(kPauseAfterAcceptMs);
  }
}

}  // namespace ombrix
