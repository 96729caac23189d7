// The broadcast exports without a server that answers: argument and state
// results, the information buffer sizes, and clients whose connection
// fails reporting it with message 6.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "Tarvik.h"

namespace {

// Shared between the library's callback thread and the test: each broadcast-fail record is copied
// into failed under lock, and changed is notified after every push so waiters re-check the count.
struct Messages {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<SNET_BROADCAST_CLIENT_INFO> failed;
};

// Ignores every code but QZMSG_BROADCAST_FAIL, and stores a copy of the record so the test can
// read it after the callback has returned.
void SNET_CALL OnMessage(int32_t code, void* record, void* user)
{
    auto* m = static_cast<Messages*>(user);
    if (code != QZMSG_BROADCAST_FAIL)
        return;
    std::lock_guard<std::mutex> guard(m->lock);
    m->failed.push_back(*static_cast<SNET_BROADCAST_CLIENT_INFO*>(record));
    m->changed.notify_all();
}

// A loopback port that nobody listens on: bound, never listening.
class ClosedPort {
public:
    // Binding to port 0 lets the kernel pick a free loopback port, which getsockname reads back;
    // with no listen call, connections to it are refused for as long as this object holds the
    // socket.
    ClosedPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n);
        m_port = ntohs(a.sin_port);
    }
    ~ClosedPort() { ::close(m_fd); }
    int32_t port() const { return m_port; }

private:
    int m_fd;
    int32_t m_port = 0;
};

class BroadcastExports : public ::testing::Test {
protected:
    // m_messages is the user pointer handed back to OnMessage, so the callback fills this
    // fixture's record list.
    void SetUp() override { SNET_MessageCallback(&OnMessage, &m_messages); }
    void TearDown() override
    {
        // Stops any broadcast a test left running so the next test starts from the stopped state;
        // the result is ignored because tests that never started get SNET_RET_FAILED here.
        SNET_BroadcastStop();
        // Unregistering before m_messages is destroyed keeps a late callback from writing into a
        // dead fixture.
        SNET_MessageCallback(nullptr, nullptr);
    }
    bool WaitFailed(size_t n)
    {
        std::unique_lock<std::mutex> guard(m_messages.lock);
        // The predicate is checked under the lock before waiting, so failures reported before the
        // call are not missed; false means fewer than n arrived within 10 seconds.
        return m_messages.changed.wait_for(guard, std::chrono::seconds(10),
                                           [&] { return m_messages.failed.size() >= n; });
    }
    Messages m_messages;
};

TEST_F(BroadcastExports, NothingWorksBeforeTheStart)
{
    SNET_HANDLE client = nullptr;
    // Before the start every call answers SNET_RET_FAILED, including the stop itself.
    EXPECT_EQ(SNET_BroadcastAddClient("127.0.0.1", 1, "", "u", "p", &client), SNET_RET_FAILED);
    EXPECT_EQ(SNET_BroadcastSend("x", 1, 0), SNET_RET_FAILED);
    EXPECT_EQ(SNET_BroadcastStop(), SNET_RET_FAILED);
}

TEST_F(BroadcastExports, ArgumentsAreCheckedAfterTheStart)
{
    ASSERT_EQ(SNET_BroadcastStart(nullptr), SNET_RET_OK);
    SNET_HANDLE client = nullptr;
    // An IPv6 address answers SNET_RET_FAILED, while a null logon text, a 17-character user name
    // and a null address answer SNET_RET_INVALID.
    EXPECT_EQ(SNET_BroadcastAddClient("::1", 1, "", "u", "p", &client), SNET_RET_FAILED);
    EXPECT_EQ(SNET_BroadcastAddClient("127.0.0.1", 1, nullptr, "u", "p", &client), SNET_RET_INVALID);
    EXPECT_EQ(SNET_BroadcastAddClient("127.0.0.1", 1, "", "12345678901234567", "p", &client), SNET_RET_INVALID);
    EXPECT_EQ(SNET_BroadcastAddClient(nullptr, 1, "", "u", "p", &client), SNET_RET_INVALID);
    const std::vector<uint8_t> block(1025, 1);
    // 1025 bytes is too long and 1024 is accepted, even with no clients added.
    EXPECT_EQ(SNET_BroadcastSend(block.data(), 1025, 0), SNET_RET_TOO_LONG);
    EXPECT_EQ(SNET_BroadcastSend(block.data(), 1024, 0), SNET_RET_OK);
    EXPECT_EQ(SNET_BroadcastSend(nullptr, 10, 0), SNET_RET_INVALID);
    // &client is the address of a local variable, not a client handle, so both calls answer
    // SNET_RET_INVALID.
    EXPECT_EQ(SNET_BroadcastDelClient(&client), SNET_RET_INVALID);
    SNET_BROADCAST_CLIENT_INFO info;
    EXPECT_EQ(SNET_BroadcastClientInfo(&client, &info), SNET_RET_INVALID);
}

TEST_F(BroadcastExports, UnreachableClientsReportMessageSixAndCountInTheBufferSizes)
{
    ASSERT_EQ(SNET_BroadcastStart(nullptr), SNET_RET_OK);
    ClosedPort closed;
    SNET_HANDLE clients[3] = {};
    const char* texts[3] = {"one", "two", "three"};
    // Adding succeeds at once; the refused connection is only reported later through message 6,
    // hence the wait below.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(SNET_BroadcastAddClient("127.0.0.1", closed.port(), texts[i], "user", "pw", &clients[i]),
                  SNET_RET_OK);
    ASSERT_TRUE(WaitFailed(3));
    {
        std::lock_guard<std::mutex> guard(m_messages.lock);
        for (const SNET_BROADCAST_CLIENT_INFO& info : m_messages.failed) {
            EXPECT_STREQ(info.serverAddress, "127.0.0.1");
            EXPECT_STREQ(info.userName, "user");
            EXPECT_EQ(info.port, 0);  // never connected
            EXPECT_EQ(info.reserved1, 1);
        }
    }
    const int32_t one = static_cast<int32_t>(sizeof(SNET_BROADCAST_CLIENT_INFO));
    int32_t size = 0;
    // A null buffer asks only for the needed size: three records.
    EXPECT_EQ(SNET_BroadcastAllClientInfo(nullptr, &size), SNET_RET_OK);
    EXPECT_EQ(size, 3 * one);
    std::vector<SNET_BROADCAST_CLIENT_INFO> records(3);
    size = 500;
    // 500 bytes is less than three records, so the call answers SNET_RET_TOO_LONG and writes back
    // the size it needs.
    EXPECT_EQ(SNET_BroadcastAllClientInfo(records.data(), &size), SNET_RET_TOO_LONG);
    EXPECT_EQ(size, 3 * one);  // 696 on a 32-bit build
    size = 3 * one;
    ASSERT_EQ(SNET_BroadcastAllClientInfo(records.data(), &size), SNET_RET_OK);
    // Records come back in the order the clients were added.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(records[i].handle, clients[i]);
        EXPECT_STREQ(records[i].logonText, texts[i]);
    }
    SNET_BROADCAST_CLIENT_INFO info;
    EXPECT_EQ(SNET_BroadcastClientInfo(clients[1], &info), SNET_RET_OK);
    EXPECT_EQ(SNET_BroadcastDelClient(clients[1]), SNET_RET_OK);
    EXPECT_EQ(SNET_BroadcastAllClientInfo(nullptr, &size), SNET_RET_OK);
    // Deleting one client shrinks the needed size by one record.
    EXPECT_EQ(size, 2 * one);
    // Clients that never connected get nothing, whatever the format.
    EXPECT_EQ(SNET_BroadcastSend("abc", 3, SNET_FORMAT_UNKNOWN), SNET_RET_OK);
    EXPECT_EQ(SNET_BroadcastStop(), SNET_RET_OK);
    EXPECT_EQ(SNET_BroadcastAllClientInfo(nullptr, &size), SNET_RET_OK);
    // Stopping removes all remaining clients, so the needed size drops to 0.
    EXPECT_EQ(size, 0);
}

}  // namespace
