/*
 * Sweeps a range of IPv4 addresses for ones that accept a TCP connection on the given port. Start
 * launches up to PROBE_MAX_THREADS workers; each takes the next address from the shared cursor
 * under m_cursorLock, probes it with ProbeAddress or the probe passed in, and reports each hit
 * through found. NextAddress hands out nothing once m_abort is set. m_running counts the workers
 * still alive, and m_workerEnded wakes WaitForEnd whenever one of them ends.
 */
#include "ombrixtool/core/probe_discovery.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/address.h"

bool AdvanceAddress(Ipv4Octets& current, const Ipv4Octets& end) {
    if (current > end)  // octet by octet from the first, unsigned
        return false;
    // Increments with carry: a last octet of 255 rolls over to 0 and the octet before it goes up
    // by one. The address just after end is still stepped to, so the next call returns false.
    for (int i = 3; i >= 0; --i) {
        if (current[i] < 255) {
            ++current[i];
            for (int j = i + 1; j < 4; ++j)
                current[j] = 0;
            return true;
        }
    }
    return false;  // 255.255.255.255: nothing after it, and it is never handed out
}

std::string FormatOctets(const Ipv4Octets& a) {
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
    return text;
}

Ipv4Octets ParseOctets(const std::string& text) {
    Ipv4Octets octets{};
    std::size_t start = 0;
    for (int i = 0; i < 4 && start <= text.size(); ++i) {
        std::size_t dot = text.find('.', start);
        if (dot == std::string::npos)
            dot = text.size();
        const std::string field = text.substr(start, dot - start);
        const long value = std::strtol(field.c_str(), nullptr, 10);
        // Out-of-range fields are clamped: "300" gives 255 and "-1" gives 0. A missing or
        // non-numeric field stays 0.
        octets[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::clamp(value, 0L, 255L));
        start = dot + 1;
    }
    return octets;
}

int ProbeAddress(const std::string& address, std::uint16_t port, platform::Socket* connection) {
    platform::Socket socket(platform::make_socket(AF_INET, SOCK_STREAM));
    // Nonblocking only so that connect_with_timeout can give up after PROBE_TIMEOUT_MS; the socket
    // is made blocking again before it is handed out.
    if (!socket || !platform::set_nonblocking(socket.fd(), true))
        return -1;
    std::uint32_t host = 0;
    if (!platform::resolve_ipv4_host(address.c_str(), &host))
        return -1;
    const platform::Endpoint endpoint = platform::make_endpoint_v4(host, port);
    if (platform::connect_with_timeout(socket.fd(), endpoint.get(), endpoint.length, PROBE_TIMEOUT_MS) !=
        platform::ConnectStatus::ok)
        return -1;
    if (!platform::set_nonblocking(socket.fd(), false))
        return -1;
    if (connection != nullptr)
        *connection = std::move(socket);
    return 0;
}

CProbeSweep::~CProbeSweep() {
    // Abort comes first so that the workers take no new address, then Join waits for them before
    // the members go.
    Abort();
    Join();
}

int CProbeSweep::Start(Options options) {
    m_options = std::move(options);
    if (!m_options.probe)
        m_options.probe = &ProbeAddress;
    m_current = m_options.from;
    m_abort = false;
    // A thread count below 0 starts none, and one above PROBE_MAX_THREADS starts only that many.
    const int wanted = std::clamp(m_options.threads, 0, PROBE_MAX_THREADS);
    int started = 0;
    for (int i = 0; i < wanted; ++i) {
        // Counted before the thread exists, so that the count never reads 0
        // while a started worker has yet to begin.
        m_running.fetch_add(1);
        if (!m_threads.Start([this] { Work(); }, platform::Thread::kDefaultStackSize)) {
            // The first thread that fails to start ends the start-up; the return value says how
            // many workers run.
            m_running.fetch_sub(1);
            break;
        }
        ++started;
    }
    return started;
}

bool CProbeSweep::WaitForEnd(int timeoutMs) {
    if (m_running.load() == 0)
        return true;
    // One wait only: the event is set when any single worker ends, so false can mean others are
    // still running.
    m_workerEnded.wait(timeoutMs);
    return m_running.load() == 0;
}

bool CProbeSweep::NextAddress(std::string& address) {
    std::lock_guard<std::mutex> hold(m_cursorLock);
    // Under the cursor lock, each address goes to exactly one worker.
    if (m_abort.load())
        return false;
    address = FormatOctets(m_current);
    // The formatted address is probed only when this returns true, so the sweep covers from
    // through to inclusive, and covers nothing when from lies after to.
    return AdvanceAddress(m_current, m_options.to);
}

void CProbeSweep::Work() {
    std::string address;
    while (NextAddress(address)) {
        platform::Socket connection;
        if (m_options.probe(address, m_options.port, &connection) != 0)
            continue;
        if (m_options.found)
            m_options.found(address);
    }
    // Counted down before the event is set, so a woken WaitForEnd reads the new count.
    m_running.fetch_sub(1);
    m_workerEnded.set();
}
