/*
 * Serves live video over one UDP socket. A thread receives datagrams, journals each one that has a
 * valid COMM_HEAD as a live-video message, and echoes keepalives. An open command from an endpoint
 * works as a toggle: if a feed to that endpoint is running it is stopped, otherwise the request is
 * judged and a feed started. Feeds run in feeds_ and send on the shared socket until they are
 * stopped.
 */
#include "devsim/video/udp_live_service.h"

#include <poll.h>
#include <sys/socket.h>

#include <cstring>

#include "devsim/video/live_stream.h"
#include "devsim/video/credentials.h"
#include "devsim/video/open_reply.h"
#include "devsim/video/wire_message.h"

namespace devsim::video {
namespace {

constexpr std::int32_t CMD_KEEPALIVE = 1;
constexpr std::int32_t CMD_UDP_OPEN = 11;

// Raw address bytes are compared, so the same host on another port counts as another endpoint.
bool same_endpoint(const platform::Endpoint& a, const platform::Endpoint& b) {
    return a.length == b.length && std::memcmp(&a.storage, &b.storage, a.length) == 0;
}

}  // namespace

bool UdpLiveService::start(const platform::Endpoint& at) {
    socket_ = platform::Socket(platform::make_socket(at.family(), SOCK_DGRAM));
    // On a socket or bind failure the socket is closed and the service stays stopped.
    if (!socket_ || ::bind(socket_.fd(), at.get(), at.length) != 0) {
        socket_.close();
        return false;
    }
    // Room for a burst of the client's requests while a feed is sending.
    const int buffer = 1 << 20;
    ::setsockopt(socket_.fd(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    // Cleared so a service that was stopped before can start again.
    stop_.clear();
    if (!thread_.start([this] { receive_loop(); }, false)) {
        socket_.close();
        return false;
    }
    return true;
}

// The receive thread is joined and the feeds are stopped before the socket closes, since both send
// on it.
void UdpLiveService::stop() {
    stop_.request();
    thread_.join();
    feeds_.stop_all();
    socket_.close();
}

// True only when the whole datagram left in one sendto; MSG_NOSIGNAL keeps a failed send from
// raising SIGPIPE.
bool UdpLiveService::send_to(const platform::Endpoint& to, const std::vector<std::uint8_t>& bytes) const {
    return ::sendto(socket_.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL, to.get(), to.length) ==
           static_cast<ssize_t>(bytes.size());
}

void UdpLiveService::receive_loop() {
    std::vector<std::uint8_t> buffer(65536);
    // Ends on a stop or a failed wait.
    while (platform::wait_socket_or_stop(socket_.fd(), POLLIN, stop_, -1) == platform::WaitResult::ready) {
        platform::Endpoint from;
        from.length = sizeof from.storage;
        const ssize_t got = ::recvfrom(socket_.fd(), buffer.data(), buffer.size(), 0, from.get(), &from.length);
        // A zero-length or failed receive is skipped.
        if (got > 0) handle(from, buffer.data(), static_cast<std::size_t>(got));
    }
}

void UdpLiveService::handle(const platform::Endpoint& from, const std::uint8_t* data, std::size_t size) {
    // Datagrams too short for a header, or with a bad magic, are dropped without being journaled.
    if (size < protocol::COMM_HEAD_SIZE) return;
    ReceivedMessage m;
    // connection stays 0, since a datagram has no connection number.
    m.connection_type = CONNECTION_LIVE_VIDEO;
    m.head = protocol::decode_comm_head(data);
    if (!protocol::comm_head_magic_ok(m.head.magic)) return;
    m.payload.assign(data + protocol::COMM_HEAD_SIZE, data + size);
    const std::int32_t command = m.head.command;
    context_.journal.add_message(std::move(m));
    if (command == CMD_KEEPALIVE) {
        const auto bytes = encode_wire_message(make_wire_message(CMD_KEEPALIVE));
        send_to(from, bytes);
    } else if (command == CMD_UDP_OPEN) {
        // A second open from an endpoint with a running feed closes that feed and does not start
        // another.
        if (!end_feed(from))
            open_feed(from, data + protocol::COMM_HEAD_SIZE, size - protocol::COMM_HEAD_SIZE);
    }
}

bool UdpLiveService::end_feed(const platform::Endpoint& from) {
    if (feeds_.stop([&](const platform::Endpoint& to) { return same_endpoint(to, from); }).empty()) return false;
    context_.say("udp live channel to " + from.host() + " port " + std::to_string(from.port()) + " closed");
    return true;
}

void UdpLiveService::open_feed(const platform::Endpoint& from, const std::uint8_t* bytes, std::size_t size) {
    // Too short for an opening request: dropped with no reply.
    if (size < OPEN_REQUEST_SIZE) return;
    const VideoServerConfig& config = context_.config;
    const OpenRequest request = decode_open_request(bytes, config.user_name, config.password);
    context_.journal.add_open({0, request});
    // Any type other than live video gets result 1 without a credential check.
    const std::int32_t result = request.type == CONNECTION_LIVE_VIDEO ? judge_credentials(config, request) : 1;
    // The reply goes out whether or not the request is accepted; a feed starts only when the reply
    // was sent and the result is 0.
    if (!send_to(from, encode_wire_message(open_answer(context_, CMD_OPEN_REPLY, result))) || result != 0) return;
    context_.say("udp live channel " + std::to_string(request.object) + " to " + from.host() + " port " +
                 std::to_string(from.port()));
    feeds_.start(from, [this](const platform::Endpoint& to, const platform::StopSignal& stop) {
        // Send failures are ignored; the callback returns false once the server's stop is
        // requested.
        stream_live(context_.config.live, stop, [this, &to](const auto& packets) {
            for (const auto& p : packets) send_to(to, p);
            return !context_.stop.requested();
        });
    });
}

}  // namespace devsim::video
