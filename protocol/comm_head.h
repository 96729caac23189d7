// COMM_HEAD: the 28-byte header in front of every video-server message, every
// multicast discovery datagram and every gate talk message. Seven signed
// 32-bit fields, little-endian on the wire whatever the host is; encode and
// decode go through bytes, never through the struct's memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace protocol {

inline constexpr std::int32_t COMM_HEAD_MAGIC = 0x4567;
inline constexpr std::size_t COMM_HEAD_SIZE = 28;

struct COMM_HEAD {
    std::int32_t magic = COMM_HEAD_MAGIC;
    std::int32_t command = 0;
    std::int32_t param1 = 0;
    std::int32_t param2 = 0;
    std::int32_t param3 = 0;
    std::int32_t result = 0;  // in replies: 0 success, else the device's error
    std::int32_t length = 0;  // payload bytes that follow the header

    friend bool operator==(const COMM_HEAD&, const COMM_HEAD&) = default;
};
static_assert(sizeof(COMM_HEAD) == COMM_HEAD_SIZE, "COMM_HEAD is seven 32-bit fields");

// Receivers also take a zero magic: some devices send it that way.
constexpr bool comm_head_magic_ok(std::int32_t magic) { return magic == COMM_HEAD_MAGIC || magic == 0; }

namespace comm_head_detail {
constexpr void store_le32(std::uint8_t* p, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    p[0] = static_cast<std::uint8_t>(u);
    p[1] = static_cast<std::uint8_t>(u >> 8);
    p[2] = static_cast<std::uint8_t>(u >> 16);
    p[3] = static_cast<std::uint8_t>(u >> 24);
}
constexpr std::int32_t load_le32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                     static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}
}  // namespace comm_head_detail

// Writes the 28 header bytes to `out`.
constexpr void encode_comm_head(const COMM_HEAD& h, std::uint8_t* out) {
    using comm_head_detail::store_le32;
    store_le32(out + 0, h.magic);
    store_le32(out + 4, h.command);
    store_le32(out + 8, h.param1);
    store_le32(out + 12, h.param2);
    store_le32(out + 16, h.param3);
    store_le32(out + 20, h.result);
    store_le32(out + 24, h.length);
}

constexpr std::array<std::uint8_t, COMM_HEAD_SIZE> encode_comm_head(const COMM_HEAD& h) {
    std::array<std::uint8_t, COMM_HEAD_SIZE> bytes{};
    encode_comm_head(h, bytes.data());
    return bytes;
}

// Reads a header from 28 bytes at `in`. No field is checked: the caller
// decides what a bad magic or length means for its connection.
constexpr COMM_HEAD decode_comm_head(const std::uint8_t* in) {
    using comm_head_detail::load_le32;
    COMM_HEAD h;
    h.magic = load_le32(in + 0);
    h.command = load_le32(in + 4);
    h.param1 = load_le32(in + 8);
    h.param2 = load_le32(in + 12);
    h.param3 = load_le32(in + 16);
    h.result = load_le32(in + 20);
    h.length = load_le32(in + 24);
    return h;
}

// Bounds-checked form: false (and `out` untouched) when fewer than 28 bytes.
constexpr bool decode_comm_head(const std::uint8_t* in, std::size_t size, COMM_HEAD& out) {
    if (in == nullptr || size < COMM_HEAD_SIZE) return false;
    out = decode_comm_head(in);
    return true;
}

}  // namespace protocol
