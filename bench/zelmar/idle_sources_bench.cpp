// The idle cost of connected sources: a server session holds N quiet
// connections (default 1000), whose receive threads sleep until data or a
// stop; the process's CPU time over a quiet period is reported as CPU seconds
// per minute, beside the same period with no connections.
//
//   zelmar_idle_sources_bench [connections, default 1000] [seconds, default 10]

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "Tarvik/zelmar/CHTcpServerSession.h"
#include "bench/common/process_figures.h"
#include "platform/address.h"
#include "platform/socket.h"

using namespace ZELMAR;

namespace {

class CountingServer : public CHTcpServerSession {
public:
    ~CountingServer() override { Stop(); }
    void OnSourceConnected(CHTcpSource*) override
    {
        std::lock_guard<std::mutex> guard(lock);
        ++connected;
        changed.notify_all();
    }
    bool WaitFor(int count)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(60), [&] { return connected >= count; });
    }
    std::mutex lock;
    std::condition_variable changed;
    int connected = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    bench_process::raise_file_limit();

    const double baseline = bench_process::cpu_per_minute(seconds);

    CountingServer server;
    CHTcpSessionParams params;
    params.address = INADDR_LOOPBACK;
    if (server.Create(params) != 0) {
        std::fprintf(stderr, "server create failed\n");
        return 1;
    }
    std::vector<platform::Socket> peers;
    auto at = platform::make_endpoint_v4(INADDR_LOOPBACK, server.GetPort());
    for (int i = 0; i < count; ++i) {
        platform::Socket s(platform::make_socket(AF_INET, SOCK_STREAM));
        if (platform::connect_with_timeout(s.fd(), at.get(), at.length, 5000) != platform::ConnectStatus::ok) {
            std::fprintf(stderr, "connection %d failed\n", i);
            return 1;
        }
        peers.push_back(std::move(s));
    }
    if (!server.WaitFor(count)) {
        std::fprintf(stderr, "only %d of %d connections registered\n", server.connected, count);
        return 1;
    }
    const double idle = bench_process::cpu_per_minute(seconds);
    std::printf("no connections: %.3f CPU s/min; %d idle connections: %.3f CPU s/min (%.3f per 1000 connections)\n",
                baseline, count, idle, (idle - baseline) * 1000.0 / count);
    return 0;
}
