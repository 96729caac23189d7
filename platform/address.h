#pragma once
// Address conversions. Everything here is numeric: the only function that
// looks up a host name is resolve_ipv4_host, for callers that accept a name
// where a dotted address is expected.

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Strict dotted IPv4 text ("a.b.c.d", four decimal parts 0..255, nothing
// around them) to an address in host byte order.
bool parse_ipv4(const char* text, uint32_t* host_order);
// Four decimal octets without leading zeros, most significant first.
std::string format_ipv4(uint32_t host_order);

// Numeric IPv6 text (as inet_pton accepts it) to binary.
bool parse_ipv6(const char* text, in6_addr* out);
// The framework's IPv6 text: eight groups of upper-case hex without leading
// zeros; the longest run of two or more all-zero groups (the first one on a
// tie) becomes "::"; the last 32 bits are written dotted when that run covers
// exactly the first six groups, or exactly the first five with FFFF as the
// sixth ("::1.2.3.4", "::FFFF:1.2.3.4"). At most 39 characters.
std::string format_ipv6(const in6_addr& addr);

// Text of a socket address: format_ipv4 or format_ipv6 of its host part;
// empty for other families or a null pointer.
std::string format_host(const sockaddr* addr);
// Port of an AF_INET/AF_INET6 socket address in host byte order (0 otherwise).
uint16_t address_port(const sockaddr* addr);

// A socket address of either family, sized for both.
struct Endpoint {
  sockaddr_storage storage{};
  socklen_t length = 0;

  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
  sockaddr* get() { return reinterpret_cast<sockaddr*>(&storage); }
  int family() const { return storage.ss_family; }
  uint16_t port() const { return address_port(get()); }
  std::string host() const { return format_host(get()); }
};

Endpoint make_endpoint_v4(uint32_t host_order, uint16_t port);
Endpoint make_endpoint_v6(const in6_addr& addr, uint16_t port, uint32_t scope_id = 0);
// Numeric IPv4 or IPv6 text (a colon selects IPv6; "fe80::1%lo" scope ids are
// accepted) and a port. With allow_localhost, the text "localhost" is taken as
// the loopback address of the family asked for (AF_INET unless family is
// AF_INET6). False for anything else.
bool parse_endpoint(const char* host, uint16_t port, Endpoint* out,
                    bool allow_localhost = false, int family = AF_UNSPEC);

// Dotted text first; if that gives no usable address (unparsable, 0.0.0.0 or
// 255.255.255.255) the text is looked up as a host name and its first IPv4
// address taken. This is the one place that resolves names. A lookup that
// ends at 0.0.0.0 or 255.255.255.255 fails as well.
bool resolve_ipv4_host(const char* text, uint32_t* host_order);

// The machine's own addresses (getifaddrs), numeric, interfaces that are up.
struct LocalAddressV6 {
  in6_addr address{};
  unsigned interface_index = 0;
};
std::vector<uint32_t> local_ipv4_addresses(bool include_loopback = false);
std::vector<LocalAddressV6> local_ipv6_addresses(bool include_loopback = false);

}  // namespace platform
