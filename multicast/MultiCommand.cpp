/*
 * Sends device search, configuration and channel requests over UDP (IPv4 broadcast and multicast,
 * IPv6 multicast) and collects the answers on receiver threads. create builds the object and its
 * two reply sockets; start joins the group sockets and starts up to four receiver threads, each
 * handing datagrams to process_datagram with a context that points at a found list or at the
 * pending reply. stop wakes and joins those threads and then the search thread. Only one search,
 * IPv4 or IPv6, runs at a time, guarded by search_running_. Requests that expect an answer are
 * serialised by request_mutex_ and wait on pending_, with one resend when the answer's result is
 * 2.
 */
#include "multicast/MultiCommand.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "platform/address.h"
#include "platform/clock.h"
#include "platform/multicast.h"

namespace multicast {
inline namespace OMBRIX_MULTICAST_VARIANT {

namespace {

constexpr int kReplyReceiveBuffer = 204800;
// Send and receive time-outs on the reply sockets, in milliseconds; receive_loop polls first and
// then reads with MSG_DONTWAIT, so these mostly bound blocking sendto calls.
constexpr int kReplySocketTimeoutMs = 3000;
// A search callback gets this long to return once a stop has been asked for;
// after that the stop goes on without it (the search thread keeps the object
// alive until it is done).
constexpr int kSearchStopWaitMs = 5000;

#if defined(OMBRIX_MULTICAST_GATE)
// The gate SDK reports gates only: kinds above 12289 up to 12800.
bool gate_kind(int32_t kind) { return kind > 12289 && kind <= 12800; }
#endif

// Turns on a boolean socket option; the result is ignored, like the other option calls on the
// reply sockets.
void set_flag(int fd, int level, int name) {
    int on = 1;
    ::setsockopt(fd, level, name, &on, sizeof on);
}

}  // namespace

// Returns nullptr only when the stop signal could not be set up. A reply socket that fails to open
// or bind is left empty rather than failing creation, and sends on that family then return false.
std::shared_ptr<CMultiCommand> CMultiCommand::create(const MultiCommandConfig& config) {
    std::shared_ptr<CMultiCommand> mc(new CMultiCommand(config));
    if (!mc->stop_.valid()) return nullptr;
    mc->make_reply_sockets();
    return mc;
}

// wait_ms_ exists only outside the gate build; it is the per-attempt answer wait in
// request_with_retry.
CMultiCommand::CMultiCommand(const MultiCommandConfig& config)
    : config_(config)
#if !defined(OMBRIX_MULTICAST_GATE)
      ,
      wait_ms_(config.wait_ms)
#endif
{
}

// Destruction runs the full stop sequence, so the receiver threads are joined before the member
// sockets they read are destroyed.
CMultiCommand::~CMultiCommand() { stop(); }

// Search and configuration requests leave from these sockets, so devices
// answer straight back to them. Option failures are not fatal: the socket
// still sends and receives.
void CMultiCommand::make_reply_sockets() {
    // Bound to local_address with port 0 so the system picks the port devices answer to; loopback
    // is off so this host does not receive its own requests. The socket is kept only if bind
    // succeeds.
    platform::Socket s4(platform::make_socket(AF_INET, SOCK_DGRAM));
    if (s4) {
        platform::set_reuse_address(s4.fd(), true);
        platform::set_receive_buffer(s4.fd(), kReplyReceiveBuffer);
        platform::set_send_timeout(s4.fd(), kReplySocketTimeoutMs);
        platform::set_receive_timeout(s4.fd(), kReplySocketTimeoutMs);
        set_flag(s4.fd(), SOL_SOCKET, SO_BROADCAST);
        platform::set_multicast_loop(s4.fd(), AF_INET, false);
        // Zero leaves the choice of outgoing multicast interface to the system, and the bind below
        // then uses the wildcard address.
        if (config_.local_address != 0) platform::set_multicast_interface_v4(s4.fd(), config_.local_address);
        auto local = platform::make_endpoint_v4(config_.local_address, 0);
        if (::bind(s4.fd(), local.get(), local.length) == 0) reply4_ = std::move(s4);
    }
    // IPv6 has no broadcast, so SO_BROADCAST is not set; the socket always binds the wildcard
    // address and picks its interface by index.
    platform::Socket s6(platform::make_socket(AF_INET6, SOCK_DGRAM));
    if (s6) {
        platform::set_reuse_address(s6.fd(), true);
        platform::set_receive_buffer(s6.fd(), kReplyReceiveBuffer);
        platform::set_send_timeout(s6.fd(), kReplySocketTimeoutMs);
        platform::set_receive_timeout(s6.fd(), kReplySocketTimeoutMs);
        platform::set_multicast_loop(s6.fd(), AF_INET6, false);
        if (config_.ipv6_interface != 0) platform::set_multicast_interface_v6(s6.fd(), config_.ipv6_interface);
        auto local = platform::make_endpoint_v6(in6addr_any, 0);
        if (::bind(s6.fd(), local.get(), local.length) == 0) reply6_ = std::move(s6);
    }
}

// Group sockets listen on the wildcard address: the system hands group
// traffic only to sockets bound that way.
bool CMultiCommand::make_group_socket_v4() {
    // On any failure the local socket is dropped and group4_ stays empty, so start skips both IPv4
    // receivers.
    platform::Socket s(platform::make_socket(AF_INET, SOCK_DGRAM));
    if (!s) return false;
    platform::set_reuse_address(s.fd(), true);
    auto any = platform::make_endpoint_v4(INADDR_ANY, kSdkGroupPort);
    if (::bind(s.fd(), any.get(), any.length) != 0) return false;
    platform::set_multicast_loop(s.fd(), AF_INET, false);
    if (!platform::join_group_v4(s.fd(), kGroupV4, config_.local_address)) return false;
    group4_ = std::move(s);
    return true;
}

bool CMultiCommand::make_group_socket_v6() {
    platform::Socket s(platform::make_socket(AF_INET6, SOCK_DGRAM));
    if (!s) return false;
    platform::set_reuse_address(s.fd(), true);
    auto any = platform::make_endpoint_v6(in6addr_any, kSdkGroupPort);
    if (::bind(s.fd(), any.get(), any.length) != 0) return false;
    platform::set_multicast_loop(s.fd(), AF_INET6, false);
    if (!platform::join_group_v6(s.fd(), group_v6(), config_.ipv6_interface)) return false;
    group6_ = std::move(s);
    return true;
}

// A negative fd means that socket was never made, so no thread starts; the context is copied into
// the thread.
void CMultiCommand::start_receiver(platform::Thread& thread, int fd, const ReceiveContext& context) {
    if (fd < 0) return;
    thread.start([this, fd, context] { receive_loop(fd, context); }, false);
}

// Returns 1 when the IPv6 group socket is ready, else 0; the IPv4 side may still be running when 0
// is returned.
int CMultiCommand::start() {
    // Between stops only the first caller does the setup; later callers just report the IPv6
    // state.
    if (started_.exchange(true)) return group6_ ? 1 : 0;
    // Clearing the stop and reopening pending_ lets start work again after an earlier stop.
    stop_.clear();
    pending_.reopen();

    ReceiveContext v4;
    v4.found = &found4_;
#if !defined(OMBRIX_MULTICAST_GATE)
    v4.pending = &pending_;
#endif
    // The IPv6 contexts copy the IPv4 one, so they share pending_ but record finds in found6_.
    ReceiveContext v6 = v4;
    v6.ipv6 = true;
    v6.found = &found6_;

    if (make_group_socket_v4()) {
        ReceiveContext group = v4;
        group.group_socket = true;
#if !defined(OMBRIX_MULTICAST_GATE)
        group.own_addresses = &config_.own_addresses;
#endif
        start_receiver(receive_group4_, group4_.fd(), group);
        // The IPv4 reply receiver is started only when the IPv4 group socket succeeded.
        start_receiver(receive_reply4_, reply4_.fd(), v4);
    }
    // Returning 0 here leaves any IPv4 threads running and started_ still true.
    if (!make_group_socket_v6()) return 0;
    ReceiveContext group = v6;
    group.group_socket = true;
    start_receiver(receive_group6_, group6_.fd(), group);
    start_receiver(receive_reply6_, reply6_.fd(), v6);
    return 1;
}

// The stop is requested first so every receive wait and pending_ wait returns; threads are joined
// before the group sockets close, so none polls a closed descriptor. Reply sockets stay open for a
// later start.
void CMultiCommand::stop() {
    stop_.request();
    pending_.stop();
    receive_group4_.join(-1);
    receive_reply4_.join(-1);
    receive_group6_.join(-1);
    receive_reply6_.join(-1);
    group4_.close();
    group6_.close();
    {
        std::lock_guard<std::mutex> lock(search_thread_mutex_);
        // From inside a search callback the search thread cannot wait for
        // itself; it notices the stop when the callback returns and stays
        // attached, so that a later stop() from another thread joins it.
        if (!search_thread_.is_current() && !search_thread_.join(kSearchStopWaitMs)) search_thread_.detach();
    }
    // Cleared only after all teardown, so the next start redoes the setup.
    started_.store(false);
}

// The context is taken by value; the loop waits without time-out until data arrives or a stop is
// requested.
void CMultiCommand::receive_loop(int fd, ReceiveContext context) {
    std::vector<uint8_t> area(kReceiveAreaSize);
    for (;;) {
        // Any result other than ready, a stop or a wait error, ends the thread.
        if (platform::wait_socket_or_stop(fd, POLLIN, stop_, -1) != platform::WaitResult::ready) return;
        sockaddr_storage from{};
        socklen_t from_len = sizeof from;
        // MSG_TRUNC reports the datagram's true size, so one too big for the
        // area is recognised and dropped rather than read cut short.
        const ssize_t n = ::recvfrom(fd, area.data(), area.size(), MSG_TRUNC | MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &from_len);
        if (n < 0) {
            // Errors a datagram socket reports for earlier sends (unreachable
            // ports and hosts) concern nobody here; a broken socket ends the loop.
            if (errno == EBADF || errno == ENOTSOCK || errno == EINVAL || errno == EFAULT) return;
            continue;
        }
        // n is the datagram's full length and may exceed the area; process_datagram receives it
        // unclipped.
        process_datagram(context, area.data(), static_cast<size_t>(n), reinterpret_cast<const sockaddr*>(&from));
    }
}

// size lets a caller send only a prefix of the datagram, as the header-only broadcast does. True
// only if every byte went out.
bool CMultiCommand::send_v4(const std::vector<uint8_t>& datagram, size_t size, uint32_t host, uint16_t port) {
    if (!reply4_) return false;
    auto to = platform::make_endpoint_v4(host, port);
    return ::sendto(reply4_.fd(), datagram.data(), size, MSG_NOSIGNAL, to.get(), to.length) ==
           static_cast<ssize_t>(size);
}

// Always sends the whole datagram to the IPv6 group, scoped to the configured interface.
bool CMultiCommand::send_v6(const std::vector<uint8_t>& datagram, uint16_t port) {
    if (!reply6_) return false;
    auto to = platform::make_endpoint_v6(group_v6(), port, config_.ipv6_interface);
    return ::sendto(reply6_.fd(), datagram.data(), datagram.size(), MSG_NOSIGNAL, to.get(), to.length) ==
           static_cast<ssize_t>(datagram.size());
}

// The broadcast carries the header alone, as devices have always had it;
// the group copy tells them where else to answer. There is no raw-socket
// copy: Linux refuses a raw IPv4 socket of protocol 0, and the datagrams
// from the reply socket already reach every device.
void CMultiCommand::send_search_v4() {
    protocol::COMM_HEAD head;
    head.command = kCmdSearch;
    const auto d = build_request(head, false);
    send_v4(d, protocol::COMM_HEAD_SIZE, kBroadcastV4, kBroadcastPort);
    // Both copies are sent even if the first fails; the results are ignored.
    platform::sleep_ms(1);
    send_v4(d, d.size(), kGroupV4, kDevicePort);
}

// Returns true as soon as a stop is requested. Each piece is at most 2^30 ms so the int cast stays
// positive; 3000000000 ms is waited as 1073741824, 1073741824 and 852516352. With ms 0 one
// zero-length wait checks the stop once.
bool CMultiCommand::stopped_within(uint32_t ms) const {
    // Waits are taken in pieces that fit the poll time-out.
    constexpr uint32_t kPiece = 1u << 30;
    do {
        const uint32_t piece = ms < kPiece ? ms : kPiece;
        if (stop_.wait(static_cast<int>(piece))) return true;
        ms -= piece;
    } while (ms != 0);
    return false;
}

// Locked because begin_search and stop change search_thread_ from other threads.
bool CMultiCommand::on_search_thread() const {
    std::lock_guard<std::mutex> lock(search_thread_mutex_);
    return search_thread_.is_current();
}

// The caller has already set search_running_; a failed thread start resets it so a later search
// may run.
SearchStart CMultiCommand::begin_search(std::function<void()> body) {
    std::lock_guard<std::mutex> lock(search_thread_mutex_);
    // The previous search cleared the flag as its last step; collect its thread.
    search_thread_.join(-1);
    if (!search_thread_.start(std::move(body), false)) {
        search_running_.store(false);
        return SearchStart::failed;
    }
    return SearchStart::started;
}

// Zero time-out or an empty callback is rejected before the flag is taken. The flag is shared with
// search_all_server6, so the two searches exclude each other. The first request leaves on the
// caller's thread, and self keeps the object alive for the search thread.
SearchStart CMultiCommand::search_all_server(uint32_t timeout_ms, SearchCallback callback) {
    if (timeout_ms == 0 || !callback) return SearchStart::bad_argument;
    bool idle = false;
    if (!search_running_.compare_exchange_strong(idle, true)) return SearchStart::already_running;
    found4_.clear();
    send_search_v4();
    auto self = shared_from_this();
    return begin_search([self, timeout_ms, callback = std::move(callback)] {
        self->run_search_v4(timeout_ms, callback);
        // The flag is cleared after run_search_v4 returns, early stop returns included.
        self->search_running_.store(false);
    });
}

void CMultiCommand::run_search_v4(uint32_t timeout_ms, const SearchCallback& callback) {
    // With 1001 ms: wait 500, resend, wait 501, then deliver.
    const uint32_t first_half = timeout_ms / 2;
    if (stopped_within(first_half)) return;
    send_search_v4();
    if (stopped_within(timeout_ms - first_half)) return;

    // Only the devices heard so far are delivered: one that answers again
    // while the callbacks run waits for the next search rather than being
    // reported twice.
    const std::vector<FoundItem> items = found4_.take_all();
    // count covers every item taken, including any the gate filter skips.
    const int32_t count = static_cast<int32_t>(items.size());
#if defined(OMBRIX_MULTICAST_GATE)
    for (const FoundItem& item : items) {
        if (stop_.requested()) return;
        if (!gate_kind(item.kind())) continue;
        DeliveryRecord record(item, count, true);
        callback(record.device());
    }
#else
    // With nothing found the callback still runs once, with an empty record, so the caller learns
    // the search ended.
    if (items.empty()) {
        callback(DeliveryRecord::empty());
        return;
    }
    for (const FoundItem& item : items) {
        if (stop_.requested()) return;
        DeliveryRecord record(item, count, false);
        callback(record.device());
    }
#endif
}

#if !defined(OMBRIX_MULTICAST_GATE)

// Same checks and flag as the IPv4 search, but the request is sent once, with no resend midway.
SearchStart CMultiCommand::search_all_server6(uint32_t timeout_ms, SearchCallback6 callback) {
    if (timeout_ms == 0 || !callback) return SearchStart::bad_argument;
    bool idle = false;
    if (!search_running_.compare_exchange_strong(idle, true)) return SearchStart::already_running;
    found6_.clear();
    protocol::COMM_HEAD head;
    head.command = kCmdSearch;
    send_v6(build_request(head, true), kDevicePort);
    auto self = shared_from_this();
    return begin_search([self, timeout_ms, callback = std::move(callback)] {
        self->run_search_v6(timeout_ms, callback);
        self->search_running_.store(false);
    });
}

void CMultiCommand::run_search_v6(uint32_t timeout_ms, const SearchCallback6& callback) {
    const uint32_t first_half = timeout_ms / 2;
    // The two waits add up to the full time-out; stopping during either delivers nothing.
    if (stopped_within(first_half) || stopped_within(timeout_ms - first_half)) return;
    const std::vector<FoundItem> items = found6_.take_all();
    const int32_t count = static_cast<int32_t>(items.size());
    for (const FoundItem& item : items) {
        if (stop_.requested()) return;
        DeliveryRecord record(item, count, false);
        callback(record.device6());
    }
}

// Arming before sending means a fast answer cannot be missed. No answer returns kResultNoAnswer at
// once; an answer with result 2 leads to one more attempt with send(true), and a second 2 gives
// kResultRejectedTwice. Any other result is returned, and out receives the last answer.
int CMultiCommand::request_with_retry(const std::function<void()>& arm, const std::function<void(bool)>& send,
                                      ChannelAnswer* out) {
    std::lock_guard<std::mutex> lock(request_mutex_);
    for (int attempt = 0;; ++attempt) {
        arm();
        send(attempt != 0);
        const PendingReply::Outcome outcome = pending_.wait(wait_ms_.load());
        pending_.disarm();
        if (outcome != PendingReply::Outcome::answered) return kResultNoAnswer;
        const PendingReply::Answer answer = pending_.answer();
        if (out != nullptr) *out = answer;
        if (answer.result != 2) return answer.result;
        if (attempt != 0) return kResultRejectedTwice;
    }
}

int CMultiCommand::config_server(const ConfigArguments& args) {
    ConfigRecord record;
    if (!build_config_record(args, &record)) return kResultBadArgument;
    uint8_t key[kKeySize];
    // The key is copied so the arm lambda reads a local buffer.
    std::memcpy(key, args.key, kKeySize);
    return request_with_retry([&] { pending_.arm_config(key); },
                              [&](bool plain) {
                                  // On the retry the record's texts are rescrambled in place
                                  // before the datagram is rebuilt.
                                  if (plain) rescramble_config_texts(&record);
                                  const auto d = config_datagram(record);
                                  // An IPv6 record goes to the IPv6 group only; an IPv4 one is
                                  // sent both as broadcast and to the group.
                                  if (record.ipv6) {
                                      send_v6(d, kDevicePort);
                                  } else {
                                      send_v4(d, d.size(), kBroadcastV4, kBroadcastPort);
                                      send_v4(d, d.size(), kGroupV4, kDevicePort);
                                  }
                              },
                              nullptr);
}

int CMultiCommand::open_channel(uint32_t device_host_order, const ChannelArguments& args, ChannelAnswer* out) {
    // Reset first so out is zeroed when the arguments are rejected or no answer arrives.
    if (out != nullptr) *out = ChannelAnswer{};
    ChannelBlock block;
    if (!build_channel_block_v4(device_host_order, args, &block)) return kResultBadArgument;
    return request_with_retry([&] { pending_.arm_channel_v4(device_host_order); },
                              [&](bool plain) {
                                  if (plain) rescramble_channel_texts(&block);
                                  const auto d = channel_open_datagram(block);
                                  // Unlike configuration, channel opens go to the group only, not
                                  // to broadcast.
                                  send_v4(d, d.size(), kGroupV4, kDevicePort);
                              },
                              out);
}

int CMultiCommand::open_channel6(const in6_addr& device, const ChannelArguments& args, ChannelAnswer* out) {
    if (out != nullptr) *out = ChannelAnswer{};
    ChannelBlock block;
    if (!build_channel_block_v6(device, args, &block)) return kResultBadArgument;
    return request_with_retry([&] { pending_.arm_channel_v6(device); },
                              [&](bool plain) {
                                  if (plain) rescramble_channel_texts(&block);
                                  send_v6(channel_open_datagram(block), kDevicePort);
                              },
                              out);
}

// No answer is awaited; 1 means the whole datagram was sent.
int CMultiCommand::stop_channel(int32_t value1, int32_t value3) {
    const auto d = channel_control_datagram_v4(kCmdChannelStop, value1, value3);
    return send_v4(d, d.size(), kGroupV4, kDevicePort) ? 1 : 0;
}

int CMultiCommand::stop_channel6(int32_t value3, const char* server_address) {
    in6_addr server;
    // A null or unparsable address returns 0 without sending.
    if (server_address == nullptr || !platform::parse_ipv6(server_address, &server)) return 0;
    return send_v6(channel_control_datagram_v6(kCmdChannelStop, value3, server), kDevicePort) ? 1 : 0;
}

void CMultiCommand::keep_channel(int32_t value1, int32_t value3) {
    const auto d = channel_control_datagram_v4(kCmdChannelKeep, value1, value3);
    // The send result is dropped; keep requests report nothing to the caller.
    send_v4(d, d.size(), kGroupV4, kDevicePort);
}

void CMultiCommand::keep_channel6(int32_t value3, const char* server_address) {
    in6_addr server;
    if (server_address == nullptr || !platform::parse_ipv6(server_address, &server)) return;
    send_v6(channel_control_datagram_v6(kCmdChannelKeep, value3, server), kDevicePort);
}

#endif

}  // namespace OMBRIX_MULTICAST_VARIANT
}  // namespace multicast
