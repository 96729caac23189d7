#pragma once

#include <cstdint>

namespace ZELMAR {

// One pooled send buffer: large enough for the biggest piece that is written
// in one go, so a steady sender allocates nothing.
struct CHSendBlock {
    static constexpr uint32_t kMaxPiece = 65535;
    uint32_t fill = 0;
    char data[65536];
};

}  // namespace ZELMAR
