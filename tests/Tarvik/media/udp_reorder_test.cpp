// The ordered UDP handling of centre-server channels, driven with chosen
// arrival times: ordering, duplicates, resend requests and their limits,
// resynchronisation and the paced play-out.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "Tarvik/UdpReorder.h"
#include "media_packets.h"

using namespace tarvik;
using namespace tarvik_test;

namespace {

constexpr uint8_t K = kPacketKey;
constexpr uint8_t P = 12;

// Played-out data is split by kind into frames and audio, and each resend request is recorded as a
// pair of frame number and piece index.
struct Rig {
    std::vector<std::vector<uint8_t>> frames;
    std::vector<std::vector<uint8_t>> audio;
    std::vector<std::pair<int32_t, int32_t>> asked;
    UdpReorder reorder{[this](MediaAssembler::Kind k, const uint8_t* d, int n) {
                           (k == MediaAssembler::Kind::Video ? frames : audio).emplace_back(d, d + n);
                       },
                       [this](int32_t f, int32_t p) { asked.emplace_back(f, p); }};
    // now is the arrival time, which the tests treat as milliseconds.
    void Insert(const std::vector<uint8_t>& p, uint32_t now)
    {
        reorder.Insert(p.data(), static_cast<int>(p.size()), now);
    }
    void InsertFrame(int32_t no, uint8_t type, size_t size, uint32_t now, int skip = -1)
    {
        const auto pieces = Pieces(no, Frame(no, type, size));
        for (size_t i = 0; i < pieces.size(); ++i)
            if (static_cast<int>(i) != skip)
                Insert(pieces[i], now);
    }
};

}  // namespace

TEST(UdpReorder, OrdersPiecesAndFramesAndDropsDuplicates)
{
    // Frame 1 (3000 bytes) and frame 2 (2500 bytes) are 3 pieces each. The first copy of frame 2
    // is dropped because no key frame has come yet. Then frame 1, its piece 1 a second time, and
    // frame 2 again give 6 ready packets, not 7, and frame 3 is expected next.
    Rig rig;
    // Frame 2 before frame 1, pieces reversed, piece 1 of frame 1 twice.
    auto f1 = Pieces(1, Frame(1, K, 3000));
    auto f2 = Pieces(2, Frame(2, P, 2500));
    for (auto it = f2.rbegin(); it != f2.rend(); ++it)
        rig.Insert(*it, 0);
    EXPECT_EQ(rig.reorder.PendingVideo(), 0u) << "nothing is taken before a key frame";
    for (auto it = f1.rbegin(); it != f1.rend(); ++it)
        rig.Insert(*it, 0);
    rig.Insert(f1[1], 0);
    for (auto it = f2.rbegin(); it != f2.rend(); ++it)
        rig.Insert(*it, 0);
    EXPECT_EQ(rig.reorder.ReadyPackets(), 6u);
    EXPECT_EQ(rig.reorder.PendingVideo(), 0u);
    EXPECT_EQ(rig.reorder.CurrentFrame(), 3);
}

TEST(UdpReorder, WaitsForFiftyPacketsThenPlaysAtTheFrameRate)
{
    Rig rig;
    std::vector<uint8_t> first = Frame(1, K, 1000);
    // Byte 28 of the key frame carries the frame rate the play-out paces by.
    first[28] = 10;  // 10 frames a second: one frame every 100 ms
    for (const auto& p : Pieces(1, first))
        rig.Insert(p, 0);
    // Every 1000-byte frame is one packet, so frames 1 to 49 make 49 ready packets. Play-out
    // starts only at 50, then gives one frame per 100 ms: the second at 1100, not 1099.
    for (int no = 2; no <= 49; ++no)
        rig.InsertFrame(no, P, 1000, 0);
    rig.reorder.PlayOut(1000);
    EXPECT_TRUE(rig.frames.empty()) << "49 ready packets are not yet enough";
    rig.InsertFrame(50, P, 1000, 0);
    rig.reorder.PlayOut(1000);
    ASSERT_EQ(rig.frames.size(), 1u);
    EXPECT_EQ(rig.frames[0], first);
    rig.reorder.PlayOut(1099);
    EXPECT_EQ(rig.frames.size(), 1u);
    rig.reorder.PlayOut(1100);
    ASSERT_EQ(rig.frames.size(), 2u);
    EXPECT_EQ(rig.frames[1], Frame(2, P, 1000));
}

TEST(UdpReorder, ResendRequestsAndTheirLimits)
{
    Rig rig;
    // Frame 1 (key) complete; frame 2 (not key) lacks piece 1; frame 3 arrived.
    rig.InsertFrame(1, K, 1000, 0);
    // Frame 2 is 3000 bytes without piece 1. Frame 3 behind it lets PlayOut(0) ask for (2, 1). A
    // repeat comes only more than 450 ms later, and a non-key frame's piece is never asked for a
    // third time.
    rig.InsertFrame(2, P, 3000, 0, 1);
    rig.InsertFrame(3, P, 1000, 0);
    rig.reorder.PlayOut(0);
    ASSERT_EQ(rig.asked, (std::vector<std::pair<int32_t, int32_t>>{{2, 1}}));
    rig.reorder.PlayOut(400);
    EXPECT_EQ(rig.asked.size(), 1u) << "the second request waits more than 450 ms";
    rig.reorder.PlayOut(451);
    EXPECT_EQ(rig.asked.size(), 2u);
    for (uint32_t t = 1000; t < 20000; t += 100)
        rig.reorder.PlayOut(t);
    EXPECT_EQ(rig.asked.size(), 2u) << "a piece of a non-key frame is asked for twice at most";

    // A missing piece of a key frame is asked again while its count allows.
    Rig key;
    // Here the gap is in the key frame itself. Across 100 turns 700 ms apart, every turn is past
    // the 450 ms wait, yet only 21 requests are made, all for (1, 1).
    key.InsertFrame(1, K, 3000, 0, 1);
    key.InsertFrame(2, P, 1000, 0);
    uint32_t t = 0;
    for (int turn = 0; turn < 100; ++turn, t += 700)
        key.reorder.PlayOut(t);
    EXPECT_EQ(key.asked.size(), 21u);
    EXPECT_TRUE(std::all_of(key.asked.begin(), key.asked.end(),
                            [](auto a) { return a == std::pair<int32_t, int32_t>{1, 1}; }));
}

TEST(UdpReorder, WholeMissingFrameIsAskedByItsFirstPiece)
{
    Rig rig;
    // Frame 2 never arrives at all, so the request names its piece 0.
    rig.InsertFrame(1, K, 1000, 0);
    rig.InsertFrame(3, P, 1000, 0);
    rig.reorder.PlayOut(0);
    EXPECT_EQ(rig.asked, (std::vector<std::pair<int32_t, int32_t>>{{2, 0}}));
}

TEST(UdpReorder, StalledFrameIsAbandonedForTheNextCompleteKeyFrame)
{
    Rig rig;
    // Frame 2 lacks piece 1 and blocks the head. Key frame 4 (2048 bytes, 2 pieces) arrives at 100
    // and frame 5 at 1000, both still held. Frame 6 at 1600 abandons frames 2 and 3 and resumes at
    // 4: 1 + 2 + 1 + 1 ready packets, with frame 7 expected next.
    rig.InsertFrame(1, K, 1000, 0);
    rig.InsertFrame(2, P, 3000, 0, 1);
    rig.InsertFrame(3, P, 1000, 0);
    rig.InsertFrame(4, K, 2048, 100);
    rig.InsertFrame(5, P, 1000, 1000);
    EXPECT_EQ(rig.reorder.ReadyPackets(), 1u) << "frame 2 still blocks the head";
    rig.InsertFrame(6, P, 1000, 1600);
    EXPECT_EQ(rig.reorder.ReadyPackets(), 1u + 2u + 1u + 1u) << "frames 4, 5 and 6 follow frame 1";
    EXPECT_EQ(rig.reorder.CurrentFrame(), 7);
}

TEST(UdpReorder, FarAheadPacketSkipsToTheNextWaitingKeyFrame)
{
    Rig rig;
    rig.InsertFrame(1, K, 1000, 0);
    rig.InsertFrame(2, P, 3000, 0, 1);
    rig.InsertFrame(5, K, 1000, 0);
    rig.InsertFrame(6, P, 1000, 0);
    // Frame 30 lies far ahead of the stalled frame 2, so play skips to waiting key frame 5. Frames
    // 1, 5 and 6 are ready, frame 30 still waits, and frame 7 is expected.
    rig.InsertFrame(30, P, 1000, 0);
    EXPECT_EQ(rig.reorder.CurrentFrame(), 7);
    EXPECT_EQ(rig.reorder.ReadyPackets(), 3u);
    EXPECT_EQ(rig.reorder.PendingVideo(), 1u);

    // With no key frame waiting, only a key frame starts again.
    Rig none;
    none.InsertFrame(1, K, 1000, 0);
    none.InsertFrame(2, P, 3000, 0, 1);
    none.InsertFrame(30, P, 1000, 0);
    // With no key frame waiting, the skip leaves no expected frame and nothing pending, frame 30
    // included, until key frame 31 sets the next to 32.
    EXPECT_FALSE(none.reorder.CurrentFrame().has_value());
    EXPECT_EQ(none.reorder.PendingVideo(), 0u);
    none.InsertFrame(31, K, 1000, 0);
    EXPECT_EQ(none.reorder.CurrentFrame(), 32);
}

TEST(UdpReorder, AudioInFrameOrder)
{
    Rig rig;
    auto audio = [&](int32_t no, uint8_t fill) {
        std::vector<uint8_t> pcm(320, fill);
        return Packet(no, 0, 1, kPacketAudio, pcm.data(), 320);
    };
    // Audio 10 goes out at once and 12 waits for 11. Audio 9 is older than what has been delivered
    // and is dropped. Audio 11 then releases 11 and 12.
    rig.Insert(audio(10, 10), 0);
    rig.Insert(audio(12, 12), 0);
    rig.Insert(audio(9, 9), 0);
    rig.Insert(audio(11, 11), 0);
    ASSERT_EQ(rig.audio.size(), 3u);
    EXPECT_EQ(rig.audio[0][0], 10);
    EXPECT_EQ(rig.audio[1][0], 11);
    EXPECT_EQ(rig.audio[2][0], 12);
    // A gap that never fills is given up once more than 50 packets wait.
    for (int32_t no = 14; no <= 64; ++no)
        rig.Insert(audio(no, static_cast<uint8_t>(no)), 0);
    ASSERT_EQ(rig.audio.size(), 3u + 51u);
    EXPECT_EQ(rig.audio.back()[0], 64);
}
