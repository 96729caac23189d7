/*
 * Reads and writes the opening request's credential fields, which a client may send scrambled.
 * field_text reads a zero-ended field, and unscrambled reads it after scramble_text is applied to
 * a copy. decode_credential_fields compares both readings and picks one. decode_open_request adds
 * the header words and raw bytes, and encode_open_request builds the same layout.
 */
#include "devsim/video/open_request.h"

#include <algorithm>

#include "multicast/scramble.h"
#include "protocol/comm_head.h"

namespace devsim::video {
namespace {

// User 12 to 28, password 29 to 45, text 46 to 111, which ends exactly at the 112-byte request.
constexpr std::size_t USER_AT = 12, PASSWORD_AT = 29, TEXT_AT = 46;
constexpr std::size_t NAME_FIELD = 17, TEXT_FIELD = 66;

// The field's bytes up to its zero (or its whole size when it has none).
std::string field_text(const std::uint8_t* field, std::size_t size) {
    const auto* end = std::find(field, field + size, std::uint8_t{0});
    return std::string(reinterpret_cast<const char*>(field), static_cast<std::size_t>(end - field));
}

std::string unscrambled(const std::uint8_t* field, std::size_t size) {
    // The copy is sized for the largest field, so the caller's bytes stay untouched; size must not
    // exceed 66.
    std::array<char, TEXT_FIELD> copy{};
    std::copy_n(field, size, copy.begin());
    multicast::scramble_text(copy.data(), size, multicast::kScrambleKeyNew);
    return field_text(reinterpret_cast<const std::uint8_t*>(copy.data()), size);
}

std::size_t control_bytes(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        // Counts bytes below 0x20 and DEL. A field's ending zero is not counted because field_text
        // stops before it.
        return b < 0x20 || b == 0x7F;
    }));
}

void put_text(std::uint8_t* field, std::size_t size, std::string_view text, bool scramble) {
    // Leaves room for a zero at the end: a 20-character name in a 17-byte field keeps 16. The
    // field must already be zeroed, as encode_open_request's array is.
    const std::size_t n = std::min(text.size(), size - 1);
    std::copy_n(text.data(), n, field);
    // The whole field is scrambled, trailing zeros included, so a reader must unscramble all size
    // bytes.
    if (scramble) multicast::scramble_text(reinterpret_cast<char*>(field), size, multicast::kScrambleKeyNew);
}

}  // namespace

OpenRequest decode_credential_fields(const std::uint8_t* user, const std::uint8_t* password,
                                     const std::uint8_t* text, std::size_t text_size,
                                     std::string_view expected_user, std::string_view expected_password) {
    // Clamped so unscrambled's 66-byte copy cannot overflow.
    text_size = std::min(text_size, TEXT_FIELD);
    OpenRequest r;
    const std::string plain_user = field_text(user, NAME_FIELD);
    const std::string plain_password = field_text(password, NAME_FIELD);
    const std::string clear_user = unscrambled(user, NAME_FIELD);
    const std::string clear_password = unscrambled(password, NAME_FIELD);
    const std::string plain_text = field_text(text, text_size);
    const std::string clear_text = unscrambled(text, text_size);
    // Checks run in this order: both credentials plain, both unscrambled, user plain, user
    // unscrambled, then the control-byte count. A tie in the count reads as plain.
    if (plain_user == expected_user && plain_password == expected_password)
        r.scrambled = false;
    else if (clear_user == expected_user && clear_password == expected_password)
        r.scrambled = true;
    else if (plain_user == expected_user)
        r.scrambled = false;
    else if (clear_user == expected_user)
        r.scrambled = true;
    else
        r.scrambled = control_bytes(clear_user + clear_password + clear_text) <
                      control_bytes(plain_user + plain_password + plain_text);

    if (r.scrambled) {
        r.user_name = clear_user;
        r.password = clear_password;
        r.text = clear_text;
    } else {
        r.user_name = plain_user;
        r.password = plain_password;
        r.text = plain_text;
    }
    return r;
}

OpenRequest decode_open_request(const std::uint8_t* bytes, std::string_view expected_user,
                                std::string_view expected_password) {
    using protocol::comm_head_detail::load_le32;
    OpenRequest r = decode_credential_fields(bytes + USER_AT, bytes + PASSWORD_AT, bytes + TEXT_AT, TEXT_FIELD,
                                             expected_user, expected_password);
    // raw keeps the bytes as received, still scrambled if they came scrambled.
    std::copy_n(bytes, OPEN_REQUEST_SIZE, r.raw.begin());
    r.magic = load_le32(bytes);
    r.type = load_le32(bytes + 4);
    r.object = load_le32(bytes + 8);
    return r;
}

std::array<std::uint8_t, OPEN_REQUEST_SIZE> encode_open_request(std::int32_t type, std::int32_t object,
                                                                std::string_view user_name,
                                                                std::string_view password, std::string_view text,
                                                                bool scramble) {
    using protocol::comm_head_detail::store_le32;
    std::array<std::uint8_t, OPEN_REQUEST_SIZE> b{};
    store_le32(b.data(), protocol::COMM_HEAD_MAGIC);
    store_le32(b.data() + 4, type);
    store_le32(b.data() + 8, object);
    put_text(b.data() + USER_AT, NAME_FIELD, user_name, scramble);
    put_text(b.data() + PASSWORD_AT, NAME_FIELD, password, scramble);
    put_text(b.data() + TEXT_AT, TEXT_FIELD, text, scramble);
    return b;
}

}  // namespace devsim::video
