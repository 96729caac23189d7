// Centre mode at scale: N devices (default 1000, then 5000), each from its own
// loopback address and all driven by one thread of another process, register
// with a centre server and then stay connected and silent. For each size the
// library runs in a process of its own and prints the time until every
// device was let in (counted in the user check), its threads, the resident
// memory each idle registered device costs it, and the CPU its idle devices
// cost per minute and per 1000 devices, beside the same process with no
// device over the same period.
//
//   tests/netns/run-isolated build/bench/Tarvik/tarvik_centre_scale_bench [--idle seconds] [N...]
//
// Goals: under 64 KiB resident and under 3 CPU seconds a minute per 1000
// idle devices. SNET_Startup joins multicast groups: run it isolated.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Tarvik.h"
#include "bench/common/process_figures.h"
#include "centre_device_fleet.h"

namespace {

constexpr uint16_t kCentrePort = 7700;
constexpr int kRegisterTimeoutMs = 300000;
// Descriptors of the library's process apart from its devices'.
constexpr long kSpareDescriptors = 256;

std::mutex g_lock;
std::condition_variable g_changed;
int g_registered = 0;
int g_offline = 0;

int SNET_CALL CountDevice(int32_t event, int32_t, int32_t, int32_t, uint32_t, int32_t, const char*, const char*,
                          const char*, const void*)
{
    std::lock_guard<std::mutex> guard(g_lock);
    (event == SNET_CHECKUSER_REGISTER ? g_registered : g_offline) += 1;
    g_changed.notify_all();
    return 0;
}

int Registered()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_registered;
}

struct Pipe {
    Pipe() { ok = ::pipe(fds) == 0; }
    ~Pipe()
    {
        CloseRead();
        CloseWrite();
    }
    void CloseRead() { CloseEnd(0); }
    void CloseWrite() { CloseEnd(1); }
    void CloseEnd(int i)
    {
        if (ok && fds[i] >= 0)
            ::close(fds[i]);
        fds[i] = -1;
    }
    int fds[2] = {-1, -1};
    bool ok = false;
};

// The device process: waits for the go, registers the fleet, holds it until
// the quit pipe closes, and reports how it went.
[[noreturn]] void RunDevices(int count, Pipe& go, Pipe& quit, Pipe& report)
{
    go.CloseWrite();
    quit.CloseWrite();
    report.CloseRead();
    char start = 0;
    bench_centre::FleetResult result;
    if (::read(go.fds[0], &start, 1) == 1)
        result = bench_centre::CentreDeviceFleet(kCentrePort, count).Run(quit.fds[0], kRegisterTimeoutMs);
    if (::write(report.fds[1], &result, sizeof result) != static_cast<ssize_t>(sizeof result))
        _exit(1);
    _exit(0);
}

// One size, in the library's process.
int RunLibrary(int count, int idleSeconds)
{
    const long limit = static_cast<long>(bench_process::raise_file_limit());
    // One socket per device, and one wake-up descriptor per receive thread.
    const long needed = 2L * count + kSpareDescriptors;
    if (limit < needed) {
        std::printf("%6d devices: skipped, the descriptor limit %ld is below the %ld this size needs\n", count,
                    limit, needed);
        return 0;
    }
    Pipe go, quit, report;
    if (!go.ok || !quit.ok || !report.ok)
        return 1;
    // Made before the library starts a thread, so the device process is a
    // plain single-threaded copy.
    const pid_t devices = ::fork();
    if (devices < 0)
        return 1;
    if (devices == 0)
        RunDevices(count, go, quit, report);
    go.CloseRead();
    quit.CloseRead();
    report.CloseWrite();

    if (SNET_Startup(nullptr, 0x400, 0, 0, 1, nullptr) != SNET_RET_OK ||
        SNET_CS_Start(CountDevice, kCentrePort, nullptr) != SNET_RET_OK) {
        std::fprintf(stderr, "the centre server did not start\n");
        return 1;
    }
    const double quietCpu = bench_process::cpu_per_minute(idleSeconds);
    const long rssBefore = bench_process::proc_status("VmRSS");
    const long threadsBefore = bench_process::proc_status("Threads");

    const auto begin = std::chrono::steady_clock::now();
    if (::write(go.fds[1], "g", 1) != 1)
        return 1;
    bool all;
    {
        std::unique_lock<std::mutex> lock(g_lock);
        all = g_changed.wait_for(lock, std::chrono::milliseconds(kRegisterTimeoutMs),
                                 [&] { return g_registered >= count; });
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const long rssAfter = bench_process::proc_status("VmRSS");
    const long threadsAfter = bench_process::proc_status("Threads");
    const double idleCpu = bench_process::cpu_per_minute(idleSeconds);

    quit.CloseWrite();
    bench_centre::FleetResult fleet;
    const bool reported = ::read(report.fds[0], &fleet, sizeof fleet) == static_cast<ssize_t>(sizeof fleet);
    ::waitpid(devices, nullptr, 0);
    SNET_CS_Stop();
    SNET_Cleanup();

    const int registered = Registered();
    std::printf("%6d devices: %s in %.2f s (%.0f registrations/s); library threads %ld -> %ld\n", count,
                all ? "all registered" : "NOT all registered", seconds, registered / seconds, threadsBefore,
                threadsAfter);
    std::printf("        resident: %.1f KiB per idle registered device (%ld KiB -> %ld KiB)\n",
                static_cast<double>(rssAfter - rssBefore) / registered, rssBefore, rssAfter);
    std::printf("        idle CPU: %.3f s/min with no device, %.3f s/min with %d devices: %.3f CPU s/min per 1000 "
                "idle devices\n",
                quietCpu, idleCpu, registered, (idleCpu - quietCpu) * 1000.0 / registered);
    if (reported)
        std::printf("        device side: %d acknowledged, %d failed, %d dropped while idle\n", fleet.acknowledged,
                    fleet.failed, fleet.dropped);
    std::fflush(stdout);
    return all ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!bench_process::isolated_or_explain(argv[0], "SNET_Startup"))
        return 2;
    int idleSeconds = 15;
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--idle") == 0 && i + 1 < argc)
            idleSeconds = std::atoi(argv[++i]);
        else
            sizes.push_back(std::atoi(argv[i]));
    }
    if (sizes.empty())
        sizes = {1000, 5000};
    std::printf("goals: under 64 KiB resident and under 3 CPU s/min per 1000 idle registered devices "
                "(idle figures over %d s)\n", idleSeconds);
    std::fflush(stdout);
    int failures = 0;
    for (int count : sizes) {
        // A process per size, so that one size's memory and threads do not
        // show in the next one's figures.
        const pid_t library = ::fork();
        if (library == 0)
            _exit(RunLibrary(count, idleSeconds));
        int status = 0;
        if (library < 0 || ::waitpid(library, &status, 0) != library || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0)
            ++failures;
    }
    return failures == 0 ? 0 : 1;
}
