/*
 * Encodes an 8-bit grayscale image as a single-component baseline JPEG and builds synthetic record
 * pictures with it. EncodeGrayJpeg scales the built-in quantization table by quality, writes the
 * header segments, then for each 8x8 block level-shifts the pixels, transforms them with
 * ForwardDct, quantizes them in zigzag order and Huffman-codes the DC difference and the AC runs
 * through BitWriter. The Huffman codes come from BuildCodes over the same bits and values tables
 * that are written into the DHT segment, so encoder and decoder agree. MakeRecordPicture draws a
 * seed-dependent gradient and checkerboard, optionally noisy, and feeds it to the encoder.
 */
#include "devsim/gate_http/jpeg_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

namespace devsim::gate_http {
namespace {

// Entry k gives the row-major index of the k-th coefficient in zigzag order; used both to write
// the quantization table and to reorder coefficients.
constexpr std::array<int, 64> kZigzag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

constexpr std::array<int, 64> kLuminanceQuant = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,  14, 13, 16, 24,  40,  57,
    69, 56, 14, 17, 22,  29,  51,  87,  80, 62, 18, 22, 37,  56,  68,  109, 103, 77, 24, 35,  55,  64,
    81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99,
};

constexpr std::array<std::uint8_t, 16> kDcBits = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
constexpr std::array<std::uint8_t, 12> kDcValues = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr std::array<std::uint8_t, 16> kAcBits = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
constexpr std::array<std::uint8_t, 162> kAcValues = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa,
};

// A code of length bits, stored right-aligned in code.
struct HuffCode {
    std::uint16_t code = 0;
    std::uint8_t length = 0;
};

// Hands out canonical codes: within each length the codes count up, and moving to the next length
// doubles the counter. If bits said one code of length 2 and two of length 3, they would be 00,
// 010 and 011. The table is indexed by symbol, so unused symbols keep length 0.
template <std::size_t N>
std::array<HuffCode, 256> BuildCodes(const std::array<std::uint8_t, 16>& bits, const std::array<std::uint8_t, N>& values) {
    std::array<HuffCode, 256> table{};
    std::uint16_t code = 0;
    std::size_t k = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < bits[static_cast<std::size_t>(length - 1)]; ++i)
            table[values[k++]] = {code++, static_cast<std::uint8_t>(length)};
        code = static_cast<std::uint16_t>(code << 1);
    }
    return table;
}

class BitWriter {
public:
    explicit BitWriter(std::vector<std::uint8_t>& out) : m_out(out) {}
    // Writes the low length bits of value, most significant first.
    void Put(std::uint32_t value, int length) {
        for (int i = length - 1; i >= 0; --i) {
            m_byte = static_cast<std::uint8_t>((m_byte << 1) | ((value >> i) & 1u));
            if (++m_count == 8)
                Flush();
        }
    }
    // Pads the last byte with 1-bits, as the format asks.
    void Finish() {
        // Pads the last byte with 1-bits until it is full.
        while (m_count != 0)
            Put(1, 1);
    }

private:
    // A 0xFF data byte is followed by 0x00 so a decoder does not read it as a marker.
    void Flush() {
        m_out.push_back(m_byte);
        if (m_byte == 0xFF)
            m_out.push_back(0x00);
        m_byte = 0;
        m_count = 0;
    }
    std::vector<std::uint8_t>& m_out;
    std::uint8_t m_byte = 0;
    int m_count = 0;
};

// Number of bits needed for the magnitude: -5 gives 3, 0 gives 0.
int BitSize(int value) {
    int magnitude = value < 0 ? -value : value;
    int size = 0;
    while (magnitude != 0) {
        ++size;
        magnitude >>= 1;
    }
    return size;
}

// Negative values are stored as value + 2^size - 1: -5 with size 3 gives 2, written as 010.
std::uint32_t ValueBits(int value, int size) {
    return static_cast<std::uint32_t>(value < 0 ? value + (1 << size) - 1 : value);
}

// The length field is big-endian and counts itself but not the marker: a 6-byte payload is written
// with length 8.
void PutMarker(std::vector<std::uint8_t>& out, std::uint8_t marker, const std::vector<std::uint8_t>& payload) {
    out.push_back(0xFF);
    out.push_back(marker);
    const std::size_t length = payload.size() + 2;
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.push_back(static_cast<std::uint8_t>(length & 0xFF));
    out.insert(out.end(), payload.begin(), payload.end());
}

// Separable 8x8 forward DCT.
void ForwardDct(const double in[64], double out[64]) {
    // Basis values computed once: row u, column x holds C(u)cos((2x+1)u*pi/16)/2 with C(0) =
    // sqrt(0.5).
    static const auto cosines = [] {
        std::array<double, 64> c{};
        for (int u = 0; u < 8; ++u)
            for (int x = 0; x < 8; ++x)
                c[static_cast<std::size_t>(u * 8 + x)] =
                    (u == 0 ? std::sqrt(0.5) : 1.0) * std::cos((2 * x + 1) * u * M_PI / 16.0) / 2.0;
        return c;
    }();
    // Transforms each row first, then each column of the row results; out is indexed by vertical
    // frequency times 8 plus horizontal frequency. A flat block of value a yields a DC of 8a: an
    // all-black block, level-shifted to -128, gives -1024.
    double rows[64];
    for (int y = 0; y < 8; ++y)
        for (int u = 0; u < 8; ++u) {
            double sum = 0;
            for (int x = 0; x < 8; ++x)
                sum += cosines[static_cast<std::size_t>(u * 8 + x)] * in[y * 8 + x];
            rows[y * 8 + u] = sum;
        }
    for (int u = 0; u < 8; ++u)
        for (int v = 0; v < 8; ++v) {
            double sum = 0;
            for (int y = 0; y < 8; ++y)
                sum += cosines[static_cast<std::size_t>(v * 8 + y)] * rows[y * 8 + u];
            out[v * 8 + u] = sum;
        }
}

}  // namespace

std::vector<std::uint8_t> EncodeGrayJpeg(const std::uint8_t* pixels, int width, int height, int quality) {
    // Quality 75 gives scale 50, so the first entry 16 becomes (800+50)/100 = 8; quality 30 gives
    // scale 166 and 27. Entries are kept within 1..255 so they fit the 8-bit table.
    quality = std::clamp(quality, 1, 100);
    const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    std::array<int, 64> quant{};
    for (std::size_t i = 0; i < 64; ++i)
        quant[i] = std::clamp((kLuminanceQuant[i] * scale + 50) / 100, 1, 255);

    std::vector<std::uint8_t> out = {0xFF, 0xD8};
    PutMarker(out, 0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
    // The leading byte selects 8-bit table 0; entries follow in zigzag order, as the format stores
    // them.
    std::vector<std::uint8_t> dqt = {0x00};
    for (int k : kZigzag)
        dqt.push_back(static_cast<std::uint8_t>(quant[static_cast<std::size_t>(k)]));
    PutMarker(out, 0xDB, dqt);
    // Frame header: 8-bit samples, height and width big-endian, one component.
    PutMarker(out, 0xC0,
              {8, static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height & 0xFF),
               static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width & 0xFF), 1, 1, 0x11, 0});
    // DC table 0 and AC table 0 are written with the same arrays BuildCodes uses below.
    std::vector<std::uint8_t> dht = {0x00};
    dht.insert(dht.end(), kDcBits.begin(), kDcBits.end());
    dht.insert(dht.end(), kDcValues.begin(), kDcValues.end());
    dht.push_back(0x10);
    dht.insert(dht.end(), kAcBits.begin(), kAcBits.end());
    dht.insert(dht.end(), kAcValues.begin(), kAcValues.end());
    PutMarker(out, 0xC4, dht);
    // Scan header for the one component, covering coefficients 0 to 63.
    PutMarker(out, 0xDA, {1, 1, 0x00, 0, 63, 0});

    static const auto dcCodes = BuildCodes(kDcBits, kDcValues);
    static const auto acCodes = BuildCodes(kAcBits, kAcValues);
    BitWriter bits(out);
    int previousDc = 0;
    // Blocks cover the image in rows of 8x8 from the top left.
    for (int by = 0; by < height; by += 8) {
        for (int bx = 0; bx < width; bx += 8) {
            double block[64];
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    // Edge blocks repeat the last row and column.
                    const int sy = std::min(by + y, height - 1);
                    // With width 10, the block at bx 8 and x 5 reads column min(13, 9) = 9.
                    const int sx = std::min(bx + x, width - 1);
                    block[y * 8 + x] = pixels[sy * width + sx] - 128.0;
                }
            double coefficients[64];
            ForwardDct(block, coefficients);
            int zz[64];
            for (int k = 0; k < 64; ++k) {
                const int n = kZigzag[static_cast<std::size_t>(k)];
                zz[k] = static_cast<int>(std::lround(coefficients[n] / quant[static_cast<std::size_t>(n)]));
            }
            // DC is coded as the change from the previous block, starting from 0.
            const int diff = zz[0] - previousDc;
            previousDc = zz[0];
            const int dcSize = BitSize(diff);
            bits.Put(dcCodes[static_cast<std::size_t>(dcSize)].code, dcCodes[static_cast<std::size_t>(dcSize)].length);
            bits.Put(ValueBits(diff, dcSize), dcSize);
            int run = 0;
            for (int k = 1; k < 64; ++k) {
                if (zz[k] == 0) {
                    ++run;
                    continue;
                }
                // Each run of 16 zeros is written as symbol 0xF0: a run of 20 before a value gives
                // one 0xF0 and then a symbol with run 4.
                while (run > 15) {
                    bits.Put(acCodes[0xF0].code, acCodes[0xF0].length);
                    run -= 16;
                }
                // The size is capped at 10 bits and the value kept within ±1023 to match that cap.
                const int size = std::min(BitSize(zz[k]), 10);
                const int value = std::clamp(zz[k], -1023, 1023);
                // The symbol packs the zero run into the high nibble and the bit size into the low
                // one.
                const std::size_t symbol = static_cast<std::size_t>((run << 4) | size);
                bits.Put(acCodes[symbol].code, acCodes[symbol].length);
                bits.Put(ValueBits(value, size), size);
                run = 0;
            }
            // Trailing zeros are replaced by a single symbol 0x00, ending the block.
            if (run > 0)
                bits.Put(acCodes[0x00].code, acCodes[0x00].length);
        }
    }
    // The last partial byte is padded before the end-of-image marker.
    bits.Finish();
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

std::vector<std::uint8_t> MakeRecordPicture(std::uint32_t seed, int side, bool noise) {
    // Keeps the side between 8 and 4096, so the image holds at least one full block.
    side = std::clamp(side, 8, 4096);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(side) * static_cast<std::size_t>(side));
    std::mt19937 random(seed);
    // Stripe width ranges from 4 to 16 pixels: seed 20 gives 4 + 7 = 11.
    const int stripe = 4 + static_cast<int>(seed % 13);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // A horizontal ramp up to 160, a vertical ramp up to 64 and a checkerboard adding 24.
            // With side 64, pixel (32, 0) and stripe 11 gives 80 + 0 + 0 = 80.
            int value = (x * 160) / side + (y * 64) / side + (((x / stripe) + (y / stripe)) % 2) * 24;
            if (noise)
                value += static_cast<int>(random() % 96) - 48;
            pixels[static_cast<std::size_t>(y * side + x)] = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
        }
    // Noisy pictures use quality 92, which keeps more of the noise and so gives a larger file.
    return EncodeGrayJpeg(pixels.data(), side, side, noise ? 92 : 75);
}

}  // namespace devsim::gate_http
