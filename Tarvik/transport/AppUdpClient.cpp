#include "Tarvik/transport/AppUdpClient.h"

#include <cstring>

#include "Tarvik/AbstractObj.h"
#include "Tarvik/CentreChannel.h"
#include "Tarvik/NetClientApp.h"
#include "Tarvik/ObjectTable.h"
#include "Tarvik/transport/ChannelKinds.h"
#include "Tarvik/transport/UdpStreamOwner.h"
#include "Tarvik/zelmar/ErrorCodes.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "protocol/comm_head.h"

namespace tarvik {

CAppUdpClient::CAppUdpClient(int ipVersion)
    : CHSimpleUdpSession(ipVersion), m_keepAliveTick(platform::tick_ms()), m_ipVersion(ipVersion == 6 ? 6 : 4)
{
}

CAppUdpClient::~CAppUdpClient() { CHSimpleUdpSession::Close(); }

int CAppUdpClient::Open(int32_t keepAliveId, const ZELMAR::CHUdpTransParams& transParams)
{
    m_keepAliveId.store(keepAliveId);
    m_misses.store(0);
    m_keepAliveTick = platform::tick_ms();
    SetKind(CHANNEL_VIDEO);
    ZELMAR::CHUdpSessionParams sessionParams;
    sessionParams.threadStopWaitMs = static_cast<uint32_t>(CNetClientApp::Instance().ThreadEndTimeoutMs());
    // The open state's reference is taken before the thread can end and
    // give it back.
    AddRef();
    m_openRef.store(true);
    const int rc = Create(sessionParams, &transParams);
    if (rc != 0) {
        m_openRef.store(false);
        m_refs.fetch_sub(1);
    }
    return rc;
}

int CAppUdpClient::KeepAlive()
{
    protocol::COMM_HEAD head;
    head.command = CMD_KEEPALIVE;
    head.param3 = m_keepAliveId.load();
    uint8_t bytes[protocol::COMM_HEAD_SIZE];
    protocol::encode_comm_head(head, bytes);
    return Send(bytes, sizeof bytes);
}

uint16_t CAppUdpClient::LocalPort() { return IsOpen() ? GetTransmitter().GetPort() : 0; }

ZELMAR::CHIPAddress CAppUdpClient::LastSender() const
{
    std::lock_guard<std::mutex> guard(m_senderLock);
    return m_sender;
}

void CAppUdpClient::OnThreadStart(uint32_t threadId) { m_threadId.store(threadId); }

bool CAppUdpClient::OnReceiveThread() { return m_threadId.load() == platform::current_thread_id(); }

bool CAppUdpClient::OnIdle()
{
    CAbstractObj* owner = Owner();
    auto* stream = dynamic_cast<UdpStreamOwner*>(owner);
    if (platform::ticks_since(m_keepAliveTick) >= m_keepAliveMs.load()) {
        if (stream && !stream->KeepAliveTick(*this))
            return false;
        m_keepAliveTick = platform::tick_ms();
    }
    while (ZELMAR::CHUdpRecord* record = GetTransmitter().PopReceived()) {
        {
            std::lock_guard<std::mutex> guard(m_senderLock);
            m_sender = record->sender;
        }
        m_misses.store(0);
        bool ok = true;
        if (!stream || stream->AcceptsSender(record->sender)) {
            // Each datagram stands alone: whatever a short or broken one left
            // half framed must not run into the next.
            ResetFraming();
            try {
                // The verdict is not acted on: one bad datagram does not end a
                // stream that has no connection to end.
                Receive(reinterpret_cast<const uint8_t*>(record->data), record->length);
            } catch (...) {
                ok = false;
            }
        }
        GetRecordPool().Put(record);
        if (!ok)
            return false;
    }
    if (stream)
        stream->PlayOutTurn();
    return true;
}

void CAppUdpClient::OnThreadEnd(uint32_t, int)
{
    // May delete this object: the thread touches nothing of it afterwards.
    EndOpenState();
}

void CAppUdpClient::EndOpenState()
{
    if (!m_openRef.exchange(false))
        return;
    try {
        ReplyEvent().set();
        if (CAbstractObj* owner = Owner()) {
            // A channel of a device of the centre server leaves its slot.
            if (owner->GetContext() && !CNetClientApp::Instance().CentreStopping())
                CentreForgetChannel(*owner);
            owner->GetCloseMsg();
        }
    } catch (...) {
    }
    Release();
}

int CAppUdpClient::SendPieces(const std::vector<const void*>& pointers, const std::vector<size_t>& lengths)
{
    if (!IsOpen())
        return ZELMAR::ERR_UDP_NOT_OPEN;
    std::vector<uint8_t> datagram;
    for (size_t i = 0; i < pointers.size() && i < lengths.size(); ++i) {
        const auto* p = static_cast<const uint8_t*>(pointers[i]);
        datagram.insert(datagram.end(), p, p + lengths[i]);
    }
    return GetTransmitter().SendRawData(datagram.data(), datagram.size());
}

int CAppUdpClient::Send(const void* data, size_t length)
{
    if (!IsOpen())
        return ZELMAR::ERR_UDP_NOT_OPEN;
    return GetTransmitter().SendRawData(data, length);
}

int CAppUdpClient::AddRef() { return m_refs.fetch_add(1) + 1; }

bool CAppUdpClient::AddRefIfAlive()
{
    int32_t count = m_refs.load();
    while (count > 0)
        if (m_refs.compare_exchange_weak(count, count + 1))
            return true;
    return false;
}

int CAppUdpClient::Release()
{
    const int32_t count = m_refs.fetch_sub(1) - 1;
    if (count != 0)
        return count;
    try {
        if (std::shared_ptr<CAbstractObj> owner = TakeOwner()) {
            owner->DetachChannel();
            if (owner->NeedRecycle())
                ObjectTable::Instance().Recycle(owner);
        }
    } catch (...) {
    }
    delete this;
    return 0;
}

void CAppUdpClient::Close()
{
    AddRef();
    CHSimpleUdpSession::Close();
    // A thread stopped before it ever ran reports no end, so its open state
    // ends here. On the thread itself the close only asked it to stop, and
    // its end is still to come.
    if (!OnReceiveThread())
        EndOpenState();
    Release();
}

}  // namespace tarvik
