// Handles and lifetimes through the exports: what a null, foreign or stale
// handle gets, the closed-object list, close messages exactly once for a
// loss and never for a close, a call that holds its connection while the
// server goes, and a server that sends garbage.
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Tarvik/ObjectTable.h"
#include "sdk_fixture.h"

using namespace tarvik_test;

namespace {

// Exercises handle validity and object lifetime through the exports against a simulated server,
// using tarvik::ObjectTable directly to wait for released objects and inspect the closed-object
// list. server.drop_all ends connections from the server side and is expected to yield one
// QZMSG_LOGON_CLOSE per lost logon, while SNET_LogoffServer yields none. The second namespace
// holds a callback that calls back into its own logon and shares its results with the test through
// g_reentry.
const auto* const kLibrary = ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

class Handles : public ServerTest {};

// Reads parameter 7 into a 200-byte buffer and returns only the result code; used as a short call
// that needs a live connection.
int32_t ReadSmall(SNET_HANDLE h)
{
    std::vector<uint8_t> buffer(200);
    int32_t length = 200;
    return SNET_GetServerConfig(h, 7, buffer.data(), &length, nullptr);
}

TEST_F(Handles, NullForeignAndStaleHandlesGet100)
{
    auto& server = StartServer();
    SNET_HANDLE h = LogonOk();
    int local = 0;
    SNET_SERVER_INFO info;
    // nullptr, the address of a local int, and 0x10: none of them was handed out by the library.
    for (SNET_HANDLE bad : {static_cast<SNET_HANDLE>(nullptr), static_cast<SNET_HANDLE>(&local),
                            reinterpret_cast<SNET_HANDLE>(0x10)}) {
        EXPECT_EQ(SNET_ReadServerInfo(bad, &info), SNET_RET_INVALID);
        EXPECT_EQ(ReadSmall(bad), SNET_RET_INVALID);
        EXPECT_EQ(SNET_SetServerConfig(bad, 7, "x", 1, 0), SNET_RET_INVALID);
        // Logoff of a bad handle still returns SNET_RET_OK.
        EXPECT_EQ(SNET_LogoffServer(bad), SNET_RET_OK);
    }
    server.drop_all();
    ASSERT_EQ(Inbox::Instance().WaitFor(QZMSG_LOGON_CLOSE, 1).size(), 1u);
    // Once the connection is released the object waits in the closed-object
    // list, its handle no longer valid.
    ASSERT_TRUE(tarvik::ObjectTable::Instance().WaitReleased(h, 5000));
    EXPECT_EQ(SNET_ReadServerInfo(h, &info), SNET_RET_INVALID);
    EXPECT_EQ(SNET_LogoffServer(h), SNET_RET_OK);
}

TEST_F(Handles, ALossSendsOneCloseMessageAndACloseSendsNone)
{
    auto& server = StartServer();
    SNET_HANDLE lost = LogonOk();
    SNET_HANDLE closed = LogonOk();
    // The logon closed by logoff before the drop gets no message; only the lost one does, carrying
    // its SNET_SERVER_INFO.
    ASSERT_EQ(SNET_LogoffServer(closed), SNET_RET_OK);
    server.drop_all();
    auto got = Inbox::Instance().WaitFor(QZMSG_LOGON_CLOSE, 1);
    ASSERT_EQ(got.size(), 1u);
    const auto* info = reinterpret_cast<const SNET_SERVER_INFO*>(got[0].copy.data());
    EXPECT_EQ(info->handle, lost);
    EXPECT_STREQ(info->userName, "admin");
    ASSERT_TRUE(server.wait_connections_closed(3000));
    // Checked again after the connections close, so a late second message would be counted.
    EXPECT_EQ(Inbox::Instance().Count(QZMSG_LOGON_CLOSE), 1u);
}

TEST_F(Handles, TheCallbackWinsOverTheWindowAndTheWindowGetsCloseMessagesSent)
{
    auto& server = StartServer();
    SNET_HANDLE withWindow = nullptr;
    ASSERT_EQ(Logon(&withWindow, "admin", "admin", &g_window), SNET_RET_OK);
    server.push(8, std::vector<uint8_t>(23, 1));
    auto got = Inbox::Instance().WaitFor(QZMSG_CMD8_EVENT, 1);
    ASSERT_EQ(got.size(), 1u);
    // With a message callback set, the command-8 event arrives unsent although a window was given.
    EXPECT_FALSE(got[0].sent);

    // Once the callback is cleared, the close message caused by the drop goes to the window and
    // arrives sent.
    SNET_MessageCallback(nullptr, nullptr);
    server.drop_all();
    auto closes = Inbox::Instance().WaitFor(QZMSG_LOGON_CLOSE, 1);
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_TRUE(closes[0].sent) << "close messages are sent, not posted";
}

TEST_F(Handles, TheTwentyFirstClosedObjectPushesTheOldestOut)
{
    auto& server = StartServer();
    auto& table = tarvik::ObjectTable::Instance();
    // Empties the closed-object list first so the counts below start from zero.
    while (table.ClosedCount() > 0)
        table.DeleteOldestClosed();
    std::vector<SNET_HANDLE> handles;
    for (int i = 0; i < 21; ++i)
        handles.push_back(LogonOk());
    // The fixture's list no longer holds these handles once the server drops them all.
    m_logons.clear();
    server.drop_all();
    ASSERT_EQ(Inbox::Instance().WaitFor(QZMSG_LOGON_CLOSE, 21, 10000).size(), 21u);
    for (SNET_HANDLE h : handles)
        ASSERT_TRUE(table.WaitReleased(h, 5000));
    // 21 released objects with room for 20: the oldest is deleted, so 20 stay listed and exactly
    // one of the 21 handles is not.
    EXPECT_EQ(table.ClosedCount(), 20u);
    size_t listed = 0;
    for (SNET_HANDLE h : handles)
        listed += table.IsListed(h);
    EXPECT_EQ(listed, 20u);
    // Pushed out or waiting, a stale handle is refused and never touched.
    SNET_SERVER_INFO info;
    for (SNET_HANDLE h : handles)
        EXPECT_EQ(SNET_ReadServerInfo(h, &info), SNET_RET_INVALID);
}

TEST_F(Handles, ACallHoldingItsConnectionWhileTheServerDropsWakesWithNoReply)
{
    auto& server = StartServer();
    SNET_HANDLE h = LogonOk();
    // Parameter 11 gets a behaviour on the server side. The test then waits for message 1011
    // before dropping, so the drop lands while the call is waiting.
    server.parameters().set_behaviour(11, {0, true, std::nullopt});
    SNET_WorkMode(0, 10000, -1);
    int result = -1;
    std::thread call([&] {
        std::vector<uint8_t> buffer(100);
        int32_t length = 100;
        result = SNET_GetServerConfig(h, 11, buffer.data(), &length, nullptr);
    });
    ASSERT_TRUE(server.wait_message(1011, 3000));
    server.drop_all();
    EXPECT_EQ(Inbox::Instance().WaitFor(QZMSG_LOGON_CLOSE, 1).size(), 1u);
    call.join();
    // The waiting call ends with SNET_RET_FAILED rather than a result for parameter 11.
    EXPECT_EQ(result, SNET_RET_FAILED) << "no reply came";
}

TEST_F(Handles, GarbageFromOneServerEndsOnlyItsOwnConnection)
{
    auto& server = StartServer();
    SNET_HANDLE victim = LogonOk();
    SNET_HANDLE bystander = LogonOk();
    // The garbage goes on the first recorded connection, which the test expects to belong to
    // victim.
    const auto opens = server.journal().opens();
    ASSERT_GE(opens.size(), 2u);
    // A header that lies about its length, then a cut-off message.
    std::vector<uint8_t> lie(28, 0);
    lie[0] = 0x67;
    lie[1] = 0x45;
    lie[4] = 8;
    lie[24] = 0x80;
    lie[25] = 0x84;
    lie[26] = 0x1E;
    server.send_raw(lie, 1, opens[0].connection);
    auto closes = Inbox::Instance().WaitFor(QZMSG_LOGON_CLOSE, 1);
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(reinterpret_cast<const SNET_SERVER_INFO*>(closes[0].copy.data())->handle, victim);
    // The bystander's connection still answers a read.
    EXPECT_EQ(ReadSmall(bystander), SNET_RET_OK);
}

TEST(Frame, FixedResultsOfTheFamilyThatIsNotProvided)
{
    // Relay exports answer SNET_RET_NOT_PROVIDED whatever the arguments; the DDNS lookup gives
    // SNET_RET_FAILED.
    EXPECT_EQ(SNET_RelayStart(1, 2, 3, 4, 5, 6, 7, 8, 9, 10), SNET_RET_NOT_PROVIDED);
    EXPECT_EQ(SNET_RelayStop(), SNET_RET_NOT_PROVIDED);
    EXPECT_EQ(SNET_RelayGetNVS(1, 2, 3), SNET_RET_NOT_PROVIDED);
    EXPECT_EQ(SNET_RelayServerQuery(1, 2, 3, 4, 5, 6), SNET_RET_NOT_PROVIDED);
    EXPECT_EQ(SNET_GetInfoByDDNS(1, 2, 3, 4, 5, 6), SNET_RET_FAILED);
}

// Search callback that ignores every device; it only gives SNET_SearchAllServer a non-null
// callback.
void SNET_CALL IgnoreDevice(int32_t, const char*, const char*, const uint8_t*, uint16_t, uint16_t, const char*,
                            const char*, const char*, const char*, uint16_t, uint32_t, int32_t, int32_t)
{
}

TEST(Frame, SearchArgumentsAreChecked)
{
    // A zero timeout or a null callback is refused as SNET_RET_INVALID.
    EXPECT_EQ(SNET_SearchAllServer(0, IgnoreDevice), SNET_RET_INVALID);
    EXPECT_EQ(SNET_SearchAllServer(1000, nullptr), SNET_RET_INVALID);
    EXPECT_EQ(SNET_SearchAllServer6(0, nullptr), SNET_RET_INVALID);
}

}  // namespace

namespace {

// What a callback did when it called back into the logon that delivered it.
struct Reentry {
    SNET_HANDLE logon = nullptr;
    int configResult = -1;
    int logoffResult = -1;
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
} g_reentry;

// Stores every message in Inbox. For command 8 only, it calls back into the same logon from the
// delivering thread, then publishes both results through g_reentry under its lock.
void SNET_CALL CallBackIn(int32_t code, void* record, void* user)
{
    Inbox::Instance().Add(code, record, false);
    if (code != QZMSG_CMD8_EVENT)
        return;
    std::vector<uint8_t> buffer(200);
    int32_t length = 200;
    // The reply could only arrive on this very thread: the request gives up
    // at once instead of waiting for itself.
    const int config = SNET_GetServerConfig(g_reentry.logon, 7, buffer.data(), &length, nullptr);
    // Closing the logon from its own receive thread must neither hang nor
    // free the connection under the thread that is delivering.
    const int logoff = SNET_LogoffServer(g_reentry.logon);
    std::lock_guard<std::mutex> guard(g_reentry.lock);
    g_reentry.configResult = config;
    g_reentry.logoffResult = logoff;
    g_reentry.finished = true;
    g_reentry.done.notify_all();
    (void)user;
}

TEST_F(Handles, ACallbackThatCallsBackIntoItsOwnLogon)
{
    auto& server = StartServer();
    g_reentry.logon = LogonOk();
    // The handle is removed from m_logons because the callback logs it off itself; the callback is
    // installed only after logon succeeds.
    m_logons.clear();
    SNET_MessageCallback(CallBackIn, nullptr);
    server.push(8, std::vector<uint8_t>(23, 3));
    {
        std::unique_lock<std::mutex> lock(g_reentry.lock);
        ASSERT_TRUE(g_reentry.done.wait_for(lock, std::chrono::seconds(5), [] { return g_reentry.finished; }));
    }
    // The config call times out at once and logoff succeeds. The connection then closes with no
    // close message, and once its thread ends the object is gone from the table.
    EXPECT_EQ(g_reentry.configResult, SNET_RET_TIMEOUT);
    EXPECT_EQ(g_reentry.logoffResult, SNET_RET_OK);
    ASSERT_TRUE(server.wait_connections_closed(5000));
    EXPECT_EQ(Inbox::Instance().Count(QZMSG_LOGON_CLOSE), 0u);
    EXPECT_FALSE(tarvik::ObjectTable::Instance().IsListed(g_reentry.logon)) << "deleted once its thread ended";
}

}  // namespace
