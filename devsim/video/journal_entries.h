// Journal entries that are not messages as the client sent them but what the
// server made of them. They go into the message journal under commands no
// client message carries (negative), so tests wait for them like messages.
#pragma once

#include <cstdint>

namespace devsim::video {

// A pushed view's 56-byte parameter block, as it followed the opening request.
inline constexpr std::int32_t JOURNAL_VIEW_PUSH_PARAMETERS = -1001;
// One piece of a pushed view: param1 the frame counter, param2 the piece
// index, param3 the piece count, length and payload the piece.
inline constexpr std::int32_t JOURNAL_VIEW_PUSH_PIECE = -1002;
// A pushed view reassembled from pieces whose headers agreed: param1 the
// frame counter, param2 the piece count, param3 the first value of the
// headers' frame lead (frame type in its top byte), payload the frame.
inline constexpr std::int32_t JOURNAL_VIEW_PUSH_FRAME = -1003;
// A piece that did not fit the frame being assembled (wrong index, count,
// counter, lead or size); the frame is abandoned. Fields as for a piece, and
// result the index the server expected.
inline constexpr std::int32_t JOURNAL_VIEW_PUSH_BAD_PIECE = -1004;
// An update file taken whole: param1 the piece count, param3 the file type
// of the end message, payload the file, its path in nothing but the start
// message (journaled as it came).
inline constexpr std::int32_t JOURNAL_UPDATE_FILE = -1005;

}  // namespace devsim::video
