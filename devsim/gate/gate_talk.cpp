/*
 * Drives a simulated gate's intercom over one TCP connection: open() connects, sends the 112-byte
 * opening and only then starts the reader thread running read_loop. The reader stores the first
 * answer frame and queues audio payloads, writing each one back when echo is set. The wait_
 * methods block on changed_ under mutex_ until those results arrive. Caller writes and the
 * reader's echo both go through send_raw, serialized by send_mutex_, and close() stops and joins
 * the reader before closing the socket.
 */
#include "devsim/gate/gate_talk.h"

#include <sys/socket.h>

#include <chrono>

#include "devsim/gate/gate_io.h"
#include "multicast/scramble.h"
#include "platform/address.h"
#include "protocol/gate_wire.h"

namespace devsim::gate {

namespace w = protocol::gate;

namespace {
constexpr std::int32_t CMD_TALK_ANSWER = 0;
constexpr std::int32_t CMD_TALK_AUDIO = 3;
constexpr std::int32_t MAX_FRAME = 8 << 20;
}  // namespace

// Starts all zero, puts the magic at byte 0 and the type at byte 4, then writes each text into its
// fixed field and scrambles all f.size bytes of that field in place.
std::array<std::uint8_t, 112> make_talk_opening(std::int32_t type, const std::array<std::string, 3>& texts) {
    std::array<std::uint8_t, w::TALK_OPENING_SIZE> r{};
    w::store_i32(r.data(), protocol::COMM_HEAD_MAGIC);
    w::store_i32(r.data() + 4, type);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const w::TextField f = w::TALK_OPENING_TEXTS[i];
        w::write_text(r.data() + f.offset, f.size, texts[i]);
        multicast::scramble_text(reinterpret_cast<char*>(r.data() + f.offset), f.size, multicast::kScrambleKeyOld);
    }
    return r;
}

GateTalk::GateTalk(GateTalkConfig config) : config_(std::move(config)) {}

GateTalk::~GateTalk() { close(); }

bool GateTalk::open() {
    platform::Endpoint to;
    if (!platform::parse_endpoint(config_.sdk_host.c_str(), config_.talk_port, &to, true)) return false;
    platform::Socket s(platform::make_socket(to.family(), SOCK_STREAM));
    if (!s) return false;
    if (!config_.source_host.empty()) {
        platform::Endpoint from;
        if (!platform::parse_endpoint(config_.source_host.c_str(), 0, &from, true, to.family()) ||
            ::bind(s.fd(), from.get(), from.length) != 0)
            return false;
    }
    if (platform::connect_with_timeout(s.fd(), to.get(), to.length, config_.io_timeout_ms) !=
        platform::ConnectStatus::ok)
        return false;
    // The socket becomes the member only after a successful connect, so send_raw returns false
    // after any earlier exit.
    socket_ = std::move(s);
    if (!send_raw(make_talk_opening(config_.connection_type, config_.texts))) return false;
    return reader_.start([this] { read_loop(); }, false);
}

bool GateTalk::read_frame(protocol::COMM_HEAD* head, std::vector<std::uint8_t>* payload, bool answer) {
    std::array<std::uint8_t, protocol::COMM_HEAD_SIZE> raw{};
    if (read_exact(socket_.fd(), raw, stop_, -1) != IoResult::ok) return false;
    *head = protocol::decode_comm_head(raw.data());
    // Accepts lengths 0 to 8 << 20 = 8388608; a false return ends read_loop and marks the session
    // closed.
    if (head->length < 0 || head->length > MAX_FRAME) return false;
    // A refusal announces the block's length but carries no block.
    const bool body = !answer || head->result == 0;
    // Example: a refused answer with result 1 and length 152 gives an empty payload, and the next
    // header is read directly after it.
    payload->assign(body ? static_cast<std::size_t>(head->length) : 0, 0);
    return read_exact(socket_.fd(), *payload, stop_, config_.io_timeout_ms) == IoResult::ok;
}

void GateTalk::read_loop() {
    protocol::COMM_HEAD head;
    std::vector<std::uint8_t> payload;
    bool answered = false;
    while (read_frame(&head, &payload, !answered)) {
        // Only the first command-0 frame becomes the answer; later ones fail the audio check and
        // are dropped.
        if (!answered && head.command == CMD_TALK_ANSWER) {
            answered = true;
            {
                std::lock_guard lock(mutex_);
                answer_ = Answer{head, payload};
            }
            changed_.notify_all();
            continue;
        }
        if (head.command != CMD_TALK_AUDIO) continue;
        // The echo is written from the reader thread before the payload is queued; send_raw's lock
        // keeps it apart from a caller's send.
        if (config_.echo) send_audio(payload);
        {
            std::lock_guard lock(mutex_);
            audio_.push_back(payload);
        }
        changed_.notify_all();
    }
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

std::optional<GateTalk::Answer> GateTalk::wait_answer(int timeout_ms) {
    std::unique_lock lock(mutex_);
    // Empty after a timeout or after a close with no answer; answer_ is never cleared, so later
    // calls return the same answer again.
    changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return answer_.has_value() || closed_; });
    return answer_;
}

std::optional<std::vector<std::uint8_t>> GateTalk::wait_audio(int timeout_ms) {
    std::unique_lock lock(mutex_);
    // Waits only for audio, so a closed connection still costs the full timeout before nothing is
    // returned.
    if (!changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return !audio_.empty(); }))
        return std::nullopt;
    auto frame = std::move(audio_.front());
    audio_.pop_front();
    return frame;
}

bool GateTalk::wait_closed(int timeout_ms) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return closed_; });
}

bool GateTalk::send_audio(std::span<const std::uint8_t> audio) {
    protocol::COMM_HEAD h;
    h.command = CMD_TALK_AUDIO;
    h.length = static_cast<std::int32_t>(audio.size());
    std::vector<std::uint8_t> frame(protocol::COMM_HEAD_SIZE);
    protocol::encode_comm_head(h, frame.data());
    frame.insert(frame.end(), audio.begin(), audio.end());
    return send_raw(frame);
}

bool GateTalk::send_raw(std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(send_mutex_);
    if (!socket_) return false;
    return write_all(socket_.fd(), bytes, stop_, config_.io_timeout_ms) == IoResult::ok;
}

void GateTalk::close() {
    // stop_ is passed to every read and write, so requesting it first lets join return; the socket
    // is then closed under send_mutex_ so no send is using it.
    stop_.request();
    reader_.join();
    std::lock_guard lock(send_mutex_);
    socket_.close();
}

}  // namespace devsim::gate
