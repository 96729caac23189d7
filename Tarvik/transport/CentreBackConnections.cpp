// The connections a device opens back to the centre for a service: the
// first message names the device and the service, and the connection
// becomes the service object's own, attached to the device's record for the
// request that waits for it.
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "Tarvik/DeviceObj.h"
#include "Tarvik/DiagLog.h"
#include "Tarvik/LogonObj.h"
#include "Tarvik/NetClientApp.h"
#include "Tarvik/ObjectTable.h"
#include "Tarvik/RecFileObj.h"
#include "Tarvik/RecSearchObj.h"
#include "Tarvik/TalkBroadMgr.h"
#include "Tarvik/TalkBroadcastObj.h"
#include "Tarvik/TalkObj.h"
#include "Tarvik/VAObj.h"
#include "Tarvik/transport/AppTcpChannel.h"
#include "Tarvik/transport/AppTcpServer.h"
#include "Tarvik/transport/ChannelKinds.h"

namespace tarvik {

namespace {

struct BackService {
    const char* handler;         // the handler's name in the texts
    int wait;
    int32_t kind;
    bool logLookup;
    // The slot to fill; null when there is none (a record file whose
    // request gave up already).
    std::function<CsSlot*(CDeviceObj&)> slot;
    bool streaming = false;
    int subflow = -1;  // live channels name their stream in the duplicate text
    bool logDuplicate = true;
};

void LogDuplicate(const BackService& service, int32_t deviceId, const std::string& address)
{
    if (!service.logDuplicate)
        return;
    if (service.subflow >= 0)
        DiagLog("%s发现重复对象(%d),subflow=%d,addr=%s[%s(%d)]", service.handler, deviceId, service.subflow,
                address.c_str(), TV_WHERE);
    else
        DiagLog("%s发现重复对象(%d),addr=%s[%s(%d)]", service.handler, deviceId, address.c_str(), TV_WHERE);
}

using Maker = std::function<std::shared_ptr<CAbstractObj>(CDeviceObj&, CAppTcpChannel&)>;

// Steps shared by every back-connection. 1 keeps the connection, 0 drops it.
int AttachBack(CAppTcpServer& server, CAppTcpChannel& channel, const protocol::COMM_HEAD& header,
               const BackService& service, const Maker& make)
{
    const std::string address = channel.GetAddressText();
    DeviceRef device = server.QueryDeviceObj(header.param1);
    if (!device)
        return 0;
    if (service.logLookup)
        DiagLog("QueryDeviceObj(%d),addr=%s[%s(%d)]", header.param1, address.c_str(), TV_WHERE);
    if (header.result != 0) {
        // The device refused: the request wakes and finds no object.
        device->SetWait(service.wait);
        return 1;
    }
    CsSlot* const found = service.slot(*device);
    if (!found || found->Get()) {
        LogDuplicate(service, header.param1, address);
        device->SetWait(service.wait);
        return 1;
    }
    // A connection that already serves something cannot take a second
    // object: its owner would be replaced under the first one's handle.
    if (channel.GetKind() != CHANNEL_NONE || channel.Owner()) {
        DiagLog("%s channeltype error,type=%d[%s(%d)]", service.handler, channel.GetKind(), TV_WHERE);
        device->SetWait(service.wait);
        return 0;
    }
    std::shared_ptr<CAbstractObj> obj;
    try {
        obj = make(*device, channel);
    } catch (...) {
    }
    if (!obj) {
        DiagLog("%s分配内存异常[%s(%d)]", service.handler, TV_WHERE);
        device->SetWait(service.wait);
        return 0;
    }
    // The slot stays locked until the object is linked with its connection,
    // so that a device going offline meanwhile finds it complete.
    CsSlot& slot = *found;
    std::lock_guard<std::recursive_mutex> hold(slot.Lock());
    if (!slot.Attach(obj)) {
        // Another back-connection of the same service got there first.
        LogDuplicate(service, header.param1, address);
        device->SetWait(service.wait);
        return 1;
    }
    channel.SetKind(service.kind);
    if (service.streaming)
        channel.SetStreaming(true);
    obj->m_objectId = device->m_deviceId;
    obj->SetContext(device.device().get());
    ObjectTable::Instance().Add(obj);
    obj->AttachChannel(&channel);
    channel.SetOwner(obj);
    if (service.kind == CHANNEL_BROADCAST)
        CTalkBroadMgr::Instance().AddCentreClient(std::static_pointer_cast<CTalkBroadcastObj>(obj), &channel);
    device->SetWait(service.wait);
    return 1;
}

std::string PeerHost(CAppTcpChannel& channel) { return channel.GetAddress().HostToString(); }

// What every object made on a back-connection is told of where it is
// connected and who the device said it was; host outlives args.
template <class Arguments>
void FillPeer(Arguments& args, CDeviceObj& device, CAppTcpChannel& ch, const std::string& host)
{
    args.address = host.c_str();
    args.port = ch.GetAddress().GetPort();
    const CDeviceObj::Texts& texts = device.AcceptedTexts();
    args.logonText = texts.logonText.c_str();
    args.user = texts.userName.c_str();
    args.password = texts.password.c_str();
}

}  // namespace

int CAppTcpServer::OnLogonCenter(CAppTcpChannel& channel, const protocol::COMM_HEAD& header)
{
    static const BackService service{"OnLogonCenter", kWaitLogon, CHANNEL_LOGON, false,
                                     [](CDeviceObj& d) { return &d.m_logon; }};
    return AttachBack(*this, channel, header, service, [](CDeviceObj& device, CAppTcpChannel& ch) {
        std::shared_ptr<CLogonObj> logon(new (std::nothrow) CLogonObj);
        if (!logon)
            return std::shared_ptr<CAbstractObj>();
        const std::string host = PeerHost(ch);
        CentreLogonData data;
        FillPeer(data, device, ch, host);
        data.serverIp = device.m_ipv4;
        data.block = device.Block();
        data.ipv6 = device.m_family == 6;
        data.userValue = device.m_logonUserValue.load();
        logon->OpenFromCentre(data);
        return std::shared_ptr<CAbstractObj>(logon);
    });
}

int CAppTcpServer::OnTalkCenter(CAppTcpChannel& channel, const protocol::COMM_HEAD& header)
{
    static const BackService service{"OnTalkCenter", kWaitTalk, CHANNEL_TALK, true,
                                     [](CDeviceObj& d) { return &d.m_talk; }};
    return AttachBack(*this, channel, header, service, [](CDeviceObj& device, CAppTcpChannel& ch) {
        std::shared_ptr<CTalkObj> talk(new (std::nothrow) CTalkObj);
        if (!talk)
            return std::shared_ptr<CAbstractObj>();
        const std::string host = PeerHost(ch);
        TalkArguments args;
        FillPeer(args, device, ch, host);
        args.callback = device.m_talkCallback.load();
        args.callbackUser = device.m_talkUser.load();
        talk->OpenFromCentre(args, device.m_descriptor.data());
        return std::shared_ptr<CAbstractObj>(talk);
    });
}

int CAppTcpServer::OnBroadcastCenter(CAppTcpChannel& channel, const protocol::COMM_HEAD& header)
{
    static const BackService service{"OnBroadcastCenter", kWaitBroadcast, CHANNEL_BROADCAST, true,
                                     [](CDeviceObj& d) { return &d.m_broadcast; }};
    return AttachBack(*this, channel, header, service, [](CDeviceObj& device, CAppTcpChannel& ch) {
        std::shared_ptr<CTalkBroadcastObj> client(
            new (std::nothrow) CTalkBroadcastObj(CNetClientApp::Instance().Window()));
        if (!client)
            return std::shared_ptr<CAbstractObj>();
        BroadcastTarget target;
        target.address = PeerHost(ch);
        target.port = ch.GetAddress().GetPort();
        const CDeviceObj::Texts& texts = device.AcceptedTexts();
        target.logonText = texts.logonText;
        target.user = texts.userName;
        target.password = texts.password;
        client->OpenFromCentre(target, device.m_descriptor.data());
        return std::shared_ptr<CAbstractObj>(client);
    });
}

namespace {

ChannelArguments ChannelFill(CDeviceObj& device, CAppTcpChannel& ch, const std::string& host, int channel, bool sub)
{
    ChannelArguments args;
    FillPeer(args, device, ch, host);
    std::lock_guard<std::mutex> guard(device.m_channelLock);
    args.client = device.m_channelRequests[channel][sub].client;
    return args;
}

// A UDP channel's answer: the live object waits in the record already; the
// connection only carried the answer and gets no owner.
int AnswerUdp(CAppTcpServer& server, CAppTcpChannel& ch, const protocol::COMM_HEAD& header, int channel, bool sub)
{
    DeviceRef device = server.QueryDeviceObj(header.param1);
    if (!device)
        return 0;
    const int wait = kWaitChannel + channel;
    std::shared_ptr<CAbstractObj> obj;
    {
        std::lock_guard<std::mutex> guard(device->m_channelLock);
        auto& state = device->m_channelRequests[channel][sub];
        if (header.result == 0 && state.pending && !state.answered)
            obj = state.udp;
    }
    CsSlot& slot = device->ChannelSlot(channel, sub);
    if (obj) {
        std::lock_guard<std::recursive_mutex> hold(slot.Lock());
        if (slot.Attach(obj)) {
            const std::string host = PeerHost(ch);
            static_cast<CVAObj&>(*obj).OpenFromCentre(ChannelFill(*device, ch, host, channel, sub),
                                                      device->Block());
            obj->m_objectId = device->m_deviceId;
            obj->SetContext(device.device().get());
            ObjectTable::Instance().Add(obj);
            std::lock_guard<std::mutex> guard(device->m_channelLock);
            device->m_channelRequests[channel][sub].answered = true;
        } else {
            DiagLog("OnPreviewCenter发现重复对象(%d),subflow=%d,addr=%s[%s(%d)]", header.param1, sub ? 1 : 0,
                    ch.GetAddressText().c_str(), TV_WHERE);
        }
    }
    device->SetWait(wait);
    return 1;
}

}  // namespace

int CAppTcpServer::OnPreviewCenter(CAppTcpChannel& channel, const protocol::COMM_HEAD& header)
{
    const int number = header.param3 & 0xff;
    const bool sub = ((header.param3 >> 8) & 0xff) != 0;
    if (number >= kCsChannels)
        return 0;
    if (header.param2 == 1)
        return AnswerUdp(*this, channel, header, number, sub);
    BackService service{"OnPreviewCenter", kWaitChannel + number, CHANNEL_VIDEO, false,
                        [number, sub](CDeviceObj& d) { return &d.ChannelSlot(number, sub); }, true,
                        sub ? 1 : 0};
    return AttachBack(*this, channel, header, service, [number, sub](CDeviceObj& device, CAppTcpChannel& ch) {
        std::shared_ptr<CVAObj> live(new (std::nothrow) CVAObj);
        if (!live)
            return std::shared_ptr<CAbstractObj>();
        const std::string host = PeerHost(ch);
        live->OpenFromCentre(ChannelFill(device, ch, host, number, sub), device.Block());
        return std::shared_ptr<CAbstractObj>(live);
    });
}

int CAppTcpServer::OnRecSearchCenter(CAppTcpChannel& channel, const protocol::COMM_HEAD& header)
{
    static const BackService service{"OnRecSearchCenter", kWaitRecSearch, CHANNEL_REC_SEARCH, true,
                                     [](CDeviceObj& d) { return &d.m_recSearch; }};
    return AttachBack(*this, channel, header, service, [](CDeviceObj& device, CAppTcpChannel&) {
        std::shared_ptr<CRecSearchObj> search(new (std::nothrow) CRecSearchObj);
        if (!search)
            return std::shared_ptr<CAbstractObj>();
        search->OpenFromCentre(device.m_ipv4);
        return std::shared_ptr<CAbstractObj>(search);
    });
}

// A record file fills the slot its request kept; without one the request
// gave up already, and the connection is left as a duplicate's would be.
int CAppTcpServer::OnRecFileCenter(CAppTcpChannel& channel, const protocol::COMM_HEAD& header)
{
    static const BackService service = [] {
        BackService s{"OnRecFileCenter", kWaitRecFile, CHANNEL_REC_FILE, true,
                      [](CDeviceObj& d) { return d.ReservedFileSlot(); }};
        s.logDuplicate = false;
        return s;
    }();
    return AttachBack(*this, channel, header, service, [](CDeviceObj& device, CAppTcpChannel&) {
        std::shared_ptr<CRecFileObj> file(new (std::nothrow) CRecFileObj);
        if (!file)
            return std::shared_ptr<CAbstractObj>();
        file->OpenFromCentre(device.m_ipv4);
        return std::shared_ptr<CAbstractObj>(file);
    });
}

}  // namespace tarvik
