// CAppTcpChannel: one connection accepted by the centre server, either a
// device's main connection (its owner is the device record) or a
// back-connection that a device opened for a service (its owner is the SDK
// object made on it). The session part is a pooled source of the server;
// the channel part frames and dispatches, and hands the centre commands to
// the server.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Tarvik/transport/AbstractChannel.h"
#include "Tarvik/zelmar/CHTcpSource.h"

namespace tarvik {

class CAppTcpServer;

class CAppTcpChannel : public ZELMAR::CHTcpSource, public CAbstractChannel {
public:
    explicit CAppTcpChannel(CAppTcpServer& server);
    ~CAppTcpChannel() override;

    // Source part.
    void OnReuse() override;
    int AddRef() override;
    // At zero the owner is detached; the object itself goes back to the
    // server's pool, never deleted here.
    int Release() override;
    void OnIdle() override;
    int NextIdleDelayMs() override;
    int OnRawData(const char* data, int length) override;

    // Channel part.
    const ZELMAR::CHTcpSessionParams& GetParams() override;
    int SendPieces(const std::vector<const void*>& pointers, const std::vector<size_t>& lengths) override;
    int Send(const void* data, size_t length) override;
    bool AddRefIfAlive() override;
    void Close() override;
    std::string GetAddressText() override;
    bool OnReceiveThread() override;

    int OnCsConnect(const protocol::COMM_HEAD& header, const uint8_t* body, int length) override;
    int OnCsLogon(const protocol::COMM_HEAD& header, const uint8_t* body, int length) override;
    int OnCsPreview(const protocol::COMM_HEAD& header, const uint8_t* body, int length) override;
    int OnCsTalk(const protocol::COMM_HEAD& header, const uint8_t* body, int length) override;
    int OnCsBroadcast(const protocol::COMM_HEAD& header, const uint8_t* body, int length) override;
    int OnCsRecSearch(const protocol::COMM_HEAD& header, const uint8_t* body, int length) override;
    int OnCsRecFile(const protocol::COMM_HEAD& header, const uint8_t* body, int length) override;

    std::recursive_mutex& ConnectionLock() { return m_connectionLock; }

private:
    // The owner kept alive while the receive thread works for it: an
    // application callback may close its own object meanwhile.
    std::shared_ptr<CAbstractObj> HoldOwner();

    CAppTcpServer& m_server;
    std::recursive_mutex m_connectionLock;
};

}  // namespace tarvik
