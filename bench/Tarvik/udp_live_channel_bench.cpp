// A UDP live channel (SNET_OpenChannel, transport UDP) fed at a fixed offered
// rate over loopback by a generator in this program that plays the server:
// it answers the channel's open datagram, then sends each frame's media
// packets (1024-byte pieces behind 32-byte media headers) as one burst per
// frame interval. The same datagrams then go to a raw UDP socket with the
// same receive buffer as the SDK's UDP session (the transmitter's default
// 32768 bytes), which only counts the frames whose every piece arrived.
// Prints, for both, frames offered, delivered and lost and the throughput of
// delivered frames, and the SDK's delivered share against the raw socket's.
//
//   tarvik_udp_live_channel_bench [frames per run, default 3000]
//                                 [frames per second, default 500]
//                                 [frame size in bytes, default 16384]
//
// Unicast UDP joins no group, and the channel needs no SNET_Startup: it runs
// anywhere, sending only to 127.0.0.1.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "Tarvik.h"
#include "devsim/video/device_info_block.h"
#include "devsim/video/live_media.h"
#include "devsim/video/wire_message.h"
#include "platform/address.h"
#include "platform/event.h"
#include "platform/socket.h"

using namespace devsim::video;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kUdpSessionReceiveBuffer = 32768;
constexpr int kCmdUdpOpen = 11;
constexpr int kKeyEvery = 25;
// How long delivery may trail the last frame offered before the rest counts
// as lost.
constexpr auto kDrainTime = std::chrono::milliseconds(500);

using FramePackets = std::vector<std::vector<uint8_t>>;

struct Figures {
    long offered = 0;
    long delivered = 0;
    double seconds = 0;  // from the first packet sent to the last frame delivered
    // Raw socket only: the frames a receiver that waits for the next key
    // frame after a damaged one (as a live channel does) would deliver.
    long keyFrameRule = -1;
};

// A damaged frame holds delivery back until the next whole key frame.
long DeliverableWithKeyFrameWait(const std::vector<bool>& whole, int keyEvery)
{
    long n = 0;
    bool waiting = true;
    for (size_t i = 0; i < whole.size(); ++i) {
        if (!whole[i])
            waiting = true;
        else if (i % static_cast<size_t>(keyEvery) == 0)
            waiting = false;
        if (whole[i] && !waiting)
            ++n;
    }
    return n;
}

// Sends every frame's packets to `to` from `fd`, one frame per interval on a
// fixed schedule (a late frame does not push the later ones back).
Clock::time_point Offer(int fd, const platform::Endpoint& to, const std::vector<FramePackets>& frames, int fps)
{
    const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
    const auto start = Clock::now();
    for (size_t i = 0; i < frames.size(); ++i) {
        std::this_thread::sleep_until(start + interval * static_cast<long>(i));
        for (const auto& p : frames[i])
            ::sendto(fd, p.data(), p.size(), MSG_NOSIGNAL, to.get(), to.length);
    }
    return start;
}

platform::Socket LoopbackUdp(int receiveBuffer)
{
    platform::Socket s(platform::make_socket(AF_INET, SOCK_DGRAM));
    if (receiveBuffer > 0)
        platform::set_receive_buffer(s.fd(), receiveBuffer);
    const auto at = platform::make_endpoint_v4(INADDR_LOOPBACK, 0);
    if (::bind(s.fd(), at.get(), at.length) != 0)
        s.close();
    return s;
}

uint16_t PortOf(int fd)
{
    platform::Endpoint bound;
    bound.length = sizeof bound.storage;
    ::getsockname(fd, bound.get(), &bound.length);
    return bound.port();
}

// Whole frames as a receiver completes them.
struct Delivery {
    std::mutex lock;
    std::condition_variable changed;
    long frames = 0;
    Clock::time_point last;

    void Add()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            ++frames;
            last = Clock::now();
        }
        changed.notify_all();
    }
    // Waits for every offered frame, at most kDrainTime; the figures so far.
    Figures Settle(long offered, Clock::time_point start)
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait_for(guard, kDrainTime, [&] { return frames >= offered; });
        Figures f;
        f.offered = offered;
        f.delivered = frames;
        if (frames > 0)
            f.seconds = std::chrono::duration<double>(last - start).count();
        return f;
    }
};

void SNET_CALL OnFrame(SNET_HANDLE, const void* frame, void*, void* user, int32_t, const SNET_MEDIA_DESC*)
{
    if (static_cast<const uint8_t*>(frame)[3] != FRAME_AUDIO)
        static_cast<Delivery*>(user)->Add();
}

// The server side of the channel: the open datagram is answered with an
// accepted reply and the device block, then the frames go to its sender.
Figures SdkRun(const std::vector<FramePackets>& frames, int fps)
{
    Figures f;
    f.offered = static_cast<long>(frames.size());
    platform::Socket server = LoopbackUdp(1 << 20);
    if (!server)
        return f;
    Delivery delivery;
    Clock::time_point start{};
    std::atomic<bool> offered{false};
    std::thread generator([&] {
        std::vector<uint8_t> buffer(2048);
        platform::Endpoint client;
        client.length = sizeof client.storage;
        const platform::StopSignal never;
        if (platform::wait_socket_or_stop(server.fd(), POLLIN, never, 10000) != platform::WaitResult::ready)
            return;
        if (::recvfrom(server.fd(), buffer.data(), buffer.size(), 0, client.get(), &client.length) <
                static_cast<ssize_t>(protocol::COMM_HEAD_SIZE) ||
            protocol::decode_comm_head(buffer.data()).command != kCmdUdpOpen)
            return;
        DeviceIdentity device;
        const auto block = encode_device_info_block(device, device.server_name);
        const auto reply = encode_wire_message(make_wire_message(0, {block.begin(), block.end()}));
        ::sendto(server.fd(), reply.data(), reply.size(), MSG_NOSIGNAL, client.get(), client.length);
        start = Offer(server.fd(), client, frames, fps);
        offered.store(true);
    });

    SNET_CLIENT_INFO info{};
    info.transport = SNET_TRANSPORT_UDP;
    info.dataCallback = &OnFrame;
    info.user = &delivery;
    SNET_HANDLE channel = nullptr;
    const int rc = SNET_OpenChannel("127.0.0.1", PortOf(server.fd()), "", "admin", "admin", &info, &channel, nullptr);
    generator.join();
    if (rc != SNET_RET_OK || !offered.load()) {
        std::fprintf(stderr, "the UDP channel did not open (%d)\n", rc);
        return f;
    }
    f = delivery.Settle(f.offered, start);
    SNET_CloseChannel(channel);
    return f;
}

// The same datagrams into a plain socket; a frame counts when all its pieces came.
Figures RawRun(const std::vector<FramePackets>& frames, int fps)
{
    Figures f;
    f.offered = static_cast<long>(frames.size());
    platform::Socket receiver = LoopbackUdp(kUdpSessionReceiveBuffer);
    platform::Socket sender = LoopbackUdp(0);
    if (!receiver || !sender)
        return f;
    const platform::Endpoint to = platform::make_endpoint_v4(INADDR_LOOPBACK, PortOf(receiver.fd()));
    platform::StopSignal stop;
    Delivery delivery;
    std::vector<bool> whole(frames.size(), false);
    std::thread reader([&] {
        std::vector<int> pieces(frames.size(), 0);
        std::vector<uint8_t> buffer(65536);
        while (platform::wait_socket_or_stop(receiver.fd(), POLLIN, stop, -1) == platform::WaitResult::ready) {
            const ssize_t got = ::recv(receiver.fd(), buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (got < static_cast<ssize_t>(MEDIA_HEADER_SIZE))
                continue;
            const MediaHeader h = decode_media_header(buffer.data());
            if (h.frame_number < 0 || static_cast<size_t>(h.frame_number) >= pieces.size() || h.lead[3] == FRAME_AUDIO)
                continue;
            if (++pieces[static_cast<size_t>(h.frame_number)] == h.piece_count) {
                whole[static_cast<size_t>(h.frame_number)] = true;
                delivery.Add();
            }
        }
    });
    const auto start = Offer(sender.fd(), to, frames, fps);
    f = delivery.Settle(f.offered, start);
    stop.request();
    reader.join();
    f.keyFrameRule = DeliverableWithKeyFrameWait(whole, kKeyEvery);
    return f;
}

void Print(const char* name, const Figures& f, size_t frameSize)
{
    const double mb = static_cast<double>(f.delivered) * static_cast<double>(frameSize) / 1e6;
    std::printf("%-28s offered %6ld  delivered %6ld  lost %6ld  %7.1f MB/s of frames\n", name, f.offered,
                f.delivered, f.offered - f.delivered, f.seconds > 0 ? mb / f.seconds : 0.0);
    if (f.keyFrameRule >= 0)
        std::printf("%-28s %ld of them would pass a live channel's wait for the next key frame\n", "", f.keyFrameRule);
}

}  // namespace

int main(int argc, char** argv)
{
    const long count = argc > 1 ? std::atol(argv[1]) : 3000;
    const int fps = argc > 2 ? std::atoi(argv[2]) : 500;
    const long frameSize = argc > 3 ? std::atol(argv[3]) : 16384;
    if (count <= 0 || fps <= 0 || frameSize < static_cast<long>(FRAME_HEADER_SIZE) || frameSize > (4L << 20)) {
        std::fprintf(stderr, "usage: %s [frames > 0] [frames per second > 0] [frame size, 44 to 4 MiB]\n", argv[0]);
        return 2;
    }
    const auto source = generated_live_source(static_cast<size_t>(frameSize), kKeyEvery, static_cast<int>(count));
    std::vector<FramePackets> frames;
    for (const LiveFrame& f : source->frames)
        frames.push_back(media_packets(f));

    std::printf("offered: %ld frames of %ld bytes (%zu datagrams each) at %d frames/s = %.1f MB/s over loopback\n",
                count, frameSize, frames.front().size(), fps, static_cast<double>(frameSize) * fps / 1e6);
    const Figures sdk = SdkRun(frames, fps);
    const Figures raw = RawRun(frames, fps);
    if (sdk.delivered == 0 || raw.delivered == 0) {
        std::fprintf(stderr, "a run delivered nothing\n");
        return 1;
    }
    Print("UDP live channel (SDK):", sdk, static_cast<size_t>(frameSize));
    Print("raw UDP socket, same buffer:", raw, static_cast<size_t>(frameSize));
    std::printf("delivered share SDK/raw: %.2f (against the raw frames that pass the key-frame wait: %.2f)\n",
                static_cast<double>(sdk.delivered) / static_cast<double>(raw.delivered),
                raw.keyFrameRule > 0 ? static_cast<double>(sdk.delivered) / static_cast<double>(raw.keyFrameRule) : 0.0);
    return 0;
}
