#include "devsim/video/multicast_live_service.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>

#include "devsim/video/credentials.h"
#include "devsim/video/device_info_block.h"
#include "devsim/video/live_stream.h"
#include "devsim/video/open_request.h"
#include "devsim/video/wire_message.h"
#include "platform/address.h"
#include "platform/multicast.h"

namespace devsim::video {
namespace {

// Where clients ask, as every device of the family listens.
constexpr std::uint32_t DISCOVERY_GROUP = 0xEAC8C8C8;  // 234.200.200.200
constexpr std::uint16_t DISCOVERY_PORT = 59125;

// The request: COMM_HEAD, the asker's 20-byte reply-to block, then the
// 116-byte channel block.
constexpr std::size_t REPLY_TO_SIZE = 20;
constexpr std::size_t CHANNEL_BLOCK_SIZE = 116;
constexpr std::size_t BLOCK_ADDRESS = 0;  // network order
constexpr std::size_t BLOCK_SELECTOR = 4;
constexpr std::size_t BLOCK_TEXT = 12, TEXT_SIZE = 64;
constexpr std::size_t BLOCK_USER = 76, BLOCK_PASSWORD = 93;
constexpr std::size_t HEAD_PARAM1 = 8;  // a stop request names the server here, network order
constexpr int SUB_STREAM_PORT_STEP = 4;

std::uint32_t load_net32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

}  // namespace

bool MulticastLiveService::start(std::uint32_t address) {
    address_ = address;
    listen_ = platform::Socket(platform::make_socket(AF_INET, SOCK_DGRAM));
    send_ = platform::Socket(platform::make_socket(AF_INET, SOCK_DGRAM));
    bool ok = listen_ && send_;
    if (ok) {
        // Other devices on the same host listen on the same port.
        platform::set_reuse_address(listen_.fd(), true);
        const auto any = platform::make_endpoint_v4(INADDR_ANY, DISCOVERY_PORT);
        const auto own = platform::make_endpoint_v4(address, 0);
        ok = ::bind(listen_.fd(), any.get(), any.length) == 0 &&
             platform::join_group_v4(listen_.fd(), DISCOVERY_GROUP, address) &&
             ::bind(send_.fd(), own.get(), own.length) == 0 && platform::set_multicast_interface_v4(send_.fd(), address);
    }
    stop_.clear();
    if (!ok || !thread_.start([this] { receive_loop(); }, false)) {
        listen_.close();
        send_.close();
        return false;
    }
    return true;
}

void MulticastLiveService::stop() {
    stop_.request();
    thread_.join();
    std::list<std::unique_ptr<Feed>> feeds;
    {
        std::lock_guard lock(feeds_mutex_);
        feeds.swap(feeds_);
    }
    for (auto& f : feeds) f->stop.request();
    for (auto& f : feeds) f->thread.join();
    feeds_changed_.notify_all();
    listen_.close();
    send_.close();
}

std::vector<MulticastFeedInfo> MulticastLiveService::feeds() const {
    std::lock_guard lock(feeds_mutex_);
    std::vector<MulticastFeedInfo> out;
    for (const auto& f : feeds_)
        if (!f->ended) out.push_back(f->info);
    return out;
}

bool MulticastLiveService::wait_feeds(std::size_t count, int timeout_ms) const {
    std::unique_lock lock(feeds_mutex_);
    return feeds_changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
        return static_cast<std::size_t>(std::count_if(feeds_.begin(), feeds_.end(),
                                                      [](const auto& f) { return !f->ended; })) == count;
    });
}

bool MulticastLiveService::send_to(const platform::Endpoint& to, const std::vector<std::uint8_t>& bytes) const {
    return ::sendto(send_.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL, to.get(), to.length) ==
           static_cast<ssize_t>(bytes.size());
}

void MulticastLiveService::receive_loop() {
    std::vector<std::uint8_t> buffer(4096);
    while (platform::wait_socket_or_stop(listen_.fd(), POLLIN, stop_, -1) == platform::WaitResult::ready) {
        platform::Endpoint from;
        from.length = sizeof from.storage;
        const ssize_t got =
            ::recvfrom(listen_.fd(), buffer.data(), buffer.size(), MSG_DONTWAIT, from.get(), &from.length);
        if (got > 0) handle(from, buffer.data(), static_cast<std::size_t>(got));
        reap_ended();
    }
}

void MulticastLiveService::handle(const platform::Endpoint& from, const std::uint8_t* data, std::size_t size) {
    if (size < protocol::COMM_HEAD_SIZE) return;
    ReceivedMessage m;
    m.connection_type = CONNECTION_LIVE_VIDEO;
    m.head = protocol::decode_comm_head(data);
    if (!protocol::comm_head_magic_ok(m.head.magic)) return;
    const std::int32_t command = m.head.command;
    if (command != CMD_MULTICAST_OPEN && command != CMD_MULTICAST_STOP && command != CMD_MULTICAST_KEEP) return;
    // The length must be what really came: a request that claims more is cut
    // off or lying.
    const std::size_t payload_size = size - protocol::COMM_HEAD_SIZE;
    if (m.head.length < 0 || static_cast<std::size_t>(m.head.length) > payload_size) return;
    const std::uint8_t* payload = data + protocol::COMM_HEAD_SIZE;
    m.payload.assign(payload, payload + m.head.length);
    const protocol::COMM_HEAD head = m.head;
    // Requests for other devices of the group are none of ours.
    if (command == CMD_MULTICAST_OPEN) {
        if (payload_size < REPLY_TO_SIZE + CHANNEL_BLOCK_SIZE ||
            static_cast<std::size_t>(head.length) < REPLY_TO_SIZE + CHANNEL_BLOCK_SIZE ||
            load_net32(payload + REPLY_TO_SIZE + BLOCK_ADDRESS) != address_)
            return;
        context_.journal.add_message(std::move(m));
        open_channel(from, payload + REPLY_TO_SIZE);
        return;
    }
    if (load_net32(data + HEAD_PARAM1) != address_) return;
    context_.journal.add_message(std::move(m));
    if (command == CMD_MULTICAST_STOP) stop_channel(head.param3);
}

void MulticastLiveService::open_channel(const platform::Endpoint& from, const std::uint8_t* block) {
    const VideoServerConfig& config = context_.config;
    const OpenRequest request = decode_credential_fields(block + BLOCK_USER, block + BLOCK_PASSWORD,
                                                         block + BLOCK_TEXT, TEXT_SIZE, config.user_name,
                                                         config.password);
    const std::int32_t result = judge_credentials(config, request);
    if (result != 0) {
        send_to(from, encode_wire_message(make_wire_message(CMD_MULTICAST_OPEN, {}, 0, 0, 0, result)));
        return;
    }
    const std::uint32_t selector = protocol::comm_head_detail::load_le32(block + BLOCK_SELECTOR);
    MulticastFeedInfo info;
    info.channel = static_cast<int>(selector & 0xFF);
    info.sub_stream = ((selector >> 8) & 0xFF) != 0;
    info.group = static_cast<std::uint32_t>(config.device.multicast_group);
    info.port = static_cast<std::uint16_t>(config.device.multicast_base_port + info.channel +
                                           (info.sub_stream ? SUB_STREAM_PORT_STEP : 0));
    const auto block_bytes = encode_device_info_block(config.device, context_.parameters.server_name());
    if (!send_to(from, encode_wire_message(make_wire_message(CMD_MULTICAST_OPEN,
                                                             {block_bytes.begin(), block_bytes.end()},
                                                             config.logon_param1, config.session_value,
                                                             config.logon_param3))))
        return;
    start_feed(info);
}

void MulticastLiveService::start_feed(const MulticastFeedInfo& info) {
    std::lock_guard lock(feeds_mutex_);
    // A channel already fed serves every client that joins its group.
    for (const auto& f : feeds_)
        if (!f->ended && f->info.port == info.port && f->info.group == info.group) return;
    auto feed = std::make_unique<Feed>();
    feed->info = info;
    Feed* f = feed.get();
    const platform::Endpoint to = platform::make_endpoint_v4(info.group, info.port);
    if (!feed->thread.start(
            [this, f, to] {
                stream_live(context_.config.live, f->stop, [this, &to](const auto& packets) {
                    for (const auto& p : packets) send_to(to, p);
                    return !context_.stop.requested();
                });
                feed_ended(f);
            },
            false))
        return;
    context_.say("multicast channel " + std::to_string(info.channel) + (info.sub_stream ? " (sub stream)" : "") +
                 " to " + platform::format_ipv4(info.group) + " port " + std::to_string(info.port));
    feeds_.push_back(std::move(feed));
    feeds_changed_.notify_all();
}

void MulticastLiveService::feed_ended(Feed* feed) {
    {
        std::lock_guard lock(feeds_mutex_);
        feed->ended = true;
    }
    feeds_changed_.notify_all();
}

// The stop request names the channel, not the stream: both streams of the
// channel end.
void MulticastLiveService::stop_channel(int channel) {
    std::list<std::unique_ptr<Feed>> stopped;
    {
        std::lock_guard lock(feeds_mutex_);
        for (auto it = feeds_.begin(); it != feeds_.end();) {
            auto next = std::next(it);
            if ((*it)->info.channel == channel) stopped.splice(stopped.end(), feeds_, it);
            it = next;
        }
    }
    for (auto& f : stopped) f->stop.request();
    for (auto& f : stopped) {
        f->thread.join();
        context_.say("multicast channel " + std::to_string(f->info.channel) + " stopped");
    }
    feeds_changed_.notify_all();
}

// Feeds whose source ran out: their threads are done and are collected here.
void MulticastLiveService::reap_ended() {
    std::list<std::unique_ptr<Feed>> ended;
    {
        std::lock_guard lock(feeds_mutex_);
        for (auto it = feeds_.begin(); it != feeds_.end();) {
            auto next = std::next(it);
            if ((*it)->ended) ended.splice(ended.end(), feeds_, it);
            it = next;
        }
    }
    for (auto& f : ended) f->thread.join();
}

}  // namespace devsim::video
