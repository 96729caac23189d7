#include "OmbrixApi/LogonSession.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "OmbrixApi/OmbrixApiApp.h"
#include "platform/address.h"
#include "platform/codepage.h"
#include "platform/socket.h"
#include "protocol/gate_wire.h"

namespace ombrix {

namespace g = protocol::gate;

namespace {

// A blocking connect to a gate that does not answer gives up after about
// this long on the systems the gates were first deployed with.
constexpr int kConnectWaitMs = 21000;
constexpr int kSendWritableWaitMs = 60000;

bool copy_field(char* field, size_t size, const char* text) {
  if (text == nullptr) text = "";
  size_t n = std::strlen(text);
  if (n >= size) return false;
  std::memset(field, 0, size);
  std::memcpy(field, text, n);
  return true;
}

bool send_block(int fd, const void* data, size_t n) {
  if (n == 0) return true;
  platform::SendRetry rule;
  rule.writable_wait_ms = kSendWritableWaitMs;
  return platform::send_all(fd, data, n, rule) == platform::SendStatus::ok;
}

}  // namespace

std::unique_ptr<CLogonSession> CLogonSession::make(const char* address, uint16_t port,
                                                   const char* user, const char* password) {
  std::unique_ptr<CLogonSession> s(new CLogonSession);
  if (address == nullptr || !copy_field(s->address_, sizeof s->address_, address)) return nullptr;
  if (!copy_field(s->user_, sizeof s->user_, user) ||
      !copy_field(s->password_, sizeof s->password_, password))
    return nullptr;
  s->port_ = port;
  return s;
}

void CLogonSession::set_credentials(const char* user, const char* password) {
  std::lock_guard lock(credentialsMutex_);
  // Texts longer than their field keep what fits, as the gate will see them.
  std::snprintf(user_, sizeof user_, "%s", user ? user : "");
  std::snprintf(password_, sizeof password_, "%s", password ? password : "");
}

int CLogonSession::connect_gate() {
  uint32_t host = 0;
  if (!platform::resolve_ipv4_host(address_, &host)) return -1;
  platform::Endpoint ep = platform::make_endpoint_v4(host, static_cast<uint16_t>(port_));
  platform::Socket sock(platform::make_socket(AF_INET, SOCK_STREAM));
  if (!sock) return -1;
  if (platform::connect_with_timeout(sock.fd(), ep.get(), ep.length, kConnectWaitMs) !=
      platform::ConnectStatus::ok)
    return -1;
  // Every later wait is bounded by poll, so a gate that stops reading or
  // answering cannot hold the caller forever.
  platform::set_nonblocking(sock.fd(), true);
  platform::set_no_delay(sock.fd(), true);
  return sock.release();
}

bool CLogonSession::reachable() {
  platform::Socket sock(connect_gate());
  return sock.valid();
}

void CLogonSession::report(int message) {
  if (OMBRIX_FileMessageCallback cb = COmbrixApiApp::instance().fileMessageCallback.load())
    cb(handle(), message, 0, 0);
}

int CLogonSession::exchange(const LogonRequest& req) {
  std::lock_guard serial(requestMutex_);
  if (req.keepSearchType) keep_search_type(req.searchType);

  platform::Socket sock(connect_gate());
  if (!sock) {
    report(OMBRIX_MSG_CONNECT_FAILED);
    return OMBRIX_RET_CONNECT_FAILED;
  }
  const size_t total = req.payloadLength + req.payload2Length + req.zeroFill;
  const auto header = request_header(req.command, static_cast<uint32_t>(total));
  bool sent = send_block(sock.fd(), header.data(), header.size());
  if (sent && (req.command == g::CMD_BATCH_DEL_PERSON || req.command == g::CMD_BATCH_DEL_PERSON_FLAGGED)) {
    const auto inner = g::encode_comm_header(
        g::make_unmarked_header(static_cast<uint16_t>(req.command), static_cast<int32_t>(total)));
    sent = send_block(sock.fd(), inner.data(), inner.size());
  }
  // Commands the gate never answers: done once sent. A send that failed is
  // reported as such rather than as a success.
  if (g::request_closes_after_header(req.command))
    return sent ? OMBRIX_RET_SUCCESS : OMBRIX_RET_SEND_FAILED;
  const std::vector<uint8_t> zeros(req.zeroFill, 0);
  sent = sent && send_block(sock.fd(), req.payload, req.payloadLength) &&
         send_block(sock.fd(), req.payload2, req.payload2Length) &&
         send_block(sock.fd(), zeros.data(), zeros.size());
  if (!sent) return OMBRIX_RET_SEND_FAILED;
  if (g::request_closes_after_payload(req.command)) return OMBRIX_RET_SUCCESS;
  return read_reply(sock.fd(), req.outputs);
}

}  // namespace ombrix
