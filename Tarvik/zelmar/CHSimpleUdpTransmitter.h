#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>

#include "Tarvik/zelmar/CHIPAddress.h"
#include "Tarvik/zelmar/CHMap.h"
#include "Tarvik/zelmar/CHMutex.h"
#include "Tarvik/zelmar/CHPool.h"
#include "Tarvik/zelmar/CHUdpRecord.h"
#include "Tarvik/zelmar/CHUdpTransParams.h"

namespace ZELMAR {

// One datagram socket with the destinations every outgoing datagram goes to,
// the multicast groups it joined, and a queue of received datagrams.
class CHSimpleUdpTransmitter {
public:
    static constexpr uint32_t kBuckets = 8317;
    static constexpr size_t kMaxDatagram = 65515;
    static constexpr int kDrainWaitMs = 10;
    static constexpr int kMaxPastDeadline = 256;

    CHSimpleUdpTransmitter(int ipVersion, CHPool<CHUdpRecord>* recordPool);
    CHSimpleUdpTransmitter(const CHSimpleUdpTransmitter&) = delete;
    CHSimpleUdpTransmitter& operator=(const CHSimpleUdpTransmitter&) = delete;
    virtual ~CHSimpleUdpTransmitter();

    // 0, ERR_TRANSMITTER_INIT or a lock code.
    int Init(bool lockCS);
    // Forgets the initialisation (the session closes); the lock itself stays.
    void ClearInit();
    // null takes the default settings.
    int Create(const CHUdpTransParams* params);
    void Close();

    // Receives what arrives until the socket has been quiet for 10 ms, queueing
    // each datagram; 10 ms after the first datagram it stops waiting and takes
    // only what the socket already holds.
    int ReceiveDrain();
    // The oldest queued datagram; the caller returns it to the record pool.
    CHUdpRecord* PopReceived();

    int SendRawData(const void* data, size_t length);
    // Exactly one 28-byte header to one address.
    int SendHeaderTo(const CHIPAddress& address, const void* data);
    int AddDestination(const CHIPAddress& address);
    void ClearDestinations();
    int JoinGroup(const CHIPAddress& group);

    bool IsOpen() const { return m_open.load(std::memory_order_acquire); }
    bool IsInitialised() const { return m_initialised.load(std::memory_order_acquire); }
    uint16_t GetPort() const { return m_port; }
    int GetSocket() const { return m_socket.load(std::memory_order_acquire); }
    int GetIPVersion() const { return m_ipVersion; }
    bool IsTtlSet() const { return m_ttlSet; }

private:
    int CreateSocket(const CHUdpTransParams& params);
    int SendTo(const CHIPAddress& address, const void* data, size_t length, const char* failureText);
    void ReturnRecord(CHUdpRecord* record);
    void ClearGroups();
    void CloseSocket();

    const int m_ipVersion;
    CHMutex m_lock;
    bool m_raw = false;
    std::atomic<bool> m_initialised{false};
    std::atomic<bool> m_open{false};
    bool m_ttlSet = false;
    uint32_t m_boundAddress = 0;
    uint32_t m_interfaceAddress = 0;  // any interface
    uint16_t m_port = 0;
    CHPool<CHUdpRecord>* m_recordPool;
    std::deque<CHUdpRecord*> m_received;
    CHMap<uint32_t, uint32_t, uint32_t, uint32_t> m_groups4{kBuckets};
    // Keys and values point at one copy of the group text owned by the map.
    CHMap<const char*, const char*, const char*, const char*> m_groups6{kBuckets};
    CHMap<std::string, const char*, CHIPAddress, CHIPAddress> m_destinations{kBuckets};
    std::atomic<int> m_socket{-1};
};

}  // namespace ZELMAR
