// Opening requests and logons against the simulated video server, through a
// bare client: credentials scrambled or plain, refusals and retries on the
// same connection, the device information block, the other connection kinds,
// and stopping with clients still connected.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "devsim/video/device_info_block.h"
#include "devsim/video/video_server.h"
#include "raw_video_client.h"

namespace {

using devsim::video::VideoServer;
using devsim::video::VideoServerConfig;
using devsim::video::WireMessage;
using devsim::video::testing::RawVideoClient;
using devsim::video::testing::WAIT_MS;

// Reads a little-endian 32-bit integer from the device information block at the given byte offset.
std::int32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return protocol::comm_head_detail::load_le32(b.data() + at);
}

struct Attempt {
    bool scrambled;
    const char* password;
    std::int32_t expected_result;
};

struct LogonCase {
    const char* name;
    bool refuse_scrambled;
    std::int32_t logon_result;
    std::vector<Attempt> attempts;  // all on one connection, in order
};

class LogonAttempts : public ::testing::TestWithParam<LogonCase> {};

// Each attempt sends a type 0 opening request on the same connection. A result of 0 brings a
// DEVICE_INFO_BLOCK_SIZE payload, and any other result brings an empty one.
TEST_P(LogonAttempts, AnswerEachOpeningRequestOnTheSameConnection) {
    const LogonCase& c = GetParam();
    VideoServerConfig cfg;
    cfg.user_name = "operator";
    cfg.password = "secret15chars!!";  // the longest a client sends
    cfg.refuse_scrambled = c.refuse_scrambled;
    cfg.logon_result = c.logon_result;
    VideoServer server(cfg);
    ASSERT_TRUE(server.start());
    RawVideoClient client(server.port());
    ASSERT_TRUE(client.connected());

    for (const Attempt& a : c.attempts) {
        ASSERT_TRUE(client.send_open(0, "operator", a.password, a.scrambled, "site text"));
        const auto reply = client.read_message();
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->head.magic, protocol::COMM_HEAD_MAGIC);
        EXPECT_EQ(reply->head.command, 0);
        EXPECT_EQ(reply->head.result, a.expected_result);
        EXPECT_EQ(reply->payload.size(), a.expected_result == 0 ? devsim::video::DEVICE_INFO_BLOCK_SIZE : 0u);

        // The journal has the texts as the client meant them, however they came.
        const auto open = server.wait_open(0, WAIT_MS);
        ASSERT_TRUE(open.has_value());
        EXPECT_EQ(open->request.scrambled, a.scrambled);
        EXPECT_EQ(open->request.user_name, "operator");
        EXPECT_EQ(open->request.password, a.password);
        EXPECT_EQ(open->request.text, "site text");
    }
    // A logon counts once its reply is out, so the client may see it first.
    if (c.attempts.back().expected_result == 0)
        EXPECT_TRUE(server.wait_logons(1, WAIT_MS));
    else
        EXPECT_EQ(server.logon_count(), 0u);
    EXPECT_EQ(server.connection_count(), 1u);  // a refusal never closes the connection
}

// With refuse_scrambled set, a scrambled request gets 2 even with the right password, and a plain
// retry then succeeds. A wrong password gets 2 either way. logon_result 7 becomes the result of a
// logon with the right password.
INSTANTIATE_TEST_SUITE_P(
    VideoServer, LogonAttempts,
    ::testing::Values(LogonCase{"ScrambledRight", false, 0, {{true, "secret15chars!!", 0}}},
                      LogonCase{"PlainRight", false, 0, {{false, "secret15chars!!", 0}}},
                      LogonCase{"ScrambledRefusedThenPlain", true, 0,
                                {{true, "secret15chars!!", 2}, {false, "secret15chars!!", 0}}},
                      LogonCase{"WrongPasswordTwice", false, 0, {{true, "wrong", 2}, {false, "wrong", 2}}},
                      LogonCase{"ChosenResult", false, 7, {{true, "secret15chars!!", 7}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Device fields set in the configuration appear at fixed offsets of the 284-byte block.
// logon_param1, session_value and logon_param3 come back as param1, param2 and param3 of the reply
// head.
TEST(VideoServer, LogonReplyCarriesTheDeviceInformationBlock) {
    VideoServerConfig cfg;
    cfg.device.server_name = "Gate 7 NVR";
    cfg.device.server_id = 4242;
    cfg.device.device_type = 17;
    cfg.device.multicast_base_port = 6100;
    cfg.device.channels[3].width = 1920;
    cfg.logon_param1 = 11;
    cfg.session_value = 0x1234567;
    cfg.logon_param3 = 33;
    VideoServer server(cfg);
    ASSERT_TRUE(server.start());
    RawVideoClient client(server.port());
    const auto reply = client.logon("admin", "admin", true);
    ASSERT_TRUE(reply.has_value());
    ASSERT_EQ(reply->head.result, 0);
    EXPECT_EQ(reply->head.param1, 11);
    EXPECT_EQ(reply->head.param2, 0x1234567);
    EXPECT_EQ(reply->head.param3, 33);

    const auto& b = reply->payload;
    ASSERT_EQ(b.size(), 284u);
    EXPECT_STREQ(reinterpret_cast<const char*>(b.data() + 4), "Gate 7 NVR");
    EXPECT_EQ(le32(b, 132), 4242);
    EXPECT_EQ(le32(b, 140), 17);
    EXPECT_EQ(static_cast<std::uint32_t>(le32(b, 148)), 0xEAC8C8C8u);
    EXPECT_EQ(le32(b, 152), 6100);
    // Channel records start at 156 and are 28 bytes long. Channel 3's width, at offset 8 within
    // its record, therefore lies at 156 + 84 + 8 = 248.
    EXPECT_EQ(le32(b, 156 + 3 * 28 + 8), 1920);  // channel 3, width
    // Offset 180 is the seventh 4-byte field of channel 0. It holds 8000 even though only channel
    // 3 was configured.
    EXPECT_EQ(le32(b, 156 + 6 * 4), 8000);       // channel 0, audio sample rate
    EXPECT_TRUE(server.wait_logons(1, WAIT_MS));
}

// With never_answer_logon set, the server takes the opening request without replying but keeps
// reading the connection.
TEST(VideoServer, NeverAnsweredLogonStaysSilentWhileTheClientWaits) {
    VideoServerConfig cfg;
    cfg.never_answer_logon = true;
    VideoServer server(cfg);
    ASSERT_TRUE(server.start());
    RawVideoClient client(server.port());
    ASSERT_TRUE(client.send_open(0, "admin", "admin", true));
    ASSERT_TRUE(client.send_message(devsim::video::make_wire_message(1007)));
    // The server reads in order: once it has the request after the opening
    // request, it has already passed its chance to answer.
    ASSERT_TRUE(server.wait_message(1007, WAIT_MS).has_value());
    // quiet shows the client has received nothing, and no logon was counted.
    EXPECT_TRUE(client.quiet());
    EXPECT_EQ(server.logon_count(), 0u);
}

// Type 7 is a kind no service answers yet (live video, type 1, now has one).
TEST(VideoServer, OtherConnectionKindsAreAcceptedAndJournaled) {
    VideoServer server;
    ASSERT_TRUE(server.start());
    RawVideoClient client(server.port());
    // The opening request asks for connection type 7 with object 2. The reply is a bare success
    // with no device block, and no logon is counted.
    ASSERT_TRUE(client.send_open(7, "admin", "admin", true, "", /*object=*/2));
    const auto reply = client.read_message();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->head.command, 0);
    EXPECT_EQ(reply->head.result, 0);
    EXPECT_EQ(reply->head.length, 0);

    const auto open = server.wait_open(7, WAIT_MS);
    ASSERT_TRUE(open.has_value());
    EXPECT_EQ(open->request.object, 2);
    // Later messages on this connection are journaled with connection type 7 and the same
    // connection id as its opening request.
    ASSERT_TRUE(client.send_message(devsim::video::make_wire_message(22, {1, 2, 3}, 5)));
    const auto got = server.wait_message(22, WAIT_MS);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->connection_type, 7);
    EXPECT_EQ(got->connection, open->connection);
    EXPECT_EQ(got->head.param1, 5);
    EXPECT_EQ(got->payload, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(server.logon_count(), 0u);
}

TEST(VideoServer, ServesOverIpv6Loopback) {
    VideoServerConfig cfg;
    cfg.address = "::1";
    VideoServer server(cfg);
    // The test is skipped rather than failed where the machine has no IPv6 loopback.
    if (!server.start()) GTEST_SKIP() << "no ::1 on this machine";
    RawVideoClient client(server.port(), "::1");
    const auto reply = client.logon("admin", "admin", false);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->head.result, 0);
}

TEST(VideoServer, ListensOnLoopbackOnly) {
    // Each of these addresses, wildcard, non-loopback or unparsable, makes start return false.
    for (const char* address : {"0.0.0.0", "192.0.2.1", "::", "not-an-address"}) {
        VideoServerConfig cfg;
        cfg.address = address;
        VideoServer server(cfg);
        EXPECT_FALSE(server.start()) << address;
    }
}

TEST(VideoServer, StopWithClientsConnectedReturnsPromptlyAndClosesThem) {
    VideoServer server;
    ASSERT_TRUE(server.start());
    // There are three clients: one logged on, one connected and idle, and one that sent only the
    // first 50 bytes of an opening request, so the server is part-way through reading it.
    RawVideoClient logged_on(server.port());
    ASSERT_TRUE(logged_on.logon("admin", "admin", true).has_value());
    RawVideoClient idle(server.port());
    RawVideoClient half_open(server.port());
    const auto open = devsim::video::encode_open_request(0, 0, "admin", "admin", "", true);
    ASSERT_TRUE(half_open.send_bytes(std::span(open).first(50)));
    ASSERT_TRUE(server.wait_connections(3, WAIT_MS));

    const auto started = std::chrono::steady_clock::now();
    server.stop();
    // stop must return within two seconds even though a read is still pending on the half-open
    // client. Afterwards every client sees its connection closed.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_EQ(server.connection_count(), 0u);
    for (RawVideoClient* c : {&logged_on, &idle, &half_open}) EXPECT_TRUE(c->closed_by_server());
}

}  // namespace
