// What a logged-on client gets from the simulated video server: parameter
// reads in blocks and pieces, writes, refusals and silence per type, pushed
// events and multi-part transfers, raw bytes and drops, and the end of a
// connection whose client sends a bad header.
#include <gtest/gtest.h>

#include <numeric>

#include "devsim/video/message_splitting.h"
#include "devsim/video/video_server.h"
#include "raw_video_client.h"

namespace {

using devsim::video::make_wire_message;
using devsim::video::ParameterBehaviour;
using devsim::video::VideoServer;
using devsim::video::VideoServerConfig;
using devsim::video::WireMessage;
using devsim::video::testing::RawVideoClient;
using devsim::video::testing::WAIT_MS;

// Returns n bytes counting up from the given start and wrapping past 255, so content and order
// survive checking after a value is split.
std::vector<std::uint8_t> counting(std::size_t n, std::uint8_t from = 0) {
    std::vector<std::uint8_t> v(n);
    std::iota(v.begin(), v.end(), from);
    return v;
}

// The fixture starts a default server, connects and logs on as admin. It keeps the session value
// from param2 of the reply, because every later request must carry that value.
class LoggedOn : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(client.connect(server.port()));
        const auto reply = client.logon("admin", "admin", true);
        ASSERT_TRUE(reply.has_value());
        ASSERT_EQ(reply->head.result, 0);
        session = reply->head.param2;
        // The client can see the reply before the server counts the logon, so this wait makes sure
        // the logon is counted before the test body runs.
        ASSERT_TRUE(server.wait_logons(1, WAIT_MS));
    }

    // A read is command 1000 plus the parameter type with no payload. The given param3 is echoed
    // back on types other than 0.
    bool request_read(std::int32_t type, std::int32_t param3 = 0) {
        return client.send_message(make_wire_message(1000 + type, {}, 0, session, param3));
    }

    VideoServer server;
    RawVideoClient client;
    std::int32_t session = 0;
};

struct SplitCase {
    std::int32_t type;
    std::size_t size;
    std::vector<std::size_t> lengths;  // of the messages that answer, in order
};

class ParameterReads : public LoggedOn, public ::testing::WithParamInterface<SplitCase> {};

// Each answer message is checked for command, result, length and param3, and the payloads are
// joined to rebuild the stored value.
TEST_P(ParameterReads, ArriveSplitAsTheClientReassemblesThem) {
    const SplitCase& c = GetParam();
    const auto value = counting(c.size, 3);
    server.parameters().set(c.type, value);
    ASSERT_TRUE(request_read(c.type, 77));

    std::vector<std::uint8_t> whole;
    for (std::size_t i = 0; i < c.lengths.size(); ++i) {
        const auto m = client.read_message();
        ASSERT_TRUE(m.has_value());
        EXPECT_EQ(m->head.command, 1000 + c.type);
        EXPECT_EQ(m->head.result, 0);
        EXPECT_EQ(m->payload.size(), c.lengths[i]) << "message " << i;
        // On type 0, param3 numbers the blocks instead of echoing the caller's 77.
        if (c.type == 0) {
            EXPECT_EQ(m->head.param3, static_cast<std::int32_t>(i));  // block index
        } else {
            EXPECT_EQ(m->head.param3, 77);
        }
        // Pieced answers carry the running offset in param1 and the total size in param2. The
        // offset is checked against the bytes gathered so far.
        if (c.type == devsim::video::PIECED_PARAMETER_TYPE) {
            EXPECT_EQ(m->head.param1, static_cast<std::int32_t>(whole.size()));  // offset
            EXPECT_EQ(m->head.param2, static_cast<std::int32_t>(c.size));        // total
        }
        whole.insert(whole.end(), m->payload.begin(), m->payload.end());
    }
    EXPECT_EQ(whole, value);
    const auto request = server.wait_message(1000 + c.type, WAIT_MS);
    ASSERT_TRUE(request.has_value());
    // The request the server records still carries the session in param2.
    EXPECT_EQ(request->head.param2, session);
    // Nothing beyond the answer: the last message must really be the last.
    ASSERT_TRUE(request_read(9));
    const auto next = client.read_message();
    ASSERT_TRUE(next.has_value());
    // If the server sent an extra trailing block, it would arrive here in place of the type 9
    // answer.
    EXPECT_EQ(next->head.command, 1009);
}

// Type 0 answers in 512-byte blocks. For 1124 bytes that gives 512, 512 and 100. An exact multiple
// adds an empty block (1024 gives 512, 512, 0), and an empty value gives one empty block. Type 42
// comes back in 1024-byte pieces, so 1524 bytes give 1024 and 500. Type 7 answers 3000 bytes in
// one message.
INSTANTIATE_TEST_SUITE_P(VideoServer, ParameterReads,
                         ::testing::Values(SplitCase{0, 1124, {512, 512, 100}},
                                           SplitCase{0, 1024, {512, 512, 0}},
                                           SplitCase{0, 0, {0}},
                                           SplitCase{42, 1524, {1024, 500}},
                                           SplitCase{42, 2048, {1024, 1024}},
                                           SplitCase{7, 3000, {3000}}));

// A type that was never written reads as ParameterStore::default_bytes for that type, which is 100
// bytes for type 5.
TEST_F(LoggedOn, UnsetParameterReadsAsItsDefaultPattern) {
    ASSERT_TRUE(request_read(5));
    const auto m = client.read_message();
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->payload, devsim::video::ParameterStore::default_bytes(5));
    EXPECT_EQ(m->payload.size(), 100u);
}

// Behaviours are set per type. A non-zero result refuses with an empty reply. Silent drops the
// request without answering. reply_param3 replaces the echoed param3.
TEST_F(LoggedOn, BehaviourPerTypeRefusesSilencesOrSetsParam3) {
    ParameterBehaviour refusing, silent, fixed_param3;
    refusing.result = 31;
    silent.silent = true;
    fixed_param3.reply_param3 = -4;
    server.parameters().set_behaviour(11, refusing);
    server.parameters().set_behaviour(12, silent);
    server.parameters().set_behaviour(13, fixed_param3);

    ASSERT_TRUE(request_read(11));
    auto m = client.read_message();
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->head.command, 1011);
    EXPECT_EQ(m->head.result, 31);
    EXPECT_EQ(m->head.length, 0);

    // A refused write stores nothing.
    const std::vector<std::uint8_t> data{9, 9, 9};
    // A write uses the same command as a read and is told apart by its payload. Type 11's refusal
    // applies here too, and the stored value stays at the default.
    ASSERT_TRUE(client.send_message(make_wire_message(1011, data, 0, session)));
    m = client.read_message();
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->head.result, 31);
    EXPECT_EQ(server.parameters().get(11), devsim::video::ParameterStore::default_bytes(11));

    // The silent type's request is passed over: the next answer is type 13's.
    ASSERT_TRUE(request_read(12));
    ASSERT_TRUE(request_read(13, 5));
    m = client.read_message();
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->head.command, 1013);
    EXPECT_EQ(m->head.param3, -4);
    // The silent type's request still reaches the server's journal even though it was never
    // answered.
    EXPECT_TRUE(server.wait_message(1012, WAIT_MS).has_value());
}

TEST_F(LoggedOn, WritesAreStoredAndTheServerNameTakesItsFirst32Characters) {
    const auto data = counting(700);
    // A write is acknowledged with an empty reply that echoes param3. The stored value and the
    // journaled payload both equal the bytes sent.
    ASSERT_TRUE(client.send_message(make_wire_message(1007, data, 0, session, 8)));
    auto m = client.read_message();
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->head.command, 1007);
    EXPECT_EQ(m->head.result, 0);
    EXPECT_EQ(m->head.length, 0);
    EXPECT_EQ(m->head.param3, 8);
    EXPECT_EQ(server.parameters().get(7), data);
    const auto journaled = server.wait_message(1007, WAIT_MS);
    ASSERT_TRUE(journaled.has_value());
    EXPECT_EQ(journaled->payload, data);

    // On type 0 param3 is a block index, never the caller's value.
    ASSERT_TRUE(client.send_message(make_wire_message(1000, data, 0, session, 99)));
    m = client.read_message();
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->head.command, 1000);
    // The acknowledgement of a type 0 write carries block index 0.
    EXPECT_EQ(m->head.param3, 0);
    EXPECT_EQ(server.parameters().get(0), data);

    // The name is 40 characters, and only the first 32 are kept as the server name.
    const std::string name = "A name of forty characters, cut at 32..";
    ASSERT_TRUE(client.send_message(make_wire_message(1004, {name.begin(), name.end()}, 0, session)));
    ASSERT_TRUE(client.read_message().has_value());
    EXPECT_EQ(server.parameters().server_name(), name.substr(0, 32));
    // A new connection's logon reply shows the updated name at offset 4 of its device information
    // block.
    RawVideoClient second(server.port());
    const auto reply = second.logon("admin", "admin", false);
    ASSERT_TRUE(reply.has_value());
    EXPECT_STREQ(reinterpret_cast<const char*>(reply->payload.data() + 4), name.substr(0, 32).c_str());
}

// push returns how many connections it reached. Here that is one, because the second client never
// logs on and must stay quiet.
TEST_F(LoggedOn, PushesReachLoggedOnConnectionsOnly) {
    RawVideoClient not_logged_on(server.port());
    // Without this wait, the push could run before the server knows of the second connection, and
    // its quietness would prove nothing.
    ASSERT_TRUE(server.wait_connections(2, WAIT_MS));
    const auto payload = counting(23, 1);
    EXPECT_EQ(server.push(8, payload, 1, 2, 3), 1u);
    auto m = client.read_message();
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->head.command, 8);
    EXPECT_EQ(m->head.param1, 1);
    EXPECT_EQ(m->head.param2, 2);
    EXPECT_EQ(m->head.param3, 3);
    EXPECT_EQ(m->payload, payload);
    EXPECT_TRUE(not_logged_on.quiet());

    // Pieces of a command 20 transfer: 23 leading bytes plus 2500 bytes of data.
    const auto transfer = counting(23 + 2500);
    // The 2523 bytes go out as pieces of 1024, 1024 and 475. param1 holds the piece count 3,
    // param2 holds the 99 given to push_cmd20, and param3 holds the piece index.
    EXPECT_EQ(server.push_cmd20(transfer, 99), 1u);
    std::vector<std::uint8_t> whole;
    for (std::int32_t i = 0; i < 3; ++i) {
        m = client.read_message();
        ASSERT_TRUE(m.has_value());
        EXPECT_EQ(m->head.command, 20);
        EXPECT_EQ(m->head.param1, 3);  // piece count
        EXPECT_EQ(m->head.param2, 99);
        EXPECT_EQ(m->head.param3, i);  // piece index
        EXPECT_EQ(m->payload.size(), i < 2 ? 1024u : 475u);
        whole.insert(whole.end(), m->payload.begin(), m->payload.end());
    }
    EXPECT_EQ(whole, transfer);
}

TEST_F(LoggedOn, RawBytesByteByByteThenACutMessageAndADrop) {
    // Event 100 carries 23 counting bytes and param3 4. Once encoded, it must arrive with head and
    // payload unchanged.
    WireMessage event = make_wire_message(100, counting(23), 0, 0, 4);
    const auto bytes = devsim::video::encode_wire_message(event);
    // send_raw returns the number of connections it wrote to.
    EXPECT_EQ(server.send_raw(bytes, 1), 1u);
    const auto m = client.read_message();
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->head, event.head);
    EXPECT_EQ(m->payload, event.payload);

    // Only the first 10 encoded bytes are sent before every connection is dropped. The client gets
    // exactly those bytes, then sees the close, and the server reports no connections left.
    EXPECT_EQ(server.send_raw(std::span(bytes).first(10), 0), 1u);
    server.drop_all();
    const auto cut = client.read_bytes(10);
    ASSERT_TRUE(cut.has_value());
    EXPECT_TRUE(std::equal(cut->begin(), cut->end(), bytes.begin()));
    EXPECT_TRUE(client.closed_by_server());
    EXPECT_TRUE(server.wait_connections_closed(WAIT_MS));
}

// A wrong magic, a length of two billion or a negative length each make the server close the
// connection. Every case uses its own logged-on client, so one closure cannot hide the next.
TEST_F(LoggedOn, BadHeadersFromTheClientEndItsConnection) {
    struct Bad {
        const char* what;
        protocol::COMM_HEAD head;
    };
    protocol::COMM_HEAD wrong_magic;
    wrong_magic.magic = 0x4568;
    wrong_magic.command = 1007;
    protocol::COMM_HEAD huge;
    huge.command = 1007;
    huge.length = 2000000000;
    protocol::COMM_HEAD negative;
    negative.command = 1007;
    negative.length = -1;
    for (const Bad& bad : {Bad{"wrong magic", wrong_magic}, Bad{"huge length", huge}, Bad{"negative", negative}}) {
        RawVideoClient c(server.port());
        ASSERT_TRUE(c.logon("admin", "admin", true).has_value()) << bad.what;
        const auto head = protocol::encode_comm_head(bad.head);
        ASSERT_TRUE(c.send_bytes(head)) << bad.what;
        EXPECT_TRUE(c.closed_by_server()) << bad.what;
    }
    // A zero magic is taken, as the client's side takes it.
    protocol::COMM_HEAD zero;
    zero.magic = 0;
    zero.command = 1009;
    // The fixture's connection is still open, so its zero-magic header is answered like any other
    // type 9 read.
    ASSERT_TRUE(client.send_bytes(protocol::encode_comm_head(zero)));
    const auto m = client.read_message();
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->head.command, 1009);
}

}  // namespace
