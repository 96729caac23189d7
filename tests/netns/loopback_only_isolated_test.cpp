// Proves the isolation wrapper does what every multicast test relies on: the
// process sees no interface but loopback, and loopback is up and carries
// traffic.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>

namespace {

// Each getifaddrs entry adds its name, so the set holds one name per interface whatever its
// address families. It must be exactly lo, and lo must carry IFF_UP.
TEST(Isolation, OnlyLoopbackIsVisibleAndUp) {
    ifaddrs* list = nullptr;
    ASSERT_EQ(getifaddrs(&list), 0);
    std::set<std::string> names;
    bool lo_up = false;
    for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        names.insert(a->ifa_name);
        if (std::strcmp(a->ifa_name, "lo") == 0 && (a->ifa_flags & IFF_UP)) lo_up = true;
    }
    freeifaddrs(list);
    EXPECT_EQ(names, std::set<std::string>{"lo"});
    EXPECT_TRUE(lo_up);
}

TEST(Isolation, LoopbackCarriesDatagrams) {
    const int rx = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int tx = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(rx, 0);
    ASSERT_GE(tx, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding to port 0 lets the kernel choose a port; getsockname writes it back into addr, which
    // then serves as the destination.
    ASSERT_EQ(bind(rx, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(getsockname(rx, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    ASSERT_EQ(sendto(tx, "ping", 4, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 4);
    pollfd p{rx, POLLIN, 0};
    // Waits at most 5000 ms for the datagram; buf is zero-filled, so the four received bytes read
    // as a terminated string.
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    char buf[8] = {};
    EXPECT_EQ(recv(rx, buf, sizeof buf, 0), 4);
    EXPECT_STREQ(buf, "ping");
    close(rx);
    close(tx);
}

}  // namespace
