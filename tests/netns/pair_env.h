// What a test started by tests/netns/run-pair knows about its namespace
// pair, and a way to do work in the other namespace of the pair (where a
// simulated device lives) from inside the test process.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace netns_pair {

struct PairEnvironment {
    std::string peer_netns;  // the device's namespace
    std::string lib_interface;
    std::string dev_interface;
    unsigned lib_interface_index = 0;
    uint32_t lib_v4 = 0;  // host order
    uint32_t dev_v4 = 0;
    in6_addr lib_v6{};
    in6_addr dev_v6{};
};

// The pair this process runs in. Nothing when the process was not started
// by run-pair, or when its namespace has any interface besides loopback and
// its veth end: a test that would send to a group must not run then.
std::optional<PairEnvironment> pair_environment();

// Runs fn on a thread that has entered the peer namespace, and waits for it.
// Sockets made there stay in that namespace whichever thread uses them.
// False when the namespace could not be entered (fn did not run).
bool run_in_peer(const PairEnvironment& pair, const std::function<void()>& fn);

}  // namespace netns_pair
