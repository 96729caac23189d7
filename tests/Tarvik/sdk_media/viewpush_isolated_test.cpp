// View push through the exports: frames cut into 1024-byte pieces behind
// media headers, put back together by the simulated server, which checks
// every header; one of them carries a real JPEG picture that must still
// decode after the trip.
#include <cstring>

#include "devsim/video/journal_entries.h"
#include "media_support.h"
#include "tests/Tarvik/sdk/sdk_fixture.h"

using namespace tarvik_test;
using namespace devsim::video;

namespace {

// The same library environment as the other media tests; gtest owns it and sets it up once for the
// binary.
const auto* const kLibrary = ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);
// Milliseconds Next waits for each journal entry.
constexpr int kWait = 5000;

// The top byte of the lead value is the frame type; the unsigned shift keeps a type of 0x80 or
// above from turning negative.
int32_t FrameType(int32_t leadValue) { return static_cast<uint32_t>(leadValue) >> 24; }
// The low 16 bits carry the stream value plus one: a frame sent with stream 5 arrives with 6.
int32_t StreamBits(int32_t leadValue) { return leadValue & 0xFFFF; }

std::vector<uint8_t> Frame(uint8_t type, size_t length)
{
    std::vector<uint8_t> f(length);
    for (size_t i = 0; i < length; ++i)
        f[i] = static_cast<uint8_t>(i * 7 + 1);
    // Byte 3 is overwritten with the frame type; the rest is a repeating pattern, so any lost or
    // moved byte shows in the comparison.
    f[3] = type;
    return f;
}

class ViewPushExport : public ServerTest {
protected:
    // SetUp starts the server and opens the push before the test body runs, with distinct
    // parameter values so that the server's journaled copy can be compared byte for byte against
    // m_param.
    void SetUp() override
    {
        ServerTest::SetUp();
        StartServer();
        m_param.value0 = 1;
        m_param.value4 = 2;
        m_param.value8 = 3;
        m_param.media.width = 320;
        m_param.media.height = 240;
        m_param.value40 = 40;
        m_param.value44 = 44;
        ASSERT_EQ(SNET_ViewPushRequest("127.0.0.1", m_server->port(), "", "admin", "admin", &m_param, &m_push, nullptr),
                  SNET_RET_OK);
    }
    void TearDown() override
    {
        EXPECT_EQ(SNET_ViewPushStop(m_push), SNET_RET_OK);
        ServerTest::TearDown();
    }
    // On a timeout the failure is recorded and an empty message is returned, so the caller's later
    // checks fail instead of reading an empty optional.
    ReceivedMessage Next(int32_t entry)
    {
        auto m = m_server->wait_message(entry, kWait);
        EXPECT_TRUE(m.has_value()) << "journal entry " << entry;
        return m.value_or(ReceivedMessage{});
    }

    SNET_VIEWPUSH_PARAM m_param{};
    SNET_HANDLE m_push = nullptr;
};

TEST_F(ViewPushExport, FramesArriveInPiecesAndReassembleByteForByte)
{
    const ReceivedMessage param = Next(JOURNAL_VIEW_PUSH_PARAMETERS);
    ASSERT_EQ(param.payload.size(), sizeof m_param);
    EXPECT_EQ(std::memcmp(param.payload.data(), &m_param, sizeof m_param), 0);

    const std::vector<uint8_t> key = Frame(SNET_FRAME_KEY, 2500);
    // The send returns the number of bytes it took, here the whole 2500.
    ASSERT_EQ(SNET_ViewPushSend(m_push, key.data(), static_cast<int32_t>(key.size()), 5), 2500);
    // 2500 bytes cut at 1024 give 1024 + 1024 + 452.
    const int32_t sizes[] = {1024, 1024, 452};
    for (int32_t i = 0; i < 3; ++i) {
        const ReceivedMessage piece = Next(JOURNAL_VIEW_PUSH_PIECE);
        EXPECT_EQ(piece.head.param1, 1) << "video counter";
        // The pieces of one frame are numbered from 0.
        EXPECT_EQ(piece.head.param2, i);
        EXPECT_EQ(piece.head.param3, 3);
        EXPECT_EQ(piece.head.length, sizes[i]);
    }
    const ReceivedMessage frame = Next(JOURNAL_VIEW_PUSH_FRAME);
    EXPECT_EQ(frame.payload, key);
    EXPECT_EQ(FrameType(frame.head.param3), SNET_FRAME_KEY);
    EXPECT_EQ(StreamBits(frame.head.param3), 6) << "the stream value + 1";

    // Type 12 travels as 14 and counts as video.
    const std::vector<uint8_t> jpeg = ReadFixture("picture_320x240.jpg");
    std::vector<uint8_t> other = Frame(SNET_FRAME_OTHER, 12);
    other.insert(other.end(), jpeg.begin(), jpeg.end());
    ASSERT_EQ(SNET_ViewPushSend(m_push, other.data(), static_cast<int32_t>(other.size()), 0),
              static_cast<int32_t>(other.size()));
    const ReceivedMessage second = Next(JOURNAL_VIEW_PUSH_FRAME);
    // The second video frame gets counter 2, since the frame of type 12 counts as video.
    EXPECT_EQ(second.head.param1, 2);
    // The piece count is the ceiling of the frame size over 1024.
    EXPECT_EQ(second.head.param2, static_cast<int32_t>((other.size() + 1023) / 1024));
    EXPECT_EQ(FrameType(second.head.param3), SNET_FRAME_KEY);
    ASSERT_EQ(second.payload, other);
    // The JPEG starts after the 12-byte frame header; DecodedSize gives "width,height" for the
    // decoded picture.
    EXPECT_EQ(DecodedSize({second.payload.begin() + 12, second.payload.end()}), "320,240");

    // Too short for a frame header: nothing goes out. The screen-mode block
    // that follows is a frame of no counted type.
    EXPECT_EQ(SNET_ViewPushSend(m_push, key.data(), 11, 0), SNET_VIEWPUSH_BAD_FRAME);
    ASSERT_EQ(SNET_ViewPushScreenMode(m_push, 3, 4), SNET_RET_OK);
    const ReceivedMessage mode = Next(JOURNAL_VIEW_PUSH_FRAME);
    const std::vector<uint8_t> block = {0, 0, 1, 0, 8, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0};
    // The server must rebuild exactly these 20 bytes from the screen-mode call with 3 and 4.
    EXPECT_EQ(mode.payload, block);
    EXPECT_EQ(mode.head.param1, 0) << "no counter for its type";
    // A zero timeout only checks what has already been journaled: no piece in the whole test had a
    // bad header.
    EXPECT_FALSE(m_server->wait_message(JOURNAL_VIEW_PUSH_BAD_PIECE, 0).has_value());
}

}  // namespace
