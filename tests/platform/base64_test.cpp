/*
 * Covers base64 encoding, decoding and the decoded-size estimate. It uses RFC 4648 vectors, the
 * decoder's rules for line breaks, padding and bad characters, the bounds of the output buffer,
 * and round trips over every byte value. The decoder returns a status together with the number of
 * bytes it wrote. base64_decoded_size must predict that count, even for input that decodes only
 * partly.
 */
#include "platform/base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using platform::Base64Status;

TEST(Base64, EncodesRfc4648Vectors) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        // Basic credentials, also with an empty password.
        {"admin:", "YWRtaW46"}, {"admin:123456", "YWRtaW46MTIzNDU2"},
        {std::string("\xFB\xFF\xBF", 3), "+/+/"},
    };
    for (const auto& [plain, text] : cases) {
        EXPECT_EQ(platform::base64_encode(plain), text);
        // The buffer is one byte larger than needed and pre-filled, so the output length comes
        // only from r.length.
        std::vector<char> out(plain.size() + 1, '#');
        const auto r = platform::base64_decode(text, out.data(), out.size());
        EXPECT_EQ(r.status, Base64Status::ok) << text;
        EXPECT_EQ(std::string(out.data(), r.length), plain);
        EXPECT_EQ(platform::base64_decoded_size(text), plain.size());
    }
}

TEST(Base64, DecodingRules) {
    struct Case {
        std::string text;
        Base64Status status;
        std::string decoded;
    };
    // An invalid input still reports the bytes decoded before the fault. "Zm9vY*Fy" yields "foo"
    // because the broken group "Y*Fy" is dropped, and decoded_size predicts the same count.
    const Case cases[] = {
        {"Zm9v\r\nYmFy\n", Base64Status::ok, "foobar"},       // line breaks skipped
        {"Zm9vYg==Zm9v", Base64Status::ok, "foob"},          // stops at the first "="
        {"Zm9vYg", Base64Status::ok, "foob"},                // padding may be missing
        {"Zm9v YmFy", Base64Status::invalid, "foo"},         // a space is not a line break
        {"Zm9vY*Fy", Base64Status::invalid, "foo"},
        {"Zm9vY", Base64Status::invalid, "foo"},             // a lone last character
        {std::string("Zm\0v", 4), Base64Status::invalid, "f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        char out[16];
        const auto r = platform::base64_decode(c.text, out, sizeof out);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(std::string(out, r.length), c.decoded);
        EXPECT_EQ(platform::base64_decoded_size(c.text), c.decoded.size());
    }
}

TEST(Base64, NeverWritesPastTheOutput) {
    char out[8];
    std::memset(out, '#', sizeof out);
    // Room for 4 of the 6 bytes: "foob" is written, the status is out_of_space, and out[4] keeps
    // its '#'.
    const auto r = platform::base64_decode("Zm9vYmFy", out, 4);
    EXPECT_EQ(r.status, Base64Status::out_of_space);
    EXPECT_EQ(std::string(out, r.length), "foob");
    EXPECT_EQ(out[4], '#');

    // Zero room or a null buffer with anything to decode is out_of_space. Empty input into zero
    // room is ok.
    EXPECT_EQ(platform::base64_decode("Zg==", out, 0).status, Base64Status::out_of_space);
    EXPECT_EQ(platform::base64_decode("Zg==", nullptr, 8).status, Base64Status::out_of_space);
    EXPECT_EQ(platform::base64_decode("", out, 0).status, Base64Status::ok);
}

TEST(Base64, EveryByteValueRoundTrips) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    // Lengths 0, 37, 74 and so on up to 222. Each encodes to (len + 2) / 3 * 4 characters, so 37
    // bytes give 13 groups, or 52 characters.
    for (std::size_t len = 0; len <= all.size(); len += 37) {
        const std::string plain = all.substr(0, len);
        const std::string text = platform::base64_encode(plain);
        ASSERT_EQ(text.size(), (len + 2) / 3 * 4);
        std::string out(platform::base64_decoded_size(text), '\0');
        const auto r = platform::base64_decode(text, out.data(), out.size());
        ASSERT_EQ(r.status, Base64Status::ok);
        ASSERT_EQ(out, plain);
    }
}

}  // namespace
