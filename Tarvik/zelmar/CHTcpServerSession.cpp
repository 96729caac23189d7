/*
 * Implements a TCP server. Create binds a nonblocking listening socket and starts a listen thread
 * that hands each accepted socket to Accept. Accept builds or reuses a source, starts its receive
 * thread, registers it in m_sources under the session lock, and only then resumes the thread. An
 * older source under the same key moves to m_displaced. DisconnectSource, DisconnectSourceOf and
 * Stop each take sources out of the table and hand them to Retire. Stop additionally waits until
 * the count of reporting source threads reaches zero.
 */
#include "Tarvik/zelmar/CHTcpServerSession.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#include "Tarvik/zelmar/CHMutexAutoLock.h"
#include "Tarvik/zelmar/CHTcpListenThread.h"
#include "Tarvik/zelmar/CHTcpServerThread.h"
#include "Tarvik/zelmar/CHTcpSource.h"
#include "Tarvik/zelmar/ErrorCodes.h"
#include "platform/address.h"
#include "platform/socket.h"

namespace ZELMAR {

CHTcpServerSession::CHTcpServerSession() = default;

CHTcpServerSession::~CHTcpServerSession()
{
    // Stop runs first, so every source has been retired into the pool before the pools are
    // cleared.
    Stop();
    m_sourcePool.Clear();
    m_sendPool.Clear();
}

bool CHTcpServerSession::RejectDuplicate(const CHIPAddress&) { return false; }
CHTcpSource* CHTcpServerSession::CreateTcpSource() { return new (std::nothrow) CHTcpSource; }
void CHTcpServerSession::OnSourceConnected(CHTcpSource*) {}
void CHTcpServerSession::OnSourceDisConnected(CHTcpSource*, int) {}
void CHTcpServerSession::OnSourceThreadStart(const CHIPAddress&, uint32_t) {}
void CHTcpServerSession::OnSourceThreadEnd(const CHIPAddress&, uint32_t, int) {}
void CHTcpServerSession::OnListenThreadStart(uint32_t) {}
void CHTcpServerSession::OnListenThreadEnd(uint32_t, int) {}

int CHTcpServerSession::Create(const CHTcpSessionParams& params)
{
    // Stop resets m_started, which is what allows a second Create.
    if (m_started)
        return ERR_SERVER_STARTED;
    if (int rc = m_sourcePool.Open(params.poolLockCS))
        return rc;
    if (int rc = m_sendPool.Open(params.poolLockCS))
        return rc;
    m_params = params;
    m_threaded = params.threaded;
    if (m_threaded)
        if (int rc = m_sessionLock.CreateOrChangeKind(params.sessionLockCS))
            return rc;
    // A hostText starting with '6' selects IPv6, bound to any address. Anything else binds IPv4 to
    // params.address.
    m_family = params.hostText[0] == '6' ? 6 : 4;
    m_localAddress = params.address;
    if (int rc = OpenListenSocket())
        return rc;
    // The unique_ptr destroys the thread on any failure below. IsUsable is checked because Run
    // polls on the thread's wake signal.
    std::unique_ptr<CHTcpListenThread> thread(new (std::nothrow) CHTcpListenThread(this, m_listenSocket));
    if (!thread || !thread->IsUsable()) {
        CloseListenSocket();
        return ERR_NO_MEMORY;
    }
    if (int rc = thread->Start(false)) {
        CloseListenSocket();
        return rc;
    }
    m_listenThread = std::move(thread);
    m_started = true;
    return 0;
}

int CHTcpServerSession::OpenListenSocket()
{
    const platform::Endpoint local = m_family == 6 ? platform::make_endpoint_v6(in6addr_any, m_params.port)
                                                   : platform::make_endpoint_v4(m_localAddress, m_params.port);
    int fd = platform::make_socket(m_family == 6 ? AF_INET6 : AF_INET, SOCK_STREAM);
    if (fd < 0)
        return ERR_SOCKET;
    // Stored before bind, so CloseListenSocket can close it when bind or listen fails.
    m_listenSocket = fd;
    if (m_params.reuseAddress)
        platform::set_reuse_address(fd, true);
    if (::bind(fd, local.get(), local.length) != 0) {
        CloseListenSocket();
        return ERR_BIND;
    }
    if (::listen(fd, SOMAXCONN) != 0) {
        CloseListenSocket();
        return ERR_LISTEN;
    }
    // The listen thread accepts only after poll reports a connection; should
    // it vanish in between, accept must not block the thread.
    platform::set_nonblocking(fd, true);
    platform::Endpoint bound;
    bound.length = sizeof bound.storage;
    // Reports the port actually bound, such as one picked by the system when params.port is 0. If
    // getsockname fails, it falls back to the requested port.
    m_port = ::getsockname(fd, bound.get(), &bound.length) == 0 ? bound.port() : m_params.port;
    return 0;
}

void CHTcpServerSession::CloseListenSocket()
{
    if (m_listenSocket >= 0)
        ::close(m_listenSocket);
    // Reset to -1, so a second call closes nothing.
    m_listenSocket = -1;
}

void CHTcpServerSession::Stop()
{
    if (!m_started)
        return;
    // The listen thread ends before the socket closes, so Run never polls a closed descriptor.
    if (m_listenThread) {
        m_listenThread->Wake();
        m_listenThread->Stop();
        m_listenThread.reset();
    }
    CloseListenSocket();
    // Collected under the lock, closed outside it: closing waits for receive
    // threads whose end notification may need the lock.
    std::vector<CHTcpSource*> sources;
    {
        CHMutexAutoLock guard(m_threaded ? &m_sessionLock : nullptr);
        guard.Lock();
        POSITION pos = m_sources.GetStartPosition();
        while (pos) {
            std::string key;
            void* source = nullptr;
            m_sources.GetNextAssoc(pos, key, source);
            // Entries without an object are skipped, and the key text is discarded.
            if (source)
                sources.push_back(static_cast<CHTcpSource*>(source));
        }
        m_sources.RemoveAll();
        // Displaced sources are still running, so they are closed with the rest.
        sources.insert(sources.end(), m_displaced.begin(), m_displaced.end());
        m_displaced.clear();
    }
    // Code 0 tells OnSourceDisConnected that Stop did the removal.
    for (CHTcpSource* source : sources)
        Retire(source, 0);
    // Threads that closed their own connection are out of the table but may
    // still be reporting; the session must outlive their notifications.
    {
        std::unique_lock<std::mutex> guard(m_threadCountLock);
        // Waits until every SourceThreadStarted has been matched by SourceThreadEnded.
        m_threadsEnded.wait(guard, [this] { return m_reportingThreads == 0; });
    }
    m_sourcePool.ResetCounts();
    // Threads that ended their own connections are joined now, so that a
    // stopped server leaves no thread behind.
    m_sourcePool.JoinLeftoverThreads();
    // Cleared last, so Create may follow only after all sources and threads are finished.
    m_started = false;
}

void CHTcpServerSession::SourceThreadStarted()
{
    std::lock_guard<std::mutex> guard(m_threadCountLock);
    ++m_reportingThreads;
}

void CHTcpServerSession::SourceThreadEnded()
{
    std::lock_guard<std::mutex> guard(m_threadCountLock);
    // Notifies only at zero, the one state Stop waits for.
    if (--m_reportingThreads == 0)
        m_threadsEnded.notify_all();
}

void CHTcpServerSession::Retire(CHTcpSource* source, int code)
{
    // The source is closed before the owner is notified. Release drops the reference Accept took,
    // and a non-zero Put means the pool kept nothing, so the source is deleted.
    source->Close();
    OnSourceDisConnected(source, code);
    source->Release();
    if (m_sourcePool.Put(source) != 0)
        delete source;
}

int CHTcpServerSession::DisconnectSource(const char* addressText, int code)
{
    void* source = nullptr;
    {
        CHMutexAutoLock guard(m_threaded ? &m_sessionLock : nullptr);
        guard.Lock();
        if (!addressText || !m_sources.Lookup(addressText, source))
            return ERR_NOT_FOUND;
        // Removed under the lock, so a racing DisconnectSourceOf for the same source finds nothing
        // and does not retire it twice.
        m_sources.RemoveKey(addressText);
    }
    // The empty entry has still been removed at this point.
    if (!source)
        return ERR_NULL_OBJECT;
    Retire(static_cast<CHTcpSource*>(source), code);
    return 0;
}

void CHTcpServerSession::DisconnectSourceOf(CHTcpSource* source, const CHIPAddress& address, int code)
{
    const std::string key = address.ToString();
    {
        CHMutexAutoLock guard(m_threaded ? &m_sessionLock : nullptr);
        guard.Lock();
        void* registered = nullptr;
        // Comparing pointers keeps a failing old connection from retiring the newer source that
        // took over its key. The old one is searched for in m_displaced instead.
        if (m_sources.Lookup(key.c_str(), registered) && registered == source) {
            m_sources.RemoveKey(key.c_str());
        } else {
            auto it = std::find(m_displaced.begin(), m_displaced.end(), source);
            if (it == m_displaced.end())
                return;  // already taken out by Stop or DisconnectSource
            m_displaced.erase(it);
        }
    }
    Retire(source, code);
}

int CHTcpServerSession::Accept(int socket, const CHIPAddress& peerAddress)
{
    // Accept owns the socket, so each failure path closes it here.
    if (!platform::set_receive_buffer(socket, m_params.receiveBufferSize)) {
        ::close(socket);
        return ERR_RCVBUF;
    }
    if (!platform::set_send_buffer(socket, m_params.sendBufferSize)) {
        ::close(socket);
        return ERR_SNDBUF;
    }
    const std::string key = peerAddress.ToString();
    bool known = false;
    {
        CHMutexAutoLock guard(m_threaded ? &m_sessionLock : nullptr);
        guard.Lock();
        void* existing = nullptr;
        // Looked up under the lock but judged outside it. The default RejectDuplicate returns
        // false, letting the newer connection take over.
        known = m_sources.Lookup(key.c_str(), existing);
    }
    if (known && RejectDuplicate(peerAddress)) {
        ::close(socket);
        return ERR_DUPLICATE;
    }
    // A pooled source is reset with OnReuse, and only an empty pool calls CreateTcpSource.
    CHTcpSource* source = m_sourcePool.Allocate();
    if (source)
        source->OnReuse();
    else
        source = CreateTcpSource();
    if (!source) {
        ::close(socket);
        return ERR_NULL_OBJECT;
    }
    source->SetSession(this);
    if (int rc = source->Open(m_threaded, socket, peerAddress, m_params.threadStopWaitMs)) {
        ::close(socket);
        source->Close();
        if (m_sourcePool.Put(source) != 0)
            delete source;
        return rc;
    }
    // This is the reference Retire later drops.
    source->AddRef();
    if (m_params.keepAlive)
        platform::set_keepalive(socket, m_params.keepAliveTimeMs, m_params.keepAliveIntervalMs);
    CHTcpServerThread* thread = source->GetThread();
    if (thread) {
        // Started here but resumed only after registration and OnSourceConnected, so the receive
        // thread never runs before its entry exists.
        if (int rc = thread->Start(true)) {
            source->Close();
            source->Release();
            if (m_sourcePool.Put(source) != 0)
                delete source;
            return rc;
        }
    }
    CHMutexAutoLock guard(m_threaded ? &m_sessionLock : nullptr);
    guard.Lock();
    void* previous = nullptr;
    // The previous object for this address moves to m_displaced so that Stop still closes it.
    // Re-registering the same object displaces nothing.
    if (m_sources.Lookup(key.c_str(), previous) && previous && previous != source)
        m_displaced.push_back(static_cast<CHTcpSource*>(previous));
    m_sources[key.c_str()] = source;
    OnSourceConnected(source);
    if (thread)
        thread->Resume();
    return 0;
}

}  // namespace ZELMAR
