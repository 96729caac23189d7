#pragma once
// Finding gates by probing: a TCP connection attempt to every address of an
// IPv4 range, shared out by one cursor to many worker threads. Used by the
// main window's "Search Device" and by ombrix-cli.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "ombrixtool/core/worker_threads.h"
#include "platform/event.h"
#include "platform/socket.h"

using Ipv4Octets = std::array<std::uint8_t, 4>;  // first octet most significant

constexpr std::uint16_t PROBE_DEFAULT_PORT = 9876;
constexpr int PROBE_TIMEOUT_MS = 1000;
constexpr int PROBE_MAX_THREADS = 1024;

// Hands out the next address: false when current is past end, or is
// 255.255.255.255 (which is never probed). Otherwise current moves on by
// one, with carry from the last octet to the first.
bool AdvanceAddress(Ipv4Octets& current, const Ipv4Octets& end);

// "%d.%d.%d.%d"
std::string FormatOctets(const Ipv4Octets& address);
// Dotted text as an IP address control holds it; a missing or unreadable
// field reads as 0 and a field above 255 as 255.
Ipv4Octets ParseOctets(const std::string& text);

// A non-blocking connection attempt that waits at most a second. 0 with the
// open connection in *connection, or -1. A text that is not a usable dotted
// address is looked up as a host name.
int ProbeAddress(const std::string& address, std::uint16_t port, platform::Socket* connection);

class CProbeSweep {
public:
    using ProbeFunction = std::function<int(const std::string& address, std::uint16_t port, platform::Socket*)>;
    // Called on a worker thread for an address that accepted; the probe
    // connection stays open until it returns.
    using FoundFunction = std::function<void(const std::string& address)>;

    struct Options {
        Ipv4Octets from{};
        Ipv4Octets to{};
        int threads = 0;  // clamped to 0..1024
        std::uint16_t port = PROBE_DEFAULT_PORT;
        ProbeFunction probe;  // empty: ProbeAddress
        FoundFunction found;
    };

    CProbeSweep() = default;
    ~CProbeSweep();
    CProbeSweep(const CProbeSweep&) = delete;
    CProbeSweep& operator=(const CProbeSweep&) = delete;

    // Starts the workers; returns how many the system let start. Call only
    // when no sweep runs (Join the previous one first).
    int Start(Options options);
    // Workers still running.
    int Running() const { return m_running.load(); }
    // Waits up to timeoutMs for a worker to end; true if none runs now.
    bool WaitForEnd(int timeoutMs);
    // Workers take no further address; those probing finish that probe.
    void Abort() { m_abort = true; }
    void Join() { m_threads.JoinAll(); }

private:
    void Work();
    // The next address under the cursor lock, or false at the end.
    bool NextAddress(std::string& address);

    Options m_options;
    std::mutex m_cursorLock;
    Ipv4Octets m_current{};
    std::atomic<bool> m_abort{false};
    std::atomic<int> m_running{0};
    platform::Event m_workerEnded{platform::Event::Reset::automatic};
    CWorkerThreads m_threads;
};
