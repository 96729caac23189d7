/*
 * Runs the simulated gate's outgoing session: one session thread connects to the SDK listener, can
 * send a logon record, then reads framed messages, answers them through GateCommands and journals
 * each one. run() repeats open_connection, serve_connection and close_connection, and reconnects
 * after reconnect_delay_ms until it is stopped, disconnect() is called, or the delay is negative.
 * send_mutex_ guards the socket and every write, so test threads can push while the session thread
 * replies. state_mutex_ and state_cv_ publish connection state, attempt counts and the logon
 * answer to waiters. Playback runs on a second thread over its own connection; a successful
 * playback reply starts it, and CMD_PLAYBACK_STOP, close_connection or stop() ends it.
 */
#include "devsim/gate/gate_session.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "devsim/gate/gate_io.h"
#include "devsim/gate/gate_list_source.h"
#include "platform/address.h"
#include "platform/clock.h"
#include "platform/socket.h"

namespace devsim::gate {
namespace {

namespace w = protocol::gate;

// Anything larger than the biggest batch the SDK sends is garbage.
constexpr std::int32_t MAX_PAYLOAD = 64 << 20;

// connect_to reports a false result as "not a numeric address".
bool resolve(const std::string& host, std::uint16_t port, platform::Endpoint* out) {
    return platform::parse_endpoint(host.c_str(), port, out, /*allow_localhost=*/true);
}

// A TCP connection to host:port, optionally from a given local address.
// When none could be made and why is given, it says why.
platform::Socket connect_to(const std::string& host, std::uint16_t port, const std::string& source,
                            int timeout_ms, std::string* why = nullptr) {
    // Fills why only when the caller asked for it, and returns an empty Socket that tests false,
    // so each failure path is a single return.
    auto fail = [why](std::string reason) {
        if (why) *why = std::move(reason);
        return platform::Socket{};
    };
    platform::Endpoint to;
    if (!resolve(host, port, &to)) return fail("not a numeric address");
    // The socket family follows the resolved destination, so the local address below must be of
    // that same family.
    platform::Socket s(platform::make_socket(to.family(), SOCK_STREAM));
    if (!s) return fail(std::strerror(errno));
    if (!source.empty()) {
        platform::Endpoint from;
        // The source is parsed with port 0, so the bind fixes only the local address and the
        // system picks the port.
        if (!platform::parse_endpoint(source.c_str(), 0, &from, true, to.family()))
            return fail("source " + source + " is not a numeric address of its family");
        if (::bind(s.fd(), from.get(), from.length) != 0)
            return fail("source " + source + ": " + std::strerror(errno));
    }
    // A timeout names the wait in its message; every other failure reports errno as the connect
    // attempt left it.
    switch (platform::connect_with_timeout(s.fd(), to.get(), to.length, timeout_ms)) {
        case platform::ConnectStatus::ok: break;
        case platform::ConnectStatus::timed_out: return fail("no answer in " + std::to_string(timeout_ms) + " ms");
        default: return fail(std::strerror(errno));
    }
    // Disables Nagle batching, so small replies and heartbeats leave at once rather than being
    // held back.
    platform::set_no_delay(s.fd(), true);
    return s;
}

// The header fills the first COMM_HEADER_SIZE bytes and the payload follows directly, so a
// 100-byte payload gives COMM_HEADER_SIZE + 100 bytes.
std::vector<std::uint8_t> frame(const w::COMM_HEADER_S& header, std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> out(w::COMM_HEADER_SIZE + payload.size());
    w::encode_comm_header(header, out.data());
    std::copy(payload.begin(), payload.end(), out.begin() + w::COMM_HEADER_SIZE);
    return out;
}

}  // namespace

GateSession::GateSession(const GateDeviceConfig& config, GateStore& store, GateCommands& commands,
                         Journal<ReceivedMessage>& journal, FaultSwitch& faults)
    : config_(config), store_(store), commands_(commands), journal_(journal), faults_(faults) {}

// Joins both threads before the members they use are destroyed.
GateSession::~GateSession() { stop(); }

bool GateSession::start() {
    // exchange lets only one caller start the thread; a second start returns false and leaves the
    // running session alone.
    if (started_.exchange(true)) return false;
    // Both are reset so a stopped session can start again; a leftover disconnect request would
    // otherwise end run() after its first connection.
    stop_.clear();
    disconnect_requested_ = false;
    if (!thread_.start([this] { run(); }, /*suspended=*/false)) {
        started_ = false;
        return false;
    }
    return true;
}

void GateSession::stop() {
    // Stop is requested first so that the session loop and its waits return, then playback is
    // ended, then the session thread is joined.
    stop_.request();
    stop_playback();
    thread_.join();
    started_ = false;
}

// The flag is set first so that run() breaks instead of reconnecting; the shutdown wakes
// serve_connection's wait. The lock keeps close_connection from closing fd_ meanwhile.
void GateSession::disconnect() {
    disconnect_requested_ = true;
    std::lock_guard lock(send_mutex_);
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

bool GateSession::connected() const {
    std::lock_guard lock(state_mutex_);
    return connected_;
}

bool GateSession::wait_connected(int timeout_ms) const {
    std::unique_lock lock(state_mutex_);
    // The predicate form returns true at once when already connected and false only when the
    // timeout passes without a connection.
    return state_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return connected_; });
}

bool GateSession::wait_disconnected(int timeout_ms) const {
    std::unique_lock lock(state_mutex_);
    return state_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return !connected_; });
}

std::optional<std::uint16_t> GateSession::wait_logon_answer(int timeout_ms) const {
    std::unique_lock lock(state_mutex_);
    // At timeout this returns whatever is held, which is nullopt when no answer came, since each
    // new connection resets it.
    state_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return logon_answer_.has_value(); });
    return logon_answer_;
}

std::size_t GateSession::connections() const {
    std::lock_guard lock(state_mutex_);
    return connections_;
}

ConnectAttempts GateSession::connect_attempts() const {
    std::lock_guard lock(state_mutex_);
    return attempts_;
}

void GateSession::run() {
    while (!stop_.requested()) {
        if (open_connection()) {
            serve_connection();
            close_connection();
        }
        // A negative delay means a single try, whether it connected or failed; stop_.wait returns
        // true when stop is requested during the pause.
        if (config_.reconnect_delay_ms < 0 || disconnect_requested_) break;
        if (stop_.wait(config_.reconnect_delay_ms)) break;
    }
}

bool GateSession::open_connection() {
    std::string why;
    platform::Socket s = connect_to(config_.sdk_host, config_.sdk_port, config_.source_host,
                                    config_.connect_timeout_ms, &why);
    if (!s) {
        {
            std::lock_guard lock(state_mutex_);
            // failed_in_a_row counts consecutive failures and failure_streaks counts runs of them:
            // fail, fail, connect, fail gives 1 and 2.
            if (attempts_.failed_in_a_row++ == 0) ++attempts_.failure_streaks;
            attempts_.last_failure = std::move(why);
        }
        state_cv_.notify_all();
        return false;
    }
    {
        std::lock_guard lock(send_mutex_);
        // fd_ now owns the descriptor until close_connection closes it; silent_ is cleared so a
        // muting fault from the previous connection does not carry over, and the heartbeat timer
        // starts here.
        fd_ = s.release();
        silent_ = false;
        last_send_tick_ = platform::tick_ms();
    }
    {
        std::lock_guard lock(state_mutex_);
        connected_ = true;
        // Cleared so that wait_logon_answer reports only this connection's answer.
        logon_answer_.reset();
        ++connections_;
        attempts_.failed_in_a_row = 0;
    }
    state_cv_.notify_all();
    if (config_.send_logon) {
        w::LogonRecord logon;
        logon.set_text(w::LogonRecord::TEXT0, config_.logon_text0);
        logon.set_text(w::LogonRecord::PEER_ADDRESS, config_.source_host);
        logon.set_u32(124, config_.device_id);
        logon.set_text(w::LogonRecord::TEXT128, config_.logon_text128);
        // The logon goes out as a push, so the fault switch applies to it as it does to any other
        // push.
        send(w::make_comm_header(w::CMD_LOGON, static_cast<std::int32_t>(logon.bytes.size())), logon.bytes,
             Kind::push);
    }
    return true;
}

void GateSession::close_connection() {
    // Playback ends before the socket closes; setting fd_ to -1 under the lock makes later sends
    // from any thread return false.
    stop_playback();
    {
        std::lock_guard lock(send_mutex_);
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    {
        std::lock_guard lock(state_mutex_);
        connected_ = false;
    }
    state_cv_.notify_all();
}

void GateSession::serve_connection() {
    int fd;
    {
        std::lock_guard lock(send_mutex_);
        // Copied once: only close_connection on this same thread closes the socket, so the value
        // stays valid for the whole loop.
        fd = fd_;
    }
    std::array<std::uint8_t, w::COMM_HEADER_SIZE> head{};
    while (!stop_.requested()) {
        // -1 waits with no limit. With heartbeat_ms 5000 and the last send 3200 ms ago, the wait
        // is 1800 ms; any send restarts the count, so heartbeats only fill idle gaps.
        int wait_ms = -1;
        if (config_.heartbeat_ms > 0) {
            std::lock_guard lock(send_mutex_);
            const auto idle = static_cast<int>(platform::ticks_since(last_send_tick_));
            wait_ms = std::max(0, config_.heartbeat_ms - idle);
        }
        const auto ready = platform::wait_socket_or_stop(fd, POLLIN, stop_, wait_ms);
        // A stop or a socket failure ends this connection; run() then decides whether to
        // reconnect.
        if (ready == platform::WaitResult::stopped || ready == platform::WaitResult::failed) return;
        if (ready == platform::WaitResult::timed_out) {
            send(w::make_comm_header(w::CMD_HEARTBEAT), {}, Kind::heartbeat);
            continue;
        }
        if (read_exact(fd, head, stop_, config_.io_timeout_ms) != IoResult::ok) return;
        ReceivedMessage message{w::decode_comm_header(head.data()), {}};
        // Wrong marks or a length above MAX_PAYLOAD end the connection, because the stream can no
        // longer be framed.
        if (!message.header.marks_ok() || message.header.length > MAX_PAYLOAD) return;
        if (message.header.command == w::CMD_UPGRADE && message.header.length > 0) {
            // The firmware file follows the header raw, in chunks, over seconds.
            FirmwareUpload upload{static_cast<std::uint64_t>(message.header.length), FNV_OFFSET};
            // The firmware is never buffered: skip_bytes consumes header.length bytes and folds
            // them into an FNV hash from FNV_OFFSET. No reply is sent, and the journal keeps only
            // the header.
            if (skip_bytes(fd, upload.bytes, stop_, config_.io_timeout_ms, &upload.fnv) != IoResult::ok) return;
            store_.record_firmware(upload);
            journal_.add(std::move(message));
            continue;
        }
        if (message.header.length > 0) {
            message.payload.resize(static_cast<std::size_t>(message.header.length));
            if (read_exact(fd, message.payload, stop_, config_.io_timeout_ms) != IoResult::ok) return;
        }
        // The message is answered before it is moved into the journal, so handle must not keep any
        // reference to it.
        handle(message);
        journal_.add(std::move(message));
    }
}

void GateSession::handle(const ReceivedMessage& message) {
    const auto& h = message.header;
    switch (h.command) {
        case w::CMD_HEARTBEAT:
            send(w::make_comm_header(w::CMD_HEARTBEAT), {}, Kind::heartbeat);
            return;
        case w::CMD_LOGON: {
            {
                std::lock_guard lock(state_mutex_);
                // Stores the SDK's result word and wakes wait_logon_answer.
                logon_answer_ = h.result;
            }
            state_cv_.notify_all();
            return;
        }
        case w::CMD_EVENT_PUSH:
        case w::CMD_AUTOMATED_TEST_RESULT:
        case w::CMD_UPGRADE:
            return;  // the SDK's answers to pushes; the journal keeps them
        default: break;
    }
    const GateReply reply = commands_.answer({h.command, h.param1, h.param2, message.payload, false});
    // A reply with send false means the gate stays silent.
    if (!reply.send) return;
    auto header = w::make_comm_header(h.command, static_cast<std::int32_t>(reply.payload.size()), reply.result);
    header.param1 = reply.count;
    // When the reply did not go out whole, including when a fault held it back, no list export or
    // playback follows it.
    if (!send(header, reply.payload, Kind::reply)) return;

    if (h.command == w::CMD_LIST_EXPORT_DATA && reply.result == w::RET_SUCCESS) {
        send_list_export();
    } else if (h.command == w::CMD_PLAYBACK_BY_TIME && reply.result == w::RET_SUCCESS) {
        // A payload too short to hold the mode gives mode 0; run_playback streams only modes 0 and
        // 1.
        const std::uint32_t mode = message.payload.size() >= w::PLAYBACK_REQUEST_SIZE
                                       ? w::load_u32(message.payload.data() + w::PLAYBACK_MODE_OFFSET)
                                       : 0;
        start_playback(mode);
    } else if (h.command == w::CMD_PLAYBACK_STOP) {
        stop_playback();
    }
}

void GateSession::send_list_export() {
    if (stop_.wait(config_.export_part_delay_ms)) return;
    ListSource source(store_, config_.export_generated_entries, config_.export_entries_per_message);
    // At least one part is sent even when the source has no messages. valueA is the 1-based part
    // and valueB the total, so 3 messages go out as 1/3, 2/3, 3/3; a failed send abandons the
    // rest.
    const std::size_t parts = std::max<std::size_t>(source.messages(), 1);
    std::vector<std::uint8_t> payload;
    std::uint32_t entries = 0;
    for (std::size_t part = 0; part < parts; ++part) {
        source.next(payload, &entries);
        auto header = w::make_comm_header(w::CMD_LIST_EXPORT_DATA, static_cast<std::int32_t>(payload.size()),
                                          w::RET_SUCCESS);
        header.valueA = static_cast<std::int32_t>(part + 1);
        header.valueB = static_cast<std::int32_t>(parts);
        if (!send(header, payload, Kind::push)) return;
    }
}

bool GateSession::send(const w::COMM_HEADER_S& header, std::span<const std::uint8_t> payload, Kind kind) {
    std::lock_guard lock(send_mutex_);
    if (fd_ < 0 || silent_ || faults_.silenced()) return false;
    // Heartbeats never consume a fault; the others tell take whether they are replies or pushes.
    const GateFault fault = kind == Kind::heartbeat ? GateFault::none : faults_.take(kind == Kind::reply);
    if (fault == GateFault::no_reply) return false;

    w::COMM_HEADER_S h = header;
    if (fault == GateFault::wrong_marks) h.endMark = ~w::COMM_HEADER_END_MARK;
    std::vector<std::uint8_t> bytes = frame(h, payload);
    const bool cut = fault == GateFault::short_payload || fault == GateFault::disconnect_mid_message;
    // A cut message keeps half the header when there is no payload, otherwise the header plus half
    // the payload: 100 payload bytes send COMM_HEADER_SIZE + 50.
    if (cut) bytes.resize(payload.empty() ? w::COMM_HEADER_SIZE / 2 : w::COMM_HEADER_SIZE + payload.size() / 2);
    const bool ok = write_all(fd_, bytes, stop_, config_.io_timeout_ms) == IoResult::ok;
    last_send_tick_ = platform::tick_ms();
    // After a short payload, silent_ blocks every later send on this connection.
    if (fault == GateFault::short_payload) silent_ = true;
    if (fault == GateFault::disconnect_mid_message) ::shutdown(fd_, SHUT_RDWR);
    // A cut message returns false even when its bytes were written.
    return ok && !cut;
}

// Ignores silent_ and the fault switch, and needs only an open socket.
bool GateSession::send_raw(std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(send_mutex_);
    if (fd_ < 0) return false;
    last_send_tick_ = platform::tick_ms();
    return write_all(fd_, bytes, stop_, config_.io_timeout_ms) == IoResult::ok;
}

void GateSession::start_playback(std::uint32_t mode) {
    std::lock_guard lock(playback_mutex_);
    // A request during a running stream is ignored; a finished earlier thread is joined before the
    // Thread is reused, and the cleared signal keeps the old stop request from ending the new
    // stream.
    if (playback_thread_.running()) return;  // one stream at a time, as the SDK has one receiver
    playback_thread_.join();
    playback_stop_.clear();
    playback_thread_.start([this, mode] { run_playback(mode); }, false);
}

void GateSession::stop_playback() {
    std::lock_guard lock(playback_mutex_);
    // Called even when nothing streams, by close_connection and stop(); the mutex keeps the two
    // joins apart.
    playback_stop_.request();
    playback_thread_.join();
}

void GateSession::run_playback(std::uint32_t mode) {
    const std::string& host = config_.playback_host.empty() ? config_.sdk_host : config_.playback_host;
    // The SDK opens its receiver when it sees our answer, so the first
    // attempts may find nobody listening yet.
    platform::Socket s;
    // Up to 30 attempts, each with a 1000 ms connect timeout and a 100 ms pause, ending early on
    // either stop signal.
    for (int attempt = 0; attempt < 30 && !s; ++attempt) {
        s = connect_to(host, config_.playback_port, {}, 1000);
        if (!s && (playback_stop_.wait(100) || stop_.requested())) return;
    }
    if (!s) return;
    std::vector<std::uint8_t> piece;
    for (std::size_t i = 0; i < config_.playback_pieces && (mode == 0 || mode == 1); ++i) {
        // Mode 0 sends a zeroed head with the 1-based frame number at offset 0 and the data length
        // at PLAYBACK_FRAME_LENGTH_OFFSET, followed by playback_frame_size bytes; mode 1 sends
        // bare PLAYBACK_BUFFER_SIZE buffers.
        if (mode == 0) {
            const auto data = fake_jpeg(static_cast<std::uint32_t>(i), config_.playback_frame_size);
            piece.assign(w::PLAYBACK_FRAME_HEAD_SIZE, 0);
            w::store_u32(piece.data(), static_cast<std::uint32_t>(i + 1));
            w::store_u32(piece.data() + w::PLAYBACK_FRAME_LENGTH_OFFSET, static_cast<std::uint32_t>(data.size()));
            piece.insert(piece.end(), data.begin(), data.end());
        } else {
            piece = fake_jpeg(static_cast<std::uint32_t>(i), w::PLAYBACK_BUFFER_SIZE);
        }
        // Writes wait on playback_stop_, so stop_playback breaks a blocked write; a session stop
        // is checked between pieces.
        if (write_all(s.fd(), piece, playback_stop_, config_.io_timeout_ms) != IoResult::ok) break;
        if (stop_.requested()) break;
    }
    ::shutdown(s.fd(), SHUT_WR);
    // Let the SDK read everything before the close, but never wait long.
    std::uint8_t sink[256];
    // After the half-close this drains until the SDK closes, an error occurs, or a read waits 2000
    // ms; s closes the socket on return.
    while (read_exact(s.fd(), sink, playback_stop_, 2000) == IoResult::ok) {
    }
}

}  // namespace devsim::gate
