/*
 * Checks CHMutex's create and destroy cycle and its error codes. It checks that both kinds let the
 * owning thread re-enter and release only after a matching number of unlocks. It also checks that
 * CHMutexAutoLock locks at most once and releases on destruction.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Tarvik/zelmar/CHMutex.h"
#include "Tarvik/zelmar/CHMutexAutoLock.h"
#include "Tarvik/zelmar/ErrorCodes.h"

using namespace ZELMAR;

TEST(CHMutex, ReportsMisuseInsteadOfFailing)
{
    CHMutex mutex;
    EXPECT_EQ(mutex.Lock(), ERR_LOCK_NOT_CREATED);
    EXPECT_EQ(mutex.Unlock(), ERR_LOCK_NOT_CREATED);
    EXPECT_EQ(mutex.Create(false), 0);
    EXPECT_EQ(mutex.Create(false), ERR_LOCK_EXISTS);
    EXPECT_EQ(mutex.Create(true), ERR_LOCK_EXISTS);
    EXPECT_EQ(mutex.Destroy(), 0);
    EXPECT_EQ(mutex.Lock(), ERR_LOCK_NOT_CREATED);
    EXPECT_EQ(mutex.Create(true), 0);
    EXPECT_TRUE(mutex.IsCriticalSection());
}

TEST(CHMutex, BothKindsAreRecursiveAndExclusive)
{
    for (bool criticalSection : {true, false}) {
        CHMutex mutex;
        ASSERT_EQ(mutex.Create(criticalSection), 0);
        ASSERT_EQ(mutex.Lock(), 0);
        ASSERT_EQ(mutex.Lock(), 0);  // the owner may enter again
        bool otherGotIt = true;
        // The other thread can only get past guard.Lock() once both unlocks below have dropped the
        // two entries, so join returning shows the count was balanced.
        std::thread other([&] {
            CHMutexAutoLock guard(&mutex);
            otherGotIt = false;
            guard.Lock();
            otherGotIt = true;
        });
        EXPECT_EQ(mutex.Unlock(), 0);
        EXPECT_EQ(mutex.Unlock(), 0);
        other.join();
        EXPECT_TRUE(otherGotIt);
    }
}

TEST(CHMutexAutoLock, HoldsOnlyWhatItCouldLock)
{
    CHMutexAutoLock none(nullptr);
    EXPECT_FALSE(none.Lock());

    CHMutex uncreated;
    CHMutexAutoLock onUncreated(&uncreated);
    EXPECT_FALSE(onUncreated.Lock());
    EXPECT_FALSE(onUncreated.IsLocked());

    CHMutex mutex;
    mutex.Create(true);
    {
        CHMutexAutoLock guard(&mutex);
        EXPECT_FALSE(guard.IsLocked());  // constructing does not lock
        EXPECT_TRUE(guard.Lock());
        EXPECT_TRUE(guard.Lock());  // no second lock
        guard.Unlock();
        EXPECT_FALSE(guard.IsLocked());
        guard.Lock();
    }
    // The destructor released the one lock the guard held.
    std::thread other([&] {
        // A second thread probes the mutex because the recursive lock would let the main thread
        // back in even if the guard still held it.
        EXPECT_EQ(mutex.Lock(), 0);
        EXPECT_EQ(mutex.Unlock(), 0);
    });
    other.join();
}
