/*
 * Turns IPv4 and IPv6 addresses between text and binary form and reads the host and port out of a
 * sockaddr. Endpoint storage is built from an address and a port, and IPv4 values are kept in host
 * byte order throughout. The addresses of the machine's interfaces that are up can also be listed.
 * parse_endpoint and resolve_ipv4_host combine these to turn typed text into a target.
 */
#include "platform/address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>

#include <cstdio>
#include <cstring>

namespace platform {

// Accepts exactly four decimal parts of one to three digits, each at most 255, joined by dots with
// nothing after. Parts a.b.c.d give a<<24|b<<16|c<<8|d. Three or five parts, an empty part or a
// four-digit part are refused.
bool parse_ipv4(const char* text, uint32_t* host_order) {
  if (text == nullptr) return false;
  uint32_t value = 0;
  const char* p = text;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (*p != '.') return false;
      ++p;
    }
    int digits = 0;
    unsigned octet = 0;
    // Reading stops at a fourth digit, so the check below refuses the part before octet can grow
    // any further.
    while (*p >= '0' && *p <= '9' && digits < 4) {
      octet = octet * 10 + static_cast<unsigned>(*p - '0');
      ++p;
      ++digits;
    }
    if (digits == 0 || digits > 3 || octet > 255) return false;
    value = (value << 8) | octet;
  }
  if (*p != '\0') return false;
  if (host_order) *host_order = value;
  return true;
}

std::string format_ipv4(uint32_t a) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
  return buf;
}

bool parse_ipv6(const char* text, in6_addr* out) {
  in6_addr tmp{};
  if (text == nullptr || ::inet_pton(AF_INET6, text, &tmp) != 1) return false;
  if (out) *out = tmp;
  return true;
}

std::string format_ipv6(const in6_addr& addr) {
  unsigned groups[8];
  // Each 16-bit group is built from two bytes, high byte first.
  for (int i = 0; i < 8; ++i) groups[i] = (unsigned{addr.s6_addr[2 * i]} << 8) | addr.s6_addr[2 * i + 1];

  // Longest run of zero groups; a later run must be strictly longer to win.
  int best_base = -1, best_len = 0;
  for (int i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && groups[j] == 0) ++j;
    if (j - i > best_len) {
      best_base = i;
      best_len = j - i;
    }
    i = j;
  }
  // A single zero group is written as 0, never compressed to ::.
  if (best_len < 2) best_base = -1;

  char buf[40];
  // Six leading zero groups print as ::a.b.c.d, and five leading zero groups followed by FFFF
  // print as ::FFFF:a.b.c.d.
  if (best_base == 0 && (best_len == 6 || (best_len == 5 && groups[5] == 0xFFFF))) {
    const uint8_t* b = addr.s6_addr;
    std::snprintf(buf, sizeof buf, "::%s%u.%u.%u.%u", best_len == 5 ? "FFFF:" : "", b[12], b[13], b[14], b[15]);
    return buf;
  }

  std::string out;
  for (int i = 0; i < 8; ++i) {
    if (i == best_base) {
      out += "::";
      // Skipping best_len-1 more groups lands the loop after the run, and the ':' test below
      // avoids a third colon, so groups 1,0,0,0,0,0,0,1 print as 1::1.
      i += best_len - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') out += ':';
    // Upper-case hex without leading zeros.
    std::snprintf(buf, sizeof buf, "%X", groups[i]);
    out += buf;
  }
  return out;
}

std::string format_host(const sockaddr* addr) {
  if (addr == nullptr) return {};
  if (addr->sa_family == AF_INET) {
    sockaddr_in in;
    // Copied out rather than cast, so the sockaddr needs no particular alignment.
    std::memcpy(&in, addr, sizeof in);
    return format_ipv4(ntohl(in.sin_addr.s_addr));
  }
  if (addr->sa_family == AF_INET6) {
    sockaddr_in6 in6;
    std::memcpy(&in6, addr, sizeof in6);
    return format_ipv6(in6.sin6_addr);
  }
  return {};
}

// Returns 0 for null or for any family other than IPv4 and IPv6.
uint16_t address_port(const sockaddr* addr) {
  if (addr == nullptr) return 0;
  if (addr->sa_family == AF_INET) {
    sockaddr_in in;
    std::memcpy(&in, addr, sizeof in);
    return ntohs(in.sin_port);
  }
  if (addr->sa_family == AF_INET6) {
    sockaddr_in6 in6;
    std::memcpy(&in6, addr, sizeof in6);
    return ntohs(in6.sin6_port);
  }
  return 0;
}

Endpoint make_endpoint_v4(uint32_t host_order, uint16_t port) {
  Endpoint e;
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = htons(port);
  in.sin_addr.s_addr = htonl(host_order);
  std::memcpy(&e.storage, &in, sizeof in);
  e.length = sizeof in;
  return e;
}

Endpoint make_endpoint_v6(const in6_addr& addr, uint16_t port, uint32_t scope_id) {
  Endpoint e;
  sockaddr_in6 in6{};
  in6.sin6_family = AF_INET6;
  in6.sin6_port = htons(port);
  in6.sin6_addr = addr;
  in6.sin6_scope_id = scope_id;
  std::memcpy(&e.storage, &in6, sizeof in6);
  e.length = sizeof in6;
  return e;
}

bool parse_endpoint(const char* host, uint16_t port, Endpoint* out, bool allow_localhost, int family) {
  if (host == nullptr || out == nullptr) return false;
  // localhost is matched exactly and only when allowed. It maps to the loopback address of the
  // requested family: IPv6 only if that is asked for, otherwise IPv4.
  if (allow_localhost && std::strcmp(host, "localhost") == 0) {
    *out = family == AF_INET6 ? make_endpoint_v6(in6addr_loopback, port)
                              : make_endpoint_v4(INADDR_LOOPBACK, port);
    return true;
  }
  // Text without a colon is taken as IPv4 only and is never looked up by name; an IPv6-only
  // request refuses it.
  if (std::strchr(host, ':') == nullptr) {
    uint32_t a;
    if (family == AF_INET6 || !parse_ipv4(host, &a)) return false;
    *out = make_endpoint_v4(a, port);
    return true;
  }
  // Text with a colon is IPv6, which an IPv4-only request refuses.
  if (family == AF_INET) return false;
  // getaddrinfo with AI_NUMERICHOST understands "%scope" and never asks DNS.
  addrinfo hints{};
  hints.ai_family = AF_INET6;
  hints.ai_flags = AI_NUMERICHOST;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (::getaddrinfo(host, nullptr, &hints, &res) != 0 || res == nullptr) return false;
  sockaddr_in6 in6;
  std::memcpy(&in6, res->ai_addr, sizeof in6);
  ::freeaddrinfo(res);
  *out = make_endpoint_v6(in6.sin6_addr, port, in6.sin6_scope_id);
  return true;
}

bool resolve_ipv4_host(const char* text, uint32_t* host_order) {
  if (text == nullptr || *text == '\0') return false;
  uint32_t a;
  // Numeric text is used directly unless it is all zeros or all ones. Anything else, including
  // those two, goes to getaddrinfo, which may look the name up.
  if (parse_ipv4(text, &a) && a != 0 && a != 0xFFFFFFFFu) {
    if (host_order) *host_order = a;
    return true;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (::getaddrinfo(text, nullptr, &hints, &res) != 0 || res == nullptr) return false;
  sockaddr_in in;
  std::memcpy(&in, res->ai_addr, sizeof in);
  ::freeaddrinfo(res);
  // The lookup accepts numeric text too; the wildcard and broadcast addresses
  // would connect to this machine or nowhere, never to the device meant.
  a = ntohl(in.sin_addr.s_addr);
  if (a == 0 || a == 0xFFFFFFFFu) return false;
  if (host_order) *host_order = a;
  return true;
}

namespace {
// Entries are skipped when they have no address, belong to another family, are down, or are
// loopback (unless asked for). If getifaddrs fails, nothing is visited.
template <typename Visit>
void for_each_interface_address(int family, bool include_loopback, Visit visit) {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return;
  for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != family) continue;
    if (!(i->ifa_flags & IFF_UP)) continue;
    if (!include_loopback && (i->ifa_flags & IFF_LOOPBACK)) continue;
    visit(*i);
  }
  ::freeifaddrs(list);
}
}  // namespace

std::vector<uint32_t> local_ipv4_addresses(bool include_loopback) {
  std::vector<uint32_t> out;
  for_each_interface_address(AF_INET, include_loopback, [&](const ifaddrs& i) {
    sockaddr_in in;
    std::memcpy(&in, i.ifa_addr, sizeof in);
    out.push_back(ntohl(in.sin_addr.s_addr));
  });
  return out;
}

std::vector<LocalAddressV6> local_ipv6_addresses(bool include_loopback) {
  std::vector<LocalAddressV6> out;
  for_each_interface_address(AF_INET6, include_loopback, [&](const ifaddrs& i) {
    sockaddr_in6 in6;
    std::memcpy(&in6, i.ifa_addr, sizeof in6);
    // The interface's index serves as the scope id; if_nametoindex gives 0 when the name has no
    // index.
    out.push_back({in6.sin6_addr, ::if_nametoindex(i.ifa_name)});
  });
  return out;
}

}  // namespace platform
