// The raw-data records of a playback gathered from blocks cut anywhere: the
// input is a run of blocks, each a 16-bit length and its bytes. Every record
// handed on must begin with a valid header and be as long as it says, and is
// read whole.
#include <cstdint>
#include <cstring>
#include <vector>

#include "packet_stream.h"
#include "Tarvik/RawRecordParser.h"

namespace {
volatile unsigned g_sink = 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tarvik::RawRecordParser parser;
    const auto check = [](uint8_t* record, int length) {
        if (length < tarvik::kRawRecordHeader || !tarvik::RawRecordParser::HeaderValid(record, length))
            __builtin_trap();
        uint32_t n;
        std::memcpy(&n, record + 4, 4);
        if (static_cast<int64_t>(n) + tarvik::kRawRecordHeader != length)
            __builtin_trap();
        g_sink = g_sink + tarvik_fuzz::Touch(record, length);
    };
    while (size >= 2) {
        size_t n = static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8;
        data += 2;
        size -= 2;
        n = n < size ? n : size;
        const std::vector<uint8_t> block(data, data + n);
        parser.Append(block.data(), static_cast<int>(block.size()), check);
        data += n;
        size -= n;
        if (parser.Buffered() < 0 || parser.Buffered() >= tarvik::kRawRecordLimit)
            __builtin_trap();
    }
    return 0;
}
