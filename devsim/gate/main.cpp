// ombrix-gate-device: a simulated gate for integrators without hardware.
// It connects in to an SDK listener and logs on, and/or serves per-request
// connections, until interrupted.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "devsim/gate/gate_device.h"
#include "devsim/gate/gate_fault_option.h"
#include "ombrix_version.h"

namespace {

// Asked for, the usage is the answer (stdout); after a wrong argument, a complaint (stderr).
void usage(std::FILE* to = stderr) {
    // One literal, so the whole text goes out in a single call to the chosen stream.
    std::fputs(
        "usage: ombrix-gate-device [options]\n"
        "  --sdk HOST:PORT       SDK listener to connect in to (default 127.0.0.1:6666)\n"
        "  --no-connect          do not connect in; only serve per-request connections\n"
        "  --from ADDRESS        local address to connect from\n"
        "  --serve [HOST:]PORT   serve per-request connections here (default 127.0.0.1, off)\n"
        "  --user NAME           user name the per-request service accepts (default admin)\n"
        "  --password TEXT       password it accepts (default admin)\n"
        "  --device-id N         device id in the logon record (default 1)\n"
        "  --serial TEXT         first text of the logon record (default GATE-SIM-0001)\n"
        "  --persons N           persons in the store (default 20)\n"
        "  --events N            events in the store (default 20)\n"
        "  --picture-size N      bytes per picture (default 8000)\n"
        "  --reconnect-ms N      connect again N ms after a session ends or a connect\n"
        "                        fails (default 3000, -1 never)\n"
        "  --heartbeat-ms N      send a heartbeat after N ms without sending (default 10000)\n"
        "  --playback-port N     port the SDK receives playback on (default 6021)\n"
        "  --fault KIND[,on=session|request][,count=N]\n"
        "                        a failure switch; KIND is no-reply, wrong-marks,\n"
        "                        short-payload, silence or disconnect-mid-message. It hits\n"
        "                        the connected-in session and per-request connections\n"
        "                        (on= only one of them), every message or the next N.\n"
        "                        Repeatable; the last one given for each side holds.\n"
        "IPv6 hosts take brackets: --sdk [::1]:6666\n"
        "While the SDK cannot be reached the gate says so once on stderr and keeps\n"
        "connecting every --reconnect-ms.\n",
        to);
}

// "host:port", "[v6]:port" or, when host may be omitted, "port".
bool split_host_port(std::string_view text, std::string* host, std::uint16_t* port, bool port_alone_ok) {
    // Without a host in the text, *host keeps its prior value and only the port is set.
    std::string_view port_text = text;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        // Brackets need a closing ']' followed directly by ':'; for "[::1]:6666" close is 4, host
        // becomes "::1" and the port text "6666".
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
        *host = std::string(text.substr(1, close - 1));
        port_text = text.substr(close + 2);
    } else if (const auto colon = text.rfind(':'); colon != std::string_view::npos) {
        *host = std::string(text.substr(0, colon));
        port_text = text.substr(colon + 1);
    } else if (!port_alone_ok) {
        // A bare number such as "8080" is allowed only where port_alone_ok is set, as for --serve.
        return false;
    }
    char* end = nullptr;
    const std::string p(port_text);
    const long value = std::strtol(p.c_str(), &end, 10);
    // Rejects an empty port, trailing characters such as "66x", and values outside 0 to 65535;
    // strtol's end pointer shows whether every character was used.
    if (p.empty() || *end != '\0' || value < 0 || value > 65535) return false;
    *port = static_cast<std::uint16_t>(value);
    return true;
}

bool parse_number(const char* text, long low, long high, long* out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // Empty text needs its own check, since strtol then leaves end on the terminator and the
    // remaining checks would pass.
    if (*text == '\0' || *end != '\0' || v < low || v > high) return false;
    *out = v;
    return true;
}

// host:port as --sdk takes it back.
std::string host_port(const std::string& host, unsigned port) {
    // Any colon marks an IPv6 host, which gets brackets, so the text reads back through
    // split_host_port as --sdk would.
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

void say(const char* text) {
    const std::time_t now = std::time(nullptr);
    char stamp[32];
    // Time of day only, in local time, prefixed to every stderr line.
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", std::localtime(&now));
    std::fprintf(stderr, "[%s] %s\n", stamp, text);
}

}  // namespace

int main(int argc, char** argv) {
    // Handled before option parsing; when it reports that it answered, the program exits 0.
    if (OmbrixAnswerVersion(argc, argv, "ombrix-gate-device"))
        return 0;
    devsim::gate::GateDeviceConfig cfg;
    // These match the defaults the usage text states for --reconnect-ms and --heartbeat-ms.
    cfg.reconnect_delay_ms = 3000;
    cfg.heartbeat_ms = 10000;
    bool connect_in = true;
    bool serve = false;
    long persons = 20, events = 20, picture_size = 8000;
    std::vector<devsim::gate::FaultOption> faults;

    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // value is the following argument, or null when this is the last one.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        long n = 0;
        bool ok = true;
        // --no-connect and --help take no value, so they are handled before the value check and
        // never reach the ++i below.
        if (arg == "--no-connect") {
            connect_in = false;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        }
        // Any other option without a following argument is a bad option. In the chain below, serve
        // becomes true only when the --serve address parses; the comma expressions store a number
        // and yield true, so a field is assigned only after parse_number succeeded; --reconnect-ms
        // alone accepts -1, which the loop below reports as not retrying.
        if (!value) ok = false;
        else if (arg == "--sdk") ok = split_host_port(value, &cfg.sdk_host, &cfg.sdk_port, false);
        else if (arg == "--from") cfg.source_host = value;
        else if (arg == "--serve") ok = serve = split_host_port(value, &cfg.serve_host, &cfg.serve_port, true);
        else if (arg == "--user") cfg.user_name = value;
        else if (arg == "--password") cfg.password = value;
        else if (arg == "--serial") cfg.logon_text0 = value;
        else if (arg == "--device-id") ok = parse_number(value, 0, 0x7FFFFFFF, &n) && (cfg.device_id = static_cast<std::uint32_t>(n), true);
        else if (arg == "--persons") ok = parse_number(value, 0, 1000000, &persons);
        else if (arg == "--events") ok = parse_number(value, 0, 1000000, &events);
        else if (arg == "--picture-size") ok = parse_number(value, 4, 1 << 20, &picture_size);
        else if (arg == "--reconnect-ms") ok = parse_number(value, -1, 3600000, &n) && (cfg.reconnect_delay_ms = static_cast<int>(n), true);
        else if (arg == "--heartbeat-ms") ok = parse_number(value, 0, 3600000, &n) && (cfg.heartbeat_ms = static_cast<int>(n), true);
        else if (arg == "--playback-port") ok = parse_number(value, 1, 65535, &n) && (cfg.playback_port = static_cast<std::uint16_t>(n), true);
        else if (arg == "--fault") {
            // A fault that fails to parse gets its own message and exit code 2 instead of the
            // usage text.
            const auto fault = devsim::gate::parse_fault_option(value);
            if (!fault) {
                std::fprintf(stderr, "ombrix-gate-device: cannot read --fault %s\n", value);
                return 2;
            }
            faults.push_back(*fault);
        }
        else ok = false;
        if (!ok) {
            std::fprintf(stderr, "ombrix-gate-device: bad option %s\n", argv[i]);
            usage();
            return 2;
        }
        // Skips the value just consumed.
        ++i;
    }

    // Signals are taken synchronously below, so every thread starts with them blocked.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // New threads inherit the signal mask, so it must be set before GateDevice can start any; only
    // then does sigtimedwait in the loop receive SIGINT and SIGTERM.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    devsim::gate::GateDevice gate(cfg);
    gate.store().seed_persons(static_cast<std::size_t>(persons), static_cast<std::size_t>(picture_size));
    gate.store().seed_events(static_cast<std::size_t>(events), static_cast<std::size_t>(picture_size));
    // Each fault is handed to its setters in command-line order, so a later option for a side
    // reaches the setter after an earlier one.
    for (const auto& f : faults) {
        if (f.session) gate.set_session_fault(f.fault, f.count);
        if (f.request) gate.set_request_fault(f.fault, f.count);
    }

    char line[256];
    if (serve) {
        // Serving starts before connecting in; a failure here exits 1 without connecting.
        if (!gate.serve()) {
            std::fprintf(stderr, "ombrix-gate-device: cannot serve on %s:%u\n", cfg.serve_host.c_str(), cfg.serve_port);
            return 1;
        }
        std::snprintf(line, sizeof line, "serving per-request connections on %s port %u (user %s)",
                      cfg.serve_host.c_str(), gate.serve_port(), cfg.user_name.c_str());
        say(line);
    }
    if (connect_in) gate.connect();
    // Reached with connect_in false, so no connection was started before this exit.
    if (!serve && !connect_in) {
        std::fputs("ombrix-gate-device: nothing to do (--no-connect without --serve)\n", stderr);
        return 2;
    }

    const std::string sdk = host_port(cfg.sdk_host, cfg.sdk_port);
    bool was_connected = false;
    std::size_t seen_connections = 0;
    std::size_t reported_streaks = 0;
    for (;;) {
        const timespec tick{0, 500 * 1000 * 1000};
        // Half-second ticks: sigtimedwait returns the signal number for SIGINT or SIGTERM and -1
        // on timeout, so only a signal leaves the loop.
        if (sigtimedwait(&signals, nullptr, &tick) > 0) break;
        // Without connecting in there is nothing to report; the loop only waits for a signal.
        if (!connect_in) continue;
        // Once per run of failures: a retry every few hundred ms must not
        // bury the rest of the output.
        const auto attempts = gate.connect_attempts();
        // A new streak number with failures still counting triggers one message; further failed
        // attempts within the same streak stay silent.
        if (attempts.failure_streaks != reported_streaks && attempts.failed_in_a_row > 0) {
            reported_streaks = attempts.failure_streaks;
            if (cfg.reconnect_delay_ms >= 0)
                std::snprintf(line, sizeof line, "cannot reach the SDK at %s (%s); retrying every %d ms", sdk.c_str(),
                              attempts.last_failure.c_str(), cfg.reconnect_delay_ms);
            else
                std::snprintf(line, sizeof line, "cannot reach the SDK at %s (%s); not retrying (--reconnect-ms -1)",
                              sdk.c_str(), attempts.last_failure.c_str());
            say(line);
        }
        const bool now_connected = gate.connected();
        if (now_connected && gate.connections() != seen_connections) {
            seen_connections = gate.connections();
            // A zero timeout only polls, so the status loop never blocks here.
            const auto answer = gate.wait_logon_answer(0);
            if (answer) {
                // Any answer other than RET_SUCCESS is reported as refused.
                std::snprintf(line, sizeof line, "connected to %s port %u, logon %s", cfg.sdk_host.c_str(),
                              cfg.sdk_port, *answer == protocol::gate::RET_SUCCESS ? "accepted" : "refused");
                say(line);
            } else {
                seen_connections = 0;  // report once the logon answer is in
            }
        } else if (!now_connected && was_connected) {
            // Reported only on the tick where connected turns false.
            say("session ended");
        }
        was_connected = now_connected;
    }
    say("stopping");
    // Reached only after a signal ended the loop.
    gate.stop();
    return 0;
}
