/*
 * Bridges the client session to the channel interface: most channel calls forward to the session,
 * while reference counting, idle hooks and disconnects reach the owner object. The InReceive guard
 * marks the spans where the receive thread is inside channel or owner code. Release reads that
 * mark, so a last release made there defers deletion to OnThreadEnd and keeps the owner alive
 * until then. A disconnect wakes waiters through the reply event, lets the owner take its close
 * message and gives back the connected state's reference.
 */
#include "Tarvik/transport/AppTcpClient.h"

#include <cstdio>

#include "Tarvik/AbstractObj.h"
#include "Tarvik/ObjectTable.h"
#include "Tarvik/zelmar/CHThread.h"
#include "platform/debug_log.h"

namespace tarvik {

namespace {
// Sets the flag for its scope and clears it on leaving, also when an exception passes through.
struct InReceive {
    explicit InReceive(std::atomic<bool>& flag) : m_flag(flag) { m_flag.store(true); }
    ~InReceive() { m_flag.store(false); }
    std::atomic<bool>& m_flag;
};
}  // namespace

CAppTcpClient::CAppTcpClient(int ipVersion) : CHTcpClientSession(ipVersion) {}

CAppTcpClient::~CAppTcpClient() { Disconnect(); }

int CAppTcpClient::AddRef() { return CHTcpClientSession::AddRef(); }

bool CAppTcpClient::AddRefIfAlive() { return CHTcpClientSession::AddRefIfAlive(); }

int CAppTcpClient::Release()
{
    const int count = CHTcpClientSession::Release();
    if (count != 0)
        return count;
    std::shared_ptr<CAbstractObj> owner;
    try {
        owner = TakeOwner();
        if (owner) {
            owner->DetachChannel();
            if (owner->NeedRecycle())
                ObjectTable::Instance().Recycle(owner);
        }
    } catch (...) {
    }
    // Deletion is deferred only when the last release comes on the receive thread itself while it
    // is inside; from any other thread the object is deleted at once.
    if (m_inReceive.load() && CHTcpClientSession::OnReceiveThread()) {
        // The owner's handler may be what is running: it lives as long as
        // this connection does.
        m_ownerUntilDeleted = std::move(owner);
        m_deletePending.store(true);
        return 0;
    }
    delete this;
    return 0;
}

void CAppTcpClient::OnIdle()
{
    if (CAbstractObj* owner = Owner()) {
        InReceive guard(m_inReceive);
        owner->OnSessionHook();
    }
}

int CAppTcpClient::NextIdleDelayMs()
{
    CAbstractObj* owner = Owner();
    // Without an owner the thread gets no idle deadline.
    return owner ? owner->SessionHookDelayMs() : ZELMAR::CHThread::kNoIdleDeadline;
}

void CAppTcpClient::OnThreadEnd(uint32_t, int)
{
    // The thread has left its loop; nothing of this object is touched after.
    if (m_deletePending.load())
        delete this;
}

int CAppTcpClient::OnRawData(const char* data, int length)
{
    InReceive guard(m_inReceive);
    try {
        // A throw from the framing is reported as -1 to the session rather than escaping into its
        // thread.
        return Receive(reinterpret_cast<const uint8_t*>(data), length);
    } catch (...) {
        return -1;
    }
}

void CAppTcpClient::OnDisconnected()
{
    try {
        ReplyEvent().set();
        if (CAbstractObj* owner = Owner())
            owner->GetCloseMsg();
        // Gives back the connected state's reference, which may delete this object.
        Release();
    } catch (...) {
    }
}

void CAppTcpClient::DisConnect()
{
    try {
        if (Disconnect() == 0)
            OnDisconnected();
    } catch (...) {
        platform::debug_output(platform::DebugSource::Tarvik, "CAppTcpClient::DisConnect CException \n");
    }
}

const ZELMAR::CHTcpSessionParams& CAppTcpClient::GetParams() { return CHTcpClientSession::GetParams(); }

int CAppTcpClient::SendPieces(const std::vector<const void*>& pointers, const std::vector<size_t>& lengths)
{
    return CHTcpClientSession::SendPieces(pointers, lengths);
}

int CAppTcpClient::Send(const void* data, size_t length) { return CHTcpClientSession::Send(data, length); }

std::string CAppTcpClient::GetAddressText()
{
    const uint32_t a = CHTcpClientSession::GetParams().address;
    char text[32];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d:%d", static_cast<int>(a >> 24 & 0xff),
                  static_cast<int>(a >> 16 & 0xff), static_cast<int>(a >> 8 & 0xff), static_cast<int>(a & 0xff),
                  static_cast<int>(CHTcpClientSession::GetParams().port));
    return text;
}

bool CAppTcpClient::OnReceiveThread() { return CHTcpClientSession::OnReceiveThread(); }

}  // namespace tarvik
