/*
 * Reads the namespace pair described by the environment and runs work inside the peer namespace.
 * pair_environment yields a PairEnvironment only when the peer name and the library interface are
 * set, the process sees only loopback and that interface, the interface has an index and all four
 * addresses parse; any miss yields nothing. run_in_peer enters the peer namespace through
 * /run/netns/<name> on a helper thread and joins it before returning.
 */
#include "tests/netns/pair_env.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/address.h"

namespace netns_pair {

namespace {

// Unset reads as empty, so one emptiness test covers both cases.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

bool only_interfaces(const std::string& veth) {
    struct if_nameindex* list = if_nameindex();
    if (list == nullptr) return false;
    bool ok = true;
    for (struct if_nameindex* i = list; i->if_index != 0; ++i)
        if (std::strcmp(i->if_name, "lo") != 0 && veth != i->if_name) ok = false;
    if_freenameindex(list);
    return ok;
}

}  // namespace

std::optional<PairEnvironment> pair_environment() {
    PairEnvironment p;
    p.peer_netns = env("OMBRIX_PAIR_PEER_NETNS");
    p.lib_interface = env("OMBRIX_PAIR_LIB_IF");
    p.dev_interface = env("OMBRIX_PAIR_DEV_IF");
    if (p.peer_netns.empty() || p.lib_interface.empty() || !only_interfaces(p.lib_interface)) return std::nullopt;
    p.lib_interface_index = if_nametoindex(p.lib_interface.c_str());
    if (p.lib_interface_index == 0) return std::nullopt;
    if (!platform::parse_ipv4(env("OMBRIX_PAIR_LIB_V4").c_str(), &p.lib_v4) ||
        !platform::parse_ipv4(env("OMBRIX_PAIR_DEV_V4").c_str(), &p.dev_v4) ||
        !platform::parse_ipv6(env("OMBRIX_PAIR_LIB_V6").c_str(), &p.lib_v6) ||
        !platform::parse_ipv6(env("OMBRIX_PAIR_DEV_V6").c_str(), &p.dev_v6))
        return std::nullopt;
    return p;
}

bool run_in_peer(const PairEnvironment& pair, const std::function<void()>& fn) {
    bool entered = false;
    // setns changes only the calling thread, so a short-lived thread of our
    // own does it and the test's threads stay where they are.
    std::thread t([&] {
        const std::string path = "/run/netns/" + pair.peer_netns;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        // entered is written by the thread and read only after join. fn runs only once setns has
        // succeeded.
        entered = ::setns(fd, CLONE_NEWNET) == 0;
        ::close(fd);
        if (entered) fn();
    });
    t.join();
    return entered;
}

}  // namespace netns_pair
