// ombrix-gate-sim: a simulated gate's HTTP interface for integrators and for
// scripts/demo. Serves until SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "devsim/gate_http/gate_http_sim.h"
#include "ombrix_version.h"

using namespace devsim::gate_http;

namespace {

// Asked for, the usage is the answer (stdout); after a wrong argument, a complaint (stderr).
void Usage(std::FILE* to = stderr) {
    // Each option listed here has its branch in main's argument loop; the two have to change
    // together.
    std::fputs(
        "usage: ombrix-gate-sim [options]\n"
        "  --listen HOST:PORT     address to serve on (default 127.0.0.1:8080; [::1]:PORT for IPv6;\n"
        "                         port 0 picks a free one, printed at start)\n"
        "  --user NAME            user name the gate accepts (default admin)\n"
        "  --password TEXT        password it accepts (default 123456)\n"
        "  --device-id N          DeviceID of GetSysParam (default 1)\n"
        "  --records N            comparison records (default 200)\n"
        "  --captures N           capture records (default 100)\n"
        "  --from TIME --to TIME  span of the records, \"YYYY-MM-DD HH:MM:SS\" (default today)\n"
        "  --seed N               seed of the generated records (default 1)\n"
        "  --dataset FILE         load the records from a JSON file instead\n"
        "  --picture-side N       side of the generated square pictures in pixels (default 64)\n"
        "  --picture-noise        noisy pictures (much larger files)\n"
        "  --fault KIND[,op=OP][,nth=N][,detail=TEXT][,delay=MS][,bytes=N][,extra=N]\n"
        "                         a failure switch; KIND is fail, other-result, wrong-operator,\n"
        "                         malformed-json, empty-body, no-answer, slow-answer, oversized,\n"
        "                         short-page, close-connection, fewer-records (extra= fewer),\n"
        "                         empty-page or bad-picture. Repeatable.\n",
        to);
}

// Base 10 through strtol; false for empty text, text with anything after the digits, or a value
// outside low to high. On false, out is left as it was.
bool ParseNumber(const char* text, long low, long high, long& out) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // The empty check is needed: strtol on "" returns 0 with end at the terminator, which would
    // pass. "80x" fails on end, and a number too big for long comes back clamped and fails the
    // range check.
    if (*text == '\0' || *end != '\0' || value < low || value > high)
        return false;
    out = value;
    return true;
}

bool SplitListen(std::string_view text, std::string& host, std::uint16_t& port) {
    std::string_view portText;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find("]:");
        if (close == std::string_view::npos)
            return false;
        host = std::string(text.substr(1, close - 1));
        portText = text.substr(close + 2);
    } else {
        const auto colon = text.rfind(':');
        if (colon == std::string_view::npos)
            return false;
        host = std::string(text.substr(0, colon));
        portText = text.substr(colon + 1);
    }
    long value = 0;
    if (!ParseNumber(std::string(portText).c_str(), 0, 65535, value))
        return false;
    port = static_cast<std::uint16_t>(value);
    // An empty host fails, as in ":8080" or "[]:80".
    return !host.empty();
}

// "2020-08-07 12:00:00" or with "T": the simulator keeps the "T" form.
std::string GateTime(std::string text) {
    // Text of ten characters or fewer, or one already holding "T", passes unchanged; nothing else
    // is checked.
    if (text.size() > 10 && text[10] == ' ')
        text[10] = 'T';
    return text;
}

// The first comma-separated part names the kind, the rest are key=value options: "fail,nth=3" sets
// kind fail and nth 3. Any unknown kind, unknown key, part without "=" or number out of range
// gives false.
bool ParseFault(const std::string& text, FaultRule& rule) {
    static const std::pair<const char*, FaultKind> kinds[] = {
        {"fail", FaultKind::fail},
        {"other-result", FaultKind::otherResult},
        {"wrong-operator", FaultKind::wrongOperator},
        {"malformed-json", FaultKind::malformedJson},
        {"empty-body", FaultKind::emptyBody},
        {"no-answer", FaultKind::noAnswer},
        {"slow-answer", FaultKind::slowAnswer},
        {"oversized", FaultKind::oversized},
        {"short-page", FaultKind::shortPage},
        {"close-connection", FaultKind::closeConnection},
        {"fewer-records", FaultKind::fewerRecords},
        {"empty-page", FaultKind::emptyPage},
        {"bad-picture", FaultKind::badPicture},
    };
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        // When no comma is left, comma - start is huge and substr takes the rest. Empty text gives
        // one empty part, which names no kind; a trailing comma gives an empty part without "=",
        // which fails.
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    bool known = false;
    // No break is needed: the names are distinct, so at most one matches.
    for (const auto& [name, kind] : kinds) {
        if (parts[0] == name) {
            rule.kind = kind;
            known = true;
        }
    }
    if (!known)
        return false;
    if (rule.kind == FaultKind::wrongOperator)
        rule.detail = "Wrong";
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::size_t eq = parts[i].find('=');
        if (eq == std::string::npos)
            return false;
        const std::string key = parts[i].substr(0, eq);
        const std::string value = parts[i].substr(eq + 1);
        long number = 0;
        // A key given twice keeps its last value. A numeric key whose value does not parse falls
        // through to the final else and fails the whole rule.
        if (key == "op")
            rule.op = value;
        else if (key == "detail")
            rule.detail = value;
        else if (key == "nth" && ParseNumber(value.c_str(), 0, 1000000, number))
            rule.nth = static_cast<int>(number);
        else if (key == "delay" && ParseNumber(value.c_str(), 0, 3600000, number))
            rule.delayMs = static_cast<int>(number);
        else if (key == "bytes" && ParseNumber(value.c_str(), 0, 1L << 30, number))
            rule.oversizeBytes = static_cast<std::size_t>(number);
        else if (key == "extra" && ParseNumber(value.c_str(), -1000000, 1000000, number))
            rule.extraRecords = static_cast<int>(number);
        else
            return false;
    }
    return true;
}

}  // namespace

// Parses the arguments, builds or loads the dataset, blocks the stop signals, starts the
// simulator, then waits for a signal and stops it.
int main(int argc, char** argv) {
    if (OmbrixAnswerVersion(argc, argv, "ombrix-gate-sim"))
        return 0;
    GateSimConfig config;
    config.port = 8080;
    DatasetOptions options;
    std::string datasetFile;
    long deviceId = 1;
    bool haveDeviceId = false;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument by advancing i; an option at the end with no value exits with
        // status 2.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "ombrix-gate-sim: %s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        long number = 0;
        if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            return 0;
        } else if (arg == "--listen") {
            if (!SplitListen(value(), config.host, config.port)) {
                std::fputs("ombrix-gate-sim: --listen takes HOST:PORT\n", stderr);
                return 2;
            }
        } else if (arg == "--user") {
            config.userName = value();
        } else if (arg == "--password") {
            config.password = value();
        } else if (arg == "--device-id" && ParseNumber(value(), -2147483647L - 1, 2147483647L, deviceId)) {
            haveDeviceId = true;
        } else if (arg == "--records" && ParseNumber(value(), 0, 10000000, number)) {
            options.compareRecords = static_cast<int>(number);
        } else if (arg == "--captures" && ParseNumber(value(), 0, 10000000, number)) {
            options.captureRecords = static_cast<int>(number);
        } else if (arg == "--from") {
            // --from and --to reach the dataset with the space turned into "T" by GateTime.
            options.from = GateTime(value());
        } else if (arg == "--to") {
            options.to = GateTime(value());
        } else if (arg == "--seed" && ParseNumber(value(), 0, 4294967295L, number)) {
            options.seed = static_cast<std::uint32_t>(number);
        } else if (arg == "--dataset") {
            datasetFile = value();
        } else if (arg == "--picture-side" && ParseNumber(value(), 8, 4096, number)) {
            options.pictureSide = static_cast<int>(number);
        } else if (arg == "--picture-noise") {
            options.pictureNoise = true;
        } else if (arg == "--fault") {
            FaultRule rule;
            if (!ParseFault(value(), rule)) {
                // value() has advanced i, so argv[i] is the rejected fault text.
                std::fprintf(stderr, "ombrix-gate-sim: cannot read --fault %s\n", argv[i]);
                return 2;
            }
            // Rules are kept in the order given.
            config.faults.push_back(rule);
        } else {
            std::fprintf(stderr, "ombrix-gate-sim: unknown or invalid argument %s\n", arg.c_str());
            Usage();
            return 2;
        }
    }

    GateDataset dataset;
    // A dataset file takes the place of generation; the options still go to Load.
    if (datasetFile.empty()) {
        dataset = GateDataset::Generate(options);
    } else {
        std::string error;
        if (!GateDataset::Load(datasetFile, options, dataset, error)) {
            std::fprintf(stderr, "ombrix-gate-sim: %s\n", error.c_str());
            return 1;
        }
    }
    // Applied after generating or loading, so an explicit --device-id overrides even the file's
    // value.
    if (haveDeviceId)
        dataset.deviceId = static_cast<std::int32_t>(deviceId);

    // The signals are taken by sigwait below; every thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Blocked before the simulator is built and started, so any thread it creates inherits the
    // blocked mask and the signals wait for sigwait.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    GateHttpSim sim(config, std::move(dataset));
    std::string error;
    if (!sim.Start(&error)) {
        std::fprintf(stderr, "ombrix-gate-sim: %s\n", error.c_str());
        return 1;
    }
    // Address() reports the address in use, which for port 0 shows the port the system chose.
    std::printf("ombrix-gate-sim: serving %s with %d comparison and %d capture records (user %s)\n",
                sim.Address().c_str(), sim.Dataset().Size(false), sim.Dataset().Size(true), config.userName.c_str());
    // Flushed so a script reading stdout through a pipe sees the line before the long wait.
    std::fflush(stdout);
    int signal = 0;
    // Either signal ends the wait the same way; which one came is not used, and both end with
    // status 0.
    sigwait(&stopSignals, &signal);
    sim.Stop();
    return 0;
}
