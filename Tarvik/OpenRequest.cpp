/*
 * Builds the fixed open request in a zeroed 112-byte array: three little-endian 32-bit values at
 * offsets 0, 4 and 8, then three NUL-padded text fields. The fields follow one another: 12 + 17 =
 * 29, 29 + 17 = 46, and 46 + 66 = 112.
 */
#include "Tarvik/OpenRequest.h"

#include <cstring>

#include "multicast/scramble.h"
#include "protocol/comm_head.h"

namespace tarvik {

namespace {
constexpr int kUserOffset = 12;
constexpr int kPasswordOffset = 29;
constexpr int kTextOffset = 46;

void PutText(OpenRequest& request, int offset, int field, const char* text, bool scrambled)
{
    char* out = reinterpret_cast<char*>(request.data() + offset);
    // At most field - 1 bytes are copied into the zeroed array, so the field's last byte stays
    // NUL; a shorter text is padded with zeros.
    if (text)
        std::strncpy(out, text, static_cast<size_t>(field - 1));
    if (scrambled)
        multicast::scramble_text(out, static_cast<size_t>(field - 1), multicast::kScrambleKeyNew);
}

void PutInt(OpenRequest& request, int offset, int32_t value)
{
    // Byte by byte, so the order is little-endian on any host.
    const auto u = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        request[static_cast<size_t>(offset + i)] = static_cast<uint8_t>(u >> (8 * i));
}
}  // namespace

OpenRequest BuildOpenRequest(int32_t type, int32_t value, const char* user, const char* password, const char* text,
                             bool scrambled)
{
    OpenRequest request{};
    PutInt(request, 0, protocol::COMM_HEAD_MAGIC);
    PutInt(request, 4, type);
    PutInt(request, 8, value);
    PutText(request, kUserOffset, kCredentialField, user, scrambled);
    PutText(request, kPasswordOffset, kCredentialField, password, scrambled);
    PutText(request, kTextOffset, kOpenTextField, text, scrambled);
    return request;
}

}  // namespace tarvik
