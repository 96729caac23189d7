// CAppTcpClient: the TCP connection an SDK object opens to a video server.
// The session part connects, receives and sends; the channel part frames
// and dispatches. The connection is reference counted: the connected state
// holds one reference and every export working on its object holds one for
// the call; when the last goes, the owner object is detached (and parked in
// the closed-object list) and the connection deletes itself, also on its own
// receive thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "Tarvik/transport/AbstractChannel.h"
#include "Tarvik/zelmar/CHTcpClientSession.h"

namespace tarvik {

class CAppTcpClient : public ZELMAR::CHTcpClientSession, public CAbstractChannel {
public:
    explicit CAppTcpClient(int ipVersion);
    ~CAppTcpClient() override;

    // Session part.
    int AddRef() override;
    int Release() override;
    void OnIdle() override;
    int NextIdleDelayMs() override;
    void OnThreadEnd(uint32_t threadId, int code) override;
    void OnDisconnected() override;
    int OnRawData(const char* data, int length) override;

    // Channel part.
    const ZELMAR::CHTcpSessionParams& GetParams() override;
    int SendPieces(const std::vector<const void*>& pointers, const std::vector<size_t>& lengths) override;
    int Send(const void* data, size_t length) override;
    bool AddRefIfAlive() override;
    void Close() override { DisConnect(); }
    std::string GetAddressText() override;
    bool OnReceiveThread() override;

    void DisConnect();

private:
    // Set while the receive thread is inside the channel: a last release
    // there (an application callback that closed its own object) leaves the
    // deletion to the end of the thread, which touches nothing afterwards.
    std::atomic<bool> m_inReceive{false};
    std::atomic<bool> m_deletePending{false};
    std::shared_ptr<CAbstractObj> m_ownerUntilDeleted;
};

}  // namespace tarvik
