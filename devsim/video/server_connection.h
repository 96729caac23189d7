// One accepted client connection: its socket, the thread that reads it, and
// sends that may come from that thread (replies) or from the test (pushes,
// raw bytes) at the same time. The thread reads the opening request and hands
// the connection to the handler of the kind it asks for.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

#include "devsim/video/server_context.h"
#include "devsim/video/wire_message.h"
#include "platform/socket.h"
#include "platform/thread.h"

namespace devsim::video {

enum class ReadStatus { ok, closed, timed_out, stopped, failed };

class ServerConnection {
public:
    ServerConnection(int id, platform::Socket socket, const ServerContext& context);
    ~ServerConnection();  // joins the thread; drop() it first to make that quick
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    bool start();
    // Runs serve on the connection's thread instead of waiting for an opening
    // request: for connections the device itself opened.
    bool start(std::function<void(ServerConnection&)> serve);
    bool finished() const { return !thread_.running(); }
    void join() { thread_.join(); }
    // Ends the connection as a server that goes away does: both directions
    // shut, so the reading thread sees the end and the client a close.
    void drop();

    int id() const { return id_; }
    // The connection type its messages are journaled under.
    void set_type(std::int32_t type) { type_ = type; }
    bool logged_on() const { return logged_on_; }
    void mark_logged_on() { logged_on_ = true; }
    const ServerContext& context() const { return context_; }

    // Whole messages, one at a time whichever thread sends. False when the
    // bytes did not all go out within the I/O time-out.
    bool send(const WireMessage& message);
    bool send(const std::vector<WireMessage>& messages);
    // Exactly these bytes, chunk_size at a time (0: all at once), each chunk
    // pushed out of the send queue before the next, so the client receives
    // them in separate pieces as far as the network allows.
    bool send_raw(std::span<const std::uint8_t> bytes, std::size_t chunk_size);

    // Only on the connection's own thread. Waits without limit for the first
    // byte (a stop or a drop ends the wait), then for the rest within the I/O
    // time-out.
    ReadStatus read(std::span<std::uint8_t> out);
    // Reads the next COMM_HEAD message and journals it. False when the
    // connection is to end: closed, stopped, a bad magic, or a payload
    // larger than the server takes.
    bool read_message(WireMessage& out);

private:
    void run();
    // Without a serve function of its own a connection reads opening requests
    // in turn: a refused opening may be tried again on the same connection.
    void serve_openings();
    bool send_bytes(std::span<const std::uint8_t> bytes);
    bool wait_sent();

    const int id_;
    platform::Socket socket_;
    const ServerContext& context_;
    platform::Thread thread_;
    std::mutex send_mutex_;
    std::atomic<bool> logged_on_{false};
    std::atomic<std::int32_t> type_{-1};
    std::function<void(ServerConnection&)> serve_;
};

}  // namespace devsim::video
