// The host's own IPv4 addresses, as the video-server SDK needs them for
// discovery: the address its sockets use, and the table against which group
// answers are checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace multicast {

// The table never holds this many; a host that has so many addresses gets
// no discovery at all.
inline constexpr size_t kMaxLocalAddresses = 200;

// The host's IPv4 addresses (host order), numeric, loopback left out unless
// the host has no other (interfaces that are up only). Nothing when there
// are none or kMaxLocalAddresses or more.
std::optional<std::vector<uint32_t>> host_address_table();
// Same rule for a table given by the caller.
std::optional<std::vector<uint32_t>> checked_address_table(std::vector<uint32_t> addresses);

// The configured address when the host has it, else the table's first one.
// The table must not be empty.
uint32_t choose_local_address(const std::vector<uint32_t>& table, uint32_t configured);

}  // namespace multicast
