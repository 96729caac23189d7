#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "Tarvik/zelmar/CHIPAddress.h"
#include "Tarvik/zelmar/CHRawStream.h"

namespace ZELMAR {

class CHTcpServerSession;
class CHTcpServerThread;

// One accepted connection of a server session, with its own receive thread.
// Sources are pooled and reused, so derived classes reset their state in
// OnReuse rather than relying on construction.
class CHTcpSource {
public:
    CHTcpSource();
    CHTcpSource(const CHTcpSource&) = delete;
    CHTcpSource& operator=(const CHTcpSource&) = delete;
    virtual ~CHTcpSource();

    virtual int AddRef();
    // The object is not freed at zero: the session returns it to its pool.
    virtual int Release();
    virtual void OnReuse();
    // After every receive step that did not fail, and whenever the delay
    // that NextIdleDelayMs gave has passed without data.
    virtual void OnIdle();
    // How long from now until OnIdle has timed work to do, or
    // CHThread::kNoIdleDeadline (the base: it has none) to be called only
    // after received data. Asked before every wait of the receive thread.
    virtual int NextIdleDelayMs();
    virtual int OnData(const char* data, int length);
    // Received bytes; a non-zero result ends the connection with that code.
    virtual int OnRawData(const char* data, int length);

    // 0, ERR_SOURCE_OPEN, ERR_NO_MEMORY or a lock code. On failure the socket
    // stays with the caller.
    int Open(bool threaded, int socket, const CHIPAddress& peerAddress, uint32_t threadStopWait);
    // Stops the receive thread and closes the socket. On the receive thread
    // itself (from its end notification or a step) the thread is only told to
    // stop; it is waited for when the source is opened again or destroyed.
    void Close();
    // Waits for a receive thread left behind by a close on its own thread
    // (one that has ended its loop) and deletes it; nothing on that thread.
    void JoinLeftoverThread();

    int Send(const void* data, size_t length);
    int SendPieces(const std::vector<const void*>& pointers, const std::vector<size_t>& lengths);
    int ReceiveStep(int waitMs);

    bool IsOpen() const { return m_stream.IsOpen(); }
    int GetSocket() const { return m_stream.GetSocket(); }
    const CHIPAddress& GetAddress() const { return m_address; }
    CHTcpServerSession* GetSession() const { return m_session; }
    void SetSession(CHTcpServerSession* session) { m_session = session; }
    int GetRefCount() const { return m_refCount.load(std::memory_order_acquire); }
    void SetRefCount(int count) { m_refCount.store(count, std::memory_order_release); }
    // The receive thread, if the source is threaded; started and resumed by
    // the session once the source is registered.
    CHTcpServerThread* GetThread();

private:
    CHRawStream m_stream;
    CHIPAddress m_address;
    CHTcpServerSession* m_session = nullptr;
    bool m_threaded = false;
    std::mutex m_threadLock;  // guards the thread pointer between closers
    CHTcpServerThread* m_thread = nullptr;
    std::atomic<int> m_refCount{0};
};

}  // namespace ZELMAR
