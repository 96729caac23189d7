#pragma once

#include <cstdint>

#include "Tarvik/zelmar/CHIPAddress.h"

namespace ZELMAR {

// One received datagram; pooled by the session so a steady stream allocates
// nothing.
struct CHUdpRecord {
    char data[65536];
    int32_t length = 0;
    uint32_t tick = 0;  // arrival, millisecond tick
    CHIPAddress sender;
};

}  // namespace ZELMAR
