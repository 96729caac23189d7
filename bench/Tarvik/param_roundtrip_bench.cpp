// Parameter reads (SNET_GetServerConfig: a 28-byte request answered by a
// 28-byte reply) beside a raw socket ping-pong of the same 28-byte messages
// against the same minimal server. Prints both rates and their ratio.
//
//   tests/netns/run-isolated tarvik_param_roundtrip_bench [seconds per run, default 3]
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "Tarvik.h"
#include "bench/common/process_figures.h"
#include "platform/address.h"
#include "platform/socket.h"
#include "protocol/comm_head.h"

namespace {

using Clock = std::chrono::steady_clock;

// Answers an opening request with an accepted logon and every header with a
// header of the same command and no body.
void Serve(int fd)
{
    // No-delay is set on the served side as on the raw client below, so both halves of the
    // comparison use the same setting on both ends of their connections.
    platform::set_no_delay(fd, true);
    platform::RecvRetry rule;
    // With max_failures at zero, each recv_exact result is checked against the full size, and any
    // short read ends this session.
    rule.max_failures = 0;
    // The opening request is read whole as 112 bytes and never inspected, so any content is
    // accepted, including the mostly zero buffer the raw client sends.
    uint8_t open[112];
    if (platform::recv_exact(fd, open, sizeof open, rule) != static_cast<ssize_t>(sizeof open))
        return;
    // The accepted reply is a 28-byte header announcing 284 body bytes, followed by 284 zero
    // bytes; the raw client reads exactly these 312 bytes.
    std::vector<uint8_t> reply(28 + 284);
    protocol::COMM_HEAD accepted;
    accepted.length = 284;
    protocol::encode_comm_head(accepted, reply.data());
    if (platform::send_all(fd, reply.data(), reply.size()) != platform::SendStatus::ok)
        return;
    uint8_t head[28];
    // Each 28-byte header is echoed until the peer closes or a send fails, which makes one round
    // trip per request for both the SDK and the raw client.
    for (;;) {
        if (platform::recv_exact(fd, head, sizeof head, rule) != static_cast<ssize_t>(sizeof head))
            return;
        protocol::COMM_HEAD h = protocol::decode_comm_head(head);
        // The length is zeroed because no body follows, so the client's next read of 28 bytes
        // lines up with the next reply header.
        h.length = 0;
        const auto out = protocol::encode_comm_head(h);
        if (platform::send_all(fd, out.data(), out.size()) != platform::SendStatus::ok)
            return;
    }
}

// Calls roundTrip until the deadline passes or a call fails, and divides the count by the time
// actually elapsed, which includes the call that overran the deadline; for example 30000 round
// trips in 3.0 s give 10000/s.
double Rate(const std::function<bool()>& roundTrip, int seconds, long* count)
{
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    long n = 0;
    while (Clock::now() < end) {
        if (!roundTrip())
            break;
        ++n;
    }
    *count = n;
    return n / std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    // Exits with 2 rather than 1, so a run outside the isolated namespace can be told apart from a
    // failed benchmark.
    if (!bench_process::isolated_or_explain(argv[0], "SNET_Startup"))
        return 2;
    // A non-numeric argument gives 0 seconds, which makes both rates 0.
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 3;
    platform::Socket listener(platform::make_socket(AF_INET, SOCK_STREAM));
    // Port 0 lets the kernel choose a free port, which is read back with getsockname.
    platform::Endpoint any = platform::make_endpoint_v4(INADDR_LOOPBACK, 0);
    if (!listener || ::bind(listener.fd(), any.get(), any.length) != 0 || ::listen(listener.fd(), 4) != 0)
        return 1;
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    ::getsockname(listener.fd(), reinterpret_cast<sockaddr*>(&bound), &boundLength);
    const uint16_t port = platform::address_port(reinterpret_cast<sockaddr*>(&bound));
    std::thread server([&] {
        // Accepts at most two connections, each served on a detached thread so the loop can return
        // to accept at once.
        for (int i = 0; i < 2; ++i) {
            int fd = ::accept(listener.fd(), nullptr, nullptr);
            // accept fails once the listener is shut down during teardown, which lets
            // server.join() return even if fewer than two clients connected.
            if (fd < 0)
                return;
            std::thread([fd] {
                Serve(fd);
                ::close(fd);
            }).detach();
        }
    });

    if (SNET_Startup(nullptr, 0, 0, 0, 0, nullptr) != SNET_RET_OK)
        return 1;
    SNET_HANDLE logon = nullptr;
    if (SNET_LogonServer("127.0.0.1", port, "", "admin", "admin", nullptr, &logon, nullptr) != SNET_RET_OK)
        return 1;
    uint8_t buffer[64];
    long sdkCount = 0;
    const double sdk = Rate(
        [&] {
            // The length is passed by pointer, so it is reset to the buffer's 64 bytes before
            // every call.
            int32_t length = sizeof buffer;
            return SNET_GetServerConfig(logon, 7, buffer, &length, nullptr) == SNET_RET_OK;
        },
        seconds, &sdkCount);

    // The baseline: a raw client doing the same exchange on its own socket.
    platform::Socket raw(platform::make_socket(AF_INET, SOCK_STREAM));
    platform::Endpoint to = platform::make_endpoint_v4(INADDR_LOOPBACK, port);
    // This connection is the second one the server thread accepts.
    if (platform::connect_with_timeout(raw.fd(), to.get(), to.length, 5000) != platform::ConnectStatus::ok)
        return 1;
    platform::set_no_delay(raw.fd(), true);
    uint8_t open[112] = {0x67, 0x45};
    uint8_t accepted[28 + 284];
    platform::send_all(raw.fd(), open, sizeof open);
    // The whole 312-byte accepted reply is consumed, so later reads start at a reply header.
    platform::recv_exact(raw.fd(), accepted, sizeof accepted);
    protocol::COMM_HEAD request;
    request.command = 1007;
    // The request bytes are encoded once, so the timed loop only sends and receives.
    const auto bytes = protocol::encode_comm_head(request);
    long rawCount = 0;
    const double rawRate = Rate(
        [&] {
            uint8_t head[28];
            return platform::send_all(raw.fd(), bytes.data(), bytes.size()) == platform::SendStatus::ok &&
                   platform::recv_exact(raw.fd(), head, sizeof head) == static_cast<ssize_t>(sizeof head);
        },
        seconds, &rawCount);

    std::printf("parameter reads through the SDK: %.0f/s (%ld)\n", sdk, sdkCount);
    std::printf("raw 28-byte ping-pong:           %.0f/s (%ld)\n", rawRate, rawCount);
    // A zero raw rate prints a ratio of 0 instead of dividing by zero.
    std::printf("ratio SDK/raw: %.2f (goal 0.8)\n", rawRate > 0 ? sdk / rawRate : 0.0);
    SNET_LogoffServer(logon);
    // Closing the raw socket and logging off end both Serve loops.
    raw.reset();
    ::shutdown(listener.fd(), SHUT_RDWR);
    server.join();
    SNET_Cleanup();
    return 0;
}
