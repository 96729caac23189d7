// A receive thread with nothing to receive sleeps until data, a stop or its
// owner's idle deadline. What that must not cost: a stop noticed late, an
// idle hook run early or missed, data that waits for a wake-up.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Tarvik/zelmar/CHTcpClientSession.h"
#include "Tarvik/zelmar/CHThread.h"
#include "Tarvik/zelmar/ErrorCodes.h"
#include "loopback.h"

using namespace ZELMAR;
using namespace zelmar_test;

namespace {

using Clock = std::chrono::steady_clock;

struct Seen {
    int started = 0;
    std::vector<int> endCodes;
    std::string bytes;
    int idles = 0;
    int earlyIdles = 0;  // idle hooks that ran before the owner's deadline
};

// Wants its idle hook once, at `due` (when set), and otherwise only after data.
class IdleClient : public CHTcpClientSession {
public:
    ~IdleClient() override { Disconnect(); }

    void OnThreadStart(uint32_t) override { seen.Update([&] { ++log.started; }); }
    void OnThreadEnd(uint32_t, int code) override { seen.Update([&] { log.endCodes.push_back(code); }); }
    int OnRawData(const char* data, int length) override
    {
        seen.Update([&] { log.bytes.append(data, static_cast<size_t>(length)); });
        return 0;
    }
    int NextIdleDelayMs() override
    {
        const bool pending = seen.Read([&] { return hasDeadline && !deadlineMet; });
        if (!pending)
            return CHThread::kNoIdleDeadline;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count();
        return left > 0 ? static_cast<int>(left) : 0;
    }
    void OnIdle() override
    {
        const bool early = Clock::now() < due;
        seen.Update([&] {
            ++log.idles;
            if (hasDeadline && early)
                ++log.earlyIdles;
            if (!early)
                deadlineMet = true;
        });
    }

    Seen Snapshot() { return seen.Read([&] { return log; }); }

    Observed seen;
    Seen log;
    bool hasDeadline = false;
    bool deadlineMet = false;
    Clock::time_point due{};
};

CHTcpSessionParams Params(uint16_t port, int receiveWaitMs, int stopWaitMs)
{
    CHTcpSessionParams params;
    params.address = INADDR_LOOPBACK;
    params.port = port;
    params.receiveWaitMs = receiveWaitMs;
    params.threadStopWaitMs = stopWaitMs;
    return params;
}

}  // namespace

// A receive wait far longer than the stop wait: a thread that only looked at
// the stop between bounded waits would be abandoned (ERR_THREAD_FORCED).
TEST(IdleReceiveWait, StopWakesAnIdleConnectionAtOnce)
{
    RawListener listener;
    IdleClient client;
    ASSERT_EQ(client.Connect(Params(listener.port, 60000, 1000), 2000), 0);
    platform::Socket peer = listener.Accept();
    ASSERT_TRUE(client.seen.WaitFor([&] { return client.log.started == 1; }));
    ASSERT_EQ(client.Disconnect(), 0);
    EXPECT_EQ(client.Snapshot().endCodes, std::vector<int>{0});
    char byte;
    EXPECT_EQ(::recv(peer.fd(), &byte, 1, 0), 0);
}

// With a 1 ms receive wait, a thread that still woke at that pace would run
// the idle hook long before the owner's deadline and after it as well.
TEST(IdleReceiveWait, IdleHookRunsAtTheOwnersDeadlineAndAfterData)
{
    RawListener listener;
    IdleClient client;
    client.hasDeadline = true;
    client.due = Clock::now() + std::chrono::milliseconds(200);
    ASSERT_EQ(client.Connect(Params(listener.port, 1, 2000), 2000), 0);
    platform::Socket peer = listener.Accept();
    ASSERT_TRUE(client.seen.WaitFor([&] { return client.log.idles >= 1; }));

    // Data still gets its delivery and one idle hook after it; held bytes go
    // out once the line was quiet for the receive wait.
    ASSERT_TRUE(SendBytes(peer.fd(), "ping"));
    ASSERT_TRUE(client.seen.WaitFor([&] { return client.log.bytes == "ping" && client.log.idles >= 2; }));
    ASSERT_EQ(client.Disconnect(), 0);
    const Seen seen = client.Snapshot();
    EXPECT_EQ(seen.earlyIdles, 0);
    EXPECT_EQ(seen.idles, 2);
    EXPECT_EQ(seen.endCodes, std::vector<int>{0});
}
