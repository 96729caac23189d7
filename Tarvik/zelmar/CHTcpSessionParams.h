#pragma once

#include <cstdint>

namespace ZELMAR {

// Every tunable of a TCP session. A session copies it when it starts, so the
// caller's copy may change afterwards without effect.
class CHTcpSessionParams {
public:
    virtual ~CHTcpSessionParams() = default;

    // Client: peer IPv4 address; server: local address to bind (0 = any). Host order.
    uint32_t address = 0;
    // Client over IPv6: the peer's address text; server: '6' first selects IPv6.
    char hostText[64] = {};
    uint16_t port = 0;
    int32_t sendBufferSize = 32768;
    int32_t receiveBufferSize = 32768;
    bool reuseAddress = false;
    bool keepAlive = true;
    // false leaves reception to the owner: no receive threads and no locks.
    bool threaded = true;
    // How long the line must stay quiet before gathered bytes are delivered.
    // A connection with nothing arriving does not wake at this pace: its
    // receive thread sleeps until data, a stop or its owner's idle deadline.
    int32_t receiveWaitMs = 10;
    // Deliver received bytes once the socket is drained instead of after the
    // line has been quiet for receiveWaitMs (clients only).
    bool deliverOnDrain = false;
    int32_t sendTimeoutMs = 500;  // -1 waits without limit
    int32_t threadStopWaitMs = 15000;
    int32_t keepAliveTimeMs = 5000;
    int32_t keepAliveIntervalMs = 1000;
    // Lock kinds (true = critical section); accepted for compatibility, all
    // locks are the same recursive mutex.
    bool sessionLockCS = false;
    bool sendLockCS = true;
    bool poolLockCS = true;
};

}  // namespace ZELMAR
