// The simulated server's side of a firmware update, driven by a bare client:
// which pieces it takes and which make it report -1.
#include <gtest/gtest.h>

#include "devsim/video/journal_entries.h"
#include "devsim/video/update_receiver.h"
#include "devsim/video/video_server.h"
#include "raw_video_client.h"

namespace {

using namespace devsim::video;
using devsim::video::testing::RawVideoClient;
using devsim::video::testing::WAIT_MS;

// Stores n through store_le32 into a fresh four-byte buffer; end() sends this as its payload, the
// piece count the server checks against the pieces it took.
std::vector<std::uint8_t> count_bytes(std::int32_t n) {
    std::vector<std::uint8_t> b(4);
    protocol::comm_head_detail::store_le32(b.data(), n);
    return b;
}

// One upload scenario: name becomes the test name's suffix, after_start holds the messages sent
// after the start message in order, and state is the param3 expected in the server's one
// CMD_UPDATE report.
struct UpdateCase {
    const char* name;
    std::vector<WireMessage> after_start;  // session value 0x2A17, file of 1500 bytes
    std::int32_t state;
};

// The payload is size bytes all equal to the low byte of k, so the pieces differ in content; k,
// session and before fill make_wire_message's three slots after the payload, in that order.
WireMessage piece(std::int32_t k, std::int32_t before, std::size_t size, std::int32_t session = 0x2A17) {
    return make_wire_message(CMD_UPDATE, std::vector<std::uint8_t>(size, static_cast<std::uint8_t>(k)), k, session,
                             before);
}
// Uses UPDATE_END_PIECE in the piece slot and the fixed session 0x2A17; the 7 in the last slot is
// what the test expects as param3 of the journaled file.
WireMessage end(std::int32_t pieces) { return make_wire_message(CMD_UPDATE, count_bytes(pieces), UPDATE_END_PIECE, 0x2A17, 7); }

class UpdateSteps : public ::testing::TestWithParam<UpdateCase> {};

// Every message of a case goes out before any reply is read, so the server must judge each piece
// as it arrives and still answer exactly once.
TEST_P(UpdateSteps, EveryPieceIsCheckedAndTheStateReportedWithCommand2) {
    VideoServer server;
    ASSERT_TRUE(server.start());
    RawVideoClient client(server.port());
    const auto reply = client.logon("admin", "admin", true);
    ASSERT_TRUE(reply && reply->head.result == 0);
    const char path[] = "/fw.bin";
    // sizeof path counts the terminating NUL, so the payload is the 8 bytes of "/fw.bin" and its
    // NUL; the session comes from the server's configuration, and 1500 is the announced file
    // length.
    ASSERT_TRUE(client.send_message(
        make_wire_message(CMD_UPDATE, {path, path + sizeof path}, 0, server.config().session_value, 1500)));
    for (const WireMessage& m : GetParam().after_start) ASSERT_TRUE(client.send_message(m));
    const auto state = client.read_message();
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->head.command, CMD_UPDATE);
    EXPECT_EQ(state->head.param3, GetParam().state);
    // quiet polls with a zero timeout, so it only catches a second report that has already
    // arrived.
    EXPECT_TRUE(client.quiet()) << "one report for the upload";
    const auto file = server.wait_message(JOURNAL_UPDATE_FILE, 0);
    EXPECT_EQ(file.has_value(), GetParam().state == UPDATE_STATE_DONE);
    if (file) {
        // 1500 is the announced length, which the two pieces of the Whole case make up: 1024 +
        // 476.
        EXPECT_EQ(file->payload.size(), 1500u);
        EXPECT_EQ(file->head.param1, 2);
        EXPECT_EQ(file->head.param3, 7);
    }
}

// In BeyondTheFileLength, 1024 + 1024 = 2048 exceeds the 1500 announced and no end message is
// sent, so the failure must be reported without one; EndBeforeTheLastPiece ends after 1024 of the
// 1500 bytes.
INSTANTIATE_TEST_SUITE_P(
    VideoServer, UpdateSteps,
    ::testing::Values(UpdateCase{"Whole", {piece(1, 0, 1024), piece(2, 1024, 476), end(2)}, UPDATE_STATE_DONE},
                      UpdateCase{"PieceSkipped", {piece(1, 0, 1024), piece(3, 1024, 476), end(2)}, UPDATE_STATE_FAILED},
                      UpdateCase{"OtherSession", {piece(1, 0, 1024, 5), piece(2, 1024, 476), end(2)},
                                 UPDATE_STATE_FAILED},
                      UpdateCase{"WrongOffset", {piece(1, 0, 1024), piece(2, 1000, 476), end(2)}, UPDATE_STATE_FAILED},
                      UpdateCase{"ShortPieceBeforeTheLast", {piece(1, 0, 1000), piece(2, 1000, 500), end(2)},
                                 UPDATE_STATE_FAILED},
                      UpdateCase{"BeyondTheFileLength", {piece(1, 0, 1024), piece(2, 1024, 1024)}, UPDATE_STATE_FAILED},
                      UpdateCase{"EndCountsOtherPieces", {piece(1, 0, 1024), piece(2, 1024, 476), end(3)},
                                 UPDATE_STATE_FAILED},
                      UpdateCase{"EndBeforeTheLastPiece", {piece(1, 0, 1024), end(1)}, UPDATE_STATE_FAILED}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
