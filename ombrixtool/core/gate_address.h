#pragma once
// A gate's address as the operator types it: a dotted IPv4 address or a host
// name, optionally with ":port" for simulators and port-forwarded gates. An
// IPv6 literal takes brackets when it carries a port ("[::1]:8080"); a bare
// text with several colons is an IPv6 literal on the default port.

#include <cstdint>
#include <string>

constexpr std::uint16_t GATE_HTTP_DEFAULT_PORT = 80;

struct GateEndpoint {
    std::string host;  // without brackets
    std::uint16_t port = GATE_HTTP_DEFAULT_PORT;
};

// False for an empty host, unbalanced brackets, or a port that is not a
// decimal number from 1 to 65535.
bool SplitGateAddress(const std::string& address, GateEndpoint& out);
