// A bare client written here from the wire formats, standing in for the SDK,
// so that failures in the SDK's tests against the simulator point at the SDK.
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "devsim/video/open_request.h"
#include "devsim/video/wire_message.h"
#include "platform/address.h"
#include "platform/socket.h"

namespace devsim::video::testing {

inline constexpr int WAIT_MS = 5000;

class RawVideoClient {
public:
    RawVideoClient() = default;
    explicit RawVideoClient(std::uint16_t port, const char* host = "127.0.0.1") { connect(port, host); }

    bool connect(std::uint16_t port, const char* host = "127.0.0.1") {
        platform::Endpoint at;
        if (!platform::parse_endpoint(host, port, &at)) return false;
        platform::Socket s(platform::make_socket(at.family(), SOCK_STREAM));
        if (!s || platform::connect_with_timeout(s.fd(), at.get(), at.length, WAIT_MS) != platform::ConnectStatus::ok)
            return false;
        platform::set_no_delay(s.fd(), true);  // as the SDK sends: no wait for ACKs between requests
        socket_ = std::move(s);
        return true;
    }

    bool connected() const { return socket_.valid(); }
    int fd() const { return socket_.fd(); }

    bool send_bytes(std::span<const std::uint8_t> bytes) {
        return platform::send_all(socket_.fd(), bytes.data(), bytes.size()) == platform::SendStatus::ok;
    }
    bool send_open(std::int32_t type, const std::string& user, const std::string& password, bool scramble,
                   const std::string& text = "", std::int32_t object = 0) {
        return send_bytes(encode_open_request(type, object, user, password, text, scramble));
    }
    bool send_message(const WireMessage& m) { return send_bytes(encode_wire_message(m)); }

    // Exactly n bytes, or nothing when they do not come within WAIT_MS.
    std::optional<std::vector<std::uint8_t>> read_bytes(std::size_t n) {
        std::vector<std::uint8_t> out(n);
        platform::RecvRetry retry;
        retry.wait_ms = WAIT_MS;
        retry.max_failures = 0;
        if (platform::recv_exact(socket_.fd(), out.data(), n, retry) != static_cast<ssize_t>(n)) return {};
        return out;
    }
    std::optional<WireMessage> read_message() {
        const auto head = read_bytes(protocol::COMM_HEAD_SIZE);
        if (!head) return {};
        WireMessage m;
        m.head = protocol::decode_comm_head(head->data());
        if (m.head.length > 0) {
            auto payload = read_bytes(static_cast<std::size_t>(m.head.length));
            if (!payload) return {};
            m.payload = std::move(*payload);
        }
        return m;
    }
    // True when the server closes the connection (after any bytes still queued).
    bool closed_by_server() {
        std::uint8_t sink[256];
        for (;;) {
            if (platform::wait_readable(socket_.fd(), WAIT_MS) != 1) return false;
            const ssize_t r = platform::recv_some(socket_.fd(), sink, sizeof sink);
            if (r <= 0) return true;
        }
    }
    // Nothing to read right now.
    bool quiet() const { return platform::poll_one(socket_.fd(), POLLIN, 0) == 0; }

    // Logs on and returns the reply, or nothing when none came.
    std::optional<WireMessage> logon(const std::string& user, const std::string& password, bool scramble) {
        if (!send_open(0, user, password, scramble)) return {};
        return read_message();
    }

private:
    platform::Socket socket_;
};

}  // namespace devsim::video::testing
