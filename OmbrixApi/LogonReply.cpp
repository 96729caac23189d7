// Reading what a gate answers on a per-request connection, and handing the
// payload to the output its reply command stands for.
#include <algorithm>
#include <new>

#include "OmbrixApi/LogonSession.h"
#include "OmbrixApi/OmbrixApiApp.h"
#include "OmbrixApi/SearchResults.h"
#include "OmbrixApi/TextFields.h"
#include "platform/socket.h"
#include "protocol/gate_wire.h"

namespace ombrix {

namespace g = protocol::gate;

namespace {

// One receive waits this long for the gate; failing receives are retried
// ten times, so a slow gate has about half a minute to answer.
constexpr int kReplyRecvWaitMs = 3000;
constexpr size_t kInitialReplyBuffer = 0xA00000;
// No reply comes near this; a larger announcement is a broken gate.
constexpr size_t kMaxReply = 256u << 20;
constexpr size_t kDiscardChunk = 1023;

int reply_failure(ssize_t got) {
  if (got < 0) return OMBRIX_RET_PEER_CLOSED;
  if (got == 0) return OMBRIX_RET_RECV_FAILED;
  return OMBRIX_RET_BAD_REPLY_HEADER;
}

// Replies without payload whose result word is the answer; the others
// only say the request arrived.
bool result_word_answers(uint32_t command) {
  switch (command) {
    case g::CMD_ADD_PERSON: case g::CMD_IMPORT_PERSON: case g::CMD_IMPORT_START:
    case g::CMD_LIST_EXPORT_START: case g::CMD_SEARCH_ALL:
    case g::CMD_GET_USER_INFO: case g::CMD_GET_USER_INFO_MODE1:
      return true;
    default:
      return false;
  }
}

}  // namespace

uint8_t* CLogonSession::reply_buffer(size_t length) {
  const size_t needed = length + 128;
  if (replyCapacity_ < needed) {
    const size_t size = std::max(needed, kInitialReplyBuffer);
    reply_.reset();
    replyCapacity_ = 0;
    reply_.reset(new (std::nothrow) uint8_t[size]);
    if (reply_) replyCapacity_ = size;
  }
  return reply_.get();
}

int CLogonSession::read_reply(int fd, const LogonOutputs& outputs) {
  platform::RecvRetry rule;
  rule.wait_ms = kReplyRecvWaitMs;

  uint8_t raw[g::REPLY_HEADER_SIZE];
  ssize_t got = platform::recv_exact(fd, raw, sizeof raw, rule);
  const g::REPLY_HEADER_S reply = g::decode_reply_header(raw);
  if (got != static_cast<ssize_t>(sizeof raw) || reply.mark != g::REQUEST_MARK) {
    report(OMBRIX_MSG_BAD_REPLY_HEADER);
    platform::drain(fd, kDiscardChunk);
    return reply_failure(got);
  }
  // List-file transfers answer with these; a plain request has nothing to
  // take from them.
  if (reply.command == g::CMD_LIST_IMPORT || reply.command == g::CMD_LIST_EXPORT) return 0;

  size_t length = reply.length;
  int result = OMBRIX_RET_SUCCESS;
  if (g::reply_has_comm_header(reply.command)) {
    uint8_t rawInner[g::COMM_HEADER_SIZE];
    got = platform::recv_exact(fd, rawInner, sizeof rawInner, rule);
    if (got != static_cast<ssize_t>(sizeof rawInner)) {
      report(OMBRIX_MSG_BAD_REPLY_HEADER);
      return got < 0 ? OMBRIX_RET_PEER_CLOSED : OMBRIX_RET_BAD_REPLY_HEADER;
    }
    const g::COMM_HEADER_S inner = g::decode_comm_header(rawInner);
    length = static_cast<uint32_t>(inner.length);
    result = inner.result;
    if (reply.command == g::CMD_IMPORT_REQ_COUNT) {
      lastCount_ = static_cast<uint32_t>(inner.param1);
      if (outputs.count != nullptr) *outputs.count = inner.param1;
    }
  }

  if (length == 0) return result_word_answers(reply.command) ? result : OMBRIX_RET_SUCCESS;

  if (length > kMaxReply) return OMBRIX_RET_BAD_REPLY_HEADER;
  uint8_t* payload = reply_buffer(length);
  if (payload == nullptr) return OMBRIX_RET_NO_MEMORY;
  got = platform::recv_exact(fd, payload, length, rule);
  // A cut payload is handed to nobody, and the caller learns that its
  // outputs were not filled.
  if (got != static_cast<ssize_t>(length))
    return got < 0 ? OMBRIX_RET_PEER_CLOSED : OMBRIX_RET_BAD_REPLY_HEADER;
  consume(reply.command, payload, length, outputs);
  if (reply.command == g::CMD_GET_USER_INFO || reply.command == g::CMD_GET_USER_INFO_MODE1)
    return result;
  return OMBRIX_RET_SUCCESS;
}

void CLogonSession::consume(uint32_t command, uint8_t* payload, size_t length,
                            const LogonOutputs& out) {
  switch (command) {
    case 5: case 8: case 16: case 18: case 20: case 24: case 26: case 28: case g::CMD_GET_CONFIG_145:
      copy_out(out.buffer, out.capacity, payload, length);
      break;
    case g::CMD_GET_CONFIG_TEXT:
      convert_text(payload, length, 64, TextDirection::to_system);
      copy_out(out.buffer, std::min<size_t>(out.capacity, 64), payload, length);
      break;
    case g::CMD_GET_DEVICE_TYPE:
      deviceType_ = static_cast<int8_t>(payload[0]);
      if (out.deviceType != nullptr) *out.deviceType = deviceType_;
      break;
    case g::CMD_GET_PICTURE_EIGENVALUE:
      copy_out(out.buffer, out.capacity, payload, length);
      if (out.length != nullptr) *out.length = static_cast<int32_t>(length);
      break;
    case g::CMD_GET_USER_INFO:
    case g::CMD_GET_USER_INFO_MODE1: {
      using Person = g::PersonRecord;
      if (length < Person::SIZE) break;
      convert_fields(payload, Person::SIZE, Person::TEXTS, TextDirection::to_system);
      copy_out(out.person, Person::SIZE, payload, Person::SIZE);
      const size_t announced = g::load_u32(payload + Person::PICTURE_LENGTH_OFFSET);
      copy_out(out.picture, announced, payload + Person::SIZE, length - Person::SIZE);
      break;
    }
    case g::CMD_SEARCH_ALL:
      copy_out(out.buffer, std::min(out.capacity, g::SEARCH_SUMMARY_SIZE), payload, length);
      break;
    case g::CMD_READ_DATA_ITEM:
      if (OMBRIX_SearchCallback cb = COmbrixApiApp::instance().searchCallback.load()) {
        walk_search_results(SessionKind::logged_on, keptSearchType_, payload, length,
                            [&](int32_t type, uint8_t* record, size_t n) {
                              cb(handle(), type, record, static_cast<int32_t>(n));
                            });
      }
      break;
    default:
      break;
  }
}

}  // namespace ombrix
