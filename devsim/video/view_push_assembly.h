// Puts a pushed view back together from its pieces, checking that every
// piece's media header fits the frame: index in order, the same counter,
// count and frame lead, and full pieces before the last.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "devsim/video/media_header.h"

namespace devsim::video {

struct AssembledFrame {
    MediaHeader first;  // the header of piece 0
    std::vector<std::uint8_t> bytes;
};

class ViewPushAssembly {
public:
    enum class Verdict { taken, completed, rejected };

    // `frame` holds the completed frame when the verdict says so.
    Verdict take(const MediaHeader& header, const std::uint8_t* payload, AssembledFrame& frame);
    // The piece index the assembly waits for.
    std::int32_t expected_index() const { return assembling_ ? next_index_ : 0; }

private:
    bool fits(const MediaHeader& header) const;

    bool assembling_ = false;
    std::int32_t next_index_ = 0;
    AssembledFrame frame_;
};

}  // namespace devsim::video
