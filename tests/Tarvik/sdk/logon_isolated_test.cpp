// Logging on and the server information: the credentials in both forms, the
// server's refusals and silences, and what the record keeps of the reply.
#include <cstring>
#include <string>
#include <thread>

#include "sdk_fixture.h"

using namespace tarvik_test;
using devsim::video::VideoServerConfig;

namespace {

// Registering at static initialization starts the library once for this binary and points its
// message callback at the inbox; gtest takes ownership of the environment.
const auto* const kLibrary = ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

// Each test gets what ServerTest gives: an emptied inbox, the inbox callback, a work mode of 3000
// and, at teardown, a logoff of every handle Logon stored.
class LogonExport : public ServerTest {};

// The logon returns OK here only if the library falls back to plain credentials after the
// scrambled ones are refused, so two open requests must reach the server, the scrambled one first.
TEST_F(LogonExport, ScrambledCredentialsAreTriedFirstAndPlainOnesOnARefusal)
{
    VideoServerConfig plainOnly;
    plainOnly.refuse_scrambled = true;
    auto& server = StartServer(plainOnly);
    SNET_HANDLE h = nullptr;
    ASSERT_EQ(Logon(&h), SNET_RET_OK);
    auto first = server.wait_open(0, 1000);
    auto second = server.wait_open(0, 1000);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->request.scrambled);
    EXPECT_FALSE(second->request.scrambled);
    // The plain attempt is the one whose user name the server can read as sent.
    EXPECT_EQ(second->request.user_name, "admin");
}

// One logon row: `expected` is the return code of Logon, and on any other code the preset handle
// must come back untouched.
struct LogonCase {
    const char* name;
    VideoServerConfig config;
    const char* user;
    const char* password;
    int expected;
};

// Gives the server an account of exactly this name, so the length rows test the library's limit
// rather than a refusal of an unknown user.
VideoServerConfig WithUser(const std::string& user)
{
    VideoServerConfig c;
    c.user_name = user;
    return c;
}

TEST_F(LogonExport, ResultsOfEveryOutcome)
{
    VideoServerConfig silent;
    silent.never_answer_logon = true;
    VideoServerConfig failing;
    failing.logon_result = 7;
    // The boundary pair: 15 characters log on, 16 are refused with SNET_RET_INVALID.
    const std::string fifteen(15, 'u');
    const std::string sixteen(16, 'u');
    // A wrong password is refused in both scrambled and plain form and yields SNET_RET_REFUSED,
    // while a server result such as 7 is returned as it stands.
    const LogonCase cases[] = {
        {"15 characters are accepted", WithUser(fifteen), fifteen.c_str(), "admin", SNET_RET_OK},
        {"16 characters are refused", WithUser(sixteen), sixteen.c_str(), "admin", SNET_RET_INVALID},
        {"wrong password in both forms", {}, "admin", "nope", SNET_RET_REFUSED},
        {"the server's own result", failing, "admin", "admin", 7},
        {"no answer", silent, "admin", "admin", SNET_RET_TIMEOUT},
    };
    // Lowers the second argument from the fixture's 3000 to 400 for these rows; the silent server
    // is the row expected to run out of time.
    SNET_WorkMode(0, 400, -1);
    for (const LogonCase& c : cases) {
        // Replaces m_server, so each row logs on to a server with its own config; successful
        // handles are still logged off at teardown.
        StartServer(c.config);
        // 0x1 is a sentinel, never dereferenced; any failure must leave it in place.
        SNET_HANDLE h = reinterpret_cast<SNET_HANDLE>(0x1);
        EXPECT_EQ(Logon(&h, c.user, c.password), c.expected) << c.name;
        if (c.expected != SNET_RET_OK) {
            EXPECT_EQ(h, reinterpret_cast<SNET_HANDLE>(0x1)) << c.name << ": the handle is written only on success";
        }
    }
}

TEST_F(LogonExport, MissingArgumentsAndAClosedPort)
{
    StartServer();
    SNET_HANDLE h = nullptr;
    // The port is kept so the last call targets the same port once nothing listens there.
    const uint16_t port = m_server->port();
    EXPECT_EQ(SNET_LogonServer(nullptr, port, "", "admin", "admin", nullptr, &h, nullptr), SNET_RET_INVALID);
    EXPECT_EQ(SNET_LogonServer("127.0.0.1", port, nullptr, "admin", "admin", nullptr, &h, nullptr), SNET_RET_INVALID);
    // 64 characters of logon text are refused before any connection, like the null address and
    // null text above.
    EXPECT_EQ(SNET_LogonServer("127.0.0.1", port, std::string(64, 't').c_str(), "admin", "admin", nullptr, &h, nullptr),
              SNET_RET_INVALID);
    // Stopping closes the listener, so the next call fails at connect rather than at argument
    // checks.
    m_server->stop();
    EXPECT_EQ(SNET_LogonServer("127.0.0.1", port, "", "admin", "admin", nullptr, &h, nullptr),
              SNET_RET_CONNECT_FAILED);
}

TEST_F(LogonExport, TheServerInformationKeepsTheReply)
{
    VideoServerConfig c;
    c.device.server_name = std::string(40, 'N');
    c.device.server_id = 4242;
    c.device.device_type = 33;
    c.device.channels[2].width = 640;
    // Reported back as info.param2 and, in the Parameters tests, sent as param2 of every config
    // request.
    c.session_value = 0x1234;
    StartServer(c);
    SNET_HANDLE h = nullptr;
    // The user value given at logon comes back unchanged in info.userValue.
    ASSERT_EQ(Logon(&h, "admin", "admin", nullptr, reinterpret_cast<void*>(0xabc)), SNET_RET_OK);
    SNET_SERVER_INFO info;
    ASSERT_EQ(SNET_ReadServerInfo(h, &info), SNET_RET_OK);
    EXPECT_EQ(info.handle, h);
    EXPECT_STREQ(info.serverAddress, "127.0.0.1");
    EXPECT_EQ(info.port, m_server->port());
    EXPECT_EQ(std::string(info.serverName), std::string(35, 'N'));
    EXPECT_EQ(info.serverId, 4242);
    EXPECT_STREQ(info.userName, "admin");
    EXPECT_STREQ(info.password, "admin");
    EXPECT_EQ(info.userValue, reinterpret_cast<void*>(0xabc));
    EXPECT_EQ(info.reserved1, 1);
    EXPECT_EQ(info.param2, 0x1234);
    EXPECT_EQ(info.deviceType, 33);
    EXPECT_EQ(info.multicastBasePort, c.device.multicast_base_port);
    EXPECT_EQ(info.media[2].width, 640);
    // A null record pointer is refused even for a valid handle.
    EXPECT_EQ(SNET_ReadServerInfo(h, nullptr), SNET_RET_INVALID);
}

class Parameters : public ServerTest {};

// The three sizes differ widely (1124, 1524 and 37 bytes), and each read is checked for length and
// content and for the request the server saw.
TEST_F(Parameters, ReadsAssembleBlocksAndPiecesAndSendTheSessionValue)
{
    auto& server = StartServer();
    SNET_HANDLE h = LogonOk();
    std::vector<uint8_t> block0(1124), block42(1524), small(37);
    // Distinct fill patterns make a misplaced or swapped piece show as a mismatch; byte 100 of
    // block0 is 300 mod 256 = 44.
    for (size_t i = 0; i < block0.size(); ++i)
        block0[i] = static_cast<uint8_t>(i * 3);
    for (size_t i = 0; i < block42.size(); ++i)
        block42[i] = static_cast<uint8_t>(i * 5 + 1);
    server.parameters().set(0, block0);
    server.parameters().set(42, block42);
    server.parameters().set(7, small);
    struct Read {
        int32_t type;
        const std::vector<uint8_t>& expected;
    };
    // Read holds references to the vectors above, which outlive the loop.
    for (const Read& r : {Read{0, block0}, Read{42, block42}, Read{7, small}}) {
        std::vector<uint8_t> buffer(4096);
        // In: the room in buffer, 4096; out: the number of bytes written.
        int32_t length = static_cast<int32_t>(buffer.size());
        // The 9 passed here reaches the server as param3 of the request header.
        int32_t parameter = 9;
        ASSERT_EQ(SNET_GetServerConfig(h, r.type, buffer.data(), &length, &parameter), SNET_RET_OK) << r.type;
        ASSERT_EQ(length, static_cast<int32_t>(r.expected.size())) << r.type;
        EXPECT_TRUE(std::equal(r.expected.begin(), r.expected.end(), buffer.begin())) << r.type;
        // The request's command is 1000 plus the type, so type 42 is looked for as 1042.
        auto request = server.wait_message(1000 + r.type, 1000);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->head.param2, m_server->config().session_value);
        EXPECT_EQ(request->head.param3, 9);
    }
}

TEST_F(Parameters, LimitsRefusalsAndSilence)
{
    auto& server = StartServer();
    SNET_HANDLE h = LogonOk();
    std::vector<uint8_t> buffer(20000);
    // With the same 12271, type 41 is refused as too long and type 42 is read, so the limit
    // depends on the type.
    int32_t length = 12271;
    EXPECT_EQ(SNET_GetServerConfig(h, 41, buffer.data(), &length, nullptr), SNET_RET_TOO_LONG);
    // Reset because the previous call may have rewritten length.
    length = 12271;
    EXPECT_EQ(SNET_GetServerConfig(h, 42, buffer.data(), &length, nullptr), SNET_RET_OK);
    EXPECT_EQ(SNET_GetServerConfig(h, 7, nullptr, &length, nullptr), SNET_RET_INVALID);
    EXPECT_EQ(SNET_SetServerConfig(h, 7, buffer.data(), 12271, 0), SNET_RET_TOO_LONG);

    // The server answers type 9 with result 55, which the call returns as it is.
    server.parameters().set_behaviour(9, {55, false, std::nullopt});
    length = 100;
    EXPECT_EQ(SNET_GetServerConfig(h, 9, buffer.data(), &length, nullptr), 55);

    // A short wait, so the silent type 11 ends in SNET_RET_TIMEOUT quickly for both read and
    // write.
    SNET_WorkMode(0, 300, -1);
    server.parameters().set_behaviour(11, {0, true, std::nullopt});
    length = 100;
    EXPECT_EQ(SNET_GetServerConfig(h, 11, buffer.data(), &length, nullptr), SNET_RET_TIMEOUT);
    EXPECT_EQ(SNET_SetServerConfig(h, 11, buffer.data(), 4, 0), SNET_RET_TIMEOUT);

    // A buffer too small for the answer: nothing is written past it, the
    // caller hears why, and the connection that carried the answer ends.
    std::vector<uint8_t> tiny(8, 0xCD);
    // Bytes 0 to 7 hold 0xCD and 8 to 15 hold 0xEF; only 8 are offered for the 37-byte answer, so
    // tiny[8] still holding 0xEF shows nothing was written past them.
    tiny.resize(16, 0xEF);
    length = 8;
    EXPECT_EQ(SNET_GetServerConfig(h, 7, tiny.data(), &length, nullptr), SNET_RET_TOO_LONG);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(tiny[8], 0xEF);
    // Exactly one close message is expected for the connection that carried the answer.
    EXPECT_EQ(Inbox::Instance().WaitFor(QZMSG_LOGON_CLOSE, 1).size(), 1u);
}

TEST_F(Parameters, ASecondRequestWhileOneRunsIsBusy)
{
    auto& server = StartServer();
    SNET_HANDLE h = LogonOk();
    server.parameters().set_behaviour(11, {0, true, std::nullopt});
    // A long wait keeps the silent request pending while the second requests are made.
    SNET_WorkMode(0, 2000, -1);
    std::vector<uint8_t> buffer(100);
    int32_t length = 100;
    int first = -1;
    std::thread slow([&] { first = SNET_GetServerConfig(h, 11, buffer.data(), &length, nullptr); });
    // Waiting until the server holds the type-11 request makes sure the first call is in flight;
    // without it the busy checks could run first and succeed.
    ASSERT_TRUE(server.wait_message(1011, 2000));
    std::vector<uint8_t> other(100);
    int32_t otherLength = 100;
    EXPECT_EQ(SNET_GetServerConfig(h, 7, other.data(), &otherLength, nullptr), SNET_RET_CONFIG_BUSY);
    EXPECT_EQ(SNET_SetServerConfig(h, 7, other.data(), 4, 0), SNET_RET_CONFIG_BUSY);
    slow.join();
    // `first` is written by the thread and read only after join.
    EXPECT_EQ(first, SNET_RET_TIMEOUT);
}

TEST_F(Parameters, WritesAreStoredAndANewNameKeeps32Characters)
{
    auto& server = StartServer();
    SNET_HANDLE h = LogonOk();
    const std::vector<uint8_t> data = {1, 2, 3, 4, 5};
    // The 77 arrives as param3 of the write, whose command is 1012.
    ASSERT_EQ(SNET_SetServerConfig(h, 12, data.data(), 5, 77), SNET_RET_OK);
    auto write = server.wait_message(1012, 1000);
    ASSERT_TRUE(write);
    EXPECT_EQ(write->payload, data);
    EXPECT_EQ(write->head.param3, 77);

    const std::string name(40, 'Q');
    // The 41 bytes include the terminating NUL; after this write the record keeps 32 characters,
    // fewer than the 35 a logon reply keeps.
    ASSERT_EQ(SNET_SetServerConfig(h, 4, name.c_str(), 41, 0), SNET_RET_OK);
    SNET_SERVER_INFO info;
    ASSERT_EQ(SNET_ReadServerInfo(h, &info), SNET_RET_OK);
    EXPECT_EQ(std::string(info.serverName), std::string(32, 'Q'));

    // A name the server refused does not replace the one it has.
    server.parameters().set_behaviour(4, {3, false, std::nullopt});
    // The server's refusal code 3 is returned, and the record keeps the earlier name.
    EXPECT_EQ(SNET_SetServerConfig(h, 4, "Other", 6, 0), 3);
    ASSERT_EQ(SNET_ReadServerInfo(h, &info), SNET_RET_OK);
    EXPECT_EQ(std::string(info.serverName), std::string(32, 'Q'));
}

}  // namespace
