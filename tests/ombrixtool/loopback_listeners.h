#pragma once
// Listeners on chosen loopback addresses (127.0.0.0/8), all on one free port,
// standing in for gates that answer a probe.

#include <string>
#include <vector>

#include "platform/address.h"
#include "platform/socket.h"

struct Listeners {
    std::vector<platform::Socket> sockets;
    std::uint16_t port = 0;

    bool Listen(const std::vector<std::string>& addresses) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            sockets.clear();
            port = 0;
            for (const std::string& address : addresses) {
                std::uint32_t host = 0;
                platform::parse_ipv4(address.c_str(), &host);
                const platform::Endpoint at = platform::make_endpoint_v4(host, port);
                platform::Socket socket = platform::tcp_listen(at.get(), at.length, 16, false);
                if (!socket)
                    break;
                if (port == 0) {
                    platform::Endpoint bound;
                    bound.length = sizeof bound.storage;
                    ::getsockname(socket.fd(), bound.get(), &bound.length);
                    port = bound.port();
                }
                sockets.push_back(std::move(socket));
            }
            if (sockets.size() == addresses.size())
                return true;  // the port was free on every address
        }
        return false;
    }
};
