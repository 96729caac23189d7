// Splits fuzz input into packets: a 16-bit little-endian length, then that
// many bytes (cut short at the end of the input), so one input is a whole
// stream of packets of any shape.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvik_fuzz {

class PacketStream {
public:
    PacketStream(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    // False at the end; otherwise the next packet.
    bool Next(const uint8_t** packet, int* length)
    {
        if (m_pos + 2 > m_size)
            return false;
        size_t n = static_cast<size_t>(m_data[m_pos]) | static_cast<size_t>(m_data[m_pos + 1]) << 8;
        m_pos += 2;
        if (n > m_size - m_pos)
            n = m_size - m_pos;
        *packet = m_data + m_pos;
        *length = static_cast<int>(n);
        m_pos += n;
        return true;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Reads every delivered byte, so a sanitizer sees any read past the data.
inline unsigned Touch(const uint8_t* data, int length)
{
    unsigned sum = 0;
    for (int i = 0; i < length; ++i)
        sum += data[i];
    return sum;
}

}  // namespace tarvik_fuzz
