// The 112-byte request that opens every connection to a video server.
#pragma once

#include <array>
#include <cstdint>

namespace tarvik {

inline constexpr int kOpenRequestSize = 112;
inline constexpr int kCredentialField = 17;  // 16 characters and the NUL
inline constexpr int kOpenTextField = 66;

enum OpenType : int32_t {
    OPEN_LOGON = 0,
    OPEN_VIDEO = 1,
    OPEN_TALK = 2,
    OPEN_RECORD = 3,
    OPEN_PICTURE = 5,
};

using OpenRequest = std::array<uint8_t, kOpenRequestSize>;

// Texts longer than their field are cut; scrambled uses the newer key on the
// user name, password and text.
OpenRequest BuildOpenRequest(int32_t type, int32_t value, const char* user, const char* password, const char* text,
                             bool scrambled);

}  // namespace tarvik
