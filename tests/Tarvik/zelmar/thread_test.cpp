/*
 * Checks CHThread's life cycle through ProbeThread, whose Run counts each step and then calls a
 * supplied function. Its start and end notifications set events that the tests wait on, and they
 * record the end codes and the calling thread. The tests cover the codes returned by Start, Stop
 * and Resume when misused, a step's nonzero result ending the thread, suspended starts, and Stop
 * abandoning a thread whose step never returns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>

#include "Tarvik/zelmar/CHThread.h"
#include "Tarvik/zelmar/ErrorCodes.h"
#include "platform/event.h"
#include "platform/thread.h"

using namespace ZELMAR;
using platform::Event;

namespace {

// A ten-second ceiling on every wait, so a slow machine passes while a hang still ends the test.
constexpr int kLongWait = 10000;

// Records the notifications; each step runs `step`.
class ProbeThread : public CHThread {
public:
    explicit ProbeThread(std::function<int()> step) : m_step(std::move(step)) {}
    // Stopping in the destructor keeps the thread from running Run or OnThreadEnd while the
    // members it touches are being destroyed.
    ~ProbeThread() override { Stop(); }

    int Run() override
    {
        ++steps;
        // The step's result is returned as is. A nonzero value ends the thread and becomes its end
        // code, as the test with 7 shows.
        return m_step();
    }
    void OnThreadStart(uint32_t) override { started.set(); }
    void OnThreadEnd(uint32_t threadId, int endCode) override
    {
        endThreadId = threadId;
        endCodes.push_back(endCode);
        // Records whether the end was reported on the thread itself (a normal end) or on another
        // thread (when Stop had to give up on it).
        endCallerIsSelf = threadId == platform::current_thread_id();
        ended.set();
    }

    std::atomic<int> steps{0};
    // A manual-reset event stays set once started, so is_set can still be checked later.
    Event started{Event::Reset::manual};
    // An automatic-reset event: each wait consumes one end, so after a restart the test waits for
    // a fresh end.
    Event ended{Event::Reset::automatic};
    std::vector<int> endCodes;
    uint32_t endThreadId = 0;
    bool endCallerIsSelf = false;

private:
    std::function<int()> m_step;
};

int Idle() { return 0; }

}  // namespace

TEST(CHThread, StartAndStopReportMisuse)
{
    ProbeThread thread(Idle);
    EXPECT_EQ(thread.Stop(), ERR_THREAD_NOT_RUNNING);
    // Resume on a thread that was never started returns -1, and on a running one it returns 0.
    EXPECT_EQ(thread.Resume(), -1);
    ASSERT_EQ(thread.Start(false), 0);
    EXPECT_EQ(thread.Start(false), ERR_THREAD_RUNNING);
    EXPECT_EQ(thread.Resume(), 0);  // already going
    ASSERT_TRUE(thread.started.wait(kLongWait));
    EXPECT_EQ(thread.Stop(), 0);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.Stop(), ERR_THREAD_NOT_RUNNING);
    // A stop request ends the thread with 0, on the thread itself.
    ASSERT_EQ(thread.endCodes, std::vector<int>{0});
    EXPECT_TRUE(thread.endCallerIsSelf);
    EXPECT_EQ(thread.endThreadId, thread.GetThreadId());
}

TEST(CHThread, StepResultEndsTheThreadAndItCanStartAgain)
{
    std::atomic<int> countdown{3};
    // With countdown at 3, the steps return 0, 0 and then 7, so the thread ends after exactly
    // three steps with code 7.
    ProbeThread thread([&] { return --countdown == 0 ? 7 : 0; });
    ASSERT_EQ(thread.Start(false), 0);
    ASSERT_TRUE(thread.ended.wait(kLongWait));
    EXPECT_EQ(thread.endCodes, std::vector<int>{7});
    EXPECT_EQ(thread.steps, 3);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.Stop(), ERR_THREAD_NOT_RUNNING);

    // With countdown at 1, the first step of the restarted thread already returns 7.
    countdown = 1;
    ASSERT_EQ(thread.Start(false), 0);
    ASSERT_TRUE(thread.ended.wait(kLongWait));
    EXPECT_EQ(thread.endCodes, (std::vector<int>{7, 7}));
}

TEST(CHThread, SuspendedStartWaitsForResume)
{
    ProbeThread thread(Idle);
    ASSERT_EQ(thread.Start(true), 0);
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_FALSE(thread.started.is_set());
    // Resume returns 1 when it released a thread that was waiting suspended; only then does
    // OnThreadStart fire.
    EXPECT_EQ(thread.Resume(), 1);
    ASSERT_TRUE(thread.started.wait(kLongWait));
    EXPECT_EQ(thread.Stop(), 0);

    // Stopped before it was ever resumed: it ends without running a step
    // and without notifications.
    ProbeThread never(Idle);
    ASSERT_EQ(never.Start(true), 0);
    EXPECT_EQ(never.Stop(), 0);
    EXPECT_FALSE(never.IsRunning());
    EXPECT_EQ(never.steps, 0);
    EXPECT_TRUE(never.endCodes.empty());
}

TEST(CHThread, ThreadIgnoringTheStopIsAbandonedAfterThreeStopWaits)
{
    Event release(Event::Reset::manual);
    Event stuck(Event::Reset::manual);
    Event returned(Event::Reset::manual);
    ProbeThread thread([&] {
        stuck.set();
        release.wait(kLongWait);
        returned.set();
        return 0;
    });
    // Stop waits for this long three times before giving up, so it takes at least 300 ms; the 10
    // ms of slack allows for coarse timers.
    constexpr uint32_t kStopWait = 100;
    thread.SetStopWait(kStopWait);
    ASSERT_EQ(thread.Start(false), 0);
    ASSERT_TRUE(stuck.wait(kLongWait));

    auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(thread.Stop(), 0);
    auto waited = std::chrono::steady_clock::now() - begin;
    EXPECT_GE(waited, std::chrono::milliseconds(3 * kStopWait - 10));
    // A zero timeout only checks that the event is already set, meaning Stop delivered OnThreadEnd
    // before it returned.
    ASSERT_TRUE(thread.ended.wait(0));
    ASSERT_EQ(thread.endCodes, std::vector<int>{ERR_THREAD_FORCED});
    EXPECT_FALSE(thread.endCallerIsSelf);  // delivered by the stopping thread
    EXPECT_FALSE(thread.IsRunning());

    // When the stuck step finally returns, the abandoned thread leaves quietly.
    release.set();
    ASSERT_TRUE(returned.wait(kLongWait));
    // The step returned after the thread was abandoned, yet no second end is reported.
    EXPECT_FALSE(thread.ended.wait(200));
    EXPECT_EQ(thread.endCodes.size(), 1u);
}
