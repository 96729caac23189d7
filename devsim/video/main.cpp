// tarvik-server-sim: a simulated video server on loopback for integrators
// without hardware. Serves logons and parameter requests until interrupted,
// and can push an event every few seconds so the client sees some. With
// --centre it plays a device in centre mode instead: it connects to the
// centre, registers and serves what the centre asks for; interrupted, it
// goes offline.
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "devsim/video/centre_device.h"
#include "devsim/video/video_server.h"
#include "platform/address.h"
#include "ombrix_version.h"

namespace {

// Used unless --port says otherwise.
constexpr std::uint16_t DEFAULT_PORT = 5050;
constexpr std::int32_t CMD_EVENT_8 = 8;
constexpr std::size_t EVENT_8_SIZE = 23;

void usage(std::FILE* to) {
    std::fputs(
        "usage: tarvik-server-sim [options]\n"
        "  --port P            port to listen on (default 5050; 0 = any free port)\n"
        "  --address A         127.0.0.1 (default), another 127.x.y.z, ::1 or localhost\n"
        "  --user NAME         user name the server accepts (default admin)\n"
        "  --password TEXT     password it accepts (default admin)\n"
        "  --name TEXT         server name in the logon reply\n"
        "  --device-type N     device type in the logon reply (default 1)\n"
        "  --refuse-scrambled  refuse scrambled credentials, so clients retry in plain text\n"
        "  --events SECONDS    push a command 8 event to every logged-on client this often\n"
        "  --h264 FILE         stream this H.264 elementary stream (with access-unit\n"
        "                      delimiters) on live channels, over and over\n"
        "  --g711 FILE         with --h264: G.711 audio (8000 bytes a second) beside it\n"
        "  --size WxH          picture size the device block states for every channel\n"
        "  --udp               also take live channels over UDP on the same port\n"
        "  --multicast A       feed live channels into multicast groups when a client asks\n"
        "                      for a channel of this address (an IPv4 address of one of\n"
        "                      this host's interfaces, where the group is joined)\n"
        "  --drop N            leave out every N-th video piece (also --duplicate N, --reorder N)\n"
        "  --picture FILE      a picture (JPEG) to answer capture requests with; may repeat\n"
        "  --recordings FILE   serve recordings made of this H.264 elementary stream\n"
        "  --centre P          connect to a centre server on --address port P and register\n"
        "                      there with --user/--password instead of listening\n"
        "  --id N              the device identifier it registers with (default 7001)\n"
        "  --help              this text\n"
        "Runs until SIGINT or SIGTERM.\n",
        to);
}

bool parse_number(const char* text, long low, long high, long* out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // Rejects empty text, trailing characters and values out of range, so "12x" fails; *out is
    // left as it was on failure.
    if (*text == '\0' || *end != '\0' || v < low || v > high) return false;
    *out = v;
    return true;
}

void say(const std::string& text) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // The stamp is the local time of day, to the second.
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
    std::fprintf(stderr, "[%s] %s\n", stamp, text.c_str());
}

// Appends the file as one more picture; returns false when the file cannot be opened or is empty,
// and an empty file is still appended.
bool read_file(const char* path, std::vector<std::vector<std::uint8_t>>* into) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    into->emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !into->back().empty();
}

// 23 bytes: a running number (little-endian) and zeros; what an event's bytes
// mean is the server's business.
std::vector<std::uint8_t> event_payload(std::uint32_t number) {
    // Bytes 4 to 22 stay zero.
    std::vector<std::uint8_t> p(EVENT_8_SIZE);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(number >> (8 * i));
    return p;
}

// Waits for SIGINT or SIGTERM, pushing an event every events_every seconds
// (0: none) through push. Ends early, returning false, once ended() says the
// peer it serves has gone; that is looked at every second.
template <class Push, class Ended>
bool run_until_signal(const sigset_t& signals, long events_every, Push&& push, Ended&& ended) {
    using Clock = std::chrono::steady_clock;
    std::uint32_t event_number = 0;
    // The first event comes one full period after start.
    auto next_event = Clock::now() + std::chrono::seconds(events_every);
    for (;;) {
        if (ended()) return false;
        // No wait lasts longer than one second, so ended() is looked at at least once a second.
        auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::seconds(1));
        // With events on, the wait ends early at the next event, and a wait already overdue is
        // clamped to 0.
        if (events_every > 0) wait = std::clamp(std::chrono::nanoseconds(next_event - Clock::now()),
                                                std::chrono::nanoseconds(0), wait);
        const timespec slice{static_cast<time_t>(wait.count() / 1000000000),
                             static_cast<long>(wait.count() % 1000000000)};
        // Returns the signal taken, or -1 when the time ran out; both signals are blocked, so they
        // arrive only here.
        const int sig = sigtimedwait(&signals, nullptr, &slice);
        if (sig == SIGINT || sig == SIGTERM) return true;
        if (events_every > 0 && Clock::now() >= next_event) {
            // The next time moves by one period from the last planned time, not from now, so
            // events keep a fixed schedule.
            next_event += std::chrono::seconds(events_every);
            const auto payload = event_payload(++event_number);
            // push gives the number of clients reached, and nothing is logged when none was
            // reached.
            const std::size_t reached = push(CMD_EVENT_8, payload);
            if (reached > 0) say("event " + std::to_string(event_number) + " to " + std::to_string(reached) + " client(s)");
        }
    }
}

int run_centre_device(const devsim::video::VideoServerConfig& cfg, long centre_port, long device_id,
                      const sigset_t& signals, long events_every) {
    devsim::video::CentreDeviceConfig config;
    config.centre_address = cfg.address;
    config.centre_port = static_cast<std::uint16_t>(centre_port);
    config.device_id = static_cast<std::int32_t>(device_id);
    config.user_name = cfg.user_name;
    config.password = cfg.password;
    // The device serves the centre with the same settings a listening server would use.
    config.server = cfg;
    devsim::video::CentreDevice device(config);
    if (!device.connect()) {
        std::fprintf(stderr, "tarvik-server-sim: cannot reach the centre at %s port %ld\n", cfg.address.c_str(),
                     centre_port);
        return 1;
    }
    say("registering as device " + std::to_string(device_id) + " with the centre at " + cfg.address + " port " +
        std::to_string(centre_port));
    // An unacknowledged registration is logged and the device runs on regardless.
    if (device.wait_acknowledged(5000)) say("the centre acknowledged the registration");
    else say("no acknowledgement from the centre");
    const bool interrupted = run_until_signal(
        signals, events_every,
        [&](std::int32_t command, const std::vector<std::uint8_t>& payload) { return device.push(command, payload); },
        [&] { return device.wait_dropped(0); });
    // false means the centre dropped the device, not a signal, and the exit code is 1.
    if (!interrupted) {
        std::fprintf(stderr, "tarvik-server-sim: the centre closed the registration of device %ld\n", device_id);
        device.stop();
        return 1;
    }
    say("going offline");
    device.stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (OmbrixAnswerVersion(argc, argv, "tarvik-server-sim"))
        return 0;
    devsim::video::VideoServerConfig cfg;
    cfg.port = DEFAULT_PORT;
    long events_every = 0;
    long centre_port = 0;
    long device_id = 7001;
    std::string h264, g711;

    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        }
        if (arg == "--refuse-scrambled") {
            cfg.refuse_scrambled = true;
            continue;
        }
        if (arg == "--udp") {
            cfg.serve_udp = true;
            continue;
        }
        // The last argument has no value, and ok then stays false.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        long n = 0;
        bool ok = value != nullptr;
        // The empty branch leaves ok false, so a missing value is reported as a bad option.
        if (!ok) {
        } else if (arg == "--port") {
            // The comma expression stores the port only when parsing succeeded and still yields
            // true.
            ok = parse_number(value, 0, 65535, &n) && (cfg.port = static_cast<std::uint16_t>(n), true);
        } else if (arg == "--address") {
            cfg.address = value;
        } else if (arg == "--user") {
            cfg.user_name = value;
        } else if (arg == "--password") {
            cfg.password = value;
        } else if (arg == "--name") {
            cfg.device.server_name = value;
        } else if (arg == "--device-type") {
            // The range leaves out the lowest 32-bit value.
            ok = parse_number(value, -0x7FFFFFFF, 0x7FFFFFFF, &n) && (cfg.device.device_type = static_cast<std::int32_t>(n), true);
        } else if (arg == "--picture") {
            ok = read_file(value, &cfg.talk_picture.pictures);
        } else if (arg == "--centre") {
            // 0 is refused here because a centre_port of 0 means listening mode.
            ok = parse_number(value, 1, 65535, &centre_port);
        } else if (arg == "--id") {
            ok = parse_number(value, -0x7FFFFFFF, 0x7FFFFFFF, &device_id);
        } else if (arg == "--recordings") {
            cfg.recording_stream = value;
        } else if (arg == "--events") {
            // One second to one day.
            ok = parse_number(value, 1, 86400, &events_every);
        } else if (arg == "--h264") {
            h264 = value;
        } else if (arg == "--g711") {
            g711 = value;
        } else if (arg == "--size") {
            int w = 0, h = 0;
            ok = std::sscanf(value, "%dx%d", &w, &h) == 2 && w > 0 && h > 0;
            for (auto& channel : cfg.device.channels) {
                channel.width = w;
                channel.height = h;
            }
        } else if (arg == "--multicast") {
            // 0 is refused because a multicast_address of 0 means multicast is off.
            ok = platform::parse_ipv4(value, &cfg.multicast_address) && cfg.multicast_address != 0;
        } else if (arg == "--drop") {
            // 0 turns the switch off; the same holds for --duplicate and --reorder.
            ok = parse_number(value, 0, 1000000, &n) && (cfg.live.switches.drop_every = static_cast<int>(n), true);
        } else if (arg == "--duplicate") {
            ok = parse_number(value, 0, 1000000, &n) && (cfg.live.switches.duplicate_every = static_cast<int>(n), true);
        } else if (arg == "--reorder") {
            ok = parse_number(value, 0, 1000000, &n) && (cfg.live.switches.reorder_every = static_cast<int>(n), true);
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "tarvik-server-sim: bad option %s\n", argv[i]);
            usage(stderr);
            return 2;
        }
        ++i;
    }

    if (!h264.empty()) {
        // The default of 25 frames a second is used, and repeat makes live channels play the file
        // over and over.
        cfg.live.source = devsim::video::load_live_source(h264, g711);
        cfg.live.repeat = true;
        if (!cfg.live.source) {
            std::fprintf(stderr, "tarvik-server-sim: cannot read %s%s%s\n", h264.c_str(), g711.empty() ? "" : " or ",
                         g711.c_str());
            return 2;
        }
    }

    // Signals are taken synchronously below, so every thread starts with them blocked.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocked before any other thread starts, so every later thread inherits the mask and these
    // signals reach only sigtimedwait.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Centre mode replaces listening entirely, and its exit code is returned.
    if (centre_port > 0) return run_centre_device(cfg, centre_port, device_id, signals, events_every);

    devsim::video::VideoServer server(cfg);
    // Server log lines get the same time stamp as this program's own.
    server.set_log(say);
    if (!server.start()) {
        std::fprintf(stderr, "tarvik-server-sim: cannot listen on %s port %u (loopback addresses only)%s\n",
                     cfg.address.c_str(), static_cast<unsigned>(cfg.port),
                     cfg.multicast_address != 0 ? " or join the discovery group on the --multicast address" : "");
        return 1;
    }
    say("listening on " + cfg.address + " port " + std::to_string(server.port()) + ", user \"" + cfg.user_name +
        "\"" + (cfg.refuse_scrambled ? ", refusing scrambled credentials" : ""));

    // ended() is always false, so only SIGINT or SIGTERM ends the server.
    run_until_signal(
        signals, events_every,
        [&](std::int32_t command, const std::vector<std::uint8_t>& payload) { return server.push(command, payload); },
        [] { return false; });
    say("stopping");
    server.stop();
    return 0;
}
