/*
 * Collects the pieces of one pushed frame in frame_. take accepts a piece only when fits agrees,
 * appends its payload, and hands the frame out once piece_count pieces are in. Any piece that does
 * not fit discards the partial frame.
 */
#include "devsim/video/view_push_assembly.h"

namespace devsim::video {

bool ViewPushAssembly::fits(const MediaHeader& h) const {
    if (h.piece_count < 1 || h.payload_size < 1 || static_cast<std::size_t>(h.payload_size) > MEDIA_PIECE_SIZE)
        return false;
    const bool last = h.piece_index == h.piece_count - 1;
    if (!last && static_cast<std::size_t>(h.payload_size) != MEDIA_PIECE_SIZE) return false;
    // With no frame under way, only piece 0 starts one. With a count of 3, indexes 0, 1 and 2 must
    // follow in order, and the first two must be exactly MEDIA_PIECE_SIZE bytes.
    if (!assembling_) return h.piece_index == 0;
    const MediaHeader& first = frame_.first;
    return h.piece_index == next_index_ && h.piece_count == first.piece_count &&
           h.frame_number == first.frame_number && h.lead == first.lead;
}

ViewPushAssembly::Verdict ViewPushAssembly::take(const MediaHeader& header, const std::uint8_t* payload,
                                                 AssembledFrame& frame) {
    if (!fits(header)) {
        // The rejected piece itself is not kept, even when it is piece 0 of a new frame.
        assembling_ = false;
        return Verdict::rejected;
    }
    if (!assembling_) {
        assembling_ = true;
        next_index_ = 0;
        frame_.first = header;
        frame_.bytes.clear();
    }
    frame_.bytes.insert(frame_.bytes.end(), payload, payload + header.payload_size);
    if (++next_index_ < header.piece_count) return Verdict::taken;
    assembling_ = false;
    frame = std::move(frame_);
    // frame_ is reset after the move so that the next frame starts from an empty buffer.
    frame_ = {};
    return Verdict::completed;
}

}  // namespace devsim::video
