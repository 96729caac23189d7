#include "platform/mutex.h"

#include <gtest/gtest.h>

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
    EXPECT_TRUE(m.try_lock());
    m.unlock();
  }
  bool other_try = true, other_timed = true;
  std::thread other([&] {
    other_try = m.try_lock();
    other_timed = m.try_lock_for(30);
  });
  other.join();
  EXPECT_FALSE(other_try);
  EXPECT_FALSE(other_timed);
}

TEST(RecursiveMutex, TimedTryGetsTheLockOnceReleased) {
  RecursiveMutex m;
  platform::Event locked(platform::Event::Reset::manual), release(platform::Event::Reset::manual);
  std::thread holder([&] {
    m.lock();
    m.lock();
    locked.set();
    release.wait(-1);
    m.unlock();
    m.unlock();
  });
  ASSERT_TRUE(locked.wait(10000));
  EXPECT_FALSE(m.try_lock_for(0));
  release.set();
  EXPECT_TRUE(m.try_lock_for(10000));
  m.unlock();
  holder.join();
  EXPECT_TRUE(m.try_lock_for(-1));
  m.unlock();
}

TEST(RecursiveMutex, SerialisesWriters) {
  RecursiveMutex m;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        std::lock_guard<RecursiveMutex> a(m);
        std::lock_guard<RecursiveMutex> b(m);
        ++counter;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 40000);
}

}  // namespace
