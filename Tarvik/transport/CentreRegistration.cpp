// A device's registration on its main connection: who it is, whether the
// application lets it in, and the one identifier rule of the device table.
#include <arpa/inet.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "Tarvik/DeviceObj.h"
#include "Tarvik/DiagLog.h"
#include "Tarvik/NetClientApp.h"
#include "Tarvik/RecordFields.h"
#include "Tarvik/RequestReply.h"
#include "Tarvik/transport/AppTcpChannel.h"
#include "Tarvik/transport/AppTcpServer.h"
#include "Tarvik/transport/ChannelKinds.h"
#include "multicast/scramble.h"

namespace tarvik {

namespace {

// The registration payload layout: user, password and logon text are fixed-size scrambled text
// fields, and the block starts at 112 and carries the device identifier 132 bytes in, at payload
// byte 244.
constexpr int kUserOffset = 12;
constexpr int kUserSize = 17;
constexpr int kPasswordOffset = 29;
constexpr int kPasswordSize = 17;
constexpr int kLogonTextOffset = 46;
constexpr int kLogonTextSize = 66;
constexpr int kBlockOffset = 112;
constexpr int kDescriptorOffset = 396;
constexpr int kExtraOffset = 548;
constexpr int kBlockIdOffset = 132;

// One scrambled text field, decoded both ways. A field that arrives without
// its NUL ends at the field's end.
struct TextField {
    // Keeps the text up to its first NUL, so a 17-byte field holding five characters and a NUL
    // yields five characters; each copy then goes through scramble_text with one of the two keys,
    // and which form the sender used is settled later by the user check.
    TextField(const uint8_t* body, int offset, int size)
    {
        std::string raw(reinterpret_cast<const char*>(body + offset), static_cast<size_t>(size));
        raw.resize(std::strlen(raw.c_str()));
        older = raw;
        newer = raw;
        multicast::scramble_text(older.data(), older.size(), multicast::kScrambleKeyOld);
        multicast::scramble_text(newer.data(), newer.size(), multicast::kScrambleKeyNew);
    }
    std::string older;
    std::string newer;
};

}  // namespace

int CAppTcpServer::OnConnectCenter(CAppTcpChannel& channel, const protocol::COMM_HEAD& header, const uint8_t* body,
                                   int length)
{
    const std::string address = channel.GetAddressText();
    // Every field is read from the payload, so a shorter one cannot be a
    // registration; nor can a second one on a connection already in use.
    if (length < kExtraOffset || channel.GetKind() != CHANNEL_NONE || channel.Owner()) {
        DiagLog("OnConnectCenter 注册数据不正确(len=%d,type=%d)，连接被拒绝addr=%s", length, channel.GetKind(),
                address.c_str());
        return 0;
    }
    const TextField user(body, kUserOffset, kUserSize);
    const TextField password(body, kPasswordOffset, kPasswordSize);
    const TextField logonText(body, kLogonTextOffset, kLogonTextSize);
    const int32_t deviceId = LoadLe32(body + kBlockOffset + kBlockIdOffset);
    DiagLog("中心模式下设备(%d)连接进来,this=%d,addr=%s[%s(%d)]", deviceId, PointerText(&channel), address.c_str(),
            TV_WHERE);

    // A failed allocation gives a null pointer instead of an exception, so it rejects the
    // connection like the other failures here, each of which returns 0.
    std::shared_ptr<CDeviceObj> device(new (std::nothrow) CDeviceObj);
    if (!device) {
        DiagLog("OnConnectCenter 分配内存失败，连接被拒绝addr=%s", address.c_str());
        return 0;
    }
    device->m_deviceId = deviceId;
    device->m_objectId = deviceId;
    device->m_family = Family();
    // Family 6 keeps the block in slot 0; any other family uses slot 1.
    std::memcpy(device->m_blocks[Family() == 6 ? 0 : 1].data(), body + kBlockOffset, kCsBlockSize);
    std::memcpy(device->m_descriptor.data(), body + kDescriptorOffset, kCsDescriptorSize);
    const ZELMAR::CHIPAddress& peer = channel.GetAddress();
    // IPv4 peers are stored in network byte order; an IPv6 peer leaves 0.
    device->m_ipv4 = peer.GetFamily() == 4 ? htonl(peer.GetIPv4()) : 0;
    device->m_port = peer.GetPort();
    device->m_texts[CDeviceObj::kOlderForm] = {logonText.older, user.older, password.older};
    device->m_texts[CDeviceObj::kNewerForm] = {logonText.newer, user.newer, password.newer};
    device->m_param3 = header.param3;
    // Channel and device are tied both ways before the identifier check, so even a rejected
    // duplicate leaves this channel owned.
    device->AttachChannel(&channel);
    channel.SetOwner(device);

    std::string earlier;
    {
        // The table holds one channel per identifier; the lookup and the insert share one hold of
        // the lock, so two registrations of one identifier cannot both insert.
        std::lock_guard<std::recursive_mutex> guard(m_tableLock);
        auto it = m_devices.find(deviceId);
        if (it == m_devices.end())
            m_devices.emplace(deviceId, &channel);
        else
            earlier = it->second->GetAddressText();
    }
    if (!earlier.empty()) {
        // Two connections claim one identifier: neither can be trusted to be
        // the device, so both go and the device registers again.
        DiagLog("中心模式下发现相同ID(%d)登录,addr=%s[%s(%d)]", deviceId, address.c_str(), TV_WHERE);
        // The earlier device is looked up before its source is disconnected, so its attached
        // objects can still be detached from their services afterwards; the new connection is
        // refused as well.
        DeviceRef previous = QueryDeviceObj(deviceId);
        DisconnectSource(earlier.c_str(), 0);
        if (previous)
            for (const std::shared_ptr<CAbstractObj>& obj : previous->DetachAll())
                DetachService(obj);
        return 0;
    }

    // The channel becomes a main connection before the acknowledgement, which echoes the request
    // header with a zero length.
    channel.SetKind(CHANNEL_CS_MAIN);
    protocol::COMM_HEAD ack = header;
    ack.length = 0;
    const std::vector<uint8_t> ackBytes = EncodeHeader(ack);
    if (int rc = channel.Send(ackBytes.data(), ackBytes.size())) {
        DiagLog("OnConnectCenter 回复数据失败ret=%d，连接被拒绝addr=%s", rc, address.c_str());
        return 0;
    }
    // Without a callback every registration passes. The older text form is tried first, and only a
    // refusal gives the newer form a try; a second refusal rejects the connection, as does an
    // exception from the callback.
    if (m_callback.load()) {
        try {
            const void* extra = body + kExtraOffset;
            int verdict = CallCheckUser(SNET_CHECKUSER_REGISTER, *device, logonText.older.c_str(),
                                        user.older.c_str(), password.older.c_str(), extra);
            if (verdict != SNET_CHECKUSER_REFUSE)
                device->m_acceptedForm.store(CDeviceObj::kOlderForm);
            else
                verdict = CallCheckUser(SNET_CHECKUSER_REGISTER, *device, logonText.newer.c_str(),
                                        user.newer.c_str(), password.newer.c_str(), extra);
            if (verdict == SNET_CHECKUSER_REFUSE) {
                DiagLog("OnConnectCenter CheckUser未通过，连接被拒绝addr=%s", address.c_str());
                return 0;
            }
        } catch (...) {
            DiagLog("OnConnectCenter CheckUser异常，连接被拒绝addr=%s", address.c_str());
            return 0;
        }
    }
    // Set last, so a device counts as registered only after every check and the acknowledgement
    // succeeded.
    device->m_registered.store(true);
    return 1;
}

}  // namespace tarvik
