/*
 * Gathers, size-checks and chooses among the host's IPv4 addresses for discovery:
 * host_address_table feeds checked_address_table, and choose_local_address then picks from the
 * resulting table.
 */
#include "multicast/local_addresses.h"

#include <algorithm>

#include "platform/address.h"

namespace multicast {

std::optional<std::vector<uint32_t>> checked_address_table(std::vector<uint32_t> addresses) {
    // With the limit at 200, a list of 199 passes and one of 200 is refused.
    if (addresses.empty() || addresses.size() >= kMaxLocalAddresses) return std::nullopt;
    return addresses;
}

std::optional<std::vector<uint32_t>> host_address_table() {
    std::vector<uint32_t> addresses = platform::local_ipv4_addresses(false);
    // A host without a network still has itself, as its own name does.
    if (addresses.empty()) addresses = platform::local_ipv4_addresses(true);
    return checked_address_table(std::move(addresses));
}

uint32_t choose_local_address(const std::vector<uint32_t>& table, uint32_t configured) {
    if (table.empty()) return configured;
    // Zero never counts as configured, so it falls through to the first entry.
    if (configured != 0 && std::find(table.begin(), table.end(), configured) != table.end()) return configured;
    return table.front();
}

}  // namespace multicast
