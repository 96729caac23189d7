// Pictures put together from their pieces as the server sends them on a
// picture channel: what is delivered, when, and what is ignored.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Tarvik/PictureObj.h"
#include "Tarvik/RecordFields.h"

namespace {

using tarvik::CPictureObj;

// One callback as captured: the length, a copy of the bytes, and the user and extra pointers
// handed back.
struct Delivered {
    int32_t length;
    std::vector<uint8_t> bytes;
    void* user;
    void* extra;
};

// Global because the callback is a plain function with no captures; SetUp clears it before each
// test.
std::vector<Delivered> g_delivered;

void SNET_CALL TakePicture(SNET_HANDLE, const void* data, int32_t length, void* user, void* extra)
{
    const auto* p = static_cast<const uint8_t*>(data);
    g_delivered.push_back({length, std::vector<uint8_t>(p, p + length), user, extra});
}

// A 32-byte header and size payload bytes, all first set to fill, so header bytes 16 to 27 also
// hold fill. A claimed value of zero or more replaces the payload size stored at offset 28, so a
// header can claim more than the message holds.
std::vector<uint8_t> Piece(int32_t frameNo, int32_t index, int32_t count, int32_t size, uint8_t fill,
                           int32_t claimed = -1)
{
    std::vector<uint8_t> m(32 + static_cast<size_t>(size), fill);
    tarvik::StoreLe32(m.data(), 0x4567);
    tarvik::StoreLe32(m.data() + 4, frameNo);
    tarvik::StoreLe32(m.data() + 8, index);
    tarvik::StoreLe32(m.data() + 12, count);
    tarvik::StoreLe32(m.data() + 28, claimed < 0 ? size : claimed);
    return m;
}

class PicturePieces : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_delivered.clear();
        // The callback, user and extra set here are the values each delivery must hand back.
        // SetNotify(1) switches delivery on; NothingIsDeliveredWhileNotificationsAreOff shows that
        // with 0 nothing arrives.
        SNET_PICTURE_REQUEST request{};
        request.callback = &TakePicture;
        request.user = &m_user;
        request.extra = &m_extra;
        m_picture.SetRequest(request);
        m_picture.SetNotify(1);
    }
    // OnPictureData returns 1 even for pieces it drops, as
    // PiecesThatDoNotFitAreDroppedAndTheConnectionKept checks.
    void Feed(const std::vector<uint8_t>& m) { EXPECT_EQ(m_picture.OnPictureData(m.data(), static_cast<int>(m.size())), 1); }

    CPictureObj m_picture;
    int m_user = 0;
    int m_extra = 0;
};

TEST_F(PicturePieces, WholePictureIsDeliveredAtItsLastPieceWithTheCallbackValues)
{
    // Pieces are placed at index*1024 and the picture goes out when index count-1 arrives. Its
    // length is 2*1024 + 300, the last piece's offset plus its size.
    Feed(Piece(5, 0, 3, 1024, 0xA0));
    Feed(Piece(5, 1, 3, 1024, 0xA1));
    ASSERT_TRUE(g_delivered.empty());
    Feed(Piece(5, 2, 3, 300, 0xA2));
    ASSERT_EQ(g_delivered.size(), 1u);
    EXPECT_EQ(g_delivered[0].length, 2 * 1024 + 300);
    EXPECT_EQ(g_delivered[0].bytes[0], 0xA0);
    EXPECT_EQ(g_delivered[0].bytes[1024], 0xA1);
    EXPECT_EQ(g_delivered[0].bytes[2048 + 299], 0xA2);
    EXPECT_EQ(g_delivered[0].user, &m_user);
    EXPECT_EQ(g_delivered[0].extra, &m_extra);
    // The next picture number is expected now: its pieces count.
    Feed(Piece(6, 0, 1, 10, 0xB0));
    ASSERT_EQ(g_delivered.size(), 2u);
    EXPECT_EQ(g_delivered[1].length, 10);
}

TEST_F(PicturePieces, LostMiddlePieceStillDeliversAtTheLastWithTheHole)
{
    // Piece 1 never arrives, yet the last piece still ends the picture. The length counts the
    // unfilled span at 1024 to 2047: 2*1024 + 200.
    Feed(Piece(1, 0, 3, 1024, 0x11));
    Feed(Piece(1, 2, 3, 200, 0x33));
    ASSERT_EQ(g_delivered.size(), 1u);
    EXPECT_EQ(g_delivered[0].length, 2 * 1024 + 200);
    EXPECT_EQ(g_delivered[0].bytes[0], 0x11);
    EXPECT_EQ(g_delivered[0].bytes[2048], 0x33);
}

TEST_F(PicturePieces, PictureWithItsLastPiecesLostIsAbandonedForTheNextPieceZero)
{
    // Picture 7 starts at its piece 0. Piece 1 of picture 8 is ignored. Piece 0 of picture 8
    // abandons picture 7. The late piece 2 of picture 7 is ignored, and piece 1 of 8, the last of
    // two, delivers 1024 + 50 bytes.
    Feed(Piece(7, 0, 3, 1024, 0x70));
    Feed(Piece(8, 1, 2, 1024, 0x81));  // not piece 0 of a later picture: ignored
    Feed(Piece(8, 0, 2, 1024, 0x80));
    Feed(Piece(7, 2, 3, 100, 0x72));   // an earlier picture: ignored
    Feed(Piece(8, 1, 2, 50, 0x82));
    ASSERT_EQ(g_delivered.size(), 1u);
    EXPECT_EQ(g_delivered[0].length, 1024 + 50);
    EXPECT_EQ(g_delivered[0].bytes[0], 0x80);
    EXPECT_EQ(g_delivered[0].bytes[1024], 0x82);
}

TEST_F(PicturePieces, NothingCountsBeforeAPieceZero)
{
    // Pieces 2 and 1 come before any piece 0, so they are ignored. A piece 0 with a count of 1 is
    // a whole picture by itself.
    Feed(Piece(3, 2, 3, 100, 0x32));
    Feed(Piece(3, 1, 3, 1024, 0x31));
    EXPECT_TRUE(g_delivered.empty());
    Feed(Piece(3, 0, 1, 5, 0x30));
    ASSERT_EQ(g_delivered.size(), 1u);
    EXPECT_EQ(g_delivered[0].length, 5);
}

TEST_F(PicturePieces, PiecesThatDoNotFitAreDroppedAndTheConnectionKept)
{
    // Piece 0 claims 5000 pieces, which starts the picture. The later refusals show that indices
    // are checked against the buffer, not against the count.
    Feed(Piece(1, 0, 5000, 1024, 1));
    // Index 4096 would start at the end of the 4 MiB buffer.
    Feed(Piece(1, 4096, 4097, 10, 2));
    Feed(Piece(1, -1, 0, 10, 2));
    // A payload size beyond what the message holds.
    Feed(Piece(1, 1, 2, 10, 3, 5000));
    const std::vector<uint8_t> shortBlock(20, 0);
    EXPECT_EQ(m_picture.OnPictureData(shortBlock.data(), static_cast<int>(shortBlock.size())), 1);
    EXPECT_TRUE(g_delivered.empty());
    // The last piece that does fit still ends the picture.
    Feed(Piece(1, 4095, 4096, 1024, 4));
    ASSERT_EQ(g_delivered.size(), 1u);
    EXPECT_EQ(g_delivered[0].length, tarvik::kPictureBufferSize);
}

TEST_F(PicturePieces, NothingIsDeliveredWhileNotificationsAreOff)
{
    m_picture.SetNotify(0);
    Feed(Piece(1, 0, 1, 10, 1));
    EXPECT_TRUE(g_delivered.empty());
}

}  // namespace
