#pragma once

#include <cstdint>

namespace ZELMAR {

// Settings of a UDP session. Only the two lock kinds and the stop wait are
// read here; the other values are carried unchanged for the layers above.
class CHUdpSessionParams {
public:
    virtual ~CHUdpSessionParams() = default;

    uint16_t value0 = 512;
    uint8_t value1 = 0;
    uint16_t value2 = 0;
    uint16_t value3 = 0;
    uint8_t value4 = 0;
    uint8_t value5 = 1;
    uint8_t value6 = 1;
    uint8_t transmitterLockCS = 0;  // lock kinds: 1 = critical section
    uint8_t poolLockCS = 1;
    uint16_t value7 = 10;
    uint16_t value8 = 500;
    uint16_t value9 = 5;
    uint32_t threadStopWaitMs = 15000;
};

}  // namespace ZELMAR
