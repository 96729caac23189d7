// Picture channels through the exports: real JPEG pictures served by the
// simulated server in pieces, decoded by ffprobe as the callback delivers
// them, whole or with the holes that lost pieces leave.
#include <cstring>

#include "media_support.h"
#include "tests/Tarvik/sdk/sdk_fixture.h"

using namespace tarvik_test;
using devsim::video::VideoServerConfig;

namespace {

const auto* const kLibrary = ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);
constexpr int32_t kCmdCapture = 103, kCmdCaptureEx = 110;
constexpr size_t kPiece = 1024;

void SNET_CALL ToSink(SNET_HANDLE, const void* data, int32_t length, void* user, void*)
{
    static_cast<ByteSink*>(user)->Add(data, length);
}

class PictureExport : public ServerTest {
protected:
    void TearDown() override
    {
        if (m_picture) {
            EXPECT_EQ(SNET_ClosePicture(m_picture), SNET_RET_OK);
        }
        ServerTest::TearDown();
    }
    void StartWithPictures(std::set<int32_t> lost = {})
    {
        VideoServerConfig config;
        config.talk_picture.pictures = {m_small, m_large};
        config.talk_picture.lost_picture_pieces = std::move(lost);
        StartServer(config);
        SNET_PICTURE_REQUEST request{};
        request.channelNo = 0;
        request.callback = ToSink;
        request.user = &m_sink;
        ASSERT_EQ(SNET_OpenPicture("127.0.0.1", m_server->port(), "", "admin", "admin", &request, &m_picture, nullptr),
                  SNET_RET_OK);
    }

    const std::vector<uint8_t> m_small = ReadFixture("picture_320x240.jpg");  // 10 pieces
    const std::vector<uint8_t> m_large = ReadFixture("picture_640x480.jpg");  // 6 pieces
    ByteSink m_sink;
    SNET_HANDLE m_picture = nullptr;
};

TEST_F(PictureExport, CapturedPicturesDecodeToTheirSizeAndEachKindSendsItsCommand)
{
    StartWithPictures();
    ASSERT_EQ(SNET_CapturePicture(m_picture, 1), SNET_RET_OK);
    ASSERT_EQ(SNET_CapturePicture(m_picture, 0), SNET_RET_OK);
    const auto pictures = m_sink.WaitPieces(2);
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[0], m_small);
    EXPECT_EQ(DecodedSize(pictures[0]), "320,240");
    EXPECT_EQ(pictures[1], m_large);
    EXPECT_EQ(DecodedSize(pictures[1]), "640,480");

    const auto requests = m_server->journal().messages();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].head.command, kCmdCaptureEx) << "kind 1";
    EXPECT_EQ(requests[1].head.command, kCmdCapture) << "kind 0";
    for (const auto& r : requests) {
        EXPECT_EQ(r.connection_type, 5);
        EXPECT_EQ(r.head.length, 0);
    }
}

// A lost piece leaves a hole the channel does not fill: the picture goes out
// at its last piece all the same, at its full length, with the bytes of the
// lost piece whatever the picture buffer held there. The header (piece 0) is
// whole, so a decoder still reads the picture's size.
TEST_F(PictureExport, APictureWithALostPieceIsDeliveredWithTheHole)
{
    StartWithPictures({1});
    ASSERT_EQ(SNET_CapturePicture(m_picture, 1), SNET_RET_OK);
    const auto pictures = m_sink.WaitPieces(1);
    ASSERT_EQ(pictures.size(), 1u);
    const std::vector<uint8_t>& got = pictures[0];
    ASSERT_EQ(got.size(), m_small.size());
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + kPiece, m_small.begin()));
    EXPECT_TRUE(std::equal(got.begin() + 2 * kPiece, got.end(), m_small.begin() + 2 * kPiece));
    EXPECT_EQ(DecodedSize(got), "320,240");
}

// The small picture loses its last piece and is never delivered; the large
// one has no piece 9 to lose and starts with a piece 0 of a later number, so
// it is assembled and delivered alone.
TEST_F(PictureExport, APictureWithoutItsLastPieceIsAbandonedForTheNextOne)
{
    StartWithPictures({9});
    ASSERT_EQ(SNET_CapturePicture(m_picture, 0), SNET_RET_OK);
    ASSERT_EQ(SNET_CapturePicture(m_picture, 0), SNET_RET_OK);
    const auto pictures = m_sink.WaitPieces(1);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0], m_large);
    EXPECT_EQ(DecodedSize(pictures[0]), "640,480");
    // A third capture (the small one again, again without its end) and a
    // fourth prove that nothing of the first was waiting to come out.
    ASSERT_EQ(SNET_CapturePicture(m_picture, 0), SNET_RET_OK);
    ASSERT_EQ(SNET_CapturePicture(m_picture, 0), SNET_RET_OK);
    const auto later = m_sink.WaitPieces(2);
    ASSERT_EQ(later.size(), 2u);
    EXPECT_EQ(later[1], m_large);
}

}  // namespace
