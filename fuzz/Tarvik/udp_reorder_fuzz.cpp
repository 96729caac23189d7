// The ordered UDP handling: each packet arrives at a time the input chooses
// (the first two bytes of each packet advance the clock), and every arrival
// is followed by a play-out turn, which runs the resend scan.
#include <cstddef>
#include <cstdint>

#include "Tarvik/UdpReorder.h"
#include "packet_stream.h"

namespace {
volatile unsigned sink;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tarvik::UdpReorder reorder(
        [](tarvik::MediaAssembler::Kind, const uint8_t* d, int n) { sink = sink + tarvik_fuzz::Touch(d, n); },
        [](int32_t frameNo, int32_t piece) { sink = sink + static_cast<unsigned>(frameNo + piece); });
    tarvik_fuzz::PacketStream stream(data, size);
    const uint8_t* packet;
    int length;
    uint32_t now = 0;
    while (stream.Next(&packet, &length)) {
        if (length < 2)
            continue;
        now += static_cast<uint32_t>(packet[0] | packet[1] << 8);
        reorder.Insert(packet + 2, length - 2, now);
        reorder.PlayOut(now);
    }
    return 0;
}
