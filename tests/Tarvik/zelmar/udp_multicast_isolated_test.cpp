// Joins multicast groups: runs in a network namespace of its own.
#include <gtest/gtest.h>

#include <net/if.h>

#include <cstdlib>
#include <cstring>

#include "Tarvik/zelmar/CHSimpleUdpTransmitter.h"
#include "Tarvik/zelmar/ErrorCodes.h"

using namespace ZELMAR;

namespace {

bool OnlyLoopback()
{
    struct if_nameindex* list = if_nameindex();
    if (!list)
        return false;
    bool only = true;
    for (struct if_nameindex* i = list; i->if_index != 0; ++i)
        if (std::strcmp(i->if_name, "lo") != 0)
            only = false;
    if_freenameindex(list);
    return only;
}

// The transmitter joins on "any interface", which needs a multicast route; a
// fresh namespace has none, so the groups are routed onto its loopback.
class GroupJoin : public testing::Test {
protected:
    void SetUp() override
    {
        if (!OnlyLoopback())
            GTEST_SKIP() << "needs a network namespace with only loopback";
        ASSERT_EQ(std::system("ip route replace 224.0.0.0/4 dev lo && ip -6 route replace ff00::/8 dev lo table local"), 0);
    }
};

}  // namespace

TEST_F(GroupJoin, JoinsEachIPv4GroupOnce)
{
    CHPool<CHUdpRecord> pool;
    CHSimpleUdpTransmitter tx(4, &pool);
    ASSERT_EQ(tx.Init(false), 0);
    ASSERT_EQ(tx.Create(nullptr), 0);
    EXPECT_EQ(tx.JoinGroup(CHIPAddress("239.1.1.1", 0)), 0);
    EXPECT_EQ(tx.JoinGroup(CHIPAddress("239.1.1.1", 0)), ERR_DUPLICATE);
    EXPECT_EQ(tx.JoinGroup(CHIPAddress("239.1.1.2", 0)), 0);
    EXPECT_EQ(tx.JoinGroup(CHIPAddress("10.0.0.1", 0)), ERR_NOT_MULTICAST);
    // The memberships belonged to the closed socket; the new one joins anew.
    tx.Close();
    ASSERT_EQ(tx.Create(nullptr), 0);
    EXPECT_EQ(tx.JoinGroup(CHIPAddress("239.1.1.1", 0)), 0);
}

TEST_F(GroupJoin, JoinsIPv6GroupsByText)
{
    CHPool<CHUdpRecord> pool;
    CHSimpleUdpTransmitter tx(6, &pool);
    ASSERT_EQ(tx.Init(true), 0);
    ASSERT_EQ(tx.Create(nullptr), 0);
    EXPECT_EQ(tx.JoinGroup(CHIPAddress("ff02::1:3", 0)), 0);
    EXPECT_EQ(tx.JoinGroup(CHIPAddress("ff02::1:3", 0)), ERR_DUPLICATE);
    EXPECT_EQ(tx.JoinGroup(CHIPAddress("fe80::1", 0)), ERR_NOT_MULTICAST);
    EXPECT_EQ(tx.JoinGroup(CHIPAddress("ffzz::1", 0)), ERR_JOIN);
}
