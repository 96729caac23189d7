// Settings of the simulated server's talk, broadcast and picture connections:
// what its talk block says about its audio, and which pictures it serves.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

namespace devsim::video {

struct TalkPictureSettings {
    // The audio type of the talk block. A client treats types 17 to 79 as
    // audio in command-3 messages; for any other type the server sends its
    // audio as bare 120-byte talk packets, which such a client expects.
    std::int32_t talk_audio_type = 20;
    // The audio format a broadcast client learns from the talk block; the
    // client sends a block only to servers of the format it is given.
    std::int32_t broadcast_audio_format = 0;
    // A further talk block value a broadcast client keeps.
    std::int32_t talk_block_value = 0;
    // Refuse every broadcast client (result 2), whatever its credentials.
    bool refuse_broadcast = false;

    // JPEG pictures (or any bytes) served one per capture request, in turn.
    std::vector<std::vector<std::uint8_t>> pictures;
    // Piece indexes never sent, in every picture: a lossy network.
    std::set<std::int32_t> lost_picture_pieces;
};

}  // namespace devsim::video
