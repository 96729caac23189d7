/*
 * Gives the simulated gate its socket reads and writes. Each loop waits through wait_for, which
 * turns the time left before a deadline into a timeout for platform::wait_socket_or_stop, then
 * makes one nonblocking recv or send. read_exact and write_all fix their deadline once per call,
 * so it bounds the whole transfer. skip_bytes calls read_exact per 64 KiB chunk, so there the
 * timeout applies to each chunk. fnv1a takes the running hash as input, so chunks hashed in order
 * chain into one value.
 */
#include "devsim/gate/gate_io.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "platform/socket.h"

namespace devsim::gate {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left before the deadline; -1 for none.
int remaining_ms(bool bounded, Clock::time_point deadline) {
    if (!bounded) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // An overdue deadline gives 0, never a negative number, because -1 would mean no limit.
    return left > 0 ? static_cast<int>(left) : 0;
}

IoResult wait_for(int fd, short events, const platform::StopSignal& stop, bool bounded,
                  Clock::time_point deadline) {
    const int left = remaining_ms(bounded, deadline);
    switch (platform::wait_socket_or_stop(fd, events, stop, left)) {
        case platform::WaitResult::ready: return IoResult::ok;
        case platform::WaitResult::stopped: return IoResult::stopped;
        case platform::WaitResult::timed_out: return IoResult::timed_out;
        case platform::WaitResult::failed: break;
    }
    return IoResult::failed;
}

}  // namespace

IoResult read_exact(int fd, std::span<std::uint8_t> data, const platform::StopSignal& stop, int timeout_ms) {
    const bool bounded = timeout_ms >= 0;
    // When unbounded, the deadline is computed but never read.
    const auto deadline = Clock::now() + std::chrono::milliseconds(bounded ? timeout_ms : 0);
    std::size_t got = 0;
    while (got < data.size()) {
        if (IoResult w = wait_for(fd, POLLIN, stop, bounded, deadline); w != IoResult::ok) return w;
        const ssize_t r = platform::recv_some(fd, data.data() + got, data.size() - got, MSG_DONTWAIT);
        // A return of 0 means the peer closed before all the bytes came.
        if (r == 0) return IoResult::closed;
        if (r < 0) {
            // Readiness without data just goes back to waiting, which still honours the deadline
            // and the stop signal.
            if (errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return IoResult::failed;
        }
        got += static_cast<std::size_t>(r);
    }
    return IoResult::ok;
}

IoResult skip_bytes(int fd, std::uint64_t n, const platform::StopSignal& stop, int timeout_ms, std::uint64_t* fnv) {
    std::vector<std::uint8_t> chunk(64 * 1024);
    while (n > 0) {
        // For n = 100000, the first step reads 65536 bytes and the second 34464.
        const std::size_t step = n < chunk.size() ? static_cast<std::size_t>(n) : chunk.size();
        const IoResult r = read_exact(fd, std::span(chunk.data(), step), stop, timeout_ms);
        if (r != IoResult::ok) return r;
        // Feeding each chunk's hash into the next gives the same value as hashing the whole stream
        // at once.
        if (fnv) *fnv = fnv1a(std::span(chunk.data(), step), *fnv);
        n -= step;
    }
    return IoResult::ok;
}

IoResult write_all(int fd, std::span<const std::uint8_t> data, const platform::StopSignal& stop, int timeout_ms) {
    const bool bounded = timeout_ms >= 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(bounded ? timeout_ms : 0);
    std::size_t sent = 0;
    while (sent < data.size()) {
        if (IoResult w = wait_for(fd, POLLOUT, stop, bounded, deadline); w != IoResult::ok) return w;
        const ssize_t r = platform::send_some(fd, data.data() + sent, data.size() - sent, MSG_DONTWAIT);
        if (r < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return IoResult::failed;
        }
        sent += static_cast<std::size_t>(r);
    }
    return IoResult::ok;
}

std::uint64_t fnv1a(std::span<const std::uint8_t> data, std::uint64_t hash) {
    for (std::uint8_t b : data) {
        hash ^= b;
        // XOR first, then multiply by the 64-bit FNV prime; this order is what makes it FNV-1a and
        // not FNV-1.
        hash *= 0x100000001b3ull;
    }
    return hash;
}

}  // namespace devsim::gate
