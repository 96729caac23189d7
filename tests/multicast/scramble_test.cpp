#include "multicast/scramble.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using multicast::kScrambleKeyNew;
using multicast::kScrambleKeyOld;
using multicast::scramble_text;

std::string scrambled(std::string text, const char* key) {
    EXPECT_EQ(scramble_text(text.data(), key), static_cast<int>(text.size()));
    return text;
}

TEST(Scramble, KnownValues) {
    struct Case {
        const char* key;
        std::string plain;
        std::string expected;
    };
    const Case cases[] = {
        // 'a'^'&'=G, 'd'^'%'=A, 'm'^'!'=L, 'i'^'*'=C, 'n'^'@'=.
        {kScrambleKeyOld, "admin", "GALC."},
        {kScrambleKeyNew, "admin", "B$KLO"},
        // The first three bytes equal the key's and stay; 'x'^'%' = ']'.
        {kScrambleKeyNew, "#@&x", "#@&]"},
        {kScrambleKeyOld, "&%!*", "&%!*"},
        {kScrambleKeyNew, "12345", "\x12r\x15\x11\x14"},
        {kScrambleKeyNew, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plain);
        EXPECT_EQ(scrambled(c.plain, c.key), c.expected);
        EXPECT_EQ(scrambled(c.expected, c.key), c.plain);
    }
}

// Every byte value at every key position: a byte equal to the key byte stays,
// every other changes, none becomes zero, and a second pass restores it.
TEST(Scramble, EveryByteAtEveryKeyPositionRoundTrips) {
    for (const char* key : {kScrambleKeyOld, kScrambleKeyNew}) {
        for (int value = 1; value < 256; ++value) {
            std::string text(88 + 3, static_cast<char>(value));  // two key turns and a bit
            const std::string plain = text;
            ASSERT_EQ(scramble_text(text.data(), key), static_cast<int>(text.size()));
            for (std::size_t i = 0; i < text.size(); ++i) {
                const char k = key[i % 44];
                ASSERT_NE(text[i], '\0');
                if (plain[i] == k)
                    ASSERT_EQ(text[i], plain[i]) << "position " << i;
                else
                    ASSERT_EQ(text[i], static_cast<char>(plain[i] ^ k)) << "position " << i;
            }
            scramble_text(text.data(), key);
            ASSERT_EQ(text, plain);
        }
    }
}

TEST(Scramble, BoundedFormStopsAtCapacityOrNul) {
    // A full 17-byte field without a NUL, followed by a guard byte that must
    // not be touched.
    char field[18];
    std::memset(field, 'z', sizeof field);
    EXPECT_EQ(scramble_text(field, 17, kScrambleKeyNew), 17);
    EXPECT_EQ(field[17], 'z');
    EXPECT_NE(field[0], 'z');

    char text[] = "ab\0cd";
    EXPECT_EQ(scramble_text(text, sizeof text, kScrambleKeyNew), 2);
    EXPECT_EQ(text[3], 'c');
}

TEST(Scramble, NullOrEmptyArgumentsProcessNothing) {
    char text[] = "abc";
    EXPECT_EQ(scramble_text(nullptr, kScrambleKeyNew), 0);
    EXPECT_EQ(scramble_text(text, nullptr), 0);
    EXPECT_EQ(scramble_text(text, ""), 0);
    EXPECT_STREQ(text, "abc");
}

}  // namespace
