/*
 * Covers the platform address helpers: IPv6 text in the framework's form and its parser, strict
 * dotted IPv4, endpoints of both families, IPv4 host resolution, and the local address lists. The
 * v6 helper builds inputs with the system's inet_pton, so each expected text is checked against
 * bytes the helpers did not produce. The endpoint tests tie parsing and formatting together by
 * reading the host and port back from what was built or parsed.
 */
#include "platform/address.h"

#include <arpa/inet.h>
#include <net/if.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

// A text inet_pton rejects fails the current test, and the zeroed address is still returned.
in6_addr v6(const char* text) {
  in6_addr a{};
  EXPECT_EQ(inet_pton(AF_INET6, text, &a), 1) << text;
  return a;
}

// Output is uppercase hex with leading zeros dropped. The longest run of two or more zero groups
// becomes "::". For example, "1:0:0:2:0:0:0:3" has runs of two and three, and the three-group run
// is compressed to give "1:0:0:2::3".
TEST(Ipv6Text, FollowsTheFrameworkForm) {
  struct Case {
    const char* input;
    const char* expected;
  } cases[] = {
      {"::", "::"},
      {"::1", "::1"},
      {"1::", "1::"},
      {"fe80::1", "FE80::1"},
      {"2001:0db8:0000:0000:0000:0000:0000:0001", "2001:DB8::1"},
      {"2001:db8:a:b:c:d:e:f", "2001:DB8:A:B:C:D:E:F"},
      {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "FFFF:FFFF:FFFF:FFFF:FFFF:FFFF:FFFF:FFFF"},
      // A single zero group is written out, never compressed.
      {"1:0:2:3:4:5:6:7", "1:0:2:3:4:5:6:7"},
      {"1:2:3:4:5:6:7:0", "1:2:3:4:5:6:7:0"},
      // Two runs of equal length: the first one is compressed.
      {"1:0:0:2:0:0:3:4", "1::2:0:0:3:4"},
      // A later, longer run wins.
      {"1:0:0:2:0:0:0:3", "1:0:0:2::3"},
      {"0:0:1:0:0:0:0:0", "0:0:1::"},
      // Dotted tail only when the run is exactly the first six groups ...
      {"::1.2.3.4", "::1.2.3.4"},
      {"::255.255.255.255", "::255.255.255.255"},
      // ... or exactly the first five and the sixth is FFFF.
      {"::ffff:1.2.3.4", "::FFFF:1.2.3.4"},
      {"::ffff:0:0", "::FFFF:0.0.0.0"},
      // Seven leading zero groups are not six: plain hex.
      {"::0.0.1.2", "::102"},
      {"::1:1.2.3.4", "::1:102:304"},
      {"1::1.2.3.4", "1::102:304"},
      {"64:ff9b::1.2.3.4", "64:FF9B::102:304"},
      {"0:0:0:0:0:fffe:102:304", "::FFFE:102:304"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::format_ipv6(v6(c.input)), c.expected) << c.input;
}

TEST(Ipv6Text, RoundTripsThroughTheParser) {
  for (const char* text : {"FE80::1", "::FFFF:10.0.0.1", "::1.2.3.4", "1:0:0:2:0:0:3:4"}) {
    // The comparison covers every byte of in6_addr, so the parser must rebuild the dotted and
    // compressed forms exactly.
    in6_addr original = v6(text), parsed;
    ASSERT_TRUE(platform::parse_ipv6(platform::format_ipv6(original).c_str(), &parsed));
    EXPECT_EQ(0, memcmp(&parsed, &original, sizeof parsed)) << text;
  }
  // A null output pointer is passed where parsing must fail: too few groups, two "::", or null
  // text.
  EXPECT_FALSE(platform::parse_ipv6("1:2:3", nullptr));
  EXPECT_FALSE(platform::parse_ipv6("fe80::1::2", nullptr));
  EXPECT_FALSE(platform::parse_ipv6(nullptr, nullptr));
}

TEST(Ipv4Text, ParsesOnlyStrictDottedForms) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t value;
  } cases[] = {
      {"10.1.2.3", true, 0x0A010203},
      {"0.0.0.0", true, 0},
      {"255.255.255.255", true, 0xFFFFFFFF},
      {"192.168.001.010", true, 0xC0A8010A},  // leading zeros are decimal
      {"256.1.1.1", false, 0},
      {"1.2.3", false, 0},
      {"1.2.3.4.", false, 0},
      {"1.2.3.4.5", false, 0},
      {" 1.2.3.4", false, 0},
      {"1.2.3.4 ", false, 0},
      {"1..2.3", false, 0},
      {"1.2.3.0004", false, 0},
      {"-1.2.3.4", false, 0},
      {"0x1.2.3.4", false, 0},
      {"", false, 0},
      {"localhost", false, 0},
  };
  for (const auto& c : cases) {
    uint32_t v = 12345;
    EXPECT_EQ(platform::parse_ipv4(c.text, &v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  EXPECT_FALSE(platform::parse_ipv4(nullptr, nullptr));
  EXPECT_EQ(platform::format_ipv4(0x0A010203), "10.1.2.3");
  EXPECT_EQ(platform::format_ipv4(0xFFFFFFFF), "255.255.255.255");
  EXPECT_EQ(platform::format_ipv4(0), "0.0.0.0");
}

TEST(Endpoint, BuildsAndDescribesBothFamilies) {
  auto e4 = platform::make_endpoint_v4(0x7F000001, 6666);
  EXPECT_EQ(e4.family(), AF_INET);
  // length is the size of the family's own sockaddr structure, not of the larger storage.
  EXPECT_EQ(e4.length, sizeof(sockaddr_in));
  EXPECT_EQ(e4.host(), "127.0.0.1");
  EXPECT_EQ(e4.port(), 6666);

  auto e6 = platform::make_endpoint_v6(v6("::ffff:7f00:1"), 8888);
  EXPECT_EQ(e6.family(), AF_INET6);
  EXPECT_EQ(e6.length, sizeof(sockaddr_in6));
  // A v4-mapped address prints with the dotted tail, 7f00:1 becoming 127.0.0.1.
  EXPECT_EQ(e6.host(), "::FFFF:127.0.0.1");
  EXPECT_EQ(e6.port(), 8888);

  EXPECT_EQ(platform::format_host(nullptr), "");
  EXPECT_EQ(platform::address_port(nullptr), 0);
}

TEST(Endpoint, ParsesNumericTextOnly) {
  platform::Endpoint e;
  ASSERT_TRUE(platform::parse_endpoint("127.0.0.1", 80, &e));
  EXPECT_EQ(e.host(), "127.0.0.1");
  EXPECT_EQ(e.port(), 80);

  ASSERT_TRUE(platform::parse_endpoint("::1", 81, &e));
  EXPECT_EQ(e.family(), AF_INET6);
  EXPECT_EQ(e.host(), "::1");

  // The "%lo" zone suffix becomes the scope id, the interface index of lo.
  ASSERT_TRUE(platform::parse_endpoint("fe80::1%lo", 82, &e));
  sockaddr_in6 in6;
  memcpy(&in6, e.get(), sizeof in6);
  EXPECT_EQ(in6.sin6_scope_id, if_nametoindex("lo"));

  // Names are looked up only when the fourth argument is true. The fifth argument restricts the
  // family, and numeric text of the other family is then refused.
  EXPECT_FALSE(platform::parse_endpoint("localhost", 80, &e));
  ASSERT_TRUE(platform::parse_endpoint("localhost", 80, &e, true));
  EXPECT_EQ(e.host(), "127.0.0.1");
  ASSERT_TRUE(platform::parse_endpoint("localhost", 80, &e, true, AF_INET6));
  EXPECT_EQ(e.host(), "::1");

  EXPECT_FALSE(platform::parse_endpoint("::1", 80, &e, false, AF_INET));
  EXPECT_FALSE(platform::parse_endpoint("127.0.0.1", 80, &e, false, AF_INET6));
  EXPECT_FALSE(platform::parse_endpoint("1.2.3", 80, &e));
  EXPECT_FALSE(platform::parse_endpoint(nullptr, 80, &e));
}

TEST(ResolveIpv4Host, TakesDottedTextThenLocalhostOnly) {
  uint32_t a = 0;
  ASSERT_TRUE(platform::resolve_ipv4_host("10.1.2.3", &a));
  EXPECT_EQ(a, 0x0A010203u);
  ASSERT_TRUE(platform::resolve_ipv4_host("localhost", &a));
  EXPECT_EQ(a >> 24, 127u);
  // Neither the wildcard nor the broadcast address can be connected to.
  EXPECT_FALSE(platform::resolve_ipv4_host("0.0.0.0", &a));
  EXPECT_FALSE(platform::resolve_ipv4_host("255.255.255.255", &a));
  EXPECT_FALSE(platform::resolve_ipv4_host("", &a));
  EXPECT_FALSE(platform::resolve_ipv4_host(nullptr, &a));
}

TEST(LocalAddresses, ListLoopbackOnlyWhenAsked) {
  auto with = platform::local_ipv4_addresses(true);
  EXPECT_NE(std::find(with.begin(), with.end(), 0x7F000001u), with.end());
  auto without = platform::local_ipv4_addresses(false);
  EXPECT_EQ(std::find(without.begin(), without.end(), 0x7F000001u), without.end());
  // Every listed IPv6 address must carry a nonzero interface index.
  for (const auto& a : platform::local_ipv6_addresses(true)) EXPECT_NE(a.interface_index, 0u);
}

}  // namespace
