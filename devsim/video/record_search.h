// Answers to the four record searches, batch by batch. What the condition
// values mean is the server's choice; this server reads them so:
//   31: lists every recording, one 20-byte time record a batch;
//   32: value at 264 is a packed time whose day selects the recordings (0:
//       every day); one 432-byte file record a batch;
//   50: the four values are channel (-1: any), packed from, packed to and
//       nothing; 20-byte time records, two a batch, the last one marked;
//   59: the value is a packed time whose day is asked for; 8-byte entries of
//       channel and hour mask for channels 0 to 3, then the end entry.
// 31 and 32 end with an empty batch, as does a search that found nothing.
//
// File record (432 bytes): name at 0, then at 260 start, at 264 end (packed),
// at 268 size in bytes, at 272 frame count, at 276 channel.
// Time record (20 bytes): start at 0, flags at 4 (byte 2 marks the last), size
// at 8, end at 12, the recording's index at 16 (what playback asks for).
#pragma once

#include <vector>

#include "devsim/video/record_catalogue.h"
#include "devsim/video/wire_message.h"

namespace devsim::video {

inline constexpr std::int32_t CMD_SEARCH_REC_NVS = 31;
inline constexpr std::int32_t CMD_SEARCH_REC_FILE = 32;
inline constexpr std::int32_t CMD_SEARCH_REC_FILE_EX = 50;
inline constexpr std::int32_t CMD_REC_STATUS_OF_DAY = 59;
inline constexpr std::size_t FILE_RECORD_SIZE = 432;
inline constexpr std::size_t TIME_RECORD_SIZE = 20;
inline constexpr std::uint32_t DAY_LIST_END = 0xFFFFFFFF;

bool is_search(std::int32_t command);
std::vector<WireMessage> answer_search(const RecordCatalogue& catalogue, const WireMessage& request);

}  // namespace devsim::video
