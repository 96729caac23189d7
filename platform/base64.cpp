#include "platform/base64.h"

#include <array>
#include <cstdint>

namespace platform {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr int kSkip = -2;     // CR and LF: line breaks inside the text
constexpr int kInvalid = -1;

constexpr std::array<int8_t, 256> make_table() {
    std::array<int8_t, 256> t{};
    for (auto& v : t) v = kInvalid;
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    t['\r'] = kSkip;
    t['\n'] = kSkip;
    return t;
}
constexpr auto kTable = make_table();

// One pass serves both the decoder and the size helper: with a null output
// it only counts.
Base64Decoded decode(std::string_view text, unsigned char* out, std::size_t out_size) {
    std::size_t written = 0;
    std::uint32_t bits = 0;
    int nbits = 0;
    int group = 0;  // sextets in the current 4-character group
    for (char ch : text) {
        if (ch == '=') break;
        const int v = kTable[static_cast<unsigned char>(ch)];
        if (v == kSkip) continue;
        if (v == kInvalid) return {Base64Status::invalid, written};
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        nbits += 6;
        group = (group + 1) % 4;
        if (nbits >= 8) {
            nbits -= 8;
            if (out != nullptr) {
                if (written == out_size) return {Base64Status::out_of_space, written};
                out[written] = static_cast<unsigned char>(bits >> nbits);
            }
            ++written;
            bits &= (1u << nbits) - 1;
        }
    }
    // A lone sextet carries less than a byte: the text was cut.
    if (group == 1) return {Base64Status::invalid, written};
    return {Base64Status::ok, written};
}

}  // namespace

std::string base64_encode(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t n = std::uint32_t{p[i]} << 16 | std::uint32_t{p[i + 1]} << 8 | p[i + 2];
        out += kAlphabet[n >> 18];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    if (size - i == 1) {
        const std::uint32_t n = std::uint32_t{p[i]} << 16;
        out += kAlphabet[n >> 18];
        out += kAlphabet[(n >> 12) & 63];
        out += "==";
    } else if (size - i == 2) {
        const std::uint32_t n = std::uint32_t{p[i]} << 16 | std::uint32_t{p[i + 1]} << 8;
        out += kAlphabet[n >> 18];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string base64_encode(std::string_view bytes) { return base64_encode(bytes.data(), bytes.size()); }

Base64Decoded base64_decode(std::string_view text, void* out, std::size_t out_size) {
    // A null output with room would be a caller's bug; treat it as no room.
    if (out == nullptr) out_size = 0;
    static unsigned char no_room;
    return decode(text, out != nullptr ? static_cast<unsigned char*>(out) : &no_room, out_size);
}

std::size_t base64_decoded_size(std::string_view text) { return decode(text, nullptr, 0).length; }

}  // namespace platform
