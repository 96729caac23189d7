// The simulated server's side of a view push, driven by a bare client: the
// parameter block after the opening request, and pieces whose media headers
// do not fit the frame being assembled.
#include <gtest/gtest.h>

#include "devsim/video/connection_kinds.h"
#include "devsim/video/device_info_block.h"
#include "devsim/video/journal_entries.h"
#include "devsim/video/media_header.h"
#include "devsim/video/video_server.h"
#include "raw_video_client.h"

namespace {

using namespace devsim::video;
using devsim::video::testing::RawVideoClient;
using devsim::video::testing::WAIT_MS;

// Builds one pushed piece: a media header carrying counter, index, count and payload size, then
// size bytes of fill; magic defaults to the command-head magic so the server can find the piece.
std::vector<std::uint8_t> media_piece(std::int32_t counter, std::int32_t index, std::int32_t count, std::size_t size,
                                      std::uint8_t fill, std::int32_t magic = protocol::COMM_HEAD_MAGIC) {
    MediaHeader h;
    h.magic = magic;
    h.frame_number = counter;
    h.piece_index = index;
    h.piece_count = count;
    h.lead[3] = 14;
    h.payload_size = static_cast<std::int32_t>(size);
    // The whole buffer starts as fill and encode_media_header overwrites its first
    // MEDIA_HEADER_SIZE bytes, so fill remains only in the payload.
    std::vector<std::uint8_t> out(MEDIA_HEADER_SIZE + size, fill);
    encode_media_header(h, out.data());
    return out;
}

class ViewPush : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(client.connect(server.port()));
        // Refused once, the client sends request and block again.
        for (bool scramble : {true, false}) {
            ASSERT_TRUE(client.send_open(CONNECTION_LIVE_VIDEO, "admin", scramble ? "wrong" : "admin", scramble, "",
                                         static_cast<std::int32_t>(VIEW_PUSH_PARAMETERS_SIZE)));
            ASSERT_TRUE(client.send_bytes(std::vector<std::uint8_t>(VIEW_PUSH_PARAMETERS_SIZE, scramble ? 0x22 : 0x11)));
        }
        // The replies come back in request order: the refusal (result 2) first, then the
        // acceptance, whose payload length is that of the device info block.
        const auto refused = client.read_message();
        const auto accepted = client.read_message();
        ASSERT_TRUE(refused && accepted);
        EXPECT_EQ(refused->head.result, 2);
        EXPECT_EQ(accepted->head.result, 0);
        EXPECT_EQ(accepted->head.length, static_cast<std::int32_t>(DEVICE_INFO_BLOCK_SIZE));
    }
    VideoServer server;
    RawVideoClient client;
};

TEST_F(ViewPush, PiecesThatDoNotFitAreRejectedAndTheFrameAbandoned) {
    // Only the 0x11 block is journaled; the 0x22 block sent with the refused request must not
    // appear.
    const auto parameters = server.wait_message(JOURNAL_VIEW_PUSH_PARAMETERS, WAIT_MS);
    ASSERT_TRUE(parameters.has_value());
    EXPECT_EQ(parameters->payload, std::vector<std::uint8_t>(VIEW_PUSH_PARAMETERS_SIZE, 0x11));
    EXPECT_FALSE(server.wait_message(JOURNAL_VIEW_PUSH_PARAMETERS, 0).has_value()) << "only the accepted one";

    struct Step {
        std::vector<std::uint8_t> bytes;
        std::int32_t rejected_expecting;  // -1: taken
    };
    // rejected_expecting is the piece index the server wanted when it turned a piece away; the non
    // -1 values, in order, are the list checked after the frame.
    const Step steps[] = {
        {media_piece(1, 0, 2, 1024, 1), -1},
        {media_piece(1, 0, 2, 1024, 1), 1},    // index repeated
        {media_piece(2, 1, 2, 10, 2), 0},      // no piece 0 before it
        {media_piece(3, 0, 3, 1000, 3), 0},    // short piece before the last
        {media_piece(4, 0, 2, 1024, 4), -1},
        {media_piece(5, 1, 2, 10, 5), 1},      // another counter
        {media_piece(6, 0, 2, 1024, 6), -1},
        {media_piece(6, 1, 2, 10, 7), -1},     // completes frame 6
    };
    for (const Step& s : steps) ASSERT_TRUE(client.send_bytes(s.bytes));
    // Frame 6 is the only one completed: 1024 bytes of 6 then 10 bytes of 7 give 1034, and the
    // first and last bytes show the headers stripped and the order kept.
    const auto frame = server.wait_message(JOURNAL_VIEW_PUSH_FRAME, WAIT_MS);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->head.param1, 6);
    ASSERT_EQ(frame->payload.size(), 1034u);
    EXPECT_EQ(frame->payload.front(), 6);
    EXPECT_EQ(frame->payload.back(), 7);
    std::vector<std::int32_t> rejected;
    while (const auto bad = server.wait_message(JOURNAL_VIEW_PUSH_BAD_PIECE, 0)) rejected.push_back(bad->head.result);
    EXPECT_EQ(rejected, (std::vector<std::int32_t>{1, 0, 0, 1}));
    // Frames 1 and 4 were each left with only piece 0 and abandoned, so no second frame entry may
    // exist.
    EXPECT_FALSE(server.wait_message(JOURNAL_VIEW_PUSH_FRAME, 0).has_value());

    // Without the magic the framing is lost: the server ends the connection.
    ASSERT_TRUE(client.send_bytes(media_piece(7, 0, 1, 10, 8, 0x1234)));
    // closed_by_server reads off any bytes still queued and is true only on end of stream, false
    // when WAIT_MS passes with nothing to read.
    EXPECT_TRUE(client.closed_by_server());
}

}  // namespace
