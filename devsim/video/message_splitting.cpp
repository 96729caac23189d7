/*
 * Turns one parameter answer or event body into the wire messages the client reassembles. Both
 * functions cut windows from the body with slice and wrap each window with make_wire_message. They
 * differ in which of param1 to param3 carries the offset, total, count or index, and in how the
 * last piece is marked.
 */
#include "devsim/video/message_splitting.h"

#include <algorithm>

namespace devsim::video {
namespace {

std::vector<std::uint8_t> slice(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t max) {
    // An offset at or past the end gives an empty slice instead of a negative length. Example: a
    // 1300-byte body cut at 1024 with max 1024 gives the last 276 bytes.
    const std::size_t n = at < bytes.size() ? std::min(max, bytes.size() - at) : 0;
    return {bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + n)};
}

}  // namespace

std::vector<WireMessage> parameter_read_answer(std::int32_t type, std::span<const std::uint8_t> body,
                                               std::int32_t param3) {
    const std::int32_t command = CMD_PARAMETER_BASE + type;
    const auto total = static_cast<std::int32_t>(body.size());
    std::vector<WireMessage> out;
    if (type == 0) {
        // The client takes a block shorter than 512 as the last one, so a body
        // that fills its blocks exactly still needs an empty one to end it.
        for (std::size_t at = 0, index = 0;; at += PARAMETER_BLOCK_SIZE, ++index) {
            auto block = slice(body, at, PARAMETER_BLOCK_SIZE);
            // Example: 1024 bytes go out as blocks of 512 and 512, then an empty block flagged
            // last; 1000 bytes go out as 512 and 488.
            const bool last = block.size() < PARAMETER_BLOCK_SIZE;
            out.push_back(make_wire_message(command, std::move(block), 0, total, static_cast<std::int32_t>(index)));
            if (last) break;
        }
    } else if (type == PIECED_PARAMETER_TYPE) {
        std::size_t at = 0;
        // The do-while sends one empty piece for an empty body. at advances by what was really
        // cut, so param1 holds each piece's offset: 0, 1024, 2048.
        do {
            auto piece = slice(body, at, PARAMETER_PIECE_SIZE);
            const std::size_t n = piece.size();
            out.push_back(make_wire_message(command, std::move(piece), static_cast<std::int32_t>(at), total, param3));
            at += n;
        } while (at < body.size());
    } else {
        out.push_back(make_wire_message(command, {body.begin(), body.end()}, 0, 0, param3));
    }
    return out;
}

std::vector<WireMessage> multi_part_event(std::span<const std::uint8_t> bytes, std::int32_t param2) {
    // Ceiling division with a floor of one: 2049 bytes give 3 pieces, 0 bytes give 1 empty piece.
    const std::size_t count = std::max<std::size_t>(1, (bytes.size() + EVENT_PIECE_SIZE - 1) / EVENT_PIECE_SIZE);
    std::vector<WireMessage> out;
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(make_wire_message(CMD_MULTI_PART_EVENT, slice(bytes, i * EVENT_PIECE_SIZE, EVENT_PIECE_SIZE),
                                        static_cast<std::int32_t>(count), param2, static_cast<std::int32_t>(i)));
    return out;
}

}  // namespace devsim::video
