// The frame assembly shared by live channels and record playback: key-frame
// wait, assembly by piece index, drop and resync, and the packets that end a
// connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Tarvik/MediaAssembler.h"
#include "media_packets.h"
#include "platform/debug_log.h"

using namespace tarvik;
using namespace tarvik_test;

namespace {

// One sink call as captured: the kind the assembler reported and a copy of the bytes, taken before
// the assembler's buffer can be reused.
struct Delivered {
    MediaAssembler::Kind kind;
    std::vector<uint8_t> bytes;
};

// The sink lambda captures this, so the assembler always appends to the out of the Rig it was
// built in; each test builds its Rig in place and never copies it.
struct Rig {
    std::vector<Delivered> out;
    MediaAssembler assembler{"VAObj", [this](MediaAssembler::Kind k, const uint8_t* d, int n) {
                                 out.push_back({k, std::vector<uint8_t>(d, d + n)});
                             }};
    // The 7 passed with every packet shows up as the leading digit of the error text that
    // MalformedPacketsEndTheConnection looks for. The result is the assembler's own: false for a
    // packet it rejects.
    bool Feed(const std::vector<uint8_t>& p) { return assembler.Feed(p.data(), static_cast<int>(p.size()), 7); }
    // Cuts the frame into 1024-byte pieces and feeds all but skipPiece, which simulates a lost
    // packet. ASSERT_TRUE in this void helper returns only from the helper, so the calling test
    // goes on and its later checks report the damage.
    void FeedFrame(int32_t no, uint8_t type, size_t size, int skipPiece = -1)
    {
        const auto pieces = Pieces(no, Frame(no, type, size));
        for (size_t i = 0; i < pieces.size(); ++i)
            if (static_cast<int>(i) != skipPiece) {
                ASSERT_TRUE(Feed(pieces[i]));
            }
    }
    // The frame numbers delivered, read back from the frame pattern.
    std::vector<int> FrameNumbers() const
    {
        // Each delivered frame is named by regenerating Frame(no, type, size) for no 0 to 63,
        // using the type from byte 3, and comparing whole buffers. A frame that matches no number
        // is left out, so corrupted or mixed-up bytes show as a missing number. Delivered frames
        // must be longer than 3 bytes.
        std::vector<int> nos;
        for (const Delivered& d : out) {
            for (int no = 0; no < 64; ++no) {
                std::vector<uint8_t> expect = Frame(no, d.bytes[3], d.bytes.size());
                if (expect == d.bytes) {
                    nos.push_back(no);
                    break;
                }
            }
        }
        return nos;
    }
};

constexpr uint8_t K = kPacketKey;
// 12 is the ordinary frame type, the same value the assembler writes into byte 3 of the marked key
// frame in MarkedKeyFrameIsHandedOnAsOrdinary.
constexpr uint8_t P = 12;

struct Step {
    int no;
    uint8_t type;
    int skip;  // piece left out, -1 none
};

struct Scenario {
    const char* name;
    std::vector<Step> steps;
    // Frame numbers expected from the sink, in delivery order.
    std::vector<int> delivered;
};

}  // namespace

TEST(MediaAssembler, DeliversOnlyWhatDecodes)
{
    // Every frame is 3000 bytes, so 3 pieces of 1024, 1024 and 952, and a skip of 1 loses the
    // middle one. In the second scenario frame 2 is incomplete, so 3 and 4 are dropped until key
    // frame 5 resyncs. In the third, frame 3 follows a whole missing frame 2 and is dropped; key
    // frame 4 resumes.
    const std::vector<Scenario> scenarios = {
        {"nothing before the first key frame", {{1, P, -1}, {2, P, -1}, {3, K, -1}, {4, P, -1}}, {3, 4}},
        {"a lost middle piece waits for the next key frame",
         {{1, K, -1}, {2, P, 1}, {3, P, -1}, {4, P, -1}, {5, K, -1}, {6, P, -1}},
         {1, 5, 6}},
        {"a lost whole frame then a complete key frame resumes there",
         {{1, K, -1}, {3, P, -1}, {4, K, -1}, {5, P, -1}},
         {1, 4, 5}},
        {"a lost piece of a key frame waits for the next one", {{1, K, 0}, {2, P, -1}, {3, K, -1}}, {3}},
        {"consecutive frames all arrive", {{1, K, -1}, {2, P, -1}, {3, P, -1}}, {1, 2, 3}},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        // A fresh Rig per scenario, so each one starts waiting for a key frame.
        Rig rig;
        for (const Step& step : s.steps)
            rig.FeedFrame(step.no, step.type, 3000, step.skip);
        EXPECT_EQ(rig.FrameNumbers(), s.delivered);
    }
}

TEST(MediaAssembler, PiecesInAnyOrderLandAtTheirIndex)
{
    Rig rig;
    // 5*1024+17 = 5137 bytes gives 6 pieces, the last of 17 bytes. After the reverse and swap the
    // order is 5, 2, 3, 4, 1, 0, so each piece must be copied to index*1024 and the frame is
    // completed by the last arrival, piece 0.
    const std::vector<uint8_t> frame = Frame(1, K, 5 * 1024 + 17);
    auto pieces = Pieces(1, frame);
    std::reverse(pieces.begin(), pieces.end());
    std::swap(pieces[1], pieces[3]);
    for (const auto& p : pieces)
        ASSERT_TRUE(rig.Feed(p));
    ASSERT_EQ(rig.out.size(), 1u);
    EXPECT_EQ(rig.out[0].bytes, frame);
}

TEST(MediaAssembler, DuplicatePieceNeverCompletesAFrameWithAHole)
{
    Rig rig;
    // Three full pieces. Piece 0 twice plus piece 2 is three packets, as many as the count, yet
    // piece 1 is missing; no delivery here shows that the assembler tracks which indices arrived,
    // not how many packets.
    const auto pieces = Pieces(1, Frame(1, K, 3 * 1024));
    ASSERT_TRUE(rig.Feed(pieces[0]));
    ASSERT_TRUE(rig.Feed(pieces[0]));
    ASSERT_TRUE(rig.Feed(pieces[2]));
    EXPECT_TRUE(rig.out.empty());
    ASSERT_TRUE(rig.Feed(pieces[1]));
    ASSERT_EQ(rig.out.size(), 1u);
    EXPECT_EQ(rig.out[0].bytes, Frame(1, K, 3 * 1024));
}

TEST(MediaAssembler, AudioOnlyAsSinglePackets)
{
    Rig rig;
    const std::vector<uint8_t> pcm(1400, 0x55);
    // Two audio pieces of one frame (count 2) are accepted but never delivered. Only a
    // single-piece audio packet is handed on, here with 1400 bytes, the largest size accepted,
    // since 1401 is rejected below.
    ASSERT_TRUE(rig.Feed(Packet(1, 0, 2, kPacketAudio, pcm.data(), 100)));
    ASSERT_TRUE(rig.Feed(Packet(1, 1, 1, kPacketAudio, pcm.data(), 100)));
    EXPECT_TRUE(rig.out.empty());
    ASSERT_TRUE(rig.Feed(Packet(2, 0, 1, kPacketAudio, pcm.data(), 1400)));
    ASSERT_EQ(rig.out.size(), 1u);
    EXPECT_EQ(rig.out[0].kind, MediaAssembler::Kind::Audio);
    EXPECT_EQ(rig.out[0].bytes, pcm);
    // Audio needs no key frame and leaves the video wait alone.
    EXPECT_TRUE(rig.assembler.WaitingForKeyFrame());
}

TEST(MediaAssembler, MarkedKeyFrameIsHandedOnAsOrdinary)
{
    Rig rig;
    // A 100-byte key frame fits in one piece; the ints written at offsets 12 and 40 mark it. The
    // delivered byte 3 reads 12, so the assembler hands it on with the ordinary type.
    std::vector<uint8_t> frame = Frame(1, K, 100);
    PutInt(frame.data() + 12, 0x06070809);
    PutInt(frame.data() + 40, 0x0A0B0C0D);
    for (const auto& p : Pieces(1, frame))
        ASSERT_TRUE(rig.Feed(p));
    ASSERT_EQ(rig.out.size(), 1u);
    EXPECT_EQ(rig.out[0].bytes[3], 12);
}

TEST(MediaAssembler, MalformedPacketsEndTheConnection)
{
    std::vector<std::string> log;
    platform::set_debug_capture([&](platform::DebugSource, std::string_view t) { log.emplace_back(t); });
    const std::vector<uint8_t> data(2000, 1);
    struct Case {
        const char* name;
        std::vector<uint8_t> packet;
        bool logged;
    };
    // Each case is fed to a fresh Rig and must be refused with nothing delivered. Video payloads
    // must lie in 1 to 1024 bytes, audio in at most 1400, and the index must be within range and
    // not negative. The magic must be 0x4567, the default of Packet.
    std::vector<Case> cases = {
        {"video payload of 1025", Packet(1, 0, 2, K, data.data(), 1025), true},
        {"video payload of 0", Packet(1, 0, 2, K, data.data(), 0), true},
        {"audio payload of 1401", Packet(1, 0, 1, kPacketAudio, data.data(), 1401), true},
        {"piece index 4095", Packet(1, 4095, 4096, K, data.data(), 10), true},
        {"negative piece index", Packet(1, -1, 2, K, data.data(), 10), true},
        {"wrong magic", Packet(1, 0, 1, K, data.data(), 10, 0x4568), true},
        {"shorter than its payload size", {}, false},
    };
    // Built after the list: the header claims 10 payload bytes, but resizing to 32 + 9 leaves only
    // 9. The packet is refused without any log line.
    cases.back().packet = Packet(1, 0, 1, K, data.data(), 10);
    cases.back().packet.resize(32 + 9);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        Rig rig;
        EXPECT_FALSE(rig.Feed(c.packet));
        EXPECT_TRUE(rig.out.empty());
        ASSERT_EQ(log.size(), c.logged ? 1u : 0u);
        if (c.logged) {
            EXPECT_NE(log[0].find("7接收错误(flag="), std::string::npos) << log[0];
        }
    }
    log.clear();
    Rig rig;
    EXPECT_FALSE(rig.Feed(Packet(1, 0, 2, K, data.data(), 1025)));
    ASSERT_EQ(log.size(), 1u);
    // rfind at position 0 tests for a prefix. flag=17767 is the magic 0x4567 in decimal, sz the
    // claimed payload size and pkno the frame number. The text in brackets begins with the name
    // the assembler was built with.
    EXPECT_EQ(log[0].rfind("7接收错误(flag=17767,sz=1025,pkno=1)[VAObj(", 0), 0u) << log[0];
    platform::set_debug_capture({});
}

TEST(MediaAssembler, LargestFrameFillsTheBufferAndNoMore)
{
    Rig rig;
    // kPieceIndexLimit full pieces of 1024 bytes, indices 0 to kPieceIndexLimit-1, exactly fill
    // the buffer; index 4095 with count 4096 was refused above.
    const std::vector<uint8_t> frame = Frame(1, K, static_cast<size_t>(kPieceIndexLimit) * 1024);
    for (const auto& p : Pieces(1, frame))
        ASSERT_TRUE(rig.Feed(p));
    ASSERT_EQ(rig.out.size(), 1u);
    EXPECT_EQ(rig.out[0].bytes.size(), frame.size());
    EXPECT_EQ(rig.out[0].bytes, frame);
}
