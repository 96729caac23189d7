/*
 * Tests platform::Event, a waitable flag with automatic or manual reset, and StopSignal together
 * with wait_socket_or_stop, which waits on a descriptor but ends early once a stop is requested.
 * Event::wait takes milliseconds, with 0 to poll and -1 for no limit, and returns whether it was
 * signalled. An automatic event is cleared by the wait that takes the signal, while a manual one
 * stays set until reset. wait_socket_or_stop answers with the WaitResult values ready, timed_out,
 * stopped and failed seen below.
 */
#include "platform/event.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using platform::Event;
using platform::WaitResult;

// Measures on the steady clock, which changes to the wall clock cannot move.
long ms_since(Clock::time_point t) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

TEST(Event, AutoResetIsConsumedByOneWait) {
  Event e(Event::Reset::automatic);
  EXPECT_FALSE(e.wait(0));
  e.set();
  EXPECT_TRUE(e.is_set());
  EXPECT_TRUE(e.wait(0));
  EXPECT_FALSE(e.is_set());
  EXPECT_FALSE(e.wait(0));

  Event initially(Event::Reset::automatic, true);
  EXPECT_TRUE(initially.wait(0));
}

TEST(Event, ManualResetStaysUntilReset) {
  Event e(Event::Reset::manual);
  e.set();
  EXPECT_TRUE(e.wait(0));
  EXPECT_TRUE(e.wait(10));
  e.reset();
  EXPECT_FALSE(e.wait(0));
}

TEST(Event, WaitTimesOutWhenNotSignalled) {
  Event e;
  auto start = Clock::now();
  EXPECT_FALSE(e.wait(60));
  // The check allows 5 ms less than the requested 60.
  EXPECT_GE(ms_since(start), 55);
}

TEST(Event, AutoResetReleasesOneWaiterPerSet) {
  Event e(Event::Reset::automatic);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i)
    waiters.emplace_back([&] {
      EXPECT_TRUE(e.wait(-1));
      ++released;
    });
  e.set();
  while (released.load() == 0) std::this_thread::yield();
  // The signal went to one waiter; the other sees nothing until the next set.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // The 30 ms pause gives a wrongly released second waiter time to show up in the count. is_set
  // then shows the signal was consumed, not left pending.
  EXPECT_EQ(released.load(), 1);
  EXPECT_FALSE(e.is_set());
  e.set();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(released.load(), 2);
}

TEST(Event, ManualResetReleasesEveryWaiter) {
  Event e(Event::Reset::manual);
  std::vector<std::thread> waiters;
  std::atomic<int> released{0};
  for (int i = 0; i < 4; ++i)
    waiters.emplace_back([&] {
      // The 10 s bound turns a missed wakeup into a failure instead of a hang.
      EXPECT_TRUE(e.wait(10000));
      ++released;
    });
  e.set();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(released.load(), 4);
}

struct SocketPair {
  int fd[2] = {-1, -1};
  // Creates a connected pair: bytes written to fd[1] become readable on fd[0].
  SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd), 0); }
  ~SocketPair() {
    close(fd[0]);
    close(fd[1]);
  }
};

TEST(StopSignal, WakesAPollOnASocket) {
  platform::StopSignal stop;
  ASSERT_TRUE(stop.valid());
  SocketPair s;
  // Nothing has been written yet, so the 20 ms wait ends in timed_out.
  EXPECT_EQ(platform::wait_socket_or_stop(s.fd[0], POLLIN, stop, 20), WaitResult::timed_out);

  ASSERT_EQ(write(s.fd[1], "x", 1), 1);
  EXPECT_EQ(platform::wait_socket_or_stop(s.fd[0], POLLIN, stop, 1000), WaitResult::ready);

  // A pending stop wins over a ready socket, and stays until cleared.
  stop.request();
  EXPECT_EQ(platform::wait_socket_or_stop(s.fd[0], POLLIN, stop, 1000), WaitResult::stopped);
  EXPECT_TRUE(stop.requested());
  stop.clear();
  EXPECT_FALSE(stop.requested());
  // After clear, the same unread byte makes the socket ready even with a zero timeout.
  EXPECT_EQ(platform::wait_socket_or_stop(s.fd[0], POLLIN, stop, 0), WaitResult::ready);

  char c;
  ASSERT_EQ(read(s.fd[0], &c, 1), 1);
  std::thread stopper([&] { stop.request(); });
  // With the byte consumed, only the other thread's request can end this unbounded wait.
  EXPECT_EQ(platform::wait_socket_or_stop(s.fd[0], POLLIN, stop, -1), WaitResult::stopped);
  stopper.join();
  // The stop stays pending after wait_socket_or_stop returns, and stop.wait(0) sees it.
  EXPECT_TRUE(stop.wait(0));

  stop.clear();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  close(fds[1]);
  // Both pipe ends were closed, so fds[0] is no open descriptor and the wait reports failed
  // instead of timing out.
  EXPECT_EQ(platform::wait_socket_or_stop(fds[0], POLLIN, stop, 10), WaitResult::failed);
}

}  // namespace
