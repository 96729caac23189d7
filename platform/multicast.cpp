/*
 * Wraps the setsockopt calls that join and leave multicast groups and set the TTL, loopback and
 * outgoing interface. IPv4 addresses arrive in host byte order and are converted here. IPv6 uses
 * an interface index. Each function returns only whether setsockopt returned 0, so errno holds the
 * cause on false.
 */
#include "platform/multicast.h"

#include <arpa/inet.h>
#include <sys/socket.h>

namespace platform {

namespace {

bool set_v4_membership(int fd, uint32_t group, uint32_t interface_address, int option) {
  ip_mreq m{};
  // Both addresses go through htonl, so an interface_address of 0 becomes INADDR_ANY and the
  // kernel picks the interface.
  m.imr_multiaddr.s_addr = htonl(group);
  m.imr_interface.s_addr = htonl(interface_address);
  return ::setsockopt(fd, IPPROTO_IP, option, &m, sizeof m) == 0;
}

bool set_v6_membership(int fd, const in6_addr& group, unsigned interface_index, int option) {
  ipv6_mreq m{};
  m.ipv6mr_multiaddr = group;
  m.ipv6mr_interface = interface_index;
  return ::setsockopt(fd, IPPROTO_IPV6, option, &m, sizeof m) == 0;
}

// Every integer option is passed as a full int with its size.
bool set_int(int fd, int level, int name, int value) {
  return ::setsockopt(fd, level, name, &value, sizeof value) == 0;
}

}  // namespace

bool is_multicast_v4(uint32_t host_order) { return (host_order >> 28) == 0xE; }

bool join_group_v4(int fd, uint32_t group, uint32_t interface_address) {
  return set_v4_membership(fd, group, interface_address, IP_ADD_MEMBERSHIP);
}
bool leave_group_v4(int fd, uint32_t group, uint32_t interface_address) {
  return set_v4_membership(fd, group, interface_address, IP_DROP_MEMBERSHIP);
}
bool join_group_v6(int fd, const in6_addr& group, unsigned interface_index) {
  return set_v6_membership(fd, group, interface_index, IPV6_JOIN_GROUP);
}
bool leave_group_v6(int fd, const in6_addr& group, unsigned interface_index) {
  return set_v6_membership(fd, group, interface_index, IPV6_LEAVE_GROUP);
}

bool set_multicast_ttl(int fd, int family, int ttl) {
  // Any family other than AF_INET6 is treated as IPv4.
  if (family == AF_INET6) return set_int(fd, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, ttl);
  // IP_MULTICAST_TTL takes an int on Linux as well as the classic byte.
  return set_int(fd, IPPROTO_IP, IP_MULTICAST_TTL, ttl);
}

bool set_multicast_loop(int fd, int family, bool on) {
  // The bool is turned into an explicit 0 or 1 int for both families.
  if (family == AF_INET6) return set_int(fd, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, on ? 1 : 0);
  return set_int(fd, IPPROTO_IP, IP_MULTICAST_LOOP, on ? 1 : 0);
}

bool set_multicast_interface_v4(int fd, uint32_t interface_address) {
  in_addr a{};
  a.s_addr = htonl(interface_address);
  return ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &a, sizeof a) == 0;
}

bool set_multicast_interface_v6(int fd, unsigned interface_index) {
  // IPV6_MULTICAST_IF takes the index as an unsigned int, not an address.
  return ::setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_IF, &interface_index, sizeof interface_index) == 0;
}

}  // namespace platform
