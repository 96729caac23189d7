// The 112-byte opening request that begins every connection to the server:
// which kind of connection the client wants, and its credentials and text,
// which the client may send scrambled with the newer key or in plain text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace devsim::video {

inline constexpr std::size_t OPEN_REQUEST_SIZE = 112;

// Connection types the opening request names.
enum ConnectionType : std::int32_t {
    CONNECTION_LOGON = 0,
    CONNECTION_LIVE_VIDEO = 1,
    CONNECTION_TALK = 2,
    CONNECTION_RECORD = 3,
    CONNECTION_PICTURE = 5,
};

struct OpenRequest {
    std::int32_t magic = 0;
    std::int32_t type = 0;
    std::int32_t object = 0;  // e.g. the channel number
    // The texts as the client meant them: unscrambled when they came scrambled.
    std::string user_name;
    std::string password;
    std::string text;
    bool scrambled = false;
    std::array<std::uint8_t, OPEN_REQUEST_SIZE> raw{};
};

// Reads the request and decides whether its texts were scrambled: by the
// expected credentials when they match either way, else by the expected user
// name, else by which reading has fewer control characters (scrambling
// printable text yields many). Only the last can be fooled, and only for a
// client whose user name the server does not know.
OpenRequest decode_open_request(const std::uint8_t* bytes, std::string_view expected_user,
                                std::string_view expected_password);

// The same reading of credentials and a text that come in another record's
// fields (17 bytes each for user name and password, text_size for the text,
// at most 66): the multicast channel request carries them so. Only the
// texts and the scrambled flag are filled.
OpenRequest decode_credential_fields(const std::uint8_t* user, const std::uint8_t* password,
                                     const std::uint8_t* text, std::size_t text_size,
                                     std::string_view expected_user, std::string_view expected_password);

// Builds a request the way a client does (for tests and tools): texts are
// cut to leave their terminating zero, scrambled with the newer key if asked.
std::array<std::uint8_t, OPEN_REQUEST_SIZE> encode_open_request(std::int32_t type, std::int32_t object,
                                                                std::string_view user_name,
                                                                std::string_view password, std::string_view text,
                                                                bool scramble);

}  // namespace devsim::video
