#include "Tarvik/transport/AppTcpServer.h"

#include <cstdio>
#include <utility>
#include <new>
#include <vector>

#include "Tarvik/DiagLog.h"
#include "Tarvik/NetClientApp.h"
#include "Tarvik/TalkBroadMgr.h"
#include "Tarvik/transport/AppTcpChannel.h"
#include "Tarvik/transport/ChannelKinds.h"

namespace tarvik {

DeviceRef::DeviceRef(std::shared_ptr<CDeviceObj> device, CAppTcpChannel* main)
    : m_device(std::move(device)), m_main(main)
{
}

DeviceRef::DeviceRef(DeviceRef&& other) noexcept
    : m_device(std::move(other.m_device)), m_main(std::exchange(other.m_main, nullptr))
{
}

DeviceRef& DeviceRef::operator=(DeviceRef&& other) noexcept
{
    if (this != &other) {
        reset();
        m_device = std::move(other.m_device);
        m_main = std::exchange(other.m_main, nullptr);
    }
    return *this;
}

DeviceRef::~DeviceRef() { reset(); }

void DeviceRef::reset()
{
    m_device.reset();
    if (CAppTcpChannel* main = std::exchange(m_main, nullptr))
        main->Release();
}

CAppTcpServer::CAppTcpServer() = default;
CAppTcpServer::~CAppTcpServer() { Stop(); }

ZELMAR::CHTcpSource* CAppTcpServer::CreateTcpSource()
{
    auto* channel = new (std::nothrow) CAppTcpChannel(*this);
    if (!channel)
        DiagLog("CreateTcpSource分配内存异常[%s(%d)]", TV_WHERE);
    return channel;
}

int CAppTcpServer::Start(SNET_CHECKUSER_CALLBACK callback, int32_t port, void* userValue)
{
    CNetClientApp& app = CNetClientApp::Instance();
    SetCheckUser(callback, userValue);
    m_family.store(app.Family());
    ZELMAR::CHTcpSessionParams params;
    if (app.Family() == 6)
        std::snprintf(params.hostText, sizeof params.hostText, "6");
    params.port = static_cast<uint16_t>(port);
    params.sendTimeoutMs = app.SendTimeoutMs();
    params.threadStopWaitMs = app.ThreadEndTimeoutMs();
    params.keepAliveTimeMs = 60000;
    params.keepAliveIntervalMs = 30000;
    // The channel frames the stream itself: a registration or an answer is
    // handled as soon as it is in, not after the line was quiet for a while.
    params.deliverOnDrain = true;
    return Create(params);
}

void CAppTcpServer::SetCheckUser(SNET_CHECKUSER_CALLBACK callback, void* userValue)
{
    m_callback.store(callback);
    m_userValue.store(userValue);
}

DeviceRef CAppTcpServer::QueryDeviceObj(int32_t deviceId)
{
    std::lock_guard<std::recursive_mutex> guard(m_tableLock);
    auto it = m_devices.find(deviceId);
    if (it == m_devices.end())
        return {};
    CAppTcpChannel* main = it->second;
    std::lock_guard<std::recursive_mutex> connection(main->ConnectionLock());
    CAbstractObj* owner = main->Owner();
    // A device is registered once the user check let it in; until then (and
    // for one the check turns away) it cannot be asked for anything.
    if (!owner || !owner->IsKindOf(ObjClass::Device) || !static_cast<CDeviceObj*>(owner)->m_registered.load() ||
        !main->AddRefIfAlive())
        return {};
    return DeviceRef(std::static_pointer_cast<CDeviceObj>(owner->shared_from_this()), main);
}

int CAppTcpServer::CallCheckUser(int32_t event, const CDeviceObj& device, const char* logonText, const char* user,
                                 const char* password, const void* extra)
{
    SNET_CHECKUSER_CALLBACK callback = m_callback.load();
    if (!callback)
        return 0;
    return callback(event, device.DeviceType(), device.m_deviceId, device.m_param3, device.m_ipv4, device.m_port,
                    logonText, user, password, extra);
}

void CAppTcpServer::OnSourceDisConnected(ZELMAR::CHTcpSource* source, int)
{
    try {
        auto* channel = static_cast<CAppTcpChannel*>(source);
        channel->ReplyEvent().set();
        std::shared_ptr<CAbstractObj> owner;
        {
            std::lock_guard<std::recursive_mutex> guard(channel->ConnectionLock());
            if (CAbstractObj* raw = channel->Owner())
                owner = raw->shared_from_this();
        }
        if (!owner)
            return;
        const int32_t kind = channel->GetKind();
        if (CNetClientApp::Instance().CentreStopping()) {
            // No callbacks and no messages; but a request still waiting on
            // this device ends now, and the broadcast list lets go of its
            // reference so that the connection can be used again.
            if (kind == CHANNEL_CS_MAIN && owner->IsKindOf(ObjClass::Device))
                static_cast<CDeviceObj&>(*owner).SetOffline();
            if (kind == CHANNEL_BROADCAST)
                if (CAbstractChannel* held = CTalkBroadMgr::Instance().TakeOut(owner.get()))
                    held->Release();
            return;
        }
        if (kind == CHANNEL_CS_MAIN && owner->IsKindOf(ObjClass::Device))
            OnMainDisconnected(*channel, static_cast<CDeviceObj&>(*owner));
        else if (kind != CHANNEL_NONE && kind != CHANNEL_CS_MAIN)
            OnServiceDisconnected(*channel, *owner, kind);
        owner->GetCloseMsg();
    } catch (...) {
        DiagLog("OnSourceDisConnected异常[%s(%d)]", TV_WHERE);
    }
}

void CAppTcpServer::OnMainDisconnected(CAppTcpChannel& channel, CDeviceObj& device)
{
    device.SetOffline();
    const std::string address = channel.GetAddressText();
    DiagLog("main channel disconnect,this=%d,addr=%s,now ref=%d[%s(%d)]", PointerText(&channel),
            address.c_str(), channel.GetRefCount(), TV_WHERE);
    {
        std::lock_guard<std::recursive_mutex> guard(m_tableLock);
        auto it = m_devices.find(device.m_deviceId);
        // A newer registration of the same identifier is not this one's.
        if (it != m_devices.end() && it->second == &channel) {
            m_devices.erase(it);
            DiagLog("device(%d) remove from map[%s(%d)]", device.m_deviceId, TV_WHERE);
        }
    }
    for (const std::shared_ptr<CAbstractObj>& obj : device.DetachAll())
        DetachService(obj);
    DiagLog("main channel 准备回调下线通知,this=%d,addr=%s,now ref=%d[%s(%d)]", PointerText(&channel),
            address.c_str(), channel.GetRefCount(), TV_WHERE);
    try {
        const CDeviceObj::Texts& texts = device.AcceptedTexts();
        CallCheckUser(SNET_CHECKUSER_OFFLINE, device, texts.logonText.c_str(), texts.userName.c_str(),
                      texts.password.c_str(), nullptr);
    } catch (...) {
    }
}

namespace {

// The broadcast list holds a reference on a client's connection until the
// client is taken out; whoever takes it out gives the reference back.
void ForgetBroadcastClient(const CAbstractObj& client)
{
    if (CAbstractChannel* held = CTalkBroadMgr::Instance().TakeOut(&client))
        held->Release();
}

}  // namespace

void CAppTcpServer::DetachService(const std::shared_ptr<CAbstractObj>& obj)
{
    obj->SetNotify(0);
    obj->m_open.store(0);
    // Out of the broadcast list before the offline event is reported, not
    // whenever its connection's own thread notices the drop.
    if (obj->IsKindOf(ObjClass::TalkBroadcast))
        ForgetBroadcastClient(*obj);
    CAbstractChannel* channel = obj->AcquireChannel();
    if (!channel)
        return;
    const std::string address = channel->GetAddressText();
    const int rc = DisconnectSource(address.c_str(), 0);
    if (rc != 0) {
        DiagLog("RemoveSource(%s) return=%d,id=%d[%s(%d)]", address.c_str(), rc, obj->m_objectId, TV_WHERE);
        // Not one of this server's connections (a UDP channel's session):
        // it is closed directly rather than left streaming for a device
        // that is gone.
        channel->Close();
    }
    channel->Release();
}

void CAppTcpServer::OnServiceDisconnected(CAppTcpChannel&, CAbstractObj& owner, int32_t kind)
{
    if (kind == CHANNEL_VIDEO)
        owner.SetContext(nullptr);
    if (DeviceRef device = QueryDeviceObj(owner.m_objectId))
        device->Detach(&owner);
    if (kind == CHANNEL_BROADCAST)
        ForgetBroadcastClient(owner);
}

}  // namespace tarvik
