// How the server cuts long answers and events into the messages the client
// reassembles: parameter blocks, parameter pieces and multi-part events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "devsim/video/wire_message.h"

namespace devsim::video {

inline constexpr std::int32_t CMD_PARAMETER_BASE = 1000;
inline constexpr std::int32_t PIECED_PARAMETER_TYPE = 42;
inline constexpr std::int32_t CMD_MULTI_PART_EVENT = 20;
inline constexpr std::size_t PARAMETER_BLOCK_SIZE = 512;
inline constexpr std::size_t PARAMETER_PIECE_SIZE = 1024;
inline constexpr std::size_t EVENT_PIECE_SIZE = 1024;

// The answer to a read of parameter `type` holding `body`. Type 0 goes out as
// blocks of 512 bytes with the block index in param3, ended by a block shorter
// than 512 (an empty one when the size is a multiple of 512). Type 42 goes out
// as pieces of at most 1024 bytes with the offset in param1 and the total in
// param2 (one empty piece for an empty body). Every other type is one message.
// `param3` goes into every message whose param3 is not a block index.
std::vector<WireMessage> parameter_read_answer(std::int32_t type, std::span<const std::uint8_t> body,
                                               std::int32_t param3);

// A command 20 transfer: `bytes` (23 leading bytes, then the data) in pieces
// of 1024 bytes, each with param1 = the piece count, param2 as given and
// param3 = the piece index. An empty transfer is one empty piece.
std::vector<WireMessage> multi_part_event(std::span<const std::uint8_t> bytes, std::int32_t param2);

}  // namespace devsim::video
