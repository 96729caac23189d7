#pragma once

#include <cstdint>

namespace ZELMAR {

// Socket settings of a UDP transmitter.
class CHUdpTransParams {
public:
    virtual ~CHUdpTransParams() = default;

    uint32_t localAddress = 0;  // host order, 0 = any
    uint32_t unused = 0;        // carried along, not read by the transmitter
    uint16_t localPort = 0;     // 0 = chosen by the system and read back
    int16_t multicastTtl = 1;
    int32_t sendBufferSize = 32768;
    int32_t receiveBufferSize = 32768;
    uint8_t broadcast = 0;  // SO_BROADCAST, IPv4 only
    uint8_t reuseAddress = 0;
    uint8_t raw = 0;  // a raw socket instead of a datagram socket
};

}  // namespace ZELMAR
