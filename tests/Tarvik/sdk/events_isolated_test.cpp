// The server's events on a logon: each command becomes its message with the
// logon's prefix, posted records live in rings, multi-part data is put back
// together, and nothing is delivered before the logon reply or after logoff.
#include <cstring>
#include <string>

#include "sdk_fixture.h"

using namespace tarvik_test;

namespace {

// Runs the library against a simulated video server. Each test starts it, logs on, pushes commands
// and reads what was stored in Inbox, either copies of delivered records or the record pointers
// themselves. Head and Payload split a copy into its SNET_EVENT_HEAD and the bytes after it. The
// tests cover record sizes with cutting and zero fill, the plate record, reassembled multi-part
// data, reuse of posted records, and delivery timing around logon and logoff.
const auto* const kLibrary = ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

// Returns n bytes counting up from seed and wrapping past 255, so payloads differ per command;
// Bytes(3, 0x77) is 0x77 0x78 0x79.
std::vector<uint8_t> Bytes(size_t n, uint8_t seed)
{
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>(seed + i);
    return out;
}

// Both assume the copy starts with an SNET_EVENT_HEAD; Payload points just past it.
const SNET_EVENT_HEAD& Head(const Delivered& d) { return *reinterpret_cast<const SNET_EVENT_HEAD*>(d.copy.data()); }
const uint8_t* Payload(const Delivered& d) { return d.copy.data() + sizeof(SNET_EVENT_HEAD); }

class Events : public ServerTest {};

TEST_F(Events, EveryCommandBecomesItsMessageWithThePayloadAtItsSize)
{
    auto& server = StartServer();
    SNET_HANDLE h = LogonOk();
    struct Case {
        int32_t command;
        int32_t code;
        size_t size;
    };
    // Each row pairs a server command with its message code and the record size its payload is
    // fitted to.
    const Case cases[] = {
        {8, QZMSG_CMD8_EVENT, 23},      {100, QZMSG_CMD100_EVENT, 23},   {101, QZMSG_CMD101_EVENT, 192},
        {102, QZMSG_CMD102_EVENT, 192}, {21, QZMSG_CMD21_EVENT, 272},    {104, QZMSG_CMD104_EVENT, 56},
        {105, QZMSG_CMD105_EVENT, 12160}, {106, QZMSG_CMD106_EVENT, 12160}, {107, QZMSG_CMD107_EVENT, 512},
        {109, QZMSG_CMD109_EVENT, 64},  {120, QZMSG_CMD120_EVENT, 4376}, {115, QZMSG_CMD115_EVENT, 256},
    };
    for (const Case& c : cases) {
        // Longer than the record: cut. Shorter: the rest is zero.
        const std::vector<uint8_t> longBody = Bytes(c.size + 50, static_cast<uint8_t>(c.command));
        const std::vector<uint8_t> shortBody = Bytes(3, 0x77);
        server.push(c.command, longBody);
        server.push(c.command, shortBody);
        auto got = Inbox::Instance().WaitFor(c.code, 2);
        ASSERT_EQ(got.size(), 2u) << c.command;
        // Every message's head carries the logon handle, the 0x5eed user value, and the server's
        // address and port.
        EXPECT_EQ(Head(got[0]).logonHandle, h);
        EXPECT_EQ(Head(got[0]).userValue, reinterpret_cast<void*>(0x5eed));
        EXPECT_EQ(Head(got[0]).serverIp, 0x0100007fu);
        EXPECT_EQ(Head(got[0]).serverPort, m_server->port());
        EXPECT_EQ(0, std::memcmp(Payload(got[0]), longBody.data(), c.size)) << c.command;
        EXPECT_EQ(0, std::memcmp(Payload(got[1]), shortBody.data(), 3)) << c.command;
        EXPECT_EQ(std::vector<uint8_t>(Payload(got[1]) + 3, Payload(got[1]) + c.size), std::vector<uint8_t>(c.size - 3))
            << c.command;
    }
}

TEST_F(Events, APlateResultIsCutAt264AndLogged)
{
    auto& server = StartServer();
    LogonOk();
    // A 300-byte body filled with 0xAB, with the plate text at offset 12, colour 2 at 36 and
    // confirm 1 at 49.
    std::vector<uint8_t> body(300, 0xAB);
    std::memcpy(body.data() + 12, "AB-1234", 8);
    body[36] = 2;
    body[37] = body[38] = body[39] = 0;
    body[49] = 1;
    server.push(108, body);
    auto got = Inbox::Instance().WaitFor(QZMSG_PLATE_RESULT, 1);
    ASSERT_EQ(got.size(), 1u);
    const auto* record = reinterpret_cast<const SNET_PLATE_EVENT*>(got[0].copy.data());
    EXPECT_STREQ(record->plate.szPlateNum, "AB-1234");
    EXPECT_EQ(record->plate.ePlateColor, 2);
    EXPECT_EQ(record->plate.byConfirm, 1);
    // The last kept byte is still the fill, while copy.size shows the remaining bytes of the 300
    // were not delivered.
    EXPECT_EQ(record->plate.reserved50[213], 0xAB);
    EXPECT_EQ(got[0].copy.size(), sizeof(SNET_PLATE_EVENT));
}

TEST_F(Events, UpdateStateCarriesParam3)
{
    auto& server = StartServer();
    LogonOk();
    // The 100 in the last push argument reaches the application as the progress value.
    server.push(2, {}, 0, 0, 100);
    auto got = Inbox::Instance().WaitFor(QZMSG_UPDATE_STATE, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(reinterpret_cast<const SNET_UPDATE_PROGRESS*>(got[0].copy.data())->value, 100);
}

TEST_F(Events, DataInPiecesArrivesPutBackTogether)
{
    auto& server = StartServer();
    LogonOk();
    // 3023 bytes: the first 23 go into the record's first field and the other 3000 are delivered
    // as the data, with dataLength 3000.
    const std::vector<uint8_t> bytes = Bytes(23 + 3000, 9);
    server.push_cmd20(bytes, 555);
    auto got = Inbox::Instance().WaitFor(QZMSG_CMD20_DATA, 1);
    ASSERT_EQ(got.size(), 1u);
    const auto* record = reinterpret_cast<const SNET_CMD20_DATA*>(got[0].copy.data());
    EXPECT_EQ(0, std::memcmp(record->first, bytes.data(), 23));
    EXPECT_EQ(record->param2, 555);
    EXPECT_EQ(record->dataLength, 3000);
    EXPECT_EQ(Inbox::Instance().Cmd20Data(), std::vector<uint8_t>(bytes.begin() + 23, bytes.end()));

    // A transfer whose pieces would pass the room kept for it is dropped
    // whole; the next one arrives as usual.
    server.push(20, Bytes(1024, 1), 4096, 0, 0);
    server.push(20, Bytes(1024, 2), 4096, 0, 4095);
    // Only the 556 transfer adds a record, and Cmd20Data then holds 10 bytes: the 33 sent minus
    // the 23 kept in first.
    server.push_cmd20(Bytes(23 + 10, 5), 556);
    got = Inbox::Instance().WaitFor(QZMSG_CMD20_DATA, 2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(reinterpret_cast<const SNET_CMD20_DATA*>(got[1].copy.data())->param2, 556);
    EXPECT_EQ(Inbox::Instance().Cmd20Data().size(), 10u);
}

// Posted records stay valid until their ring slot comes round again.
TEST_F(Events, PostedRecordsLiveInRingsOfFour)
{
    // With the callback cleared and logon given g_window, events are posted, so Inbox keeps the
    // library's record pointers rather than handing out fresh copies.
    SNET_MessageCallback(nullptr, nullptr);
    auto& server = StartServer();
    SNET_HANDLE h = nullptr;
    ASSERT_EQ(Logon(&h, "admin", "admin", &g_window), SNET_RET_OK);
    // Odd i pushes command 8 and even i command 100, each payload starting at i*10, so slots can
    // be told apart by their first byte (10 to 50).
    for (uint8_t i = 1; i <= 5; ++i)
        server.push(i % 2 ? 8 : 100, Bytes(23, static_cast<uint8_t>(i * 10)));
    auto eights = Inbox::Instance().WaitFor(QZMSG_CMD8_EVENT, 3);
    auto hundreds = Inbox::Instance().WaitFor(QZMSG_CMD100_EVENT, 2);
    ASSERT_EQ(eights.size(), 3u);
    ASSERT_EQ(hundreds.size(), 2u);
    // Posts 1, 3, 5 are command 8 and 2, 4 command 100: one shared ring.
    EXPECT_EQ(eights[2].record, eights[0].record) << "the fifth post reuses the first slot";
    EXPECT_NE(hundreds[0].record, eights[0].record);
    EXPECT_NE(hundreds[1].record, hundreds[0].record);
    const auto* fifth = static_cast<const SNET_CMD8_EVENT*>(eights[2].record);
    EXPECT_EQ(fifth->payload[0], 50);
    const auto* second = static_cast<const SNET_CMD8_EVENT*>(hundreds[0].record);
    EXPECT_EQ(second->payload[0], 20) << "the second post is still intact";
    // sent is false: the event was posted, not sent.
    EXPECT_FALSE(eights[0].sent);
}

TEST_F(Events, NothingBeforeTheLogonReplyNorAfterLogoff)
{
    devsim::video::VideoServerConfig silent;
    // The server holds back its logon reply so the test decides what arrives first.
    silent.never_answer_logon = true;
    auto& server = StartServer(silent);
    SNET_HANDLE h = nullptr;
    int rc = -1;
    // Logon blocks until the reply, so it runs on its own thread while the test feeds the
    // connection.
    std::thread logon([&] {
        rc = SNET_LogonServer("127.0.0.1", server.port(), "", "admin", "admin", nullptr, &h, nullptr);
    });
    auto open = server.wait_open(0, 3000);
    ASSERT_TRUE(open);
    // An event, then the logon reply the server held back, in one delivery.
    std::vector<uint8_t> bytes(28 + 23);
    protocol::COMM_HEAD event;
    event.command = 8;
    event.length = 23;
    protocol::encode_comm_head(event, bytes.data());
    protocol::COMM_HEAD reply;
    reply.command = 0;
    reply.length = 284;
    reply.param2 = 5;
    std::vector<uint8_t> replyBytes(28 + 284);
    protocol::encode_comm_head(reply, replyBytes.data());
    bytes.insert(bytes.end(), replyBytes.begin(), replyBytes.end());
    server.send_raw(bytes, 0, open->connection);
    logon.join();
    ASSERT_EQ(rc, SNET_RET_OK);
    // An event pushed after logon completes is delivered; the count of 1 shows the earlier one was
    // dropped.
    server.push(8, Bytes(23, 1), 0, 0, 0, open->connection);
    EXPECT_EQ(Inbox::Instance().WaitFor(QZMSG_CMD8_EVENT, 1).size(), 1u);
    EXPECT_EQ(Inbox::Instance().Count(QZMSG_CMD8_EVENT), 1u) << "the event before the reply was dropped";

    SNET_LogoffServer(h);
    // h is already logged off, so it is taken out of m_logons before one more event is pushed; the
    // count stays at 1.
    m_logons.clear();
    server.push(8, Bytes(23, 1), 0, 0, 0, open->connection);
    ASSERT_TRUE(server.wait_connections_closed(3000));
    EXPECT_EQ(Inbox::Instance().Count(QZMSG_CMD8_EVENT), 1u);
    EXPECT_EQ(Inbox::Instance().Count(QZMSG_LOGON_CLOSE), 0u) << "a logoff sends no close message";
}

}  // namespace
