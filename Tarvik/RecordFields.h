// Filling the application's information records from what the server sent
// and what the caller gave: little-endian values out of device blocks, and
// text fields that are always terminated and never read past their source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tarvik {

inline uint32_t LoadLeU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

inline int32_t LoadLe32(const uint8_t* p) { return static_cast<int32_t>(LoadLeU32(p)); }

inline void StoreLe32(uint8_t* p, int32_t v)
{
    const auto u = static_cast<uint32_t>(v);
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
    p[2] = static_cast<uint8_t>(u >> 16);
    p[3] = static_cast<uint8_t>(u >> 24);
}

// At most `limit` characters of a text that may arrive without its NUL; the
// rest of the field is zeroed. A null text gives an empty field.
inline void PutText(char* out, size_t outSize, const void* in, size_t limit)
{
    const char* text = static_cast<const char*>(in);
    size_t n = 0;
    while (text && n < limit && n + 1 < outSize && text[n] != '\0')
        ++n;
    if (n)
        std::memcpy(out, text, n);
    std::memset(out + n, 0, outSize - n);
}

template <size_t N>
void PutText(char (&out)[N], const void* in)
{
    PutText(out, N, in, N - 1);
}

}  // namespace tarvik
