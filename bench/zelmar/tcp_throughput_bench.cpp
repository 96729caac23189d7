// Bytes through a client session that receives from a server session's
// source on loopback, against a plain socket pair moving the same bytes with
// the same 32 KiB socket buffers. Prints both rates and their ratio.
//
//   zelmar_tcp_throughput_bench [MiB per run, default 256] [runs, default 3]
//                               [framework|raw, default both]

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Tarvik/zelmar/CHTcpClientSession.h"
#include "Tarvik/zelmar/CHTcpServerSession.h"
#include "Tarvik/zelmar/CHTcpSource.h"
#include "platform/address.h"
#include "platform/socket.h"

using namespace ZELMAR;
using Clock = std::chrono::steady_clock;

namespace {

// Applied to both raw sockets as their send and receive buffer size.
constexpr int kSocketBuffer = 32768;
// main() rounds the total down to a multiple of this, so both send loops end with exactly the
// requested byte count.
constexpr size_t kChunk = 65535;  // one piece: the framework sends at most this much per write

// target starts at the largest size_t, so OnRawData wakes nobody until FrameworkRun sets a run's
// byte count.
class CountingClient : public CHTcpClientSession {
public:
    ~CountingClient() override { Disconnect(); }
    int OnRawData(const char*, int length) override
    {
        // fetch_add returns the count from before, so adding length gives the new total: 65535
        // already received plus 100 gives 65635. The notify is issued under the lock so that it
        // cannot land between the waiter's predicate check and its sleep.
        size_t total = received.fetch_add(static_cast<size_t>(length)) + static_cast<size_t>(length);
        if (total >= target) {
            std::lock_guard<std::mutex> guard(lock);
            done.notify_all();
        }
        return 0;
    }
    void WaitFor(size_t bytes)
    {
        std::unique_lock<std::mutex> guard(lock);
        // The predicate rereads the atomic on every wake, so spurious wakes and early notifies
        // only loop back to waiting.
        done.wait(guard, [&] { return received.load() >= bytes; });
    }
    std::atomic<size_t> received{0};
    std::atomic<size_t> target{~size_t{0}};
    std::mutex lock;
    std::condition_variable done;
};

// Hands the source from OnSourceConnected to the caller of WaitForSource; a later connection would
// replace the stored pointer.
class OneSourceServer : public CHTcpServerSession {
public:
    ~OneSourceServer() override { Stop(); }
    void OnSourceConnected(CHTcpSource* connected) override
    {
        std::lock_guard<std::mutex> guard(lock);
        source = connected;
        ready.notify_all();
    }
    CHTcpSource* WaitForSource()
    {
        std::unique_lock<std::mutex> guard(lock);
        // Has no timeout and blocks until a source is stored.
        ready.wait(guard, [&] { return source != nullptr; });
        return source;
    }
    std::mutex lock;
    std::condition_variable ready;
    CHTcpSource* source = nullptr;
};

double Rate(size_t bytes, Clock::duration elapsed)
{
    // Converts to MiB per second: 268,431,360 bytes in 1.0 s gives about 256.0 MiB/s.
    return static_cast<double>(bytes) / (1024.0 * 1024.0) / std::chrono::duration<double>(elapsed).count();
}

// The clock starts only after the connection exists and the source is known, so setup is left out
// of the rate; the destructors disconnect the client and stop the server when the run returns.
double FrameworkRun(size_t bytes)
{
    OneSourceServer server;
    CHTcpSessionParams serverParams;
    serverParams.address = INADDR_LOOPBACK;
    if (server.Create(serverParams) != 0) {
        std::fprintf(stderr, "server create failed\n");
        std::exit(1);
    }
    CountingClient client;
    CHTcpSessionParams params;
    params.address = INADDR_LOOPBACK;
    params.port = server.GetPort();
    if (client.Connect(params, 2000) != 0) {
        std::fprintf(stderr, "connect failed\n");
        std::exit(1);
    }
    CHTcpSource* source = server.WaitForSource();
    std::vector<char> chunk(kChunk, 'z');
    // Set before the first send so that OnRawData can signal once the total is reached.
    client.target = bytes;
    auto begin = Clock::now();
    for (size_t sent = 0; sent < bytes; sent += kChunk)
        if (source->Send(chunk.data(), kChunk) != 0) {
            std::fprintf(stderr, "send failed\n");
            std::exit(1);
        }
    // The run ends when the client has counted every byte, not when the sends return.
    client.WaitFor(bytes);
    return Rate(bytes, Clock::now() - begin);
}

double RawRun(size_t bytes)
{
    auto any = platform::make_endpoint_v4(INADDR_LOOPBACK, 0);
    // Port 0 lets the system choose a free port, and getsockname then reads back which port it
    // picked.
    platform::Socket listener = platform::tcp_listen(any.get(), any.length, 4, false);
    platform::Endpoint at;
    at.length = sizeof at.storage;
    getsockname(listener.fd(), at.get(), &at.length);
    platform::Socket receiver(platform::make_socket(AF_INET, SOCK_STREAM));
    platform::set_receive_buffer(receiver.fd(), kSocketBuffer);
    platform::set_send_buffer(receiver.fd(), kSocketBuffer);
    if (platform::connect_with_timeout(receiver.fd(), at.get(), at.length, 2000) != platform::ConnectStatus::ok) {
        std::fprintf(stderr, "raw connect failed\n");
        std::exit(1);
    }
    platform::Socket sender(platform::accept_connection(listener.fd(), nullptr, nullptr));
    platform::set_receive_buffer(sender.fd(), kSocketBuffer);
    platform::set_send_buffer(sender.fd(), kSocketBuffer);
    std::vector<char> chunk(kChunk, 'z');
    // The clock starts before the reader thread is created, so its start-up time is part of the
    // raw figure.
    auto begin = Clock::now();
    std::thread reader([&] {
        std::vector<char> buffer(65535);
        for (size_t got = 0; got < bytes;) {
            ssize_t n = platform::recv_some(receiver.fd(), buffer.data(), buffer.size());
            // End of stream or an error stops the reader even if fewer bytes arrived.
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
    });
    for (size_t sent = 0; sent < bytes; sent += kChunk)
        platform::send_all(sender.fd(), chunk.data(), kChunk);
    reader.join();
    return Rate(bytes, Clock::now() - begin);
}

}  // namespace

int main(int argc, char** argv)
{
    const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::string only = argc > 3 ? argv[3] : "";
    // For 256 MiB: 268,435,456 / 65535 = 4096 whole chunks, which is 268,431,360 bytes.
    const size_t bytes = mib * 1024 * 1024 / kChunk * kChunk;  // whole chunks
    double bestFramework = 0, bestRaw = 0;
    for (int run = 0; run < runs; ++run) {
        // A run that is skipped reports 0, and that 0 also stays as its best.
        double framework = only == "raw" ? 0 : FrameworkRun(bytes);
        double raw = only == "framework" ? 0 : RawRun(bytes);
        std::printf("run %d: framework %.1f MiB/s, raw sockets %.1f MiB/s\n", run + 1, framework, raw);
        bestFramework = std::max(bestFramework, framework);
        bestRaw = std::max(bestRaw, raw);
    }
    // The ratio is printed only when both kinds of run took place.
    if (only.empty())
        std::printf("best of %d runs of %zu MiB: framework %.1f MiB/s, raw sockets %.1f MiB/s, ratio %.2f (goal >= 0.80)\n",
                    runs, mib, bestFramework, bestRaw, bestFramework / bestRaw);
    return 0;
}
