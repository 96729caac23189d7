/*
 * Serves the simulated gate's per-request connections. One accept thread hands each connection to
 * its own thread running serve. serve reads and checks the header, reads the rest of the request,
 * journals it, and then answers or hangs up. Finished threads are joined by reap_finished at each
 * accept and the rest at stop. The one stop signal is shared by every connection's I/O, so stop
 * ends every pending wait. Plain commands are answered through GateCommands and altered by the
 * fault switch in reply; firmware upload, list export and list import have their own exchanges.
 */
#include "devsim/gate/gate_request_server.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>

#include "devsim/gate/gate_io.h"
#include "devsim/gate/gate_list_source.h"
#include "platform/address.h"

namespace devsim::gate {
namespace {

namespace w = protocol::gate;

// A request announcing more than 64 MiB gets the connection closed before any buffer is allocated.
constexpr std::uint32_t MAX_PAYLOAD = 64u << 20;
// Largest list-transfer message the gate takes from the SDK.
constexpr std::uint32_t MAX_TRANSFER_MESSAGE = 16u << 20;

std::vector<std::uint8_t> reply_header(std::uint32_t command, std::uint32_t length) {
    w::REPLY_HEADER_S h;
    h.command = command;
    h.length = length;
    const auto bytes = w::encode_reply_header(h);
    return {bytes.begin(), bytes.end()};
}

void append(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Grows out by exactly one block and encodes the block in place at the old end.
void append_block(std::vector<std::uint8_t>& out, const w::TransferBlock& block) {
    const std::size_t at = out.size();
    out.resize(at + w::TRANSFER_BLOCK_SIZE);
    w::encode_transfer_block(block, out.data() + at);
}

}  // namespace

GateRequestServer::GateRequestServer(const GateDeviceConfig& config, GateStore& store, GateCommands& commands,
                                     Journal<ReceivedRequest>& journal, FaultSwitch& faults)
    : config_(config), store_(store), commands_(commands), journal_(journal), faults_(faults) {}

GateRequestServer::~GateRequestServer() { stop(); }

bool GateRequestServer::start() {
    // A second start while listening fails and leaves the running listener alone.
    if (listener_) return false;
    platform::Endpoint at;
    if (!platform::parse_endpoint(config_.serve_host.c_str(), config_.serve_port, &at, true)) return false;
    listener_ = platform::tcp_listen(at.get(), at.length, 64, /*reuse_address=*/true);
    if (!listener_) return false;
    platform::Endpoint bound;
    // getsockname gives the real port, so serve_port 0 lets the system pick one and port_ still
    // reports it.
    bound.length = sizeof bound.storage;
    ::getsockname(listener_.fd(), bound.get(), &bound.length);
    port_ = bound.port();
    // Cleared before the thread starts, so a request left from an earlier stop does not end the
    // new accept loop at once.
    stop_.clear();
    if (!accept_thread_.start([this] { accept_loop(); }, false)) {
        listener_.close();
        return false;
    }
    return true;
}

void GateRequestServer::stop() {
    // The request wakes the accept loop and every connection blocked in I/O. The accept thread is
    // joined first, so no connection is added after the list is swapped out.
    stop_.request();
    accept_thread_.join();
    std::list<std::unique_ptr<Connection>> connections;
    {
        std::lock_guard lock(connections_mutex_);
        connections.swap(connections_);
    }
    for (auto& c : connections) c->thread.join();
    // Closed only after the accept thread has been joined, because accept_loop waits on this fd.
    listener_.close();
}

void GateRequestServer::accept_loop() {
    while (platform::wait_socket_or_stop(listener_.fd(), POLLIN, stop_, -1) == platform::WaitResult::ready) {
        const int fd = platform::accept_connection(listener_.fd(), nullptr, nullptr);
        // Reaping runs on every wakeup, even when accept fails.
        reap_finished();
        if (fd < 0) continue;
        auto c = std::make_unique<Connection>();
        c->socket.reset(fd);
        // The Connection stays in connections_ until its thread is joined, so raw stays valid
        // inside the thread.
        Connection* raw = c.get();
        std::lock_guard lock(connections_mutex_);
        // The connection closes as soon as its exchange is over: the SDK reads
        // the end of the stream as the end of the reply.
        const bool started = raw->thread.start(
            [this, raw] {
                serve(raw->socket.fd());
                raw->socket.close();
            },
            false);
        if (started) connections_.push_back(std::move(c));
    }
}

void GateRequestServer::reap_finished() {
    std::lock_guard lock(connections_mutex_);
    connections_.remove_if([](const std::unique_ptr<Connection>& c) {
        // A thread no longer running has left serve, but it must still be joined before its
        // Connection is destroyed.
        if (c->thread.running()) return false;
        c->thread.join();
        return true;
    });
}

void GateRequestServer::serve(int fd) {
    const int timeout = config_.io_timeout_ms;
    std::array<std::uint8_t, w::REQUEST_HEADER_SIZE> head{};
    // A short header, a timeout, a close or a stop ends the connection with no reply.
    if (read_exact(fd, head, stop_, timeout) != IoResult::ok) return;
    ReceivedRequest request;
    request.header = w::decode_request_header(head.data());
    if (request.header.mark != w::REQUEST_MARK) return;
    // Refusal waits until the request has been read and journalled, so tests also see requests
    // that were refused.
    request.authorised = request.header.user_name_text() == config_.user_name &&
                         request.header.password_text() == config_.password;
    const std::uint32_t command = request.header.command;

    if (command == w::CMD_UPGRADE) {
        // The firmware file follows the header raw; its size is the header's length.
        FirmwareUpload upload{request.header.length, FNV_OFFSET};
        const bool whole = skip_bytes(fd, upload.bytes, stop_, timeout, &upload.fnv) == IoResult::ok;
        // Journalled even when the file was cut short; the payload stays empty because the file
        // was only hashed.
        journal_.add(request);
        // A cut-short file is neither recorded nor answered.
        if (!whole) return;
        if (!request.authorised) {
            ++refused_;
            return;
        }
        store_.record_firmware(upload);
        // A test may judge the file (a responder for CMD_UPGRADE); the gate takes it otherwise.
        const GateReply verdict = commands_.answer({w::CMD_UPGRADE, 0, 0, {}, true});
        // With no verdict to send, the upload counts as a success.
        const std::uint16_t result = verdict.send ? verdict.result : w::RET_SUCCESS;
        auto bytes = reply_header(command, 0);
        append(bytes, w::encode_comm_header(w::make_comm_header(w::CMD_UPGRADE, 0, result)));
        write_all(fd, bytes, stop_, timeout);
        return;
    }
    if (command == w::CMD_BATCH_DEL_PERSON || command == w::CMD_BATCH_DEL_PERSON_FLAGGED) {
        // Batch deletes carry an inner block between the header and the payload, and it is read
        // first.
        request.inner.resize(w::COMM_HEADER_SIZE);
        if (read_exact(fd, request.inner, stop_, timeout) != IoResult::ok) return;
    }
    // Checked before resize so a huge announced length never allocates.
    if (request.header.length > MAX_PAYLOAD) return;
    request.payload.resize(request.header.length);
    if (read_exact(fd, request.payload, stop_, timeout) != IoResult::ok) {
        // Commands that get no reply may end with the connection; take what came.
        if (!w::request_closes_after_payload(command)) return;
    }
    journal_.add(request);

    if (!request.authorised) {
        ++refused_;
        answer_unauthorised(fd, command);
        return;
    }
    // Export and import bypass commands_ and the fault switch.
    if (command == w::CMD_LIST_EXPORT) return send_list(fd);
    if (command == w::CMD_LIST_IMPORT) return take_list(fd);
    // The answer is computed even for commands that get no reply, so their handling still runs.
    const GateReply answer = commands_.answer({static_cast<std::uint16_t>(command), 0, 0, request.payload, true});
    if (w::request_closes_after_header(command) || w::request_closes_after_payload(command)) return;
    reply(fd, command, answer);
}

void GateRequestServer::answer_unauthorised(int fd, std::uint32_t command) {
    // Where the reply has a result word, refuse with it; elsewhere a bare
    // reply would read as success, so the gate hangs up instead.
    if (!w::reply_has_comm_header(command)) return;
    auto bytes = reply_header(command, 0);
    append(bytes, w::encode_comm_header(w::make_comm_header(static_cast<std::uint16_t>(command), 0, w::RET_ERROR)));
    write_all(fd, bytes, stop_, config_.io_timeout_ms);
}

void GateRequestServer::reply(int fd, std::uint32_t command, const GateReply& answer) {
    std::vector<std::uint8_t> bytes;
    // With a comm header, the outer length is 0, the payload size goes in the inner header, and
    // param1 carries the count; without one, the outer length is the payload size.
    if (w::reply_has_comm_header(command)) {
        bytes = reply_header(command, 0);
        auto inner = w::make_comm_header(static_cast<std::uint16_t>(command),
                                         static_cast<std::int32_t>(answer.payload.size()), answer.result);
        inner.param1 = answer.count;
        append(bytes, w::encode_comm_header(inner));
    } else {
        bytes = reply_header(command, static_cast<std::uint32_t>(answer.payload.size()));
    }
    const std::size_t head_size = bytes.size();
    append(bytes, answer.payload);

    // Passing true marks this as a reply, so no_reply applies here and uses up one of the fault's
    // count.
    switch (faults_.take(true)) {
        case GateFault::none: break;
        // Returning makes serve close the connection with nothing written.
        case GateFault::no_reply: return;
        case GateFault::silence: {
            std::uint8_t sink[256];
            // The gate keeps reading and throwing away until the SDK closes, the timeout passes or
            // stop is requested, so the connection stays open and mute.
            while (read_exact(fd, sink, stop_, config_.io_timeout_ms) == IoResult::ok) {
            }
            return;
        }
        // The bitwise complement of REQUEST_MARK over the first four bytes always differs from it.
        case GateFault::wrong_marks: w::store_u32(bytes.data(), ~w::REQUEST_MARK); break;
        // With a 100-byte payload, the full header and 50 bytes go out, while the header still
        // announces 100.
        case GateFault::short_payload: bytes.resize(head_size + answer.payload.size() / 2); break;
        case GateFault::disconnect_mid_message: bytes.resize(w::REPLY_HEADER_SIZE / 2); break;
    }
    write_all(fd, bytes, stop_, config_.io_timeout_ms);
}

// Logged-on list export: the answer, then start, data and end messages, each
// acknowledged by the SDK (except the end).
void GateRequestServer::send_list(int fd) {
    const int timeout = config_.io_timeout_ms;
    if (write_all(fd, reply_header(w::CMD_LIST_EXPORT, 0), stop_, timeout) != IoResult::ok) return;
    auto message = [&](std::uint32_t type, std::uint32_t entries, std::span<const std::uint8_t> data) {
        const auto data_size = static_cast<std::uint32_t>(data.size());
        // For 1000 data bytes, the outer length is two blocks plus 1000, and the first block's
        // length is one block plus 1000.
        auto bytes = reply_header(w::CMD_LIST_EXPORT, 2 * w::TRANSFER_BLOCK_SIZE + data_size);
        append_block(bytes, {type, static_cast<std::uint32_t>(w::TRANSFER_BLOCK_SIZE) + data_size, 0});
        // The second block carries the entry count: the total for start, the message's count for
        // data, and 0 for end.
        append_block(bytes, {0, 0, entries});
        append(bytes, data);
        if (write_all(fd, bytes, stop_, timeout) != IoResult::ok) return false;
        if (type == w::TRANSFER_END) return true;
        // The acknowledgement is read only to keep in step; its contents are not checked.
        std::array<std::uint8_t, w::REPLY_HEADER_SIZE + w::TRANSFER_BLOCK_SIZE> ack{};
        return read_exact(fd, ack, stop_, timeout) == IoResult::ok;
    };
    ListSource source(store_, config_.export_generated_entries, config_.export_entries_per_message);
    if (!message(w::TRANSFER_START, static_cast<std::uint32_t>(source.total()), {})) return;
    std::vector<std::uint8_t> data;
    std::uint32_t entries = 0;
    while (source.next(data, &entries))
        if (!message(w::TRANSFER_DATA, entries, data)) return;
    if (!message(w::TRANSFER_END, 0, {})) return;
    // The SDK hangs up once it has written its files.
    std::uint8_t sink[256];
    // The gate drains until the SDK closes, so the connection is not cut while the SDK is still
    // working.
    while (read_exact(fd, sink, stop_, timeout) == IoResult::ok) {
    }
}

// Logged-on list import: the SDK sends a start and then data messages of
// whole entries; the gate answers each with its status and capacity. The
// imported list replaces the gate's persons.
void GateRequestServer::take_list(int fd) {
    const int timeout = config_.io_timeout_ms;
    if (write_all(fd, reply_header(w::CMD_LIST_IMPORT, 0), stop_, timeout) != IoResult::ok) return;
    bool replaced = false;
    for (;;) {
        // Each SDK message is a reply header and two blocks; the second block's word4 gives the
        // size of the data that follows.
        std::array<std::uint8_t, w::REPLY_HEADER_SIZE + 2 * w::TRANSFER_BLOCK_SIZE> head{};
        if (read_exact(fd, head, stop_, timeout) != IoResult::ok) return;  // the SDK closes when done
        const auto header = w::decode_reply_header(head.data());
        const auto a = w::decode_transfer_block(head.data() + w::REPLY_HEADER_SIZE);
        const auto b = w::decode_transfer_block(head.data() + w::REPLY_HEADER_SIZE + w::TRANSFER_BLOCK_SIZE);
        // The size is capped at 16 MiB before the data buffer is allocated.
        if (header.mark != w::REQUEST_MARK || b.word4 > MAX_TRANSFER_MESSAGE) return;
        std::vector<std::uint8_t> data(b.word4);
        if (read_exact(fd, data, stop_, timeout) != IoResult::ok) return;

        std::uint32_t status = w::TRANSFER_GO_AHEAD;
        if (a.word0 == w::TRANSFER_DATA) {
            // Only whole entries are read; trailing bytes shorter than an entry are ignored.
            for (std::size_t at = 0; at + w::LIST_ENTRY_SIZE <= data.size(); at += w::LIST_ENTRY_SIZE) {
                const auto person = parse_list_entry(std::span(data).subspan(at, w::LIST_ENTRY_SIZE));
                // A bad entry stops this message, but persons already stored from it stay.
                if (!person) {
                    status = w::TRANSFER_REFUSED;
                    break;
                }
                // The store is cleared at the first good entry, not at start, so an import that
                // brings no good entry leaves the old persons in place.
                if (!replaced) {
                    store_.clear_persons();
                    replaced = true;
                }
                // A store refusal flags the message but does not stop the remaining entries.
                if (store_.put_person(*person, false) != w::RET_SUCCESS) status = w::TRANSFER_REFUSED;
            }
        }
        auto answer = reply_header(w::CMD_LIST_IMPORT, 2 * w::TRANSFER_BLOCK_SIZE);
        // The first block echoes the message type; the second carries the status and the store's
        // capacity.
        append_block(answer, {a.word0, w::TRANSFER_BLOCK_SIZE, 0});
        append_block(answer, {status, 0, store_.person_capacity()});
        if (write_all(fd, answer, stop_, timeout) != IoResult::ok) return;
    }
}

}  // namespace devsim::gate
