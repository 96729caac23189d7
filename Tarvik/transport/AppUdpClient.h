// CAppUdpClient: the connection of a live channel that receives its stream
// over UDP, unicast or multicast. The session part owns the socket and the
// receive thread; the channel part frames and dispatches each datagram as if
// it had come over TCP. The stream is kept alive by a keep-alive datagram
// every 8 s and declared dead after seventeen intervals without data.
//
// Reference counted like the TCP connection: the open state holds one
// reference, which the end of the receive thread gives back; every export
// working on the owner holds one for the call.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "Tarvik/transport/AbstractChannel.h"
#include "Tarvik/zelmar/CHIPAddress.h"
#include "Tarvik/zelmar/CHSimpleUdpSession.h"
#include "Tarvik/zelmar/CHUdpTransParams.h"

namespace tarvik {

class CAppUdpClient : public ZELMAR::CHSimpleUdpSession, public CAbstractChannel {
public:
    static constexpr uint32_t kKeepAliveMs = 8000;
    // Keep-alive intervals without a datagram that a stream survives.
    static constexpr int kMissLimit = 16;

    explicit CAppUdpClient(int ipVersion);
    ~CAppUdpClient() override;

    // Session part.
    void OnThreadStart(uint32_t threadId) override;
    void OnThreadEnd(uint32_t threadId, int code) override;
    bool OnIdle() override;

    // Channel part.
    int SendPieces(const std::vector<const void*>& pointers, const std::vector<size_t>& lengths) override;
    int Send(const void* data, size_t length) override;
    int AddRef() override;
    bool AddRefIfAlive() override;
    int Release() override;
    void Close() override;
    std::string GetAddressText() override { return std::string(); }
    bool OnReceiveThread() override;

    // Creates the session; 0 or the framework's code. On success the open
    // state holds one reference. keepAliveId goes out in every keep-alive.
    int Open(int32_t keepAliveId, const ZELMAR::CHUdpTransParams& transParams);
    // One keep-alive to every destination.
    int KeepAlive();
    // Counts one keep-alive interval; the number counted before it.
    int CountMiss() { return m_misses.fetch_add(1); }
    int Misses() const { return m_misses.load(); }
    uint16_t LocalPort();
    ZELMAR::CHIPAddress LastSender() const;

    // Tests shorten the keep-alive interval.
    void SetKeepAliveInterval(uint32_t ms) { m_keepAliveMs.store(ms); }

private:
    // Gives back the open state's reference once, with the loss handling.
    void EndOpenState();

    std::atomic<int32_t> m_refs{0};
    std::atomic<bool> m_openRef{false};
    std::atomic<int32_t> m_misses{0};
    uint32_t m_keepAliveTick;  // receive thread only
    std::atomic<uint32_t> m_keepAliveMs{kKeepAliveMs};
    std::atomic<int32_t> m_keepAliveId{0};
    std::atomic<uint32_t> m_threadId{0};
    mutable std::mutex m_senderLock;
    ZELMAR::CHIPAddress m_sender;
    const int m_ipVersion;
};

}  // namespace tarvik
