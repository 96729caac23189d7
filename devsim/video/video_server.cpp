/*
 * Runs the simulated server. start binds a loopback TCP listener, optionally starts the UDP and
 * multicast live services, then starts an accept thread that wraps each client in a
 * ServerConnection kept in connections_. Finished connections are reaped on each accept. push,
 * push_cmd20, send_raw and drop choose their targets under connections_mutex_ but send on a copied
 * list. stop undoes start: it signals stop_, joins the accept thread, stops both services, then
 * drops and joins every connection.
 */
#include "devsim/video/video_server.h"

#include <netinet/in.h>
#include <poll.h>

#include "devsim/video/message_splitting.h"
#include "devsim/video/server_connection.h"
#include "platform/address.h"

namespace devsim::video {
namespace {

bool is_loopback(const platform::Endpoint& at) {
    if (at.family() == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in*>(at.get())->sin_addr.s_addr) >> 24) == 127;
    if (at.family() == AF_INET6) return IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6*>(at.get())->sin6_addr);
    return false;
}

}  // namespace

// Relies on member declaration order: config_ is built before parameters_ reads the server name
// from it, and context_ refers to members declared ahead of it.
VideoServer::VideoServer(VideoServerConfig config)
    : config_(std::move(config)),
      parameters_(config_.device.server_name),
      context_{config_, parameters_, journal_, stop_, log_} {}

VideoServer::~VideoServer() { stop(); }

bool VideoServer::start() {
    if (listener_) return false;
    platform::Endpoint at;
    if (!platform::parse_endpoint(config_.address.c_str(), config_.port, &at, /*allow_localhost=*/true) ||
        !is_loopback(at))
        return false;
    listener_ = platform::tcp_listen(at.get(), at.length, 64, /*reuse_address=*/true);
    if (!listener_) return false;
    platform::Endpoint bound;
    // The bound address is read back so that a configured port 0 becomes the port the system
    // chose; the UDP service gets the same endpoint and therefore the same port number.
    bound.length = sizeof bound.storage;
    ::getsockname(listener_.fd(), bound.get(), &bound.length);
    port_ = bound.port();
    stop_.clear();
    // Each later failure stops what the earlier steps started, in reverse order, so a false return
    // leaves nothing serving.
    if (config_.serve_udp && !udp_live_.start(bound)) {
        listener_.close();
        return false;
    }
    if (config_.multicast_address != 0 &&
        !multicast_live_.start({config_.multicast_address, config_.multicast_address_v6, config_.multicast_interface_v6})) {
        udp_live_.stop();
        listener_.close();
        return false;
    }
    if (!accept_thread_.start([this] { accept_loop(); }, false)) {
        multicast_live_.stop();
        udp_live_.stop();
        listener_.close();
        return false;
    }
    return true;
}

void VideoServer::stop() {
    stop_.request();
    accept_thread_.join();
    udp_live_.stop();
    multicast_live_.stop();
    // Connections are moved out under the lock, then dropped and joined outside it, so no join
    // waits while connections_mutex_ is held.
    ConnectionList connections;
    {
        std::lock_guard lock(connections_mutex_);
        connections.swap(connections_);
    }
    // Shut first, so a thread stuck sending to a client that reads nothing
    // fails at once instead of waiting out its time-out.
    for (auto& c : connections) c->drop();
    for (auto& c : connections) c->join();
    listener_.close();
}

void VideoServer::accept_loop() {
    // The loop ends when stop_ is requested or the wait fails; -1 waits with no time-out.
    while (platform::wait_socket_or_stop(listener_.fd(), POLLIN, stop_, -1) == platform::WaitResult::ready) {
        platform::Endpoint peer;
        peer.length = sizeof peer.storage;
        const int fd = platform::accept_connection(listener_.fd(), peer.get(), &peer.length);
        // Reaping comes before the fd check, so even a failed accept clears ended connections.
        reap_finished();
        if (fd < 0) continue;
        const int id = next_id_++;
        auto c = std::make_shared<ServerConnection>(id, platform::Socket(fd), context_);
        context_.say("connection " + std::to_string(id) + " from " + peer.host() + " port " +
                     std::to_string(peer.port()));
        std::lock_guard lock(connections_mutex_);
        // Only a connection whose thread started is kept; otherwise the pointer is released at the
        // end of this pass.
        if (c->start()) connections_.push_back(std::move(c));
    }
}

void VideoServer::reap_finished() {
    ConnectionList finished;
    {
        std::lock_guard lock(connections_mutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            // next is taken before splicing, because splice moves the node it points to into
            // finished.
            auto next = std::next(it);
            if ((*it)->finished()) finished.splice(finished.end(), connections_, it);
            it = next;
        }
    }
    // Destroyed outside the lock: each joins its (ended) thread and closes its socket.
}

VideoServer::ConnectionList VideoServer::targets(int connection) {
    ConnectionList out;
    std::lock_guard lock(connections_mutex_);
    for (const auto& c : connections_) {
        // ALL_LOGGED_ON (0) picks connections that have logged on; any other number matches one
        // id, logged on or not. Ids start at 1, so 0 never names a single connection.
        if (connection == ALL_LOGGED_ON ? c->logged_on() : c->id() == connection) out.push_back(c);
    }
    return out;
}

std::size_t VideoServer::push(std::int32_t command, std::span<const std::uint8_t> payload, std::int32_t param1,
                              std::int32_t param2, std::int32_t param3, int connection) {
    const WireMessage m = make_wire_message(command, {payload.begin(), payload.end()}, param1, param2, param3);
    std::size_t sent = 0;
    // Counts only the connections whose send reported success.
    for (const auto& c : targets(connection)) sent += c->send(m) ? 1 : 0;
    return sent;
}

std::size_t VideoServer::push_cmd20(std::span<const std::uint8_t> bytes, std::int32_t param2,
                                         int connection) {
    const auto pieces = multi_part_event(bytes, param2);
    std::size_t sent = 0;
    for (const auto& c : targets(connection)) sent += c->send(pieces) ? 1 : 0;
    return sent;
}

std::size_t VideoServer::send_raw(std::span<const std::uint8_t> bytes, std::size_t chunk_size, int connection) {
    std::size_t sent = 0;
    for (const auto& c : targets(connection)) sent += c->send_raw(bytes, chunk_size) ? 1 : 0;
    return sent;
}

void VideoServer::drop_all() {
    std::lock_guard lock(connections_mutex_);
    // Unlike drop(ALL_LOGGED_ON), this reaches connections that have not logged on.
    for (const auto& c : connections_) c->drop();
}

bool VideoServer::drop(int connection) {
    const auto chosen = targets(connection);
    for (const auto& c : chosen) c->drop();
    // True when at least one connection matched.
    return !chosen.empty();
}

}  // namespace devsim::video
