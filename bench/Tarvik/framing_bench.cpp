// The channel's framing and dispatch over a large in-memory stream of mixed
// messages (events, keep-alives, replies nobody waits for, payloads of every
// size) fed in socket-sized deliveries, beside memcpy of the same bytes in
// the same deliveries. Each delivery is first copied into a receive buffer,
// as a socket read leaves it, on both sides: the library frames bytes that
// have just arrived, not bytes far out in memory. Prints both rates and
// their ratio.
//
//   tarvik_framing_bench [MiB of stream, default 256]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "Tarvik/transport/AbstractChannel.h"
#include "Tarvik/transport/ChannelKinds.h"
#include "protocol/comm_head.h"

using Clock = std::chrono::steady_clock;

namespace {

class BenchChannel : public tarvik::CAbstractChannel {
};

std::vector<uint8_t> MixedStream(size_t bytes)
{
    std::mt19937 random(7);
    const int32_t commands[] = {tarvik::CMD_KEEPALIVE, tarvik::CMD_FILE_SPEED, 77, tarvik::CMD_EVENT_8};
    std::vector<uint8_t> out;
    out.reserve(bytes + 2048);
    while (out.size() < bytes) {
        protocol::COMM_HEAD h;
        h.command = commands[random() % 4];
        h.length = h.command == 77 ? 0 : static_cast<int32_t>(random() % 1400);
        const size_t at = out.size();
        out.resize(at + protocol::COMM_HEAD_SIZE + static_cast<size_t>(h.length));
        protocol::encode_comm_head(h, out.data() + at);
    }
    return out;
}

template <class F>
double Throughput(const std::vector<uint8_t>& stream, uint8_t* received, F&& deliver)
{
    constexpr size_t kDelivery = 65535;  // what one receive step hands over at most
    const auto start = Clock::now();
    for (size_t at = 0; at < stream.size(); at += kDelivery) {
        const size_t n = std::min(kDelivery, stream.size() - at);
        std::memcpy(received, stream.data() + at, n);
        deliver(received, n);
    }
    return stream.size() / std::chrono::duration<double>(Clock::now() - start).count() / (1 << 20);
}

}  // namespace

int main(int argc, char** argv)
{
    const size_t mib = argc > 1 ? static_cast<size_t>(std::atoi(argv[1])) : 256;
    const std::vector<uint8_t> stream = MixedStream(mib << 20);
    BenchChannel channel;
    channel.SetKind(tarvik::CHANNEL_LOGON);
    std::unique_ptr<uint8_t[]> received(new uint8_t[65535]);
    std::unique_ptr<uint8_t[]> sink(new uint8_t[65535]);
    volatile uint8_t keep = 0;
    // Interleaved runs, best of each: the machine is shared, and the first
    // pass over a fresh stream pays for faults that later ones do not.
    double framed = 0, copied = 0;
    for (int run = 0; run < 3; ++run) {
        copied = std::max(copied, Throughput(stream, received.get(), [&](const uint8_t* data, size_t n) {
            std::memcpy(sink.get(), data, n);
            keep = keep + sink[n - 1];
        }));
        framed = std::max(framed, Throughput(stream, received.get(), [&](const uint8_t* data, size_t n) {
            if (channel.Receive(data, static_cast<int>(n)) != 0)
                std::abort();
        }));
    }
    std::printf("framing and dispatch: %.0f MiB/s\n", framed);
    std::printf("memcpy:               %.0f MiB/s\n", copied);
    std::printf("ratio framing/memcpy: %.2f (goal 0.5)\n", framed / copied);
    return 0;
}
