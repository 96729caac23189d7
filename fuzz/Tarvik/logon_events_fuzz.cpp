// A logon's event handlers fed any header and body: each input is a command
// number, three parameters and a body, repeated, so that rings wrap and
// multi-part transfers run with pieces in any order, count or size. The
// records are delivered to a callback that reads every byte the record
// claims, so a length that overstates what was stored is caught.
#include <cstdint>
#include <cstring>
#include <memory>

#include "packet_stream.h"
#include "Tarvik.h"
#include "Tarvik/LogonObj.h"
#include "Tarvik/NetClientApp.h"

using namespace tarvik;

namespace {

unsigned g_sink = 0;

void Touch(const void* p, size_t n)
{
    g_sink += tarvik_fuzz::Touch(static_cast<const uint8_t*>(p), static_cast<int>(n));
}

void SNET_CALL OnMessage(int32_t code, void* record, void*)
{
    if (code == QZMSG_CMD20_DATA) {
        const auto* r = static_cast<const SNET_CMD20_DATA*>(record);
        Touch(r, sizeof *r);
        Touch(r->data, static_cast<size_t>(r->dataLength));
    } else {
        Touch(record, sizeof(SNET_EVENT_HEAD));
    }
}

int32_t Take(const uint8_t*& data, size_t& size)
{
    int32_t v = 0;
    const size_t n = size < 4 ? size : 4;
    std::memcpy(&v, data, n);
    data += n;
    size -= n;
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool registered = (CNetClientApp::Instance().SetMessageCallback(OnMessage, nullptr), true);
    (void)registered;
    auto logon = std::make_shared<CLogonObj>();
    logon->SetNotify(1);
    while (size >= 8) {
        protocol::COMM_HEAD header;
        const uint8_t selector = *data++;
        --size;
        static const int32_t kCommands[] = {2, 8, 20, 21, 100, 101, 102, 104, 105, 106, 107, 108, 109, 115, 120};
        header.command = kCommands[selector % (sizeof kCommands / sizeof kCommands[0])];
        header.param1 = Take(data, size);
        header.param3 = Take(data, size);
        header.param2 = static_cast<int32_t>(selector);
        const size_t bodyLength = size ? std::min<size_t>(data[0] * 64u, size - 1) : 0;
        if (size) {
            ++data;
            --size;
        }
        std::unique_ptr<uint8_t[]> body(new uint8_t[bodyLength + 1]);
        std::memcpy(body.get(), data, bodyLength);
        logon->OnEvent(header, body.get(), static_cast<int>(bodyLength));
        data += bodyLength;
        size -= bodyLength;
    }
    return 0;
}
