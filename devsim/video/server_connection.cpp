/*
 * Runs one accepted connection on its own thread. run either calls a serve function given to start
 * or loops over opening requests, passing each to the handler that handler_for picks; then it
 * shuts the socket and tells the journal. A read waits without limit for its first byte and then
 * must finish within io_timeout_ms, and each message read whole is journaled. All sends take
 * send_mutex_, so replies from the connection's thread and pushes from other threads never
 * interleave within a message or a batch. The journal's open count rises in the constructor and
 * falls once: in run, or in start when the thread cannot start.
 */
#include "devsim/video/server_connection.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "devsim/video/connection_kinds.h"

namespace devsim::video {
namespace {

using Clock = std::chrono::steady_clock;

// Never negative: read passes -1 to mean a wait without limit, so an expired deadline must come
// out as 0, which returns at once.
int ms_left(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

ServerConnection::ServerConnection(int id, platform::Socket socket, const ServerContext& context)
    : id_(id), socket_(std::move(socket)), context_(context) {
    // Replies and pushes leave as they are written: a test that sends a
    // header byte by byte must see it arrive that way.
    platform::set_no_delay(socket_.fd(), true);
    context_.journal.connection_opened();
}

// Nothing here shuts the socket, so a thread still blocked on its first byte keeps this join
// waiting until drop() or a stop.
ServerConnection::~ServerConnection() { thread_.join(); }

bool ServerConnection::start() {
    // When the thread cannot start, run never runs, so the close that balances the constructor's
    // open is counted here.
    if (thread_.start([this] { run(); }, false)) return true;
    context_.journal.connection_closed();
    return false;
}

bool ServerConnection::start(std::function<void(ServerConnection&)> serve) {
    // Set before the thread starts, since run reads serve_ only on that thread.
    serve_ = std::move(serve);
    return start();
}

void ServerConnection::drop() { ::shutdown(socket_.fd(), SHUT_RDWR); }

void ServerConnection::run() {
    if (serve_) serve_(*this);
    else serve_openings();
    // The socket is shut whatever way serving ended, so the client always sees a close.
    drop();
    context_.journal.connection_closed();
}

void ServerConnection::serve_openings() {
    const auto& config = context_.config;
    for (;;) {
        std::array<std::uint8_t, OPEN_REQUEST_SIZE> bytes{};
        // Any status but ok ends the connection, including a time-out partway through the request.
        if (read(bytes) != ReadStatus::ok) return;
        OpenRequest request = decode_open_request(bytes.data(), config.user_name, config.password);
        if (!protocol::comm_head_magic_ok(request.magic)) {
            context_.say("connection " + std::to_string(id_) + ": not an opening request, closing");
            return;
        }
        // Set before the handler runs, so the messages it reads are journaled under the requested
        // kind.
        type_ = request.type;
        context_.journal.add_open({id_, request});
        // Any outcome other than ended loops back for a new opening request on the same socket.
        if (handler_for(request)(*this, request) == OpenOutcome::ended) return;
    }
}

ReadStatus ServerConnection::read(std::span<std::uint8_t> out) {
    const int fd = socket_.fd();
    std::size_t got = 0;
    Clock::time_point deadline{};
    while (got < out.size()) {
        const int wait = got == 0 ? -1 : ms_left(deadline);
        switch (platform::wait_socket_or_stop(fd, POLLIN, context_.stop, wait)) {
            case platform::WaitResult::ready: break;
            case platform::WaitResult::stopped: return ReadStatus::stopped;
            case platform::WaitResult::timed_out: return ReadStatus::timed_out;
            case platform::WaitResult::failed: return ReadStatus::failed;
        }
        // Readiness has already been checked, so the receive must not block; an EAGAIN after a
        // spurious wake goes back to waiting.
        const ssize_t r = platform::recv_some(fd, out.data() + got, out.size() - got, MSG_DONTWAIT);
        if (r == 0) return ReadStatus::closed;
        if (r < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return ReadStatus::failed;
        }
        // The deadline is set once, at the first byte, so all the rest must arrive within
        // io_timeout_ms of it, not within that time per chunk: with 500 ms and a first byte at t,
        // the last byte is due by t + 500 ms.
        if (got == 0) deadline = Clock::now() + std::chrono::milliseconds(context_.config.io_timeout_ms);
        got += static_cast<std::size_t>(r);
    }
    return ReadStatus::ok;
}

bool ServerConnection::read_message(WireMessage& out) {
    std::array<std::uint8_t, protocol::COMM_HEAD_SIZE> head{};
    if (read(head) != ReadStatus::ok) return false;
    out.head = protocol::decode_comm_head(head.data());
    const auto length = static_cast<std::uint32_t>(out.head.length);
    // length is unsigned, so a negative header length becomes a huge value and is refused before
    // any allocation.
    if (!protocol::comm_head_magic_ok(out.head.magic) || length > context_.config.max_payload) {
        context_.say("connection " + std::to_string(id_) + ": bad header (command " +
                     std::to_string(out.head.command) + ", length " + std::to_string(out.head.length) +
                     "), closing");
        return false;
    }
    // Sized from the header so that read fills exactly one payload and leaves the next message's
    // bytes unread.
    out.payload.assign(length, 0);
    if (length > 0 && read(out.payload) != ReadStatus::ok) return false;
    // Journaled only after the whole payload has arrived, so a waiter never sees a partial
    // message.
    context_.journal.add_message({id_, type_, out.head, out.payload});
    return true;
}

bool ServerConnection::send(const WireMessage& message) {
    // Encoded before the lock is taken, which keeps other senders waiting only for the bytes to go
    // out.
    const auto bytes = encode_wire_message(message);
    std::lock_guard lock(send_mutex_);
    return send_bytes(bytes);
}

bool ServerConnection::send(const std::vector<WireMessage>& messages) {
    // Held across the batch: a push must not land between the pieces of one
    // answer, or the client would take it for a piece.
    std::lock_guard lock(send_mutex_);
    for (const WireMessage& m : messages)
        if (!send_bytes(encode_wire_message(m))) return false;
    return true;
}

bool ServerConnection::send_raw(std::span<const std::uint8_t> bytes, std::size_t chunk_size) {
    // For example, 250 bytes with chunk_size 100 go out as 100, 100 and 50, with a wait_sent after
    // each of the first two only.
    if (chunk_size == 0) chunk_size = std::max<std::size_t>(1, bytes.size());
    std::lock_guard lock(send_mutex_);
    for (std::size_t at = 0; at < bytes.size(); at += chunk_size) {
        const std::size_t n = std::min(chunk_size, bytes.size() - at);
        if (!send_bytes(bytes.subspan(at, n))) return false;
        if (at + n < bytes.size() && !wait_sent()) return false;
    }
    return true;
}

bool ServerConnection::send_bytes(std::span<const std::uint8_t> bytes) {
    platform::SendRetry retry;
    // Each wait for the socket to become writable is bounded by io_timeout_ms.
    retry.writable_wait_ms = context_.config.io_timeout_ms;
    return platform::send_all(socket_.fd(), bytes.data(), bytes.size(), retry) == platform::SendStatus::ok;
}

// Until every queued byte has left in a segment, so the next chunk cannot
// join this one. Acknowledged is not waited for: the peer delays its ACK when
// it has nothing to send, which would cost tens of milliseconds a chunk.
bool ServerConnection::wait_sent() {
    const auto deadline = Clock::now() + std::chrono::milliseconds(context_.config.io_timeout_ms);
    for (;;) {
        int queued = 0;
        // SIOCOUTQNSD gives the bytes still queued and not yet sent; if the ioctl fails, the
        // chunked send stops.
        if (::ioctl(socket_.fd(), SIOCOUTQNSD, &queued) != 0) return false;
        if (queued == 0) return true;
        // Checks again about every millisecond until the queue empties, the deadline passes or a
        // stop is requested.
        if (ms_left(deadline) == 0 || context_.stop.wait(1)) return false;
    }
}

}  // namespace devsim::video
