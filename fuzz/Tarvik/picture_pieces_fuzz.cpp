// A server's bytes on a picture channel after its open: media pieces framed
// by the channel and put together by a picture object. The first byte picks
// the delivery size.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "Tarvik/PictureObj.h"
#include "Tarvik/transport/AbstractChannel.h"
#include "fuzz_channel.h"

using namespace tarvik;
using tarvik_fuzz::FuzzChannel;

namespace {

volatile unsigned sink;

void SNET_CALL TakePicture(SNET_HANDLE, const void* data, int32_t length, void*, void*)
{
    const auto* p = static_cast<const uint8_t*>(data);
    unsigned sum = 0;
    for (int32_t i = 0; i < length; i += 997)
        sum += p[i];
    if (length > 0)
        sum += p[length - 1];
    sink = sink + sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static auto picture = [] {
        auto obj = std::make_shared<CPictureObj>();
        SNET_PICTURE_REQUEST request{};
        request.callback = &TakePicture;
        obj->SetRequest(request);
        obj->SetNotify(1);
        return obj;
    }();
    FuzzChannel channel;
    channel.SetKind(CHANNEL_PICTURE);
    channel.SetStreaming(true);
    channel.SetOwner(picture);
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
