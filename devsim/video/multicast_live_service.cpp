/*
 * Answers multicast channel requests and starts or stops the live feeds they ask for. start opens
 * a listen socket and a send socket for each family, joins the discovery group and runs
 * receive_loop on its own thread. The loop polls the stop signal and the listen sockets, passes
 * each datagram through receive to handle, and reaps finished feeds. handle checks the header and
 * keeps only requests that name this server, journals them, and sends stops to stop_channel and
 * opens to open_channel, which answers and, on acceptance, gives a destination to start_feed. stop
 * joins the thread before it closes the sockets the thread polls.
 */
#include "devsim/video/multicast_live_service.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "devsim/video/credentials.h"
#include "devsim/video/live_stream.h"
#include "devsim/video/open_reply.h"
#include "devsim/video/open_request.h"
#include "devsim/video/wire_message.h"
#include "platform/address.h"
#include "platform/multicast.h"

namespace devsim::video {
namespace {

// Where clients ask, as every device of the family listens.
constexpr std::uint32_t DISCOVERY_GROUP = 0xEAC8C8C8;  // 234.200.200.200
constexpr std::uint8_t DISCOVERY_GROUP_V6[16] = {0xff, 0x16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x00};
constexpr std::uint16_t DISCOVERY_PORT = 59125;

// The request: COMM_HEAD, the asker's reply-to block (20 bytes, IPv6 36),
// then the channel block (116 bytes, IPv6 148).
constexpr std::size_t REPLY_TO_SIZE = 20, REPLY_TO_SIZE_V6 = 36;
// These are offsets inside the reply-to block. The 16-byte IPv6 group field starts at 20 and ends
// at 36, the whole IPv6 reply-to block.
constexpr std::size_t REPLY_TO_PORT = 16, REPLY_TO_GROUP_V6 = 20;
constexpr std::size_t CHANNEL_BLOCK_SIZE = 116, CHANNEL_BLOCK_SIZE_V6 = 148;
// The offsets below count from the start of the channel block, which follows the reply-to block.
constexpr std::size_t BLOCK_ADDRESS = 0;       // IPv4, network order
constexpr std::size_t BLOCK_ADDRESS_V6 = 128;  // IPv6
constexpr std::size_t BLOCK_SELECTOR = 4;
constexpr std::size_t BLOCK_TEXT = 12, TEXT_SIZE = 64;
constexpr std::size_t BLOCK_USER = 76, BLOCK_PASSWORD = 93;
// Counted from the start of the datagram, not the payload, because IPv4 stop and keep-alive
// requests are matched without a channel block.
constexpr std::size_t HEAD_PARAM1 = 8;  // an IPv4 stop request names the server here, network order
// IPv6 answers travel through the group, behind a routing block.
constexpr std::size_t ROUTING_BLOCK_SIZE = 20;
// Example: channel 2 on base port 6000 feeds port 6002, and its sub stream feeds port 6006.
constexpr int SUB_STREAM_PORT_STEP = 4;

// A big-endian read, so the result compares directly with the host-order addresses_.v4.
std::uint32_t load_net32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

// Compares a field byte for byte with an address; the field must hold at least sizeof(in6_addr)
// bytes.
bool names(const std::uint8_t* field, const in6_addr& address) {
    return std::memcmp(field, &address, sizeof address) == 0;
}

in6_addr ipv6_of(const std::uint8_t* field) {
    in6_addr a;
    std::memcpy(&a, field, sizeof a);
    return a;
}

}  // namespace

bool MulticastLiveService::start(const MulticastAddresses& addresses) {
    addresses_ = addresses;
    // Both sockets are made before either is checked; a failed one tests false, so ok covers both.
    listen_ = platform::Socket(platform::make_socket(AF_INET, SOCK_DGRAM));
    send_ = platform::Socket(platform::make_socket(AF_INET, SOCK_DGRAM));
    bool ok = listen_ && send_;
    if (ok) {
        // Other devices on the same host listen on the same port.
        platform::set_reuse_address(listen_.fd(), true);
        // The listen socket binds the wildcard on the discovery port so group traffic reaches it.
        // The send socket binds the server's own address on an ephemeral port so answers and feeds
        // leave from that address.
        const auto any = platform::make_endpoint_v4(INADDR_ANY, DISCOVERY_PORT);
        const auto own = platform::make_endpoint_v4(addresses.v4, 0);
        ok = ::bind(listen_.fd(), any.get(), any.length) == 0 &&
             platform::join_group_v4(listen_.fd(), DISCOVERY_GROUP, addresses.v4) &&
             ::bind(send_.fd(), own.get(), own.length) == 0 &&
             platform::set_multicast_interface_v4(send_.fd(), addresses.v4);
    }
    // IPv6 is set up only for a specified v6 address; otherwise listen6_ stays closed and the loop
    // polls IPv4 alone.
    if (ok && !IN6_IS_ADDR_UNSPECIFIED(&addresses.v6)) ok = start_v6();
    // Cleared before the thread starts, so a request left by an earlier stop() cannot end the new
    // loop at once.
    stop_.clear();
    // On any failure every socket is closed, the IPv6 ones too, so a failed start leaves no socket
    // open.
    if (!ok || !thread_.start([this] { receive_loop(); }, false)) {
        listen_.close();
        send_.close();
        listen6_.close();
        send6_.close();
        return false;
    }
    return true;
}

bool MulticastLiveService::start_v6() {
    listen6_ = platform::Socket(platform::make_socket(AF_INET6, SOCK_DGRAM));
    send6_ = platform::Socket(platform::make_socket(AF_INET6, SOCK_DGRAM));
    if (!listen6_ || !send6_) return false;
    platform::set_reuse_address(listen6_.fd(), true);
    const auto any = platform::make_endpoint_v6(in6addr_any, DISCOVERY_PORT);
    // Binding the scoped own address makes multicast from this socket leave by interface_v6.
    const auto own = platform::make_endpoint_v6(addresses_.v6, 0, addresses_.interface_v6);
    return ::bind(listen6_.fd(), any.get(), any.length) == 0 &&
           platform::join_group_v6(listen6_.fd(), ipv6_of(DISCOVERY_GROUP_V6), addresses_.interface_v6) &&
           ::bind(send6_.fd(), own.get(), own.length) == 0 &&
           platform::set_multicast_interface_v6(send6_.fd(), addresses_.interface_v6);
}

void MulticastLiveService::stop() {
    // The thread is joined first, so receive never reads a closed descriptor. Feeds are stopped
    // before the send sockets close because they send through them.
    stop_.request();
    thread_.join();
    feeds_.stop_all();
    listen_.close();
    send_.close();
    listen6_.close();
    send6_.close();
}

bool MulticastLiveService::send_to(const platform::Endpoint& to, const std::vector<std::uint8_t>& bytes) const {
    // The destination's family picks the socket, so IPv6 destinations depend on start_v6 having
    // succeeded.
    const int fd = to.family() == AF_INET6 ? send6_.fd() : send_.fd();
    // True only when the whole datagram went out; MSG_NOSIGNAL keeps a send error from raising
    // SIGPIPE.
    return ::sendto(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL, to.get(), to.length) ==
           static_cast<ssize_t>(bytes.size());
}

void MulticastLiveService::receive_loop() {
    // Slot 0 is the stop signal. It is checked before the listen sockets, so a stop ends the loop
    // even while requests wait.
    std::vector<pollfd> fds = {{stop_.fd(), POLLIN, 0}, {listen_.fd(), POLLIN, 0}};
    if (listen6_) fds.push_back({listen6_.fd(), POLLIN, 0});
    for (;;) {
        for (pollfd& p : fds) p.revents = 0;
        // poll waits with no timeout. EINTR retries, and any other poll error ends the thread.
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents != 0) return;
        for (std::size_t i = 1; i < fds.size(); ++i)
            if (fds[i].revents != 0) receive(fds[i].fd, fds[i].fd == listen6_.fd());
        // Runs once per wake-up, so finished feeds are reaped only when a datagram arrives.
        feeds_.reap();
    }
}

void MulticastLiveService::receive(int fd, bool ipv6) {
    // A datagram over 4096 bytes is cut to 4096 by recvfrom.
    std::uint8_t buffer[4096];
    platform::Endpoint from;
    from.length = sizeof from.storage;
    // MSG_DONTWAIT keeps a false readiness from blocking the loop; errors and empty reads are
    // dropped.
    const ssize_t got = ::recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT, from.get(), &from.length);
    if (got > 0) handle(from, ipv6, buffer, static_cast<std::size_t>(got));
}

void MulticastLiveService::handle(const platform::Endpoint& from, bool ipv6, const std::uint8_t* data,
                                  std::size_t size) {
    if (size < protocol::COMM_HEAD_SIZE) return;
    ReceivedMessage m;
    m.connection_type = CONNECTION_LIVE_VIDEO;
    m.head = protocol::decode_comm_head(data);
    if (!protocol::comm_head_magic_ok(m.head.magic)) return;
    const std::int32_t command = m.head.command;
    // Only the three multicast commands are considered. Anything else on the discovery port is
    // dropped without being journaled.
    if (command != CMD_MULTICAST_OPEN && command != CMD_MULTICAST_STOP && command != CMD_MULTICAST_KEEP) return;
    // The length must be what really came: a request that claims more is cut
    // off or lying.
    if (m.head.length < 0 || static_cast<std::size_t>(m.head.length) > size - protocol::COMM_HEAD_SIZE) return;
    const std::uint8_t* payload = data + protocol::COMM_HEAD_SIZE;
    const auto length = static_cast<std::size_t>(m.head.length);
    m.payload.assign(payload, payload + length);
    // Copied because m is moved into the journal below.
    const protocol::COMM_HEAD head = m.head;

    // Requests for other devices of the group are none of ours. IPv4 stop and
    // keep-alive requests name the server in the header, everything else in
    // the block after the reply-to block.
    const std::size_t reply_to = ipv6 ? REPLY_TO_SIZE_V6 : REPLY_TO_SIZE;
    const std::size_t block_size = ipv6 ? CHANNEL_BLOCK_SIZE_V6 : CHANNEL_BLOCK_SIZE;
    const std::uint8_t* block = payload + reply_to;
    // The payload must hold the reply-to block plus the channel block: 136 bytes on IPv4, 184 on
    // IPv6.
    const bool has_block = length >= reply_to + block_size;
    bool ours = false;
    if (ipv6)
        ours = has_block && names(block + BLOCK_ADDRESS_V6, addresses_.v6);
    else if (command == CMD_MULTICAST_OPEN)
        ours = has_block && load_net32(block + BLOCK_ADDRESS) == addresses_.v4;
    else
        ours = load_net32(data + HEAD_PARAM1) == addresses_.v4;
    // Only requests for this server reach the journal. Keep-alives end here, after journaling.
    if (!ours) return;
    context_.journal.add_message(std::move(m));

    if (command == CMD_MULTICAST_STOP) {
        // The channel number comes from the header's param3.
        stop_channel(head.param3);
    } else if (command == CMD_MULTICAST_OPEN) {
        platform::Endpoint answer_to = from;
        if (ipv6) {
            // The asker hears IPv6 answers on the group its reply-to block
            // names; a request that names anything but a group gets no answer.
            const in6_addr group = ipv6_of(payload + REPLY_TO_GROUP_V6);
            if (!IN6_IS_ADDR_MULTICAST(&group)) return;
            // The port is read little-endian at offset 16 of the reply-to block, and only its low
            // 16 bits are kept.
            const auto port = static_cast<std::uint16_t>(protocol::comm_head_detail::load_le32(payload + REPLY_TO_PORT));
            answer_to = platform::make_endpoint_v6(group, port, addresses_.interface_v6);
        }
        open_channel(answer_to, ipv6, block);
    }
}

void MulticastLiveService::open_channel(const platform::Endpoint& answer_to, bool ipv6, const std::uint8_t* block) {
    const VideoServerConfig& config = context_.config;
    const OpenRequest request = decode_credential_fields(block + BLOCK_USER, block + BLOCK_PASSWORD,
                                                         block + BLOCK_TEXT, TEXT_SIZE, config.user_name,
                                                         config.password);
    // Result 0 makes open_answer carry the device block; any other result gives a refusal with
    // that result.
    const std::int32_t result = judge_credentials(config, request);
    std::vector<std::uint8_t> bytes = encode_wire_message(open_answer(context_, CMD_MULTICAST_OPEN, result));
    if (ipv6) {
        // IPv6 answers are prefixed with a 20-byte routing block that has the magic in its first
        // four bytes and zeros after it.
        std::vector<std::uint8_t> routed(ROUTING_BLOCK_SIZE);
        protocol::comm_head_detail::store_le32(routed.data(), protocol::COMM_HEAD_MAGIC);
        routed.insert(routed.end(), bytes.begin(), bytes.end());
        bytes = std::move(routed);
    }
    // No feed starts for a refused request or for one whose answer failed to send.
    if (!send_to(answer_to, bytes) || result != 0) return;

    const std::uint32_t selector = protocol::comm_head_detail::load_le32(block + BLOCK_SELECTOR);
    MulticastFeedInfo info;
    // The selector's low byte is the channel, and a nonzero next byte picks the sub stream.
    // Example: 0x0103 is channel 3's sub stream.
    info.channel = static_cast<int>(selector & 0xFF);
    info.sub_stream = ((selector >> 8) & 0xFF) != 0;
    info.ipv6 = ipv6;
    info.port = static_cast<std::uint16_t>(config.device.multicast_base_port + info.channel +
                                           (info.sub_stream ? SUB_STREAM_PORT_STEP : 0));
    platform::Endpoint to;
    if (ipv6) {
        to = platform::make_endpoint_v6(ipv6_of(config.device.multicast_group_v6.data()), info.port,
                                        addresses_.interface_v6);
    } else {
        info.group = static_cast<std::uint32_t>(config.device.multicast_group);
        to = platform::make_endpoint_v4(info.group, info.port);
    }
    start_feed(info, to);
}

void MulticastLiveService::start_feed(const MulticastFeedInfo& info, const platform::Endpoint& to) {
    // A channel already fed serves every client that joins its group.
    const bool started = feeds_.start(
        info,
        [this, to](const MulticastFeedInfo&, const platform::StopSignal& stop) {
            // The inner lambda refers to the outer lambda's own copy of to, which lives while the
            // body runs. The packet callback returns false once a server-wide stop is requested.
            stream_live(context_.config.live, stop, [this, &to](const auto& packets) {
                for (const auto& p : packets) send_to(to, p);
                return !context_.stop.requested();
            });
        },
        [&](const MulticastFeedInfo& running) { return running.port == info.port && running.ipv6 == info.ipv6; });
    // Logged only when feeds_.start reports a new feed.
    if (started)
        context_.say("multicast channel " + std::to_string(info.channel) + (info.sub_stream ? " (sub stream)" : "") +
                     " to " + to.host() + " port " + std::to_string(info.port));
}

// The stop request names the channel, not the stream: both streams of the
// channel end.
void MulticastLiveService::stop_channel(int channel) {
    // Every feed whose channel matches is stopped, main and sub stream alike, and each stopped
    // feed is logged.
    for (const MulticastFeedInfo& f : feeds_.stop([&](const MulticastFeedInfo& i) { return i.channel == channel; }))
        context_.say("multicast channel " + std::to_string(f.channel) + (f.sub_stream ? " (sub stream)" : "") +
                     " stopped");
}

}  // namespace devsim::video
