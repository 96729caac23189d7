#pragma once
// Multicast membership and sending options on a UDP socket. A socket that must
// receive a group is bound to the wildcard address (Linux delivers no group
// traffic to a socket bound to a unicast address) and joins on the interface
// it was asked for. All functions return false with errno on failure.

#include <netinet/in.h>

#include <cstdint>

namespace platform {

// 224.0.0.0/4 (host byte order).
bool is_multicast_v4(uint32_t host_order);

// IP_ADD_MEMBERSHIP / IP_DROP_MEMBERSHIP; interface given by its IPv4 address
// (host byte order, 0 = let the kernel choose).
bool join_group_v4(int fd, uint32_t group, uint32_t interface_address);
bool leave_group_v4(int fd, uint32_t group, uint32_t interface_address);
// IPV6_JOIN_GROUP / IPV6_LEAVE_GROUP on an interface index (0 = default).
bool join_group_v6(int fd, const in6_addr& group, unsigned interface_index);
bool leave_group_v6(int fd, const in6_addr& group, unsigned interface_index);

// IP_MULTICAST_TTL or IPV6_MULTICAST_HOPS, by the socket's family (AF_INET/AF_INET6).
bool set_multicast_ttl(int fd, int family, int ttl);
// IP_MULTICAST_LOOP or IPV6_MULTICAST_LOOP.
bool set_multicast_loop(int fd, int family, bool on);
// Outgoing interface: IP_MULTICAST_IF by address, IPV6_MULTICAST_IF by index.
bool set_multicast_interface_v4(int fd, uint32_t interface_address);
bool set_multicast_interface_v6(int fd, unsigned interface_index);

}  // namespace platform
