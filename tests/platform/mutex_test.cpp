/*
 * Tests RecursiveMutex and TimedRecursiveMutex. The owning thread may lock again, each lock needs
 * its own unlock, and other threads are held off until every level is released. Checks that the
 * mutex is held run try_lock on a second thread, because on the owner it would just take another
 * level. platform::Event objects order the steps between holder and checker.
 */
#include "platform/mutex.h"
#include "platform/timed_mutex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/event.h"

namespace {

using platform::RecursiveMutex;

TEST(RecursiveMutex, OwnerMayLockAgainOthersMayNot) {
  RecursiveMutex m;
  std::lock_guard<RecursiveMutex> outer(m);
  {
    std::unique_lock<RecursiveMutex> inner(m);  // same thread: no deadlock
    // On the owner, try_lock succeeds and adds a level, which the next line releases.
    EXPECT_TRUE(m.try_lock());
    m.unlock();
  }
  bool other_got_it = true;
  // Only a thread other than the owner can see that the mutex is held.
  std::thread other([&] { other_got_it = m.try_lock(); });
  other.join();
  EXPECT_FALSE(other_got_it);
}

TEST(RecursiveMutex, HeldUntilEveryLockIsReleased) {
  RecursiveMutex m;
  platform::Event once_released, step, done;
  std::thread holder([&] {
    m.lock();
    m.lock();
    m.unlock();
    once_released.set();
    step.wait(-1);
    m.unlock();
    done.set();
  });
  ASSERT_TRUE(once_released.wait(10000));
  EXPECT_FALSE(m.try_lock()) << "one of two locks released is still held";
  step.set();
  ASSERT_TRUE(done.wait(10000));
  // The holder's second unlock brought the count to zero, so this thread can take it.
  EXPECT_TRUE(m.try_lock());
  m.unlock();
  holder.join();
}

TEST(RecursiveMutex, SerialisesWriters) {
  RecursiveMutex m;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        std::lock_guard<RecursiveMutex> a(m);
        // Each iteration locks twice and releases both levels on scope exit. 4 threads of 10000
        // give 40000 only if no increment was lost.
        std::lock_guard<RecursiveMutex> b(m);
        ++counter;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 40000);
}

}  // namespace

namespace {

TEST(TimedRecursiveMutex, OwnerMayLockAgainOthersWaitAtMostTheirBound) {
  platform::TimedRecursiveMutex m;
  m.lock();
  // Even a zero timeout succeeds on the owning thread and adds a second level, hence the two
  // unlocks below.
  EXPECT_TRUE(m.try_lock_for(std::chrono::milliseconds(0)));  // same thread
  bool gotWhileHeld = true;
  // The other thread gives up after 20 ms because the owner still holds both levels.
  std::thread other([&] { gotWhileHeld = m.try_lock_for(std::chrono::milliseconds(20)); });
  other.join();
  EXPECT_FALSE(gotWhileHeld);
  m.unlock();
  m.unlock();
  bool gotWhenFree = false;
  std::thread again([&] {
    gotWhenFree = m.try_lock_for(std::chrono::milliseconds(1000));
    if (gotWhenFree) m.unlock();
  });
  again.join();
  EXPECT_TRUE(gotWhenFree);
}

}  // namespace
