/*
 * Simulates a video server that dials out to a centre instead of listening. connect opens a main
 * TCP connection and runs serve_main on it, which sends the scrambled registration as command 14
 * and then reads the centre's requests. An echoed 14 sets the acknowledgement; any other command
 * is counted and passed to answer, which, as the configuration says, stays silent or opens a
 * back-connection whose first message carries the command and a result, and may then serve logon,
 * record or live traffic. Every started connection is kept in connections_ under mutex_, so
 * go_offline and stop can reach them; stop also raises the shared stop signal and joins every
 * connection thread.
 */
#include "devsim/video/centre_device.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "devsim/video/connection_kinds.h"
#include "devsim/video/device_info_block.h"
#include "devsim/video/live_stream.h"
#include "devsim/video/server_connection.h"
#include "multicast/scramble.h"
#include "platform/address.h"
#include "platform/socket.h"

namespace devsim::video {
namespace {

constexpr std::int32_t CMD_CS_CONNECT = 14;
constexpr std::int32_t CMD_CS_LOGON = 15;
constexpr std::int32_t CMD_CS_TALK = 17;
constexpr std::int32_t CMD_CS_PREVIEW = 16;
constexpr std::int32_t CMD_CS_BROADCAST = 18;
constexpr std::int32_t CMD_CS_REC_SEARCH = 200;
constexpr std::int32_t CMD_CS_REC_FILE = 201;
constexpr std::int32_t TRANSPORT_UDP = 1;
constexpr std::int32_t MAIN_CONNECTION_TYPE = -1;
// The non-zero result of the first message on a refused back-connection.
constexpr std::int32_t RESULT_REFUSED = 1;
constexpr int CONNECT_TIMEOUT_MS = 5000;

// Only field - 1 characters are copied, so the field's last byte keeps the zero of the zero-filled
// buffer: a 20-character user name in the 17-byte field at 12 gives 16 scrambled bytes and a zero
// at 28. The scrambling works in place on a copy of that same length.
void put_text(std::vector<std::uint8_t>& out, std::size_t offset, std::size_t field, const std::string& text,
              const char* key) {
    std::string scrambled = text.substr(0, field - 1);
    multicast::scramble_text(scrambled.data(), scrambled.size(), key);
    std::memcpy(out.data() + offset, scrambled.data(), scrambled.size());
}

// Little-endian: byte i takes bits 8i to 8i+7, so 1 becomes 01 00 00 00. A negative value keeps
// its two's-complement bits through the unsigned cast.
void put_int(std::vector<std::uint8_t>& out, std::size_t offset, std::int32_t value) {
    const auto u = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) out[offset + i] = static_cast<std::uint8_t>(u >> (8 * i));
}

// Keeps the connection's thread busy until read_message reports false, discarding whatever
// arrives, so a refused or finished back-connection stays open until it ends.
void read_until_end(ServerConnection& connection) {
    WireMessage m;
    while (connection.read_message(m)) {
    }
}

// The live source over the back-connection itself.
void stream_over_tcp(ServerConnection& connection) {
    // One buffer, cleared for each batch, so the batch's packets go out in one send_raw call
    // without a new allocation every time; the lambda hands send_raw's result back to stream_live.
    std::vector<std::uint8_t> bytes;
    stream_live(connection.context().config.live, connection.context().stop, [&](const auto& packets) {
        bytes.clear();
        for (const auto& p : packets) bytes.insert(bytes.end(), p.begin(), p.end());
        return connection.send_raw(bytes, 0);
    });
}

// The live source as datagrams, one packet each, to the centre's UDP port.
void stream_over_udp(ServerConnection& connection, const std::string& centre, std::uint16_t port) {
    platform::Endpoint to;
    // On an address that does not parse or a socket that cannot be made, nothing is streamed and
    // the caller goes on to read_until_end.
    if (!platform::parse_endpoint(centre.c_str(), port, &to, true)) return;
    platform::Socket socket(platform::make_socket(to.family(), SOCK_DGRAM));
    if (!socket) return;
    stream_live(connection.context().config.live, connection.context().stop, [&](const auto& packets) {
        for (const auto& p : packets)
            if (::sendto(socket.fd(), p.data(), p.size(), MSG_NOSIGNAL, to.get(), to.length) < 0) return false;
        return true;
    });
}

}  // namespace

// context_ holds the members declared before it (config_, parameters_, journal_, log_, stop_), and
// those are built first, in declaration order, so the context never sees an unbuilt member.
CentreDevice::CentreDevice(CentreDeviceConfig config)
    : config_(std::move(config)),
      parameters_(config_.server.device.server_name),
      context_{config_.server, parameters_, journal_, stop_, log_} {}

// Stopping here joins every connection thread before the members they use are destroyed.
CentreDevice::~CentreDevice() { stop(); }

std::vector<std::uint8_t> CentreDevice::registration() const { return centre_registration(config_); }

// The layout of the zero-filled registration: user name 12 to 28, password 29 to 45, logon text 46
// to 111, the 284-byte device information block 112 to 395, the 152-byte talk block 396 to 547,
// then config.extra from CENTRE_REGISTRATION_SIZE (548) on.
std::vector<std::uint8_t> centre_registration(const CentreDeviceConfig& config) {
    std::vector<std::uint8_t> out(CENTRE_REGISTRATION_SIZE + config.extra.size(), 0);
    const char* key = config.key == CentreKey::older ? multicast::kScrambleKeyOld : multicast::kScrambleKeyNew;
    put_text(out, 12, 17, config.user_name, key);
    put_text(out, 29, 17, config.password, key);
    put_text(out, 46, 66, config.logon_text, key);
    // A copy, so the block can carry device_id as its identifier without touching the
    // configuration.
    DeviceIdentity identity = config.server.device;
    identity.server_id = config.device_id;
    const auto block = encode_device_info_block(identity, identity.server_name);
    std::copy(block.begin(), block.end(), out.begin() + 112);
    // The talk block: the name at 4, the audio type at 132, the audio format
    // at 136.
    const std::string name = identity.server_name.substr(0, 31);
    // The talk block's name goes unscrambled and at most 31 characters, leaving its terminating
    // zero.
    std::memcpy(out.data() + 396 + 4, name.data(), name.size());
    put_int(out, 396 + 132, config.audio_type);
    put_int(out, 396 + 136, config.audio_format);
    std::copy(config.extra.begin(), config.extra.end(), out.begin() + CENTRE_REGISTRATION_SIZE);
    // Applied after the extra data is appended; 0 or a length of at least the whole size leaves
    // the registration whole.
    if (config.truncate_to != 0 && config.truncate_to < out.size()) out.resize(config.truncate_to);
    return out;
}

// Resolves the centre, optionally binds to source_address with port 0 so the system picks the
// port, and connects with a 5-second limit; any failing step gives nullptr. The identifier is
// taken under mutex_ so parallel answers never share one.
std::shared_ptr<ServerConnection> CentreDevice::open_connection() {
    platform::Endpoint centre;
    if (!platform::parse_endpoint(config_.centre_address.c_str(), config_.centre_port, &centre, true)) return nullptr;
    platform::Socket socket(platform::make_socket(centre.family(), SOCK_STREAM));
    if (!socket) return nullptr;
    if (!config_.source_address.empty()) {
        platform::Endpoint local;
        if (!platform::parse_endpoint(config_.source_address.c_str(), 0, &local, false) ||
            ::bind(socket.fd(), local.get(), local.length) != 0)
            return nullptr;
    }
    if (platform::connect_with_timeout(socket.fd(), centre.get(), centre.length, CONNECT_TIMEOUT_MS) !=
        platform::ConnectStatus::ok)
        return nullptr;
    std::lock_guard lock(mutex_);
    return std::make_shared<ServerConnection>(next_id_++, std::move(socket), context_);
}

bool CentreDevice::connect() {
    std::shared_ptr<ServerConnection> main = open_connection();
    if (!main) return false;
    std::lock_guard lock(mutex_);
    // Only a connection whose thread started joins connections_; a failed one is released here.
    if (!main->start([this](ServerConnection& c) { serve_main(c); })) return false;
    connections_.push_back(std::move(main));
    return true;
}

void CentreDevice::serve_main(ServerConnection& main) {
    // Journaled under type -1, apart from the back-connections' command types.
    main.set_type(MAIN_CONNECTION_TYPE);
    const std::vector<std::uint8_t> body = registration();
    WireMessage hello = make_wire_message(CMD_CS_CONNECT, body, 0, 0, config_.param3);
    if (main.send(hello)) {
        WireMessage m;
        // Any read that ends, from the centre closing or a drop, leads to dropped_; a failed
        // registration send goes there at once.
        while (main.read_message(m)) {
            if (m.head.command == CMD_CS_CONNECT) {
                // A manual-reset event, so a wait_acknowledged after the echo returns at once.
                acknowledged_.set();
                continue;
            }
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(m.head.command);
            }
            // Runs on the main connection's thread, so reading pauses while the back-connection
            // connects, for up to 5 seconds.
            answer(m.head.command, m);
        }
    }
    dropped_.set();
}

void CentreDevice::answer(std::int32_t command, const WireMessage& request) {
    // A command outside the six listed is refused: a back-connection opens, sends result
    // RESULT_REFUSED and only reads until it ends.
    CentreAnswer how = CentreAnswer::refuse;
    if (command == CMD_CS_LOGON) how = config_.logon;
    if (command == CMD_CS_TALK) how = config_.talk;
    if (command == CMD_CS_BROADCAST) how = config_.broadcast;
    if (command == CMD_CS_PREVIEW) how = config_.live;
    if (command == CMD_CS_REC_SEARCH) how = config_.rec_search;
    if (command == CMD_CS_REC_FILE) how = config_.rec_file;
    if (how == CentreAnswer::ignore) return;
    std::shared_ptr<ServerConnection> back = open_connection();
    if (!back) return;
    // The first message names this device by device_id and echoes the request's second and third
    // parameters, with result 0 when served.
    const WireMessage first = make_wire_message(command, {}, config_.device_id, request.head.param2,
                                                request.head.param3, how == CentreAnswer::serve ? 0 : RESULT_REFUSED);
    const bool serve = how == CentreAnswer::serve;
    const std::string centre = config_.centre_address;
    // The centre's UDP port for a live channel comes from the request's first parameter, cut to 16
    // bits.
    const auto udp_port = static_cast<std::uint16_t>(request.head.param1);
    // Captures by value because the body runs on the back-connection's thread after answer
    // returns, while the request belongs to serve_main's loop and is overwritten by the next
    // message.
    auto body = [first, serve, centre, udp_port](ServerConnection& c) {
        c.set_type(first.head.command);
        if (!c.send(first)) return;
        if (serve && first.head.command == CMD_CS_LOGON) {
            serve_logged_on(c);
            return;
        }
        if (serve && (first.head.command == CMD_CS_REC_SEARCH || first.head.command == CMD_CS_REC_FILE)) {
            serve_record_requests(c, "connection " + std::to_string(c.id()) + ": centre record connection");
            return;
        }
        if (serve && first.head.command == CMD_CS_PREVIEW) {
            if (first.head.param2 == TRANSPORT_UDP)
                stream_over_udp(c, centre, udp_port);
            else
                stream_over_tcp(c);
        }
        read_until_end(c);
    };
    std::lock_guard lock(mutex_);
    // Held under mutex_, as stop swaps the list out; an unstarted connection is released here.
    if (back->start(body)) connections_.push_back(std::move(back));
}

bool CentreDevice::wait_acknowledged(int timeout_ms) { return acknowledged_.wait(timeout_ms); }

bool CentreDevice::wait_dropped(int timeout_ms) { return dropped_.wait(timeout_ms); }

void CentreDevice::go_offline() {
    std::lock_guard lock(mutex_);
    // Drops but keeps the connections listed, so a later stop still joins their threads.
    for (auto& c : connections_) c->drop();
}

void CentreDevice::stop() {
    // Raised first so streaming loops see it while their connections are dropped.
    stop_.request();
    std::list<std::shared_ptr<ServerConnection>> connections;
    {
        std::lock_guard lock(mutex_);
        // Taken out under the lock and joined outside it, because the connection threads
        // themselves take mutex_ in serve_main and answer. All are dropped before any join, so
        // they end together.
        connections.swap(connections_);
    }
    for (auto& c : connections) c->drop();
    for (auto& c : connections) c->join();
}

std::size_t CentreDevice::requests(std::int32_t command) const {
    std::lock_guard lock(mutex_);
    // Counts only what serve_main recorded; the centre's command 14 echoes are never counted.
    return static_cast<std::size_t>(std::count(requests_.begin(), requests_.end(), command));
}

std::size_t CentreDevice::push(std::int32_t command, const std::vector<std::uint8_t>& payload) {
    std::lock_guard lock(mutex_);
    std::size_t taken = 0;
    for (auto& c : connections_)
        if (c->logged_on() && c->send(make_wire_message(command, payload))) ++taken;
    return taken;
}

}  // namespace devsim::video
