// A logged-on session: a gate the application logged on to. It holds no
// connection; every request opens one, sends REQUEST_HEADER_S with the
// credentials and the payload, reads the reply and closes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "OmbrixApi.h"
#include "OmbrixApi/ByteFields.h"
#include "OmbrixApi/LogonTransfers.h"
#include "platform/socket.h"
#include "protocol/gate_wire.h"

namespace ombrix {

// Where the reply's consumer puts what the gate answered; which output is
// used follows from the reply command.
struct LogonOutputs {
  uint8_t* buffer = nullptr;  // configuration replies, search summary, feature data
  size_t capacity = kUnbounded;
  int32_t* length = nullptr;  // feature data length
  int32_t* deviceType = nullptr;
  uint8_t* person = nullptr;  // user information: record and picture
  uint8_t* picture = nullptr;
  int32_t* count = nullptr;  // the count of a count reply
};

struct LogonRequest {
  uint32_t command = 0;
  const uint8_t* payload = nullptr;
  size_t payloadLength = 0;
  const uint8_t* payload2 = nullptr;
  size_t payload2Length = 0;
  size_t zeroFill = 0;  // zero bytes after the payload, counted in its length
  LogonOutputs outputs;
  // A search keeps the type the caller gave, to walk the results by it.
  bool keepSearchType = false;
  int32_t searchType = 0;
};

class CLogonSession {
 public:
  // Fails (returns null) for an address or credentials that do not fit
  // their fields.
  static std::unique_ptr<CLogonSession> make(const char* address, uint16_t port,
                                             const char* user, const char* password);

  OMBRIX_HANDLE handle() { return this; }

  // The test connection of the logon: 1 when the gate accepts a connection.
  bool reachable();
  void set_credentials(const char* user, const char* password);
  // The search type the results of the next reads are walked by.
  void keep_search_type(int32_t type) { keptSearchType_ = type; }

  // One request over a connection of its own; the result as the exports
  // return it (1, the gate's result word, or 81 to 85).
  int exchange(const LogonRequest& req);

  // Everything after the request has been sent: the reply header, the
  // header that some replies carry, the payload and its consumer. Reads from
  // `fd` and does not close it.
  int read_reply(int fd, const LogonOutputs& outputs);

  // A connection for a transfer that keeps it past the request (list files,
  // firmware): connected and the request header sent. 1, or 82 (after
  // reporting 105) or 83.
  int open_transfer(uint32_t command, uint32_t length, platform::Socket* out);

  // Import batch of this session.
  LogonTransfers& transfers() { return transfers_; }

 private:
  CLogonSession() = default;
  int connect_gate();  // a connected descriptor, or -1
  uint8_t* reply_buffer(size_t length);
  void consume(uint32_t replyCommand, uint8_t* payload, size_t length, const LogonOutputs& out);
  void report(int message);
  std::array<uint8_t, protocol::gate::REQUEST_HEADER_SIZE> request_header(uint32_t command, uint32_t length);

  std::mutex requestMutex_;  // one request at a time: they share the reply buffer
  std::mutex credentialsMutex_;
  char address_[32] = {};
  char user_[64] = {};
  char password_[64] = {};
  int32_t port_ = 0;

  std::unique_ptr<uint8_t[]> reply_;
  size_t replyCapacity_ = 0;
  int32_t keptSearchType_ = 0;
  int32_t deviceType_ = 0;
  uint32_t lastCount_ = 0;

  LogonTransfers transfers_;
};

}  // namespace ombrix
