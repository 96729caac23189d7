#pragma once

// Small helpers for tests that talk to the framework over 127.0.0.1.

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/address.h"
#include "platform/socket.h"

namespace zelmar_test {

constexpr int kLongWaitMs = 10000;

// Shared state that callbacks on framework threads update and tests wait on.
class Observed {
public:
    template <class Change>
    void Update(Change change)
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            change();
        }
        m_changed.notify_all();
    }

    template <class Pred>
    bool WaitFor(Pred pred, int ms = kLongWaitMs)
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        return m_changed.wait_for(guard, std::chrono::milliseconds(ms), pred);
    }

    template <class Reader>
    auto Read(Reader read)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return read();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

inline platform::Endpoint Loopback(uint16_t port = 0, uint32_t address = INADDR_LOOPBACK)
{
    return platform::make_endpoint_v4(address, port);
}

inline uint16_t LocalPort(int fd)
{
    platform::Endpoint e;
    e.length = sizeof e.storage;
    getsockname(fd, e.get(), &e.length);
    return e.port();
}

// A plain listening socket on 127.0.0.1 with a system-chosen port.
struct RawListener {
    explicit RawListener(int backlog = 8)
    {
        auto at = Loopback();
        socket = platform::tcp_listen(at.get(), at.length, backlog, false);
        port = LocalPort(socket.fd());
    }
    platform::Socket Accept() { return platform::Socket(platform::accept_connection(socket.fd(), nullptr, nullptr)); }

    platform::Socket socket;
    uint16_t port = 0;
};

// A blocking client socket connected to address:port from 127.0.0.1. Bound
// explicitly with SO_REUSEADDR, so a second socket can share its port
// (fromPort); a port the kernel picked at connect could not be shared.
inline platform::Socket ConnectRaw(uint16_t port, uint32_t address = INADDR_LOOPBACK, uint16_t fromPort = 0)
{
    platform::Socket s(platform::make_socket(AF_INET, SOCK_STREAM));
    platform::set_reuse_address(s.fd(), true);
    auto local = Loopback(fromPort);
    if (::bind(s.fd(), local.get(), local.length) != 0)
        return {};
    auto at = Loopback(port, address);
    if (platform::connect_with_timeout(s.fd(), at.get(), at.length, kLongWaitMs) != platform::ConnectStatus::ok)
        return {};
    return s;
}

// Reads exactly n bytes (or what arrives before the peer closes).
inline std::string ReadBytes(int fd, size_t n)
{
    std::string data(n, '\0');
    platform::RecvRetry retry;
    retry.wait_ms = kLongWaitMs;
    retry.max_failures = 1;
    ssize_t got = platform::recv_exact(fd, data.data(), n, retry);
    data.resize(got < 0 ? 0 : static_cast<size_t>(got));
    return data;
}

inline bool SendBytes(int fd, const std::string& data)
{
    return platform::send_all(fd, data.data(), data.size()) == platform::SendStatus::ok;
}

}  // namespace zelmar_test
