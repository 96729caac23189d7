// The simulator's live source: frames cut at access units, media packets,
// the loss switches, and frame numbers that keep rising when it repeats.
#include <gtest/gtest.h>

#include <set>

#include "devsim/video/live_media.h"
#include "devsim/video/live_stream.h"

using namespace devsim::video;

namespace {
const std::string kFixtures = TARVIK_VIDEO_FIXTURES;

// Reads bytes 4 to 7 of a packet as a little-endian 32-bit value, which the repeat test takes as
// the frame number.
std::int32_t Number(const std::vector<std::uint8_t>& packet) {
    return packet[4] | packet[5] << 8 | packet[6] << 16 | packet[7] << 24;
}
}  // namespace

// The fixtures give 50 video frames and 50 audio frames. Each audio frame carries 320 bytes after
// its header. Counting video frames from 0, frames 0, 10, 20, 30 and 40 are the five key frames.
TEST(LiveMedia, FixtureBecomesFiftyFramesWithAKeyFrameEveryTen) {
    const auto source = load_live_source(kFixtures + "/testsrc_320x240.h264", kFixtures + "/tone_8k.ulaw");
    ASSERT_TRUE(source);
    int video = 0, keys = 0, audio = 0;
    for (const LiveFrame& f : source->frames) {
        if (f.type == FRAME_AUDIO) {
            ++audio;
            EXPECT_EQ(f.bytes.size(), FRAME_HEADER_SIZE + 320);
            continue;
        }
        EXPECT_EQ(f.type == FRAME_KEY, video % 10 == 0) << video;
        keys += f.type == FRAME_KEY;
        EXPECT_EQ(f.number, video++);
        EXPECT_EQ(f.bytes[28], 25);
        // The low five bits of the byte at payload offset 4 form the H.264 NAL unit type, and type
        // 9 is the access unit delimiter, so cutting at access units leaves one at the head of
        // every frame.
        EXPECT_EQ(f.bytes[FRAME_HEADER_SIZE + 4] & 0x1F, 9) << "each frame begins with its delimiter";
    }
    EXPECT_EQ(video, 50);
    EXPECT_EQ(keys, 5);
    EXPECT_EQ(audio, 50);
}

TEST(LiveMedia, PacketsAndLossSwitches) {
    LiveFrame f;
    f.type = FRAME_KEY;
    f.number = 3;
    f.bytes = make_frame(FRAME_KEY, 3, std::vector<std::uint8_t>(2100).data(), 2100, 0, 25);
    const auto packets = media_packets(f);
    ASSERT_EQ(packets.size(), 3u);
    // The expected sizes imply 2144 bytes of frame, the 2100 bytes of data plus the frame header.
    // The first two packets carry 2048 of them and the third carries the last 96 behind a 32-byte
    // head, giving 128 bytes.
    EXPECT_EQ(packets[2].size(), 32u + 2144 - 2048);
    // Byte 19 of a media packet carries the frame's type.
    EXPECT_EQ(packets[0][19], FRAME_KEY);

    // Setting the first switch to 2 removes one of the three packets, setting the second to 3 adds
    // one copy, and setting the third to 1 reorders the packets without losing or adding any.
    PieceShaper drop({2, 0, 0});
    EXPECT_EQ(drop.shape(packets).size(), 2u);
    PieceShaper dup({0, 3, 0});
    EXPECT_EQ(dup.shape(packets).size(), 4u);
    PieceShaper swap({0, 0, 1});
    const auto swapped = swap.shape(packets);
    EXPECT_EQ(std::set(swapped.begin(), swapped.end()), std::set(packets.begin(), packets.end()));
    EXPECT_NE(swapped, packets);
}

TEST(LiveMedia, RepeatingKeepsFrameNumbersRising) {
    LiveConfig live;
    live.source = generated_live_source(3000, 2, 4);
    // A zero interval sends frames back to back, so ten frames arrive without waiting on real
    // time.
    live.frame_interval_ms = 0;
    live.repeat = true;
    platform::StopSignal stop;
    std::vector<std::int32_t> numbers;
    // The callback returns false after the tenth frame to end streaming. If the source wraps
    // within those ten frames, the expected 0 to 9 shows that numbering carries on instead of
    // restarting.
    stream_live(live, stop, [&](const auto& packets) {
        numbers.push_back(Number(packets[0]));
        return numbers.size() < 10;
    });
    EXPECT_EQ(numbers, (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}
