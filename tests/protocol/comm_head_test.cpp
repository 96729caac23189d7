/*
 * Pins the 28-byte COMM_HEAD wire form as seven little-endian 32-bit fields at fixed offsets,
 * magic first. It also checks that extreme values round-trip, including at compile time, that the
 * bounded decode rejects short or null input without touching its output, and that the magic check
 * accepts zero as well as the magic.
 */
#include "protocol/comm_head.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

using protocol::COMM_HEAD;

TEST(CommHead, EncodesLittleEndianAtFixedOffsets) {
    COMM_HEAD h;
    h.command = 1042;
    h.param1 = 0x01020304;
    h.param2 = -2;
    h.param3 = 7;
    h.result = 996;
    h.length = 112;
    const std::array<std::uint8_t, 28> expected = {
        0x67, 0x45, 0x00, 0x00,  // magic 0x4567
        0x12, 0x04, 0x00, 0x00,  // command 1042
        0x04, 0x03, 0x02, 0x01,  // param1
        0xFE, 0xFF, 0xFF, 0xFF,  // param2 -2
        0x07, 0x00, 0x00, 0x00,  // param3
        0xE4, 0x03, 0x00, 0x00,  // result 996
        0x70, 0x00, 0x00, 0x00,  // length 112
    };
    EXPECT_EQ(protocol::encode_comm_head(h), expected);
    EXPECT_EQ(protocol::decode_comm_head(expected.data()), h);
}

TEST(CommHead, ExtremeValuesRoundTrip) {
    COMM_HEAD h{INT32_MIN, INT32_MAX, -1, 0, 1, INT32_MIN + 1, INT32_MAX - 1};
    const auto bytes = protocol::encode_comm_head(h);
    EXPECT_EQ(protocol::decode_comm_head(bytes.data()), h);
    // Compiling this static_assert requires both functions to be constexpr, and it shows a default
    // header carries the magic.
    static_assert(protocol::decode_comm_head(protocol::encode_comm_head(COMM_HEAD{}).data()).magic == 0x4567);
}

TEST(CommHead, BoundedDecodeRefusesShortInput) {
    const auto bytes = protocol::encode_comm_head(COMM_HEAD{});
    COMM_HEAD out;
    out.command = 55;
    // 27 is one byte short of the 28-byte encoding.
    EXPECT_FALSE(protocol::decode_comm_head(bytes.data(), 27, out));
    EXPECT_FALSE(protocol::decode_comm_head(nullptr, 28, out));
    // command still 55 shows neither failed decode wrote to out.
    EXPECT_EQ(out.command, 55);
    EXPECT_TRUE(protocol::decode_comm_head(bytes.data(), 28, out));
    EXPECT_EQ(out, COMM_HEAD{});
}

TEST(CommHead, MagicCheckAcceptsZero) {
    EXPECT_TRUE(protocol::comm_head_magic_ok(0x4567));
    EXPECT_TRUE(protocol::comm_head_magic_ok(0));
    EXPECT_FALSE(protocol::comm_head_magic_ok(0x6745));
    EXPECT_FALSE(protocol::comm_head_magic_ok(1));
}

}  // namespace
