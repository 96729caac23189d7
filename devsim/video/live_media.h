// What the simulated server streams on a live channel: frames made from a
// real H.264 elementary stream (cut into its access units) and a
// G.711 track, or generated frames of a chosen size, each behind the
// simulator's own frame header, and cut into media packets.
//
// The simulator's frame header (44 bytes, little-endian; devices define their
// own, and an SDK reads only bytes 3, 12, 28 and 40 of it):
//   0   3  "TVS"
//   3   1  frame type: 14 key frame (an IDR access unit), 12 other video, 13 audio
//   4   4  frame number (video and audio count separately)
//   8   4  payload length: the bytes that follow the header
//   12  4  0 (a device may put a mark here)
//   16  4  time stamp in milliseconds from the first frame
//   20  8  0
//   28  1  frames per second
//   29  11 0
//   40  4  0 (a device may put a mark here)
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devsim/video/media_header.h"

namespace devsim::video {

inline constexpr std::size_t FRAME_HEADER_SIZE = 44;
inline constexpr std::size_t VIDEO_PIECE_SIZE = 1024;
inline constexpr std::uint8_t FRAME_KEY = 14;
inline constexpr std::uint8_t FRAME_OTHER = 12;
inline constexpr std::uint8_t FRAME_AUDIO = 13;

struct LiveFrame {
    std::uint8_t type = FRAME_OTHER;
    std::int32_t number = 0;
    std::vector<std::uint8_t> bytes;  // frame header and payload
};

// The frames of one pass over the source, in the order they go out.
struct LiveSource {
    std::vector<LiveFrame> frames;
    int frame_rate = 25;
};

std::vector<std::uint8_t> make_frame(std::uint8_t type, std::int32_t number, const std::uint8_t* payload,
                                     std::size_t size, std::uint32_t timestamp_ms, int frame_rate);

// Every access unit as a video frame, each followed by the audio of one
// frame's time (frame_rate parts of the track per second) while audio lasts.
// Null when a file cannot be read or holds no access unit; the audio path
// may be empty.
std::shared_ptr<const LiveSource> load_live_source(const std::string& h264_path, const std::string& g711_path,
                                                   int frame_rate = 25);
// count video frames of frame_size bytes (header included), a key frame every
// key_every frames, no audio.
std::shared_ptr<const LiveSource> generated_live_source(std::size_t frame_size, int key_every, int count,
                                                        int frame_rate = 25);

// The media packets of one frame: 1024-byte pieces of a video frame, one
// packet for an audio frame.
std::vector<std::vector<std::uint8_t>> media_packets(const LiveFrame& frame);

// Switches that spoil the piece sequence the way a network would: each
// counts over all video pieces the server sends on one channel. 0 is off.
struct LossSwitches {
    int drop_every = 0;       // leave out every n-th piece
    int duplicate_every = 0;  // send every n-th piece twice
    int reorder_every = 0;    // swap every n-th piece with the next one of its frame
};

// Applies the switches to the pieces of one frame after another.
class PieceShaper {
public:
    explicit PieceShaper(LossSwitches switches) : switches_(switches) {}
    std::vector<std::vector<std::uint8_t>> shape(std::vector<std::vector<std::uint8_t>> pieces);

private:
    static bool hits(int every, long count) { return every > 0 && count % every == 0; }
    LossSwitches switches_;
    long count_ = 0;
};

}  // namespace devsim::video
