#include "platform/thread.h"

#include <pthread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <memory>

#include "platform/event.h"

namespace {

using platform::Event;
using platform::Thread;

TEST(Thread, SuspendedStartWaitsAtItsGateUntilResumed) {
  std::atomic<bool> ran{false};
  Thread t;
  EXPECT_EQ(t.resume(), -1) << "no thread yet";
  ASSERT_TRUE(t.start([&] { ran = true; }, true));
  EXPECT_TRUE(t.running());
  EXPECT_NE(t.id(), 0u);
  // A gated thread never ends on its own: the join times out.
  EXPECT_FALSE(t.join(50));
  EXPECT_FALSE(ran.load());

  EXPECT_EQ(t.resume(), 1);
  EXPECT_TRUE(t.join(10000));
  EXPECT_TRUE(ran.load());
  EXPECT_FALSE(t.running());
  EXPECT_EQ(t.resume(), -1) << "ended";
}

TEST(Thread, ResumeOfARunningThreadIsZero) {
  Event release(Event::Reset::manual);
  Event started(Event::Reset::manual);
  Thread t;
  ASSERT_TRUE(t.start([&] {
    started.set();
    release.wait(-1);
  }, false));
  ASSERT_TRUE(started.wait(10000));
  EXPECT_EQ(t.resume(), 0);
  EXPECT_FALSE(t.join(20));
  EXPECT_TRUE(t.running());

  // A second start while the first still runs is refused.
  errno = 0;
  EXPECT_FALSE(t.start([] {}, false));
  EXPECT_EQ(errno, EBUSY);

  release.set();
  EXPECT_TRUE(t.join(-1));
  EXPECT_EQ(t.resume(), -1);
}

TEST(Thread, KnowsItsOwnIdAndStackSize) {
  for (size_t stack : {Thread::kDefaultStackSize, size_t{1} << 20}) {
    Thread t;
    uint32_t seen_id = 0;
    bool current = false, joined_self = true;
    size_t seen_stack = 0;
    ASSERT_TRUE(t.start([&] {
      seen_id = platform::current_thread_id();
      current = t.is_current();
      joined_self = t.join(0);  // must refuse rather than wait on itself
      pthread_attr_t attr;
      pthread_getattr_np(pthread_self(), &attr);
      pthread_attr_getstacksize(&attr, &seen_stack);
      pthread_attr_destroy(&attr);
    }, true, stack));
    uint32_t id = t.id();
    EXPECT_EQ(t.resume(), 1);
    ASSERT_TRUE(t.join(10000));
    EXPECT_EQ(seen_id, id);
    EXPECT_NE(id, platform::current_thread_id());
    EXPECT_TRUE(current);
    EXPECT_FALSE(t.is_current());
    EXPECT_FALSE(joined_self);
    EXPECT_GE(seen_stack, stack);
    // Far below the 8 MiB default (sanitizers add some of their own).
    EXPECT_LT(seen_stack, stack + (1u << 20));
  }
}

TEST(Thread, CanBeStartedAgainAfterItEnded) {
  Thread t;
  std::atomic<int> runs{0};
  Event done;
  ASSERT_TRUE(t.start([&] {
    ++runs;
    done.set();
  }, false));
  ASSERT_TRUE(done.wait(10000));
  while (t.running()) std::this_thread::yield();
  // The ended run is collected by the next start, as a stale handle would be.
  ASSERT_TRUE(t.start([&] { ++runs; }, false));
  EXPECT_TRUE(t.join(10000));
  EXPECT_EQ(runs.load(), 2);
}

TEST(Thread, AbandonedThreadsFinishOnTheirOwn) {
  // What the abandoned body touches is shared, so the owner may go away.
  auto release = std::make_shared<Event>(Event::Reset::manual);
  auto finished = std::make_shared<Event>(Event::Reset::manual);
  {
    Thread t;
    ASSERT_TRUE(t.start([release, finished] {
      release->wait(-1);
      finished->set();
    }, false));
    EXPECT_FALSE(t.join(10));
    t.detach();
    EXPECT_FALSE(t.attached());
    EXPECT_EQ(t.resume(), -1);
    ASSERT_TRUE(t.start([] {}, false)) << "the object is free again";
  }
  release->set();
  EXPECT_TRUE(finished->wait(10000));
}

TEST(Thread, AGatedThreadLetGoNeverRunsItsBody) {
  std::atomic<bool> ran{false};
  {
    Thread destroyed;
    ASSERT_TRUE(destroyed.start([&] { ran = true; }, true));
  }
  Thread detached;
  auto ran_detached = std::make_shared<std::atomic<bool>>(false);
  ASSERT_TRUE(detached.start([ran_detached] { *ran_detached = true; }, true));
  detached.detach();
  EXPECT_FALSE(ran.load());
  EXPECT_FALSE(ran_detached->load());
}

}  // namespace
