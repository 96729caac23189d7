/*
 * Splits an address the operator typed into host and port. A leading bracket marks an IPv6
 * literal, which may carry ":port" after its closing bracket. Otherwise exactly one colon
 * separates host and port, while no colon or several colons leave the whole text as the host on
 * the default port.
 */
#include "ombrixtool/core/gate_address.h"

#include <algorithm>

namespace {

bool ParsePort(const std::string& text, std::uint16_t& port) {
    // The five-digit cap keeps stoul from throwing: "99999" passes here and is refused below,
    // while "123456" is refused here. The digit test also turns away signs and blanks.
    if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const unsigned long value = std::stoul(text);
    if (value == 0 || value > 65535)
        return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

}  // namespace

bool SplitGateAddress(const std::string& address, GateEndpoint& out) {
    GateEndpoint result;
    if (!address.empty() && address.front() == '[') {
        const std::size_t close = address.find(']');
        if (close == std::string::npos)
            return false;
        result.host = address.substr(1, close - 1);
        const std::string rest = address.substr(close + 1);
        if (!rest.empty() && (rest.front() != ':' || !ParsePort(rest.substr(1), result.port)))
            return false;
    } else {
        const std::size_t first = address.find(':');
        if (first != std::string::npos && first == address.rfind(':')) {
            result.host = address.substr(0, first);
            if (!ParsePort(address.substr(first + 1), result.port))
                return false;
        } else {
            result.host = address;  // no colon, or an IPv6 literal without brackets
        }
    }
    // A bracket left inside the host, as in "a]b" or "[[x]", is refused here.
    if (result.host.empty() || result.host.find_first_of("[]") != std::string::npos)
        return false;
    // out is written only on success; a failed split leaves it as it was.
    out = result;
    return true;
}
