#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "Tarvik/zelmar/CHMutex.h"
#include "Tarvik/zelmar/CHPool.h"
#include "Tarvik/zelmar/CHRawStream.h"
#include "Tarvik/zelmar/CHSendBlock.h"
#include "Tarvik/zelmar/CHTcpSessionParams.h"

namespace ZELMAR {

class CHTcpClientThread;

// One outgoing TCP connection with an optional receive thread that delivers
// raw bytes to OnRawData. The same object may connect again after it was
// disconnected.
class CHTcpClientSession {
public:
    explicit CHTcpClientSession(int ipVersion = 4);
    CHTcpClientSession(const CHTcpClientSession&) = delete;
    CHTcpClientSession& operator=(const CHTcpClientSession&) = delete;
    virtual ~CHTcpClientSession();

    virtual int AddRef();
    virtual int Release();
    // Takes a reference only while the count is above 0, so a holder of a
    // stale pointer never revives a session that is being released.
    bool AddRefIfAlive();
    // After every receive step that did not fail, and whenever the delay
    // that NextIdleDelayMs gave has passed without data.
    virtual void OnIdle();
    // How long from now until OnIdle has timed work to do, or
    // CHThread::kNoIdleDeadline (the base: it has none) to be called only
    // after received data. Asked before every wait of the receive thread.
    virtual int NextIdleDelayMs();
    virtual void OnThreadStart(uint32_t threadId);
    virtual void OnThreadEnd(uint32_t threadId, int code);
    // The connection was lost: the receive thread ended with a failure and
    // the session disconnected itself.
    virtual void OnDisconnected();
    virtual int OnData(const char* data, int length);
    // Received bytes; a non-zero result ends the connection.
    virtual int OnRawData(const char* data, int length);

    // connectTimeoutMs -1 connects blocking. 0 or a result code.
    int Connect(const CHTcpSessionParams& params, int connectTimeoutMs);
    // 0, or ERR_NOT_CONNECTED.
    int Disconnect();
    int Send(const void* data, size_t length);
    int SendPieces(const std::vector<const void*>& pointers, const std::vector<size_t>& lengths);
    int ReceiveStep(int waitMs);

    bool IsConnected() const { return m_stream.IsOpen(); }
    int GetSocket() const { return m_stream.GetSocket(); }
    // True on the session's own receive thread.
    bool OnReceiveThread();
    int GetIPVersion() const { return m_ipVersion; }
    int GetRefCount() const { return m_refCount.load(std::memory_order_acquire); }
    const CHTcpSessionParams& GetParams() const { return m_params; }
    CHMutex& GetSessionLock() { return m_sessionLock; }

    // The receive thread's end: disconnect, tell the owner, report the loss.
    void HandleThreadEnd(uint32_t threadId, int code);

private:
    int OpenSocket(int connectTimeoutMs, int* fd);
    CHTcpClientThread* TakeThread(bool* onItsOwnThread);
    void JoinLeftoverThread();

    std::mutex m_threadLock;  // guards the thread pointer between disconnectors
    CHTcpClientThread* m_thread = nullptr;
    CHTcpSessionParams m_params;
    CHMutex m_sessionLock;
    bool m_threaded = true;
    const int m_ipVersion;
    CHRawStream m_stream;
    CHPool<CHSendBlock> m_sendPool;
    std::atomic<int> m_refCount{0};
};

}  // namespace ZELMAR
