/*
 * Connects a server-side TCP source to the channel framing of CAbstractChannel. Reference counts
 * change under the connection lock, and the last release hands the owner back for detaching and
 * perhaps recycling. Raw data goes into Receive while the owner is held, and idle calls go to the
 * owner's session hook. Centre-server commands pass through to the server, and OnReuse puts a
 * reused connection back to a blank state.
 */
#include "Tarvik/transport/AppTcpChannel.h"

#include "Tarvik/AbstractObj.h"
#include "Tarvik/DiagLog.h"
#include "Tarvik/ObjectTable.h"
#include "Tarvik/transport/AppTcpServer.h"
#include "Tarvik/zelmar/CHTcpServerThread.h"

namespace tarvik {

CAppTcpChannel::CAppTcpChannel(CAppTcpServer& server) : m_server(server) {}

CAppTcpChannel::~CAppTcpChannel() = default;

void CAppTcpChannel::OnReuse()
{
    // The stale owner is detached after the lock is left, matching the lock order that Release
    // keeps.
    std::shared_ptr<CAbstractObj> stale;
    {
        std::lock_guard<std::recursive_mutex> guard(m_connectionLock);
        ResetFraming();
        SetKind(CHANNEL_NONE);
        SetStreaming(false);
        EndWait();
        // The reply event resets manually, so a signal left from the previous use would otherwise
        // end the next wait at once.
        ReplyEvent().reset();
        stale = TakeOwner();
    }
    if (stale)
        stale->DetachChannel();
}

int CAppTcpChannel::AddRef() { return CHTcpSource::AddRef(); }

bool CAppTcpChannel::AddRefIfAlive()
{
    // Every decrement runs under the connection lock, so a count seen above
    // zero here cannot reach zero before the increment.
    std::lock_guard<std::recursive_mutex> guard(m_connectionLock);
    if (GetRefCount() <= 0)
        return false;
    CHTcpSource::AddRef();
    return true;
}

int CAppTcpChannel::Release()
{
    std::shared_ptr<CAbstractObj> owner;
    int count = 0;
    try {
        {
            std::lock_guard<std::recursive_mutex> guard(m_connectionLock);
            // The count is read and the owner taken under the same lock that AddRefIfAlive uses,
            // so no reference can be revived once the count reaches zero.
            count = CHTcpSource::Release();
            if (count < 0)
                DiagLog("引用计数错误,Release=%d,addr=%s[%s(%d)]", count, GetAddressText().c_str(), TV_WHERE);
            if (count <= 0)
                owner = TakeOwner();
        }
        // Outside the connection lock: the owner's own lock is taken before
        // it when a reference is asked for. No reference can be had any more
        // once the count reached zero under the lock.
        if (owner) {
            owner->DetachChannel();
            // An owner is recycled through the object table only when it asks for it; a view push,
            // for example, returns 0 and is not.
            if (owner->NeedRecycle())
                ObjectTable::Instance().Recycle(owner);
        }
    } catch (...) {
        DiagLog("Release异常[%s(%d)]", TV_WHERE);
        // Any exception from the release path is logged and reported as -1.
        return -1;
    }
    return count;
}

std::shared_ptr<CAbstractObj> CAppTcpChannel::HoldOwner()
{
    std::lock_guard<std::recursive_mutex> guard(m_connectionLock);
    CAbstractObj* owner = Owner();
    // Owner() is read under the connection lock, where Release takes the owner, so the pointer is
    // still valid when the shared reference is made.
    return owner ? owner->shared_from_this() : nullptr;
}

void CAppTcpChannel::OnIdle()
{
    if (std::shared_ptr<CAbstractObj> owner = HoldOwner())
        owner->OnSessionHook();
}

int CAppTcpChannel::NextIdleDelayMs()
{
    std::shared_ptr<CAbstractObj> owner = HoldOwner();
    // With no owner, the idle wait has no deadline.
    return owner ? owner->SessionHookDelayMs() : ZELMAR::CHThread::kNoIdleDeadline;
}

int CAppTcpChannel::OnRawData(const char* data, int length)
{
    try {
        // The hold keeps the owner alive through Receive, even if dispatch releases the
        // connection's last reference.
        std::shared_ptr<CAbstractObj> hold = HoldOwner();
        return Receive(reinterpret_cast<const uint8_t*>(data), length);
    } catch (...) {
        // An exception during receive returns -1, which drops the connection.
        return -1;
    }
}

const ZELMAR::CHTcpSessionParams& CAppTcpChannel::GetParams() { return m_server.GetParams(); }

int CAppTcpChannel::SendPieces(const std::vector<const void*>& pointers, const std::vector<size_t>& lengths)
{
    return CHTcpSource::SendPieces(pointers, lengths);
}

int CAppTcpChannel::Send(const void* data, size_t length) { return CHTcpSource::Send(data, length); }

// Closes by asking the server to disconnect the source by its address text.
void CAppTcpChannel::Close() { m_server.DisconnectSource(GetAddressText().c_str(), 0); }

std::string CAppTcpChannel::GetAddressText() { return GetAddress().ToString(); }

bool CAppTcpChannel::OnReceiveThread()
{
    ZELMAR::CHTcpServerThread* thread = GetThread();
    // A channel with no thread is never the receive thread.
    return thread && thread->IsCurrentThread();
}

int CAppTcpChannel::OnCsConnect(const protocol::COMM_HEAD& header, const uint8_t* body, int length)
{
    // Only the connect command passes the message body on; the other centre commands forward just
    // the header.
    return m_server.OnConnectCenter(*this, header, body, length);
}

int CAppTcpChannel::OnCsLogon(const protocol::COMM_HEAD& header, const uint8_t*, int)
{
    return m_server.OnLogonCenter(*this, header);
}

int CAppTcpChannel::OnCsPreview(const protocol::COMM_HEAD& header, const uint8_t*, int)
{
    return m_server.OnPreviewCenter(*this, header);
}

int CAppTcpChannel::OnCsTalk(const protocol::COMM_HEAD& header, const uint8_t*, int)
{
    return m_server.OnTalkCenter(*this, header);
}

int CAppTcpChannel::OnCsBroadcast(const protocol::COMM_HEAD& header, const uint8_t*, int)
{
    return m_server.OnBroadcastCenter(*this, header);
}

int CAppTcpChannel::OnCsRecSearch(const protocol::COMM_HEAD& header, const uint8_t*, int)
{
    return m_server.OnRecSearchCenter(*this, header);
}

int CAppTcpChannel::OnCsRecFile(const protocol::COMM_HEAD& header, const uint8_t*, int)
{
    return m_server.OnRecFileCenter(*this, header);
}

}  // namespace tarvik
