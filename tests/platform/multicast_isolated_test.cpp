/*
 * Tests the IPv4 and IPv6 multicast helpers: joining and leaving groups, and the sender options
 * for interface, TTL or hop limit, and loopback. The IPv4 test sends real datagrams to a group and
 * checks that the receiver gets them only while it is a member. The IPv6 test checks the
 * membership results and reads each option back with getsockopt. Both tests run under the
 * Multicast fixture, whose SetUp skips them unless loopback is the only interface.
 */
#include "platform/multicast.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "platform/address.h"
#include "platform/socket.h"

namespace {

using platform::Socket;

constexpr uint32_t kGroup = 0xEFFF2A01;  // 239.255.42.1, administratively scoped
constexpr uint32_t kLoopback = 0x7F000001;

// Joining sends membership reports: only ever do it where loopback is the one
// interface there is (the build runs this file in a namespace of its own).
bool only_loopback() {
  // if_nameindex returns an array that ends with an entry of index 0 and must be freed with
  // if_freenameindex. A failure to list counts as not isolated, so the tests skip.
  struct if_nameindex* list = if_nameindex();
  if (list == nullptr) return false;
  bool only = true;
  for (struct if_nameindex* i = list; i->if_index != 0; ++i)
    if (std::strcmp(i->if_name, "lo") != 0) only = false;
  if_freenameindex(list);
  return only;
}

class Multicast : public testing::Test {
 protected:
  void SetUp() override {
    if (!only_loopback()) GTEST_SKIP() << "needs a network namespace with only loopback";
  }
};

// v starts at -1 and the getsockopt result is not checked, so the caller sees either the value
// written or -1.
int int_option(int fd, int level, int name) {
  int v = -1;
  socklen_t len = sizeof v;
  getsockopt(fd, level, name, &v, &len);
  return v;
}

TEST_F(Multicast, Ipv4GroupIsReceivedOnlyWhileJoined) {
  EXPECT_TRUE(platform::is_multicast_v4(kGroup));
  EXPECT_FALSE(platform::is_multicast_v4(kLoopback));
  // These two checks bracket the IPv4 multicast range: its lowest address is accepted and the
  // first address past its top is rejected.
  EXPECT_TRUE(platform::is_multicast_v4(0xE0000000));
  EXPECT_FALSE(platform::is_multicast_v4(0xF0000000));

  // The receiver is bound to the wildcard: a unicast-bound socket gets no group traffic.
  Socket receiver(platform::make_socket(AF_INET, SOCK_DGRAM));
  auto any = platform::make_endpoint_v4(INADDR_ANY, 0);
  ASSERT_EQ(bind(receiver.fd(), any.get(), any.length), 0);
  // The port picked by the wildcard bind is read back so the sender can address the group on it.
  platform::Endpoint bound;
  bound.length = sizeof bound.storage;
  getsockname(receiver.fd(), bound.get(), &bound.length);
  ASSERT_TRUE(platform::join_group_v4(receiver.fd(), kGroup, kLoopback));
  errno = 0;
  // A second join of the same group on the same interface fails with EADDRINUSE in errno.
  EXPECT_FALSE(platform::join_group_v4(receiver.fd(), kGroup, kLoopback));
  EXPECT_EQ(errno, EADDRINUSE);

  Socket sender(platform::make_socket(AF_INET, SOCK_DGRAM));
  // The sender goes out through loopback with TTL 1 and loop on, so the group datagram reaches
  // local members.
  ASSERT_TRUE(platform::set_multicast_interface_v4(sender.fd(), kLoopback));
  ASSERT_TRUE(platform::set_multicast_ttl(sender.fd(), AF_INET, 1));
  ASSERT_TRUE(platform::set_multicast_loop(sender.fd(), AF_INET, true));
  EXPECT_EQ(int_option(sender.fd(), IPPROTO_IP, IP_MULTICAST_TTL), 1);
  EXPECT_EQ(int_option(sender.fd(), IPPROTO_IP, IP_MULTICAST_LOOP), 1);

  auto group = platform::make_endpoint_v4(kGroup, bound.port());
  ASSERT_EQ(sendto(sender.fd(), "one", 3, MSG_NOSIGNAL, group.get(), group.length), 3);
  // 1 means data became readable within 5 s.
  ASSERT_EQ(platform::wait_readable(receiver.fd(), 5000), 1);
  char buf[8];
  EXPECT_EQ(platform::recv_some(receiver.fd(), buf, sizeof buf), 3);

  ASSERT_TRUE(platform::leave_group_v4(receiver.fd(), kGroup, kLoopback));
  // Leaving a group the socket no longer belongs to fails.
  EXPECT_FALSE(platform::leave_group_v4(receiver.fd(), kGroup, kLoopback));
  ASSERT_EQ(sendto(sender.fd(), "two", 3, MSG_NOSIGNAL, group.get(), group.length), 3);
  // 0 means the 200 ms passed with nothing readable: left groups get no traffic.
  EXPECT_EQ(platform::wait_readable(receiver.fd(), 200), 0);
}

TEST_F(Multicast, Ipv6MembershipAndSendingOptions) {
  // IPv6 groups are joined on an interface index, so the test needs that of lo.
  unsigned lo = if_nametoindex("lo");
  ASSERT_NE(lo, 0u);
  in6_addr group{};
  ASSERT_EQ(inet_pton(AF_INET6, "ff12::4242", &group), 1);

  Socket s(platform::make_socket(AF_INET6, SOCK_DGRAM));
  in6_addr any = in6addr_any;
  auto wildcard = platform::make_endpoint_v6(any, 0);
  ASSERT_EQ(bind(s.fd(), wildcard.get(), wildcard.length), 0);
  ASSERT_TRUE(platform::join_group_v6(s.fd(), group, lo));
  EXPECT_FALSE(platform::join_group_v6(s.fd(), group, lo)) << "already a member";
  ASSERT_TRUE(platform::leave_group_v6(s.fd(), group, lo));
  EXPECT_FALSE(platform::leave_group_v6(s.fd(), group, lo)) << "no longer a member";

  // Each option is set through the helper and read back at the IPv6 level to confirm the matching
  // socket option changed.
  ASSERT_TRUE(platform::set_multicast_ttl(s.fd(), AF_INET6, 3));
  EXPECT_EQ(int_option(s.fd(), IPPROTO_IPV6, IPV6_MULTICAST_HOPS), 3);
  ASSERT_TRUE(platform::set_multicast_loop(s.fd(), AF_INET6, false));
  EXPECT_EQ(int_option(s.fd(), IPPROTO_IPV6, IPV6_MULTICAST_LOOP), 0);
  ASSERT_TRUE(platform::set_multicast_interface_v6(s.fd(), lo));
  EXPECT_EQ(int_option(s.fd(), IPPROTO_IPV6, IPV6_MULTICAST_IF), static_cast<int>(lo));
}

}  // namespace
