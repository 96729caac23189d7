// A TCP live channel (SNET_OpenChannel, frames of 64 KiB at full speed from
// the simulated server) beside a raw socket that opens the same channel and
// reads the same byte stream with the same socket receive buffer. Prints both
// throughputs and their ratio.
//
//   tarvik_live_channel_bench [frames per run, default 3000]
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "Tarvik.h"
#include "devsim/video/live_media.h"
#include "devsim/video/open_request.h"
#include "devsim/video/video_server.h"
#include "platform/address.h"
#include "platform/socket.h"

using namespace devsim::video;

namespace {

using Clock = std::chrono::steady_clock;
// Size of each generated frame, and the unit for the MB figures printed at the end.
constexpr size_t kFrameSize = 64 * 1024;

// Shared between the SDK's data callback and SdkSeconds; frames is read and written only under
// lock.
struct Counter {
    std::mutex lock;
    std::condition_variable done;
    long frames = 0;
    long target = 0;
};

// Frames whose byte 3 equals FRAME_AUDIO are skipped, so only video frames count toward the
// target.
void SNET_CALL OnFrame(SNET_HANDLE, const void* frame, void*, void* user, int32_t, const SNET_MEDIA_DESC*)
{
    auto* c = static_cast<Counter*>(user);
    if (static_cast<const uint8_t*>(frame)[3] == FRAME_AUDIO)
        return;
    std::lock_guard<std::mutex> guard(c->lock);
    // Notifies once, exactly when the count reaches the target.
    if (++c->frames == c->target)
        c->done.notify_all();
}

// A frame interval of 0 sends frames back to back; returns null if the server fails to start.
std::unique_ptr<VideoServer> StartServer(const std::shared_ptr<const LiveSource>& source)
{
    VideoServerConfig config;
    config.live.source = source;
    config.live.frame_interval_ms = 0;
    auto server = std::make_unique<VideoServer>(config);
    return server->start() ? std::move(server) : nullptr;
}

// Timing starts before the open, so connecting and the handshake are included. It returns -1 if
// the open fails or not all frames arrive within 120 s.
double SdkSeconds(uint16_t port, long frames)
{
    Counter counter;
    counter.target = frames;
    SNET_CLIENT_INFO client{};
    client.transport = SNET_TRANSPORT_TCP;
    client.dataCallback = &OnFrame;
    client.user = &counter;
    SNET_HANDLE channel = nullptr;
    const auto start = Clock::now();
    if (SNET_OpenChannel("127.0.0.1", port, "", "admin", "admin", &client, &channel, nullptr) != SNET_RET_OK)
        return -1;
    std::unique_lock<std::mutex> guard(counter.lock);
    const bool all = counter.done.wait_for(guard, std::chrono::seconds(120), [&] { return counter.frames >= frames; });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Unlocks before closing, so the callback can still take the lock while the channel shuts
    // down.
    guard.unlock();
    SNET_CloseChannel(channel);
    return all ? seconds : -1;
}

// Timed from socket creation, like the SDK run, and sends the same open request.
double RawSeconds(uint16_t port, size_t streamBytes)
{
    const auto start = Clock::now();
    platform::Socket raw(platform::make_socket(AF_INET, SOCK_STREAM));
    // The SDK's connections keep the system's 32 KiB receive buffer; the
    // baseline gets the same, so the ratio shows what the SDK adds.
    platform::set_receive_buffer(raw.fd(), 32768);
    platform::Endpoint to = platform::make_endpoint_v4(INADDR_LOOPBACK, port);
    if (platform::connect_with_timeout(raw.fd(), to.get(), to.length, 5000) != platform::ConnectStatus::ok)
        return -1;
    const auto open = encode_open_request(CONNECTION_LIVE_VIDEO, 0, "admin", "admin", "", false);
    platform::send_all(raw.fd(), open.data(), open.size());
    std::vector<uint8_t> buffer(1 << 20);
    size_t total = 0;
    // Reads until the two fixed amounts plus every media packet byte have arrived; a closed or
    // failing socket returns -1.
    const size_t expected = 28 + 284 + streamBytes;
    while (total < expected) {
        const ssize_t got = platform::recv_some(raw.fd(), buffer.data(), buffer.size());
        if (got <= 0)
            return -1;
        total += static_cast<size_t>(got);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    const long frames = argc > 1 ? std::atol(argv[1]) : 3000;
    const auto source = generated_live_source(kFrameSize, 25, static_cast<int>(frames));
    // Sums the size of every packet the frames are sent as, which gives the raw reader its byte
    // target.
    size_t streamBytes = 0;
    for (const LiveFrame& f : source->frames)
        for (const auto& p : media_packets(f))
            streamBytes += p.size();
    auto server = StartServer(source);
    if (!server)
        return 1;
    const double sdk = SdkSeconds(server->port(), frames);
    // Runs after the SDK run, against the same server and source.
    const double raw = RawSeconds(server->port(), streamBytes);
    if (sdk <= 0 || raw <= 0) {
        std::fprintf(stderr, "a run did not complete\n");
        return 1;
    }
    // Both rates use the same frame-payload count, so raw / sdk in seconds equals the SDK rate
    // over the raw rate.
    const double mb = static_cast<double>(frames) * kFrameSize / 1e6;
    std::printf("TCP live channel through the SDK: %.0f MB/s of frames (%ld frames of %zu bytes)\n", mb / sdk,
                frames, kFrameSize);
    std::printf("raw socket, same byte stream:     %.0f MB/s\n", mb / raw);
    std::printf("ratio SDK/raw: %.2f (goal 0.8)\n", raw / sdk);
    return 0;
}
