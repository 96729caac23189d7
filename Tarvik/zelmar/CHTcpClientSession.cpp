/*
 * Implements an outgoing TCP session. Connect prepares the send pool and locks, connects a socket
 * through OpenSocket, and in threaded mode starts the receive thread before attaching the socket
 * to the stream and resuming the thread. Disconnect marks the stream closed under the session
 * lock, then stops and deletes the thread outside it, and detaches the stream last. A thread that
 * ends with a failure disconnects from its own code path through HandleThreadEnd. That leaves
 * m_thread set, so a later Connect, Disconnect or the destructor joins or deletes it.
 */
#include "Tarvik/zelmar/CHTcpClientSession.h"

#include <sys/socket.h>
#include <unistd.h>

#include <new>

#include "Tarvik/zelmar/CHMutexAutoLock.h"
#include "Tarvik/zelmar/CHTcpClientThread.h"
#include "Tarvik/zelmar/ErrorCodes.h"
#include "platform/address.h"
#include "platform/socket.h"

namespace ZELMAR {

// Any ipVersion other than 6, such as 0 or 5, is treated as 4.
CHTcpClientSession::CHTcpClientSession(int ipVersion)
    : m_ipVersion(ipVersion == 6 ? 6 : 4), m_stream(ERR_NOT_CONNECTED)
{
}

CHTcpClientSession::~CHTcpClientSession()
{
    // Disconnect stops and deletes a thread held by another thread. When already disconnected, it
    // joins a leftover thread instead, so only its object remains to delete here.
    Disconnect();
    std::lock_guard<std::mutex> guard(m_threadLock);
    delete m_thread;  // left by a disconnect on its own thread, or null
    m_thread = nullptr;
}

// Both return the new count: fetch_add on 1 yields 1, plus 1 gives 2.
int CHTcpClientSession::AddRef() { return m_refCount.fetch_add(1, std::memory_order_acq_rel) + 1; }
int CHTcpClientSession::Release() { return m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1; }

bool CHTcpClientSession::AddRefIfAlive()
{
    // On failure, compare_exchange_weak reloads count, so the loop retries with the fresh value.
    // For example, 2 becomes 3 and returns true, while 0 returns false unchanged.
    int count = m_refCount.load(std::memory_order_acquire);
    while (count > 0)
        if (m_refCount.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel))
            return true;
    return false;
}

bool CHTcpClientSession::OnReceiveThread()
{
    std::lock_guard<std::mutex> guard(m_threadLock);
    // False when no thread object exists, as in an unthreaded session.
    return m_thread && m_thread->IsCurrentThread();
}
void CHTcpClientSession::OnIdle() {}
int CHTcpClientSession::NextIdleDelayMs() { return CHThread::kNoIdleDeadline; }
void CHTcpClientSession::OnThreadStart(uint32_t) {}
void CHTcpClientSession::OnThreadEnd(uint32_t, int) {}
void CHTcpClientSession::OnDisconnected() {}
int CHTcpClientSession::OnData(const char*, int) { return 0; }
int CHTcpClientSession::OnRawData(const char*, int) { return 0; }

int CHTcpClientSession::Connect(const CHTcpSessionParams& params, int connectTimeoutMs)
{
    // The pool and send lock are prepared before the session lock is taken, and each failure
    // returns its own code.
    if (int rc = m_sendPool.Open(params.poolLockCS))
        return rc;
    if (int rc = m_stream.PrepareSendLock(true, params.sendLockCS))
        return rc;
    // An unthreaded session never creates the session lock, and its guard is given null.
    if (params.threaded)
        if (int rc = m_sessionLock.CreateOrChangeKind(params.sessionLockCS))
            return rc;
    CHMutexAutoLock guard(params.threaded ? &m_sessionLock : nullptr);
    guard.Lock();
    if (IsConnected())
        return ERR_CONNECTED;
    // Stored before OpenSocket, which reads the address, port, buffers and keepalive from
    // m_params. A failed connect keeps them stored.
    m_params = params;
    m_threaded = params.threaded;
    int fd = -1;
    if (int rc = OpenSocket(connectTimeoutMs, &fd))
        return rc;
    CHTcpClientThread* thread = nullptr;
    if (m_threaded) {
        {
            std::lock_guard<std::mutex> threadGuard(m_threadLock);
            // The thread object is reused across reconnects and is created only when none is left
            // over.
            if (!m_thread)
                m_thread = new (std::nothrow) CHTcpClientThread(this);
            thread = m_thread;
        }
        if (!thread) {
            ::close(fd);
            return ERR_NO_MEMORY;
        }
        // A thread left by a disconnect on its own thread finishes first.
        thread->Stop();
        thread->Join();
        // Set on every connect because the parameters may have changed.
        thread->SetStopWait(static_cast<uint32_t>(m_params.threadStopWaitMs));
        // On failure the object is deleted, so the next Connect builds a fresh one.
        if (int rc = thread->Start(true)) {
            ::close(fd);
            std::lock_guard<std::mutex> threadGuard(m_threadLock);
            delete m_thread;
            m_thread = nullptr;
            return rc;
        }
    }
    // Resume follows Attach, so the thread's first step finds the socket attached.
    m_stream.Attach(fd, m_params.sendTimeoutMs);
    if (thread)
        thread->Resume();
    return 0;
}

// A connected socket in *fd, or a code with nothing left open.
int CHTcpClientSession::OpenSocket(int connectTimeoutMs, int* fd)
{
    // IPv6 parses hostText, while IPv4 builds the endpoint from the numeric address and always
    // succeeds.
    platform::Endpoint target;
    bool haveTarget;
    if (m_ipVersion == 6)
        haveTarget = platform::parse_endpoint(m_params.hostText, m_params.port, &target, false, AF_INET6);
    else
        haveTarget = (target = platform::make_endpoint_v4(m_params.address, m_params.port), true);
    // The descriptor stays with socket until release, so each early return below leaves it with
    // socket.
    platform::Socket socket(platform::make_socket(m_ipVersion == 6 ? AF_INET6 : AF_INET, SOCK_STREAM));
    if (!socket)
        return ERR_SOCKET;
    if (m_params.reuseAddress)
        platform::set_reuse_address(socket.fd(), true);
    if (!platform::set_receive_buffer(socket.fd(), m_params.receiveBufferSize))
        return ERR_RCVBUF;
    if (!platform::set_send_buffer(socket.fd(), m_params.sendBufferSize))
        return ERR_SNDBUF;
    if (!haveTarget)
        return ERR_ADDRINFO;
    // Each status maps to its own code; for example, timed_out gives ERR_CONNECT_TIMEOUT.
    switch (platform::connect_with_timeout(socket.fd(), target.get(), target.length, connectTimeoutMs)) {
    case platform::ConnectStatus::ok:
        break;
    case platform::ConnectStatus::failed_at_once:
        return ERR_CONNECT;
    case platform::ConnectStatus::failed:
        return ERR_CONNECT_FAILED;
    case platform::ConnectStatus::timed_out:
        return ERR_CONNECT_TIMEOUT;
    }
    if (m_params.keepAlive)
        platform::set_keepalive(socket.fd(), m_params.keepAliveTimeMs, m_params.keepAliveIntervalMs);
    *fd = socket.release();
    return 0;
}

// A connection lost on its own thread leaves that thread reporting the loss;
// waiting for it here lets an owner that disconnects before it destroys itself
// do so safely.
void CHTcpClientSession::JoinLeftoverThread()
{
    // The pointer is copied under the lock and joined outside it, because the ending thread takes
    // m_threadLock in TakeThread. Skipping the current thread avoids a thread joining itself.
    CHTcpClientThread* thread;
    {
        std::lock_guard<std::mutex> guard(m_threadLock);
        thread = m_thread;
    }
    if (thread && !thread->IsCurrentThread())
        thread->Join();
}

// On its own thread the pointer stays in m_thread, so the object is not deleted under its running
// code.
CHTcpClientThread* CHTcpClientSession::TakeThread(bool* onItsOwnThread)
{
    std::lock_guard<std::mutex> guard(m_threadLock);
    CHTcpClientThread* thread = m_thread;
    *onItsOwnThread = thread && thread->IsCurrentThread();
    if (!*onItsOwnThread)
        m_thread = nullptr;
    return thread;
}

int CHTcpClientSession::Disconnect()
{
    CHMutexAutoLock guard(m_threaded ? &m_sessionLock : nullptr);
    guard.Lock();
    // The lock is released before joining because the leftover thread's HandleThreadEnd calls
    // Disconnect, which takes the session lock.
    if (!IsConnected()) {
        guard.Unlock();
        JoinLeftoverThread();
        return ERR_NOT_CONNECTED;
    }
    bool onItsOwnThread = false;
    CHTcpClientThread* thread = TakeThread(&onItsOwnThread);
    // Asked before the connection reads as closed, so the thread ends with 0
    // rather than with a closed-connection code of its own.
    if (thread)
        thread->RequestStop();
    // Marked under the lock, so a concurrent Connect or Disconnect sees the session as not
    // connected.
    m_stream.MarkClosed();
    // Released before Stop, so the thread's end path can take the session lock and finish.
    guard.Unlock();
    if (thread && !onItsOwnThread) {
        thread->Stop();
        delete thread;
    }
    m_stream.Detach();
    return 0;
}

void CHTcpClientSession::HandleThreadEnd(uint32_t threadId, int code)
{
    // Code 0 (a requested stop) never disconnects. On failure, only a Disconnect that returns 0
    // closed the connection here, so OnDisconnected fires once and not when another caller
    // disconnected first.
    const bool lost = code != 0 && Disconnect() == 0;
    OnThreadEnd(threadId, code);
    if (lost)
        OnDisconnected();
}

int CHTcpClientSession::Send(const void* data, size_t length) { return SendPieces({data}, {length}); }

int CHTcpClientSession::SendPieces(const std::vector<const void*>& pointers, const std::vector<size_t>& lengths)
{
    return m_stream.SendPieces(pointers, lengths, &m_sendPool);
}

int CHTcpClientSession::ReceiveStep(int waitMs)
{
    return m_stream.ReceiveStep(
        waitMs, true, [this](const char* data, int length) { return OnRawData(data, length); },
        m_params.deliverOnDrain);
}

}  // namespace ZELMAR
