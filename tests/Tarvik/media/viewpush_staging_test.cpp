// View-push frames cut into media pieces: piece sizes, headers, the type
// rewrite and the counters of each frame kind.
#include <gtest/gtest.h>

#include <vector>

#include "../transport/channel_fixture.h"
#include "Tarvik/RecordFields.h"
#include "Tarvik/ViewPushObj.h"

namespace {

using tarvik::LoadLe32;

// One parsed piece: the header ints at offsets 0, 4, 8, 12 and 28, the 12 header bytes from 16 to
// 27 as lead, and the payload.
struct Piece {
    int32_t magic, counter, index, count, size;
    std::vector<uint8_t> lead, payload;
};

// Walks the staged buffer piece by piece, each step 32 plus its size field. The final check fails
// on leftover bytes too short for a header, or on a size field that runs past the end.
std::vector<Piece> Split(const std::vector<uint8_t>& staged)
{
    std::vector<Piece> out;
    size_t at = 0;
    while (at + 32 <= staged.size()) {
        const uint8_t* h = staged.data() + at;
        Piece p{LoadLe32(h), LoadLe32(h + 4), LoadLe32(h + 8), LoadLe32(h + 12), LoadLe32(h + 28), {}, {}};
        p.lead.assign(h + 16, h + 28);
        p.payload.assign(h + 32, h + 32 + p.size);
        at += 32 + static_cast<size_t>(p.size);
        out.push_back(p);
    }
    EXPECT_EQ(at, staged.size());
    return out;
}

// Tracks of Pattern with the frame type at byte 3, where StageFrame reads it.
std::vector<uint8_t> Frame(size_t n, uint8_t type)
{
    std::vector<uint8_t> f = tarvik_test::Pattern(n);
    f[3] = type;
    return f;
}

TEST(ViewPushStaging, KeyFrameOf2500BytesGoesInThreePiecesWithTheVideoCounter)
{
    tarvik::ViewPushCounters counters;
    const std::vector<uint8_t> frame = Frame(2500, 14);
    // 2500 bytes splits as 1024 + 1024 + 452. The stream value 0x1233 + 1 = 0x1234 sits
    // little-endian in lead bytes 0 and 1. Type 12 goes out as 14, and lead bytes 4 to 11 copy the
    // frame's bytes 4 to 11. Joining the payloads gives the frame unchanged.
    const std::vector<Piece> pieces = Split(tarvik::StageFrame(frame.data(), 2500, 0x1233, counters));
    ASSERT_EQ(pieces.size(), 3u);
    const int32_t sizes[] = {1024, 1024, 452};
    std::vector<uint8_t> joined;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pieces[i].magic, 0x4567);
        EXPECT_EQ(pieces[i].counter, 1);
        EXPECT_EQ(pieces[i].index, i);
        EXPECT_EQ(pieces[i].count, 3);
        EXPECT_EQ(pieces[i].size, sizes[i]);
        // The stream value + 1 in the low half of the first value.
        EXPECT_EQ(pieces[i].lead[0], 0x34);
        EXPECT_EQ(pieces[i].lead[1], 0x12);
        EXPECT_EQ(pieces[i].lead[3], 14);
        EXPECT_TRUE(std::equal(pieces[i].lead.begin() + 4, pieces[i].lead.end(), frame.begin() + 4));
        joined.insert(joined.end(), pieces[i].payload.begin(), pieces[i].payload.end());
    }
    EXPECT_EQ(joined, frame);
    EXPECT_EQ(counters.video, 1);
    EXPECT_EQ(counters.audio, 0);
}

TEST(ViewPushStaging, FrameTypesPickTheirCounter)
{
    struct Case {
        uint8_t type;
        uint8_t sentType;
        int32_t counter;  // in the header of the second such frame
        bool streamInLead;
    };
    // Each frame is staged twice and the second is checked, so a counter that advances reads 2.
    // Type 12 goes out as 14 and types 11 and 13 keep their type; all three count. Only 12 and 11
    // put the stream value 4 + 1 = 5 in the lead. Type 7 leaves the counter at 0.
    const Case cases[] = {{12, 14, 2, true}, {11, 11, 2, true}, {13, 13, 2, false}, {7, 7, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        tarvik::ViewPushCounters counters;
        const std::vector<uint8_t> frame = Frame(12, c.type);
        tarvik::StageFrame(frame.data(), 12, 4, counters);
        const std::vector<Piece> pieces = Split(tarvik::StageFrame(frame.data(), 12, 4, counters));
        ASSERT_EQ(pieces.size(), 1u);
        EXPECT_EQ(pieces[0].lead[3], c.sentType);
        EXPECT_EQ(pieces[0].counter, c.counter);
        EXPECT_EQ(pieces[0].lead[0], c.streamInLead ? 5 : frame[0]);
        // The frame's own bytes leave unchanged.
        EXPECT_EQ(pieces[0].payload, frame);
    }
}

}  // namespace
