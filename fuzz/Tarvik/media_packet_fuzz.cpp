// A server's media packets as the TCP live channel (and record playback)
// hands them to the assembler, one after the other until one is refused.
#include <cstddef>
#include <cstdint>

#include "Tarvik/MediaAssembler.h"
#include "packet_stream.h"

namespace {
volatile unsigned sink;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tarvik::MediaAssembler assembler("VAObj", [](tarvik::MediaAssembler::Kind, const uint8_t* d, int n) {
        sink = sink + tarvik_fuzz::Touch(d, n);
    });
    tarvik_fuzz::PacketStream stream(data, size);
    const uint8_t* packet;
    int length;
    while (stream.Next(&packet, &length))
        if (!assembler.Feed(packet, length, 1))
            break;
    return 0;
}
