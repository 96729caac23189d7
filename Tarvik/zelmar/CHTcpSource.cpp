/*
 * Wraps one accepted socket in a raw stream and, when threaded, owns the CHTcpServerThread that
 * receives on it. Open takes the socket and peer address and reuses or creates that thread object,
 * which the session then starts; Close stops the thread and detaches the stream. A close on the
 * receive thread itself only requests the stop and keeps the thread object, which the next Open,
 * JoinLeftoverThread or the destructor waits for. Sends and receive steps pass through the stream
 * with the session's send pool and deliverOnDrain setting, and received bytes reach OnRawData.
 */
#include "Tarvik/zelmar/CHTcpSource.h"

#include <new>

#include "Tarvik/zelmar/CHTcpServerSession.h"
#include "Tarvik/zelmar/CHTcpServerThread.h"
#include "Tarvik/zelmar/ErrorCodes.h"

namespace ZELMAR {

CHTcpSource::CHTcpSource() : m_stream(ERR_SOURCE_CLOSED) {}

CHTcpSource::~CHTcpSource()
{
    Close();
    delete m_thread;  // kept after a close from its own thread; waits for it here
}

int CHTcpSource::AddRef() { return m_refCount.fetch_add(1, std::memory_order_acq_rel) + 1; }
// Only counts down: at zero the object stays alive, and the pool's Allocate may hand it out again.
int CHTcpSource::Release() { return m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1; }
void CHTcpSource::OnReuse() {}
void CHTcpSource::OnIdle() {}
int CHTcpSource::NextIdleDelayMs() { return CHThread::kNoIdleDeadline; }
int CHTcpSource::OnData(const char*, int) { return 0; }
int CHTcpSource::OnRawData(const char*, int) { return 0; }

CHTcpServerThread* CHTcpSource::GetThread()
{
    std::lock_guard<std::mutex> guard(m_threadLock);
    return m_thread;
}

int CHTcpSource::Open(bool threaded, int socket, const CHIPAddress& peerAddress, uint32_t threadStopWait)
{
    if (IsOpen())
        return ERR_SOURCE_OPEN;
    m_address = peerAddress;
    m_threaded = threaded;
    // Without a session, the defaults match CHTcpSessionParams: a critical-section send lock here
    // and a 500 ms send timeout below.
    const bool sendLockCS = m_session ? m_session->GetParams().sendLockCS : true;
    if (int rc = m_stream.PrepareSendLock(threaded, sendLockCS))
        return rc;
    if (threaded) {
        // A thread left behind by a close on its own thread is let finish
        // (outside the lock: its end notification may close this source).
        if (CHTcpServerThread* leftover = GetThread()) {
            leftover->Stop();
            leftover->Join();
        }
        std::lock_guard<std::mutex> guard(m_threadLock);
        // A thread object kept from an earlier open is reused once it has been joined above.
        if (!m_thread)
            m_thread = new (std::nothrow) CHTcpServerThread(this, m_session);
        if (!m_thread)
            return ERR_NO_MEMORY;
        m_thread->SetAddress(peerAddress);
        m_thread->SetStopWait(threadStopWait);
    }
    m_stream.Attach(socket, m_session ? m_session->GetParams().sendTimeoutMs : 500);
    return 0;
}

void CHTcpSource::Close()
{
    CHTcpServerThread* thread = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_threadLock);
        // A thread cannot delete its own object while it runs, so it is only asked to stop and
        // stays in m_thread.
        if (m_thread && m_thread->IsCurrentThread())
            m_thread->RequestStop();
        else
            std::swap(thread, m_thread);
    }
    if (thread) {
        thread->RequestStop();
        thread->Stop();
        delete thread;
    }
    m_stream.Detach();
}

void CHTcpSource::JoinLeftoverThread()
{
    CHTcpServerThread* leftover = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_threadLock);
        if (m_thread && !m_thread->IsCurrentThread())
            std::swap(leftover, m_thread);
    }
    if (leftover) {
        leftover->Stop();
        leftover->Join();
        delete leftover;
    }
}

int CHTcpSource::Send(const void* data, size_t length) { return SendPieces({data}, {length}); }

int CHTcpSource::SendPieces(const std::vector<const void*>& pointers, const std::vector<size_t>& lengths)
{
    return m_stream.SendPieces(pointers, lengths, m_session ? &m_session->GetSendPool() : nullptr);
}

int CHTcpSource::ReceiveStep(int waitMs)
{
    return m_stream.ReceiveStep(
        waitMs, false, [this](const char* data, int length) { return OnRawData(data, length); },
        m_session ? m_session->GetParams().deliverOnDrain : false);
}

}  // namespace ZELMAR
