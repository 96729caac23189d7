/*
 * Pins how CHIPAddress turns host text and a port into a family, a key text, a host text and a
 * multicast flag, and how it builds the same from kernel socket addresses. A table runs each input
 * through every accessor and through a copy, so the copy must keep the same key.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "Tarvik/zelmar/CHIPAddress.h"

using namespace ZELMAR;

TEST(CHIPAddress, TextFormsAndKeys)
{
    struct Case {
        const char* host;
        uint16_t port;
        int family;
        const char* key;
        const char* hostText;
        bool multicast;
    } cases[] = {
        {"10.1.2.3", 80, 4, "10.1.2.3:80", "10.1.2.3", false},
        {"fe80::1", 80, 6, "fe80::1:80", "fe80::1", false},
        {"239.1.1.1", 5000, 4, "239.1.1.1:5000", "239.1.1.1", true},
        {"224.0.0.0", 1, 4, "224.0.0.0:1", "224.0.0.0", true},
        {"240.0.0.1", 1, 4, "240.0.0.1:1", "240.0.0.1", false},
        {"223.255.255.255", 1, 4, "223.255.255.255:1", "223.255.255.255", false},
        {"ff02::1", 9, 6, "ff02::1:9", "ff02::1", true},
        {"FF02::1", 9, 6, "FF02::1:9", "FF02::1", true},
        {"Ff02::1", 9, 6, "Ff02::1:9", "Ff02::1", false},
        {"not-an-address", 7, 4, "255.255.255.255:7", "255.255.255.255", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        CHIPAddress address(c.host, c.port);
        EXPECT_EQ(address.GetFamily(), c.family);
        EXPECT_EQ(address.ToString(), c.key);
        EXPECT_EQ(address.HostToString(), c.hostText);
        EXPECT_EQ(address.IsMulticast(), c.multicast);
        EXPECT_EQ(address.GetReserved(), -1);
        CHIPAddress copy = address;
        EXPECT_EQ(copy.ToString(), c.key);
    }
    CHIPAddress v6("fe80::1", 80);
    EXPECT_EQ(v6.PortText(), "80");
    EXPECT_EQ(v6.HostText(), "fe80::1");
    EXPECT_EQ(CHIPAddress("10.1.2.3", 80).GetIPv4(), 0x0A010203u);
    EXPECT_EQ(CHIPAddress().ToString(), "0.0.0.0:0");
}

TEST(CHIPAddress, FromSocketAddressesUsesTheFrameworkText)
{
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(4321);
    v4.sin_addr.s_addr = htonl(0x7F000001);
    EXPECT_EQ(CHIPAddress::FromSockaddr(reinterpret_cast<sockaddr*>(&v4)).ToString(), "127.0.0.1:4321");

    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(80);
    inet_pton(AF_INET6, "fe80::abcd:0:0:1", &v6.sin6_addr);
    CHIPAddress peer = CHIPAddress::FromSockaddr(reinterpret_cast<sockaddr*>(&v6));
    EXPECT_EQ(peer.GetFamily(), 6);
    // The key built from a kernel address writes IPv6 hex in upper case, unlike the lower-case
    // text given to inet_pton. The port follows a plain colon, with no brackets.
    EXPECT_EQ(peer.ToString(), "FE80::ABCD:0:0:1:80");
}
