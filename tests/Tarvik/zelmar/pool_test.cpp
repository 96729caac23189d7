/*
 * Checks that CHPool refuses use before Create and returns blocks first in, first out. Checks that
 * CHTcpSourcePool2 hands out only sources whose reference count allows it, and deletes the sources
 * it holds when destroyed.
 */
#include <gtest/gtest.h>

#include "Tarvik/zelmar/CHPool.h"
#include "Tarvik/zelmar/CHTcpSourcePool2.h"
#include "Tarvik/zelmar/ErrorCodes.h"

using namespace ZELMAR;

TEST(CHPool, HandsBlocksBackInTheOrderTheyCame)
{
    CHPool<int> pool;
    int a = 1, b = 2, c = 3;
    // Uncreated: nothing goes in or out.
    EXPECT_EQ(pool.Get(), nullptr);
    EXPECT_EQ(pool.Put(&a), ERR_POOL_NOT_CREATED);
    ASSERT_EQ(pool.Create(true), 0);
    EXPECT_EQ(pool.Create(true), ERR_POOL_EXISTS);
    EXPECT_EQ(pool.Get(), nullptr);
    for (int* block : {&b, &a, &c})
        ASSERT_EQ(pool.Put(block), 0);
    EXPECT_EQ(pool.Get(), &b);
    EXPECT_EQ(pool.Get(), &a);
    EXPECT_EQ(pool.Get(), &c);
    EXPECT_EQ(pool.Get(), nullptr);
    EXPECT_EQ(pool.SetLockKind(false), 0);
}

namespace {

// Counts live instances through a shared int, so the test can see that destroying the pool ran
// each source's destructor.
struct CountedSource : CHTcpSource {
    explicit CountedSource(int* alive) : alive(alive) { ++*alive; }
    ~CountedSource() override { --*alive; }
    int* alive;
};

}  // namespace

TEST(CHTcpSourcePool2, ReusesOnlyUnreferencedSourcesAndDestroysThem)
{
    int alive = 0;
    {
        CHTcpSourcePool2 pool;
        ASSERT_EQ(pool.Create(true), 0);
        auto* held = new CountedSource(&alive);
        auto* idle = new CountedSource(&alive);
        held->SetRefCount(1);  // still referenced by the layer above
        idle->SetRefCount(-1);
        pool.Put(held);
        pool.Put(idle);
        // Allocate skips held, whose count is 1, and takes idle, setting its count to 0. With only
        // held left, the next call returns nullptr until ResetCounts makes held eligible.
        CHTcpSource* got = pool.Allocate();
        EXPECT_EQ(got, idle);
        EXPECT_EQ(got->GetRefCount(), 0);
        EXPECT_EQ(pool.Allocate(), nullptr);
        pool.ResetCounts();
        EXPECT_EQ(pool.Allocate(), held);
        pool.Put(held);
        pool.Put(idle);
    }
    EXPECT_EQ(alive, 0);  // destroyed through their own destructor
}
