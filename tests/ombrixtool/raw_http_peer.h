#pragma once
// A loopback peer that takes one HTTP request byte for byte and answers it
// with a canned response, so a test sees exactly what the client sent.

#include <poll.h>

#include <string>
#include <thread>

#include "platform/address.h"
#include "platform/socket.h"

class RawHttpPeer {
public:
    // response: the bytes sent back once the request is in (nothing when empty).
    explicit RawHttpPeer(std::string response) : m_response(std::move(response)) {
        const platform::Endpoint any = platform::make_endpoint_v4(0x7F000001, 0);
        m_listener = platform::tcp_listen(any.get(), any.length, 4, true);
        platform::Endpoint bound;
        bound.length = sizeof bound.storage;
        ::getsockname(m_listener.fd(), bound.get(), &bound.length);
        m_port = bound.port();
        m_thread = std::thread([this] { Serve(); });
    }
    ~RawHttpPeer() {
        if (m_thread.joinable())
            m_thread.join();
    }

    std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }
    // The request as it arrived; read it after the exchange is over.
    const std::string& Request() {
        if (m_thread.joinable())
            m_thread.join();
        return m_request;
    }

private:
    void Serve() {
        if (platform::wait_readable(m_listener.fd(), 10000) != 1)
            return;
        platform::Socket peer(platform::accept_connection(m_listener.fd(), nullptr, nullptr));
        // Headers, then as many body bytes as Content-Length says.
        while (platform::wait_readable(peer.fd(), 5000) == 1) {
            char chunk[4096];
            const ssize_t n = platform::recv_some(peer.fd(), chunk, sizeof chunk);
            if (n <= 0)
                break;
            m_request.append(chunk, static_cast<std::size_t>(n));
            const std::size_t end = m_request.find("\r\n\r\n");
            if (end == std::string::npos)
                continue;
            std::size_t length = 0;
            if (const std::size_t at = m_request.find("Content-Length: "); at != std::string::npos)
                length = std::stoul(m_request.substr(at + 16));
            if (m_request.size() >= end + 4 + length)
                break;
        }
        if (!m_response.empty())
            platform::send_all(peer.fd(), m_response.data(), m_response.size());
        // Let the client read the answer and hang up first.
        platform::wait_readable(peer.fd(), 5000);
    }

    std::string m_response;
    platform::Socket m_listener;
    std::uint16_t m_port = 0;
    std::string m_request;
    std::thread m_thread;
};
