#include "ombrixtool/core/device_sort.h"

#include <arpa/inet.h>

#include <cstring>
#include <utility>

#include "ombrixtool/core/gate_address.h"

std::uint32_t AddressSortKey(const std::string& address) {
    // inet_addr takes the forms the tool has always accepted (a, a.b, a.b.c,
    // a.b.c.d, with octal and hex parts) and gives all ones otherwise.
    return ntohl(inet_addr(address.c_str()));
}

namespace {

// The host's number, then the port: "10.0.0.9:8080" sorts with 10.0.0.9.
// Text that is no usable address keeps the key of the whole text.
std::pair<std::uint32_t, int> AddressOrder(const std::string& address) {
    GateEndpoint endpoint;
    if (!SplitGateAddress(address, endpoint))
        return {AddressSortKey(address), 0};
    return {AddressSortKey(endpoint.host), endpoint.port};
}

}  // namespace

int CompareDeviceCells(int column, const std::string& a, const std::string& b) {
    if (column == 1) {
        const auto ka = AddressOrder(a);
        const auto kb = AddressOrder(b);
        return ka < kb ? -1 : (ka > kb ? 1 : 0);
    }
    // std::string compares as unsigned bytes, as strcmp does.
    return a.compare(b);
}
