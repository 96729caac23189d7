// A server's bytes on a talk connection: command-3 audio, other commands
// and, for the raw-block servers, bare blocks without a valid header, as
// the channel frames them and the talk object hands them to its callback.
// The first byte picks the delivery size.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "Tarvik/TalkObj.h"
#include "Tarvik/transport/AbstractChannel.h"
#include "fuzz_channel.h"
#include "packet_stream.h"
#include "Tarvik/transport/ChannelKinds.h"

using namespace tarvik;
using tarvik_fuzz::FuzzChannel;

namespace {

volatile unsigned sink;

void SNET_CALL TakeAudio(SNET_HANDLE, const void* audio, int32_t length, void*)
{
    sink = sink + tarvik_fuzz::Touch(static_cast<const uint8_t*>(audio), length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    auto talk = std::make_shared<CTalkObj>();
    talk->SetCallback(&TakeAudio, nullptr);
    talk->SetNotify(1);
    FuzzChannel channel;
    channel.SetKind(CHANNEL_TALK);
    channel.SetOwner(talk);
    const int step = data[0] == 0 ? 1 << 20 : data[0];
    const uint8_t* bytes = data + 1;
    const int total = static_cast<int>(size - 1);
    for (int at = 0; at < total;) {
        const int n = std::min(step, total - at);
        if (channel.Receive(bytes + at, n) < 0)
            break;
        at += n;
    }
    channel.TakeOwner();
    return 0;
}
