// ombrix-discovery-device: a stand-in for a device on the local network that
// answers discovery searches and configuration requests, for integrators
// without hardware. It runs until SIGINT or SIGTERM.
//
//   ombrix-discovery-device [--address A.B.C.D] [--address6 X::Y]
//       [--kind N] [--text TEXT] [--key 00:11:22:33:44:55]
//       [--form direct|group|both] [--credentials accept|refuse-scrambled|refuse-always]
//       [--user NAME] [--password WORD] [--ready-file PATH]
//
// Without addresses it takes the host's first non-loopback ones. The ready
// file (or the one OMBRIX_PAIR_READY_FILE names) is created once it listens.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "devsim/discovery/discovery_device.h"
#include "platform/address.h"
#include "ombrix_version.h"

namespace {

using namespace devsim::discovery;

constexpr const char* kUsage =
    "usage: ombrix-discovery-device [options]\n"
    "  --address A.B.C.D      IPv4 address the device answers as (default: the host's first)\n"
    "  --address6 X::Y        IPv6 address it answers as (default: the host's first)\n"
    "  --kind N               device kind (gates are 12290 to 12800)\n"
    "  --text TEXT            device text, UTF-8, at most 63 bytes\n"
    "  --key 00:11:22:33:44:55  six-byte device key\n"
    "  --form direct|group|both  answer on the reply socket, in the group form, or both\n"
    "  --credentials accept|refuse-scrambled|refuse-always\n"
    "                         how configuration requests are answered\n"
    "  --user NAME --password WORD  credentials configuration requests must carry\n"
    "  --ready-file PATH      created once the device listens\n"
    "It joins the discovery groups of the interfaces it runs on and answers until\n"
    "SIGINT or SIGTERM.\n";

// Prints the reason and the usage text to stderr; the returned 2 becomes main's exit status for
// every bad command line.
int usage(const char* why) {
    std::fprintf(stderr, "ombrix-discovery-device: %s\n%s", why, kUsage);
    return 2;
}

// Accepts six colon-separated groups of one or two hex digits, so "1:2:3:4:5:6" gives the bytes 1
// to 6; fewer than six groups fails without writing key, and anything after the sixth group is
// ignored.
bool parse_key(const char* text, std::array<uint8_t, 6>* key) {
    unsigned v[6];
    if (std::sscanf(text, "%2x:%2x:%2x:%2x:%2x:%2x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6) return false;
    for (int i = 0; i < 6; ++i) (*key)[i] = static_cast<uint8_t>(v[i]);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // A true return ends the program with status 0 before any option is read.
    if (OmbrixAnswerVersion(argc, argv, "ombrix-discovery-device"))
        return 0;
    DeviceOptions options;
    SimulatedDevice device;
    device.key = {0x00, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f};
    std::string ready_file;
    // The environment is read before the options so that a --ready-file option overrides it.
    if (const char* env = std::getenv("OMBRIX_PAIR_READY_FILE")) ready_file = env;
    // Records whether --address6 was given, which changes how the IPv6 address is chosen after
    // parsing.
    bool have_v6 = false;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // Every option other than --help takes a value, so a last option without one is a usage
        // error; the value is consumed by advancing i.
        if (i + 1 >= argc) return usage(("missing value for " + arg).c_str());
        const char* value = argv[++i];
        if (arg == "--address") {
            if (!platform::parse_ipv4(value, &options.address_v4)) return usage("bad --address");
        } else if (arg == "--address6") {
            if (!platform::parse_ipv6(value, &options.address_v6)) return usage("bad --address6");
            have_v6 = true;
        } else if (arg == "--kind") {
            // atoi gives 0 for text that is not a number and checks no range.
            device.kind = std::atoi(value);
        } else if (arg == "--text") {
            device.text = value;
        } else if (arg == "--key") {
            if (!parse_key(value, &device.key)) return usage("bad --key");
        } else if (arg == "--form") {
            const std::string f = value;
            // Any value other than group or both, a misspelling included, selects direct.
            device.form = f == "group" ? AnswerForm::group : f == "both" ? AnswerForm::both : AnswerForm::direct;
        } else if (arg == "--credentials") {
            const std::string c = value;
            // In the same way, any unrecognised value means accept.
            options.credentials = c == "refuse-scrambled" ? CredentialRule::refuse_scrambled
                                  : c == "refuse-always"  ? CredentialRule::refuse_always
                                                          : CredentialRule::accept;
        } else if (arg == "--user") {
            options.user = value;
        } else if (arg == "--password") {
            options.password = value;
        } else if (arg == "--ready-file") {
            ready_file = value;
        } else {
            return usage(("unknown option " + arg).c_str());
        }
    }

    // A zero address_v4 is taken as none given; the host's first local IPv4 address fills it, and
    // a host with none is a usage error.
    if (options.address_v4 == 0) {
        const auto own = platform::local_ipv4_addresses(false);
        if (own.empty()) return usage("no IPv4 address on this host; give --address");
        options.address_v4 = own.front();
    }
    // With --address6 the loop looks for that exact address among the host's, to learn its
    // interface index; without it the first address outside fe80::/10 is taken. If nothing
    // matches, address_v6 keeps its given or default value and interface_v6 is not set here.
    for (const auto& a : platform::local_ipv6_addresses(false)) {
        // fe80::/10 means a first byte of 0xfe and binary 10 in the top two bits of the second
        // byte.
        const bool link_local = a.address.s6_addr[0] == 0xfe && (a.address.s6_addr[1] & 0xc0) == 0x80;
        if (have_v6 ? std::memcmp(&a.address, &options.address_v6, 16) == 0 : !link_local) {
            options.address_v6 = a.address;
            options.interface_v6 = a.interface_index;
            break;
        }
    }
    // The device is pushed only after every edit, because push_back stores a copy and later
    // changes to device would not reach options.
    device.addresses[0] = options.address_v4;
    options.devices.push_back(device);

    // Signals are taken by sigwait below, never by a handler mid-call.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocking before the device starts means any threads created afterwards inherit the mask, so
    // SIGINT and SIGTERM stay pending for sigwait instead of ending the process.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    DiscoveryDevice sim(options);
    if (!sim.start()) {
        std::perror("ombrix-discovery-device: cannot listen");
        return 1;
    }
    std::fprintf(stderr, "ombrix-discovery-device: answering on %s\n",
                 platform::format_ipv4(options.address_v4).c_str());
    // Written only after start succeeded, so the file's presence means the device is listening.
    if (!ready_file.empty()) std::ofstream(ready_file) << "ready\n";

    int sig = 0;
    // Blocks until either signal arrives; the device is then stopped and the program exits with 0.
    sigwait(&signals, &sig);
    sim.stop();
    return 0;
}
