// Media packets as a server sends them, for driving the frame handling
// directly: a frame of a given type and size is cut into its pieces.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace tarvik_test {

inline void PutInt(uint8_t* p, int32_t v)
{
    const auto u = static_cast<uint32_t>(v);
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
    p[2] = static_cast<uint8_t>(u >> 16);
    p[3] = static_cast<uint8_t>(u >> 24);
}

// A frame whose own header has the type at byte 3 and whose bytes after
// that are a pattern that names the frame, so a mixed-up frame shows.
inline std::vector<uint8_t> Frame(int32_t frameNo, uint8_t type, size_t size)
{
    std::vector<uint8_t> f(size);
    for (size_t i = 0; i < size; ++i)
        f[i] = static_cast<uint8_t>(frameNo * 31 + i * 7 + (i >> 10));
    if (size > 3)
        f[3] = type;
    return f;
}

inline std::vector<uint8_t> Packet(int32_t frameNo, int32_t index, int32_t count, uint8_t type,
                                   const uint8_t* payload, int32_t size, uint32_t magic = 0x4567)
{
    std::vector<uint8_t> p(32 + static_cast<size_t>(size > 0 ? size : 0));
    PutInt(p.data(), static_cast<int32_t>(magic));
    PutInt(p.data() + 4, frameNo);
    PutInt(p.data() + 8, index);
    PutInt(p.data() + 12, count);
    p[19] = type;
    PutInt(p.data() + 28, size);
    if (size > 0)
        std::memcpy(p.data() + 32, payload, static_cast<size_t>(size));
    return p;
}

// The pieces of a frame of 1024 bytes each, the last shorter.
inline std::vector<std::vector<uint8_t>> Pieces(int32_t frameNo, const std::vector<uint8_t>& frame)
{
    const uint8_t type = frame.size() > 3 ? frame[3] : 12;
    const auto count = static_cast<int32_t>((frame.size() + 1023) / 1024);
    std::vector<std::vector<uint8_t>> out;
    for (int32_t i = 0; i < count; ++i) {
        const size_t offset = static_cast<size_t>(i) * 1024;
        const auto size = static_cast<int32_t>(std::min<size_t>(1024, frame.size() - offset));
        out.push_back(Packet(frameNo, i, count, type, frame.data() + offset, size));
    }
    return out;
}

}  // namespace tarvik_test
