// A simulated network video server that speaks the video-server TCP protocol
// for real: it takes connections on loopback, checks the logon's opening
// request (scrambled or plain credentials), answers with its device
// information block, serves parameter reads and writes from a store the test
// fills, and pushes events, multi-part transfers or any raw bytes on demand.
// Everything the clients send is journaled, and tests wait on the journal.
//
// Typical test use:
//   devsim::video::VideoServer server;        // admin/admin on 127.0.0.1
//   server.start();
//   ... the client logs on to server.port() ...
//   server.wait_logons(1, 5000);
//   server.parameters().set(7, bytes);
//   server.push(8, event_payload);
//   auto write = server.wait_message(1004, 5000);
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "devsim/video/multicast_live_service.h"
#include "devsim/video/parameter_store.h"
#include "devsim/video/server_context.h"
#include "devsim/video/server_journal.h"
#include "devsim/video/udp_live_service.h"
#include "devsim/video/video_config.h"
#include "platform/event.h"
#include "platform/socket.h"
#include "platform/thread.h"

namespace devsim::video {

class ServerConnection;

class VideoServer {
public:
    // Pushes and drops aimed at this go to every logged-on connection.
    static constexpr int ALL_LOGGED_ON = 0;

    explicit VideoServer(VideoServerConfig config = {});
    ~VideoServer();  // stop()
    VideoServer(const VideoServer&) = delete;
    VideoServer& operator=(const VideoServer&) = delete;

    // Listens and serves; false when the address is not a loopback one, cannot
    // be bound, or the server already runs.
    bool start();
    // Closes every connection and joins every thread the server started.
    void stop();
    std::uint16_t port() const { return port_; }
    const VideoServerConfig& config() const { return config_; }
    // One line per connection, logon and refusal; set before start().
    void set_log(ServerLog log) { log_ = std::move(log); }

    ParameterStore& parameters() { return parameters_; }

    // --- Sending on demand --------------------------------------------------
    // `connection` is a number from the journal, or ALL_LOGGED_ON. A chosen
    // connection gets the bytes whether or not it has logged on. Each returns
    // how many connections took the whole message.
    std::size_t push(std::int32_t command, std::span<const std::uint8_t> payload, std::int32_t param1 = 0,
                     std::int32_t param2 = 0, std::int32_t param3 = 0, int connection = ALL_LOGGED_ON);
    // A command 20 transfer: 23 leading bytes and the data, cut into pieces.
    std::size_t push_cmd20(std::span<const std::uint8_t> bytes, std::int32_t param2,
                                int connection = ALL_LOGGED_ON);
    // Exactly these bytes, chunk_size at a time with a flush between (0: in
    // one go): a header byte by byte, garbage, lying lengths, cut messages.
    std::size_t send_raw(std::span<const std::uint8_t> bytes, std::size_t chunk_size,
                         int connection = ALL_LOGGED_ON);
    // Closes every connection (logged on or not), as a server that goes away.
    void drop_all();
    bool drop(int connection);

    // --- What the clients sent and how the connections stand ------------------
    ServerJournal& journal() { return journal_; }
    std::optional<ReceivedOpen> wait_open(std::int32_t type, int timeout_ms) {
        return journal_.wait_open(type, timeout_ms);
    }
    std::optional<ReceivedMessage> wait_message(std::int32_t command, int timeout_ms) {
        return journal_.wait_message(command, timeout_ms);
    }
    std::size_t logon_count() const { return journal_.logons(); }
    bool wait_logons(std::size_t count, int timeout_ms) { return journal_.wait_logons(count, timeout_ms); }
    std::size_t connection_count() const { return journal_.open_connections(); }
    bool wait_connections(std::size_t count, int timeout_ms) {
        return journal_.wait_open_connections(count, timeout_ms);
    }
    bool wait_connections_closed(int timeout_ms) { return journal_.wait_connections_closed(timeout_ms); }
    // The live channels fed into multicast groups (see multicast_address).
    std::vector<MulticastFeedInfo> multicast_feeds() const { return multicast_live_.feeds(); }
    bool wait_multicast_feeds(std::size_t count, int timeout_ms) const {
        return multicast_live_.wait_feeds(count, timeout_ms);
    }

private:
    using ConnectionList = std::list<std::shared_ptr<ServerConnection>>;

    void accept_loop();
    void reap_finished();
    ConnectionList targets(int connection);

    const VideoServerConfig config_;
    ParameterStore parameters_;
    ServerJournal journal_;
    ServerLog log_;
    platform::StopSignal stop_;
    const ServerContext context_;

    UdpLiveService udp_live_{context_};
    MulticastLiveService multicast_live_{context_};
    platform::Socket listener_;
    platform::Thread accept_thread_;
    std::uint16_t port_ = 0;
    int next_id_ = 1;  // accept thread only
    std::mutex connections_mutex_;
    ConnectionList connections_;
};

}  // namespace devsim::video
