// Cuts an H.264 elementary stream (Annex B byte stream) into access units,
// the frames a recording is made of, so that any such file can serve as the
// simulated server's recordings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace devsim::video {

struct AccessUnit {
    std::size_t offset = 0;  // from the start code of its first NAL unit
    std::size_t length = 0;
    bool key = false;  // holds an IDR slice
};

// A new unit begins at an access unit delimiter, at parameter sets or SEI
// that follow a picture, and at a slice that starts a new picture (its first
// macroblock is 0). Bytes before the first start code are left out.
std::vector<AccessUnit> split_access_units(std::span<const std::uint8_t> stream);

}  // namespace devsim::video
