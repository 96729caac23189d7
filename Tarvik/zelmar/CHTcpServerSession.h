#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <memory>
#include <vector>

#include "Tarvik/zelmar/CHIPAddress.h"
#include "Tarvik/zelmar/CHMapStringToPtr.h"
#include "Tarvik/zelmar/CHMutex.h"
#include "Tarvik/zelmar/CHPool.h"
#include "Tarvik/zelmar/CHSendBlock.h"
#include "Tarvik/zelmar/CHTcpSessionParams.h"
#include "Tarvik/zelmar/CHTcpSourcePool2.h"

namespace ZELMAR {

class CHTcpListenThread;
class CHTcpSource;

// A listening socket with a listen thread and a table of accepted connections
// keyed by the peer's address text. Callbacks run on the listen thread (the
// connect side) and on the receive threads of the sources.
class CHTcpServerSession {
public:
    static constexpr uint32_t kSourceBuckets = 17;

    CHTcpServerSession();
    CHTcpServerSession(const CHTcpServerSession&) = delete;
    CHTcpServerSession& operator=(const CHTcpServerSession&) = delete;
    virtual ~CHTcpServerSession();

    // Asked when a new connection comes from an address already in the table;
    // true refuses it with ERR_DUPLICATE, false lets it take over the entry.
    virtual bool RejectDuplicate(const CHIPAddress& address);
    // A new connection object when the pool has none to reuse.
    virtual CHTcpSource* CreateTcpSource();
    // Registered; its receive thread has not run yet.
    virtual void OnSourceConnected(CHTcpSource* source);
    // Removed from the table and closed; code 0 means removal by Stop.
    virtual void OnSourceDisConnected(CHTcpSource* source, int code);
    virtual void OnSourceThreadStart(const CHIPAddress& address, uint32_t threadId);
    virtual void OnSourceThreadEnd(const CHIPAddress& address, uint32_t threadId, int code);
    virtual void OnListenThreadStart(uint32_t threadId);
    virtual void OnListenThreadEnd(uint32_t threadId, int code);

    int Create(const CHTcpSessionParams& params);
    // Ends the listen thread, closes every connection; Create may follow.
    void Stop();
    // 0, ERR_NULL_OBJECT (the entry had no object) or ERR_NOT_FOUND.
    int DisconnectSource(const char* addressText, int code);

    // Runs on the listen thread for every accepted socket; takes it over.
    int Accept(int socket, const CHIPAddress& peerAddress);
    // A receive thread ended with a failure: drop its source if it is still
    // the one registered (a newer connection may have taken over the entry).
    void DisconnectSourceOf(CHTcpSource* source, const CHIPAddress& address, int code);
    // Brackets the notifications of every source thread, so that Stop can wait
    // for threads that are still reporting a connection they closed themselves.
    void SourceThreadStarted();
    void SourceThreadEnded();

    bool IsStarted() const { return m_started; }
    uint16_t GetPort() const { return m_port; }
    int GetFamily() const { return m_family; }
    const CHTcpSessionParams& GetParams() const { return m_params; }
    CHPool<CHSendBlock>& GetSendPool() { return m_sendPool; }
    // Derived classes take it around their own use of the table.
    CHMutex& GetSessionLock() { return m_sessionLock; }

protected:
    CHMapStringToPtr m_sources{kSourceBuckets};

private:
    int OpenListenSocket();
    // Close, notify, release and pool a source that is out of the table.
    void Retire(CHTcpSource* source, int code);
    void CloseListenSocket();

    bool m_threaded = true;
    std::atomic<bool> m_started{false};
    uint32_t m_localAddress = 0;
    uint16_t m_port = 0;
    CHMutex m_sessionLock;
    CHTcpSessionParams m_params;
    std::unique_ptr<CHTcpListenThread> m_listenThread;
    int m_listenSocket = -1;
    CHTcpSourcePool2 m_sourcePool;
    CHPool<CHSendBlock> m_sendPool;
    int m_family = 4;
    // Connections whose table entry a newer connection from the same address
    // took over; still running, so Stop must close them too.
    std::vector<CHTcpSource*> m_displaced;
    std::mutex m_threadCountLock;
    std::condition_variable m_threadsEnded;
    int m_reportingThreads = 0;
};

}  // namespace ZELMAR
