// The connections of logged-on bulk transfers, which keep their connection
// past the request header (list files, firmware) instead of reading one
// reply and closing.
#include "OmbrixApi/LogonSession.h"
#include "OmbrixApi/OmbrixApiApp.h"
#include "OmbrixApi/TransferIo.h"
#include "platform/codepage.h"
#include "protocol/gate_wire.h"

namespace ombrix {

namespace g = protocol::gate;

std::array<uint8_t, protocol::gate::REQUEST_HEADER_SIZE> CLogonSession::request_header(uint32_t command,
                                                                                       uint32_t length) {
  g::REQUEST_HEADER_S h;
  h.command = command;
  h.length = length;
  std::lock_guard lock(credentialsMutex_);
  char text[g::CREDENTIAL_SIZE];
  platform::system_to_utf8(user_, text, sizeof text);
  h.set_user_name(text);
  platform::system_to_utf8(password_, text, sizeof text);
  h.set_password(text);
  return g::encode_request_header(h);
}

int CLogonSession::open_transfer(uint32_t command, uint32_t length, platform::Socket* out) {
  out->reset(connect_gate());
  if (!*out) {
    report(OMBRIX_MSG_CONNECT_FAILED);
    return OMBRIX_RET_CONNECT_FAILED;
  }
  const auto header = request_header(command, length);
  if (!send_block(out->fd(), header.data(), header.size(), nullptr, TransferTiming{}))
    return OMBRIX_RET_SEND_FAILED;
  return OMBRIX_RET_SUCCESS;
}

}  // namespace ombrix
