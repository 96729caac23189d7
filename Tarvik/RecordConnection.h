// What the record-search and record-file objects share: the opening of
// their connection (always scrambled, no plain retry) and their requests,
// which carry the session value of the open reply and param2 = 3.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "protocol/comm_head.h"

namespace tarvik {

class CAbstractObj;
class CAbstractChannel;

inline constexpr int32_t kRecordParam2 = 3;
inline constexpr size_t kRecordMaxCredential = 16;

struct RecordOpenArgs {
    const char* address = nullptr;
    int32_t port = 0;
    const char* logonText = "";
    const char* user = nullptr;
    const char* password = nullptr;
};

struct RecordSession {
    uint32_t serverIp = 0;     // network order; 0 for IPv6
    int32_t sessionValue = 0;  // param1 of the open reply
    int done = 0;              // 2 when the open reply came as the final reply
};

// Builds the connection of `kind` for obj, connects and exchanges the
// opening request. On 0, afterOpen runs with the connection held; a non-zero
// result of either closes the connection and is returned. Codes: 1 the
// connection could not be built, 100 unresolvable, 998, 103, 102, 996, 10
// refused, or the server's result.
int OpenRecordConnection(const std::shared_ptr<CAbstractObj>& obj, int32_t kind, const RecordOpenArgs& args,
                         RecordSession* session, const std::function<int(CAbstractChannel&)>& afterOpen);

// A request payload, little-endian, field after field.
class RecordPayload {
public:
    RecordPayload& U8(uint32_t v);
    RecordPayload& U16(uint32_t v);
    RecordPayload& U32(uint32_t v);
    RecordPayload& Bytes(const void* data, size_t length);
    const std::vector<uint8_t>& Get() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

// The header of a request on a record connection.
std::vector<uint8_t> RecordHeader(int32_t command, int32_t sessionValue, int payloadLength);

// One request with its reply under the object lock: 103 send failure or a
// reply of another command, 105 a reply larger than capacity, 102, 996,
// otherwise the reply's result. The
// reply body (at most capacity bytes) goes to body, its length to *stored.
int RecordRequest(CAbstractObj& obj, int32_t command, int32_t sessionValue, const void* payload, int payloadLength,
                  void* body, int capacity, int waitMs, int* stored);

}  // namespace tarvik
