// A channel of any kind, with or without an owner of any class, fed a
// server's bytes in deliveries of any size, while a request may be waiting
// with room of any size. The first four bytes choose: the kind, the owner,
// whether the channel already streams, and the delivery size; the next two
// the room the waiting request registered (0 = no request waits).
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "Tarvik/AbstractObj.h"
#include "Tarvik/LogonObj.h"
#include "Tarvik/transport/AbstractChannel.h"
#include "fuzz_channel.h"

using namespace tarvik;
using tarvik_fuzz::FuzzChannel;

namespace {

class Owner : public CAbstractObj {
public:
    Owner(ObjClass cls, bool rawTalk) : m_class(cls), m_rawTalk(rawTalk) {}
    bool IsKindOf(ObjClass cls) const override { return cls == m_class; }
    int OnStreamData(const uint8_t* m, int total) override { return Touch(m, total); }
    int OnPictureData(const uint8_t* m, int total) override { return Touch(m, total); }
    int OnTalkAudio(const uint8_t* m, int total) override { return Touch(m, total); }
    int OnFileData(const uint8_t* m, int total, int) override { return Touch(m, total); }
    bool TakesRawTalkPackets() const override { return m_rawTalk; }

private:
    int Touch(const uint8_t* m, int total)
    {
        unsigned sum = 0;
        for (int i = 0; i < total; ++i)
            sum += m[i];
        return sum & 1 ? 1 : total > 0;
    }
    ObjClass m_class;
    bool m_rawTalk;
};

std::shared_ptr<CAbstractObj> MakeOwner(uint8_t choice)
{
    switch (choice % 9) {
    case 0:
        return nullptr;
    case 1: {
        auto logon = std::make_shared<CLogonObj>();
        logon->SetNotify(1);
        return logon;
    }
    case 2:
        return std::make_shared<Owner>(ObjClass::VA, false);
    case 3:
        return std::make_shared<Owner>(ObjClass::Picture, false);
    case 4:
        return std::make_shared<Owner>(ObjClass::Talk, true);
    case 5:
        return std::make_shared<Owner>(ObjClass::Talk, false);
    case 6:
        return std::make_shared<Owner>(ObjClass::RecFile, false);
    case 7:
        return std::make_shared<Owner>(ObjClass::RecSearch, false);
    default:
        return std::make_shared<Owner>(ObjClass::ViewPush, false);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6)
        return 0;
    FuzzChannel channel;
    channel.SetKind(data[0] % 10);
    channel.SetOwner(MakeOwner(data[1]));
    channel.SetStreaming(data[2] & 1);
    const size_t step = std::max<size_t>(1, data[3]);
    const int room = data[4] | data[5] << 8;
    std::vector<uint8_t> payload(static_cast<size_t>(room));
    uint8_t header[28];
    int done = 0;
    if (room > 0)
        channel.PrepareWait(&done, header, payload.data(), room);
    data += 6;
    size -= 6;
    for (size_t at = 0; at < size; at += step) {
        const size_t n = std::min(step, size - at);
        if (channel.Receive(data + at, static_cast<int>(n)) != 0)
            break;
    }
    channel.EndWait();
    channel.TakeOwner();
    return 0;
}
