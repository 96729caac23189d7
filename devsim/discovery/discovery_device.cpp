/*
 * Simulates one or more discovery devices on UDP: start() opens a broadcast listener, an IPv4
 * group listener, an optional IPv6 group listener and two send sockets, then runs loop() on its
 * own thread, which polls them alongside the stop signal. Each datagram is read by handle(),
 * appended to a bounded log and, when its head carries the magic, dispatched by command to the
 * search, configuration or channel answer. Answers are a COMM_HEAD followed by a per-device record
 * built by item(), sent either back to the asker or to the group named in the request's reply-to
 * block. The log and the repeat-detection state are shared with the test's thread under mutex_.
 * stop() joins the thread before the sockets close.
 */
#include "devsim/discovery/discovery_device.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "multicast/scramble.h"
#include "platform/clock.h"
#include "platform/multicast.h"

namespace devsim::discovery {

namespace {

// A long-running simulator keeps only the most recent datagrams.
constexpr size_t kLogLimit = 4096;
// The same request arriving again this soon is the copy from the other port.
constexpr uint32_t kRepeatWindowMs = 1000;

// Little-endian: 0x01020304 is stored as 04 03 02 01.
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
// Reads back what put32 writes; the reply-to port is read with it and then cut to 16 bits.
uint32_t get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
// Big-endian read, for addresses that the request carries in network order.
uint32_t get_net32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           static_cast<uint32_t>(p[3]);
}
void put_net32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Stops at the first NUL or after size bytes, so a field filled to the end with no terminator
// still yields exactly size characters.
std::string field_text(const uint8_t* field, size_t size) {
    const char* c = reinterpret_cast<const char*>(field);
    return std::string(c, strnlen(c, size));
}

// Runs the field's text through multicast::scramble_text with kScrambleKeyNew, so that credentials
// in that form can be compared with the plain options.
std::string unscrambled(const uint8_t* field, size_t size) {
    std::string s = field_text(field, size);
    multicast::scramble_text(s.data(), s.size(), multicast::kScrambleKeyNew);
    return s;
}

// The datagram is the 28-byte encoded head followed by the payload, and head.length counts only
// the payload: a 144-byte item gives a 172-byte datagram with length 144.
std::vector<uint8_t> with_head(int32_t command, const std::vector<uint8_t>& payload, int32_t result = 0,
                               int32_t p1 = 0, int32_t p2 = 0, int32_t p3 = 0) {
    protocol::COMM_HEAD h;
    h.command = command;
    h.param1 = p1;
    h.param2 = p2;
    h.param3 = p3;
    h.result = result;
    h.length = static_cast<int32_t>(payload.size());
    std::vector<uint8_t> d(wire::kHead);
    protocol::encode_comm_head(h, d.data());
    d.insert(d.end(), payload.begin(), payload.end());
    return d;
}

// Where the request asks for group answers, if it says.
struct ReplyTo {
    const uint8_t* group = nullptr;  // 4 or 16 bytes, network order
    uint16_t port = 0;
};
// Gives a null group when either the datagram or head.length is shorter than the reply-to block
// (20 bytes for IPv4, 36 for IPv6); callers treat a null group as no group answer.
ReplyTo reply_to(const Received& r) {
    const size_t size = r.ipv6 ? wire::kReplyToV6 : wire::kReplyToV4;
    if (r.bytes.size() < wire::kHead + size || r.head.length < static_cast<int32_t>(size)) return {};
    const uint8_t* b = r.bytes.data() + wire::kHead;
    return {b + (r.ipv6 ? wire::kReplyToGroupV6 : wire::kReplyToGroupV4),
            static_cast<uint16_t>(get32(b + wire::kReplyToPort))};
}

}  // namespace

// The length must match exactly: IPv4 gives 20 + 144 = 164, and IPv6 gives 36 + 212 = 248. The
// record starts right after the reply-to block. The scrambled form is tried only when the plain
// match fails, so plain and scrambled are never both set, and the text is unscrambled only in the
// scrambled case.
std::optional<ConfigSeen> decode_config(const Received& r, const std::string& user, const std::string& password) {
    if (r.head.command != 6) return std::nullopt;
    const size_t reply_to = r.ipv6 ? wire::kReplyToV6 : wire::kReplyToV4;
    const size_t record = r.ipv6 ? wire::kItemV6 : wire::kItemV4;
    if (r.head.length != static_cast<int32_t>(reply_to + record) || r.bytes.size() < wire::kHead + reply_to + record)
        return std::nullopt;
    const uint8_t* rec = r.bytes.data() + wire::kHead + reply_to;
    ConfigSeen c;
    c.ipv6 = r.ipv6;
    c.record.assign(rec, rec + record);
    std::memcpy(c.key.data(), rec + wire::kKey, c.key.size());
    c.plain = field_text(rec + wire::kUser, wire::kCredential) == user &&
              field_text(rec + wire::kPassword, wire::kCredential) == password;
    c.scrambled = !c.plain && unscrambled(rec + wire::kUser, wire::kCredential) == user &&
                  unscrambled(rec + wire::kPassword, wire::kCredential) == password;
    c.text = c.scrambled ? unscrambled(rec + wire::kText, wire::kTextSize) : field_text(rec + wire::kText, wire::kTextSize);
    return c;
}

DiscoveryDevice::DiscoveryDevice(DeviceOptions options) : options_(std::move(options)) {}

DiscoveryDevice::~DiscoveryDevice() { stop(); }

bool DiscoveryDevice::start() {
    if (!stop_.valid()) return false;
    // Cleared before the thread starts, since loop() returns as soon as the stop descriptor
    // reports readable.
    stop_.clear();
    // A bind failure closes the socket, so the validity checks below catch it the same way as a
    // failed creation.
    auto udp = [](int family, uint16_t port, bool reuse) {
        platform::Socket s(platform::make_socket(family, SOCK_DGRAM));
        if (!s) return s;
        if (reuse) platform::set_reuse_address(s.fd(), true);
        auto any = family == AF_INET ? platform::make_endpoint_v4(INADDR_ANY, port)
                                     : platform::make_endpoint_v6(in6addr_any, port);
        if (::bind(s.fd(), any.get(), any.length) != 0) s.close();
        return s;
    };
    broadcast_ = udp(AF_INET, wire::kBroadcastPort, true);
    group4_ = udp(AF_INET, wire::kListenPort, true);
    // Bound to port 0, so each send socket gets an ephemeral port and answers come from there
    // rather than from a listening port.
    send4_ = udp(AF_INET, 0, false);
    if (!broadcast_ || !group4_ || !send4_) return false;
    int on = 1;
    ::setsockopt(broadcast_.fd(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    if (!platform::join_group_v4(group4_.fd(), wire::kGroupV4, options_.address_v4)) return false;
    if (options_.address_v4 != 0) platform::set_multicast_interface_v4(send4_.fd(), options_.address_v4);

    // IPv6 is optional: a host without it still answers IPv4.
    group6_ = udp(AF_INET6, wire::kListenPort, true);
    in6_addr group6;
    std::memcpy(&group6, wire::kGroupV6, sizeof group6);
    // A failed IPv6 join closes group6_, which keeps loop() from polling it, while start() goes on
    // for IPv4.
    if (group6_ && !platform::join_group_v6(group6_.fd(), group6, options_.interface_v6)) group6_.close();
    send6_ = udp(AF_INET6, 0, false);
    if (send6_ && options_.interface_v6 != 0) platform::set_multicast_interface_v6(send6_.fd(), options_.interface_v6);

    // Started only after every socket exists, because loop() reads their descriptors once, on
    // entry.
    return thread_.start([this] { loop(); }, false);
}

// The thread is joined before any socket closes, so loop() never polls or reads a closed
// descriptor.
void DiscoveryDevice::stop() {
    stop_.request();
    thread_.join(-1);
    broadcast_.close();
    group4_.close();
    group6_.close();
    send4_.close();
    send6_.close();
}

// fds[0] is the stop signal and fds[i + 1] belongs to sources[i]; the IPv6 listener is included
// only when it stayed open.
void DiscoveryDevice::loop() {
    struct Source {
        int fd;
        bool ipv6;
        uint16_t port;
    };
    std::vector<Source> sources = {{broadcast_.fd(), false, wire::kBroadcastPort},
                                   {group4_.fd(), false, wire::kListenPort}};
    if (group6_) sources.push_back({group6_.fd(), true, wire::kListenPort});
    std::vector<pollfd> fds;
    fds.push_back({stop_.fd(), POLLIN, 0});
    for (const Source& s : sources) fds.push_back({s.fd, POLLIN, 0});
    for (;;) {
        for (pollfd& p : fds) p.revents = 0;
        // The wait is infinite; an interrupted wait is retried, and any other poll error ends the
        // thread.
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The stop check comes before the sources, so datagrams still pending at stop are left
        // unread.
        if (fds[0].revents != 0) return;
        for (size_t i = 0; i < sources.size(); ++i)
            if (fds[i + 1].revents != 0) handle(sources[i].fd, sources[i].ipv6, sources[i].port);
    }
}

// Reads a single datagram per readiness, without blocking. A datagram longer than 4096 bytes is
// cut to the buffer. Every datagram is logged before the magic check, including malformed ones,
// and the result of the head decode is left unused because the size and magic test below gates
// dispatch.
void DiscoveryDevice::handle(int fd, bool ipv6, uint16_t port) {
    std::vector<uint8_t> buf(4096);
    Received r;
    r.from.length = sizeof r.from.storage;
    const ssize_t n = ::recvfrom(fd, buf.data(), buf.size(), MSG_DONTWAIT, r.from.get(), &r.from.length);
    if (n <= 0) return;
    buf.resize(static_cast<size_t>(n));
    r.tick = platform::tick_ms();
    r.ipv6 = ipv6;
    r.port = port;
    r.bytes = std::move(buf);
    protocol::decode_comm_head(r.bytes.data(), r.bytes.size(), r.head);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Caps the log at kLogLimit by dropping the oldest entry.
        if (log_.size() >= kLogLimit) log_.erase(log_.begin());
        log_.push_back(r);
    }
    arrived_.notify_all();
    if (r.bytes.size() < wire::kHead || r.head.magic != protocol::COMM_HEAD_MAGIC) return;
    switch (r.head.command) {
        case 5: answer_search(r); break;
        case 6: answer_config(r); break;
        case 9: answer_channel(r); break;
        default: break;  // channel stop and keep-alive need no answer
    }
}

// Sizes are 212 bytes for IPv6, 448 for IPv4 with alternate set, and 144 otherwise. The text is
// capped at 63 bytes, so byte 103, the last of the 64-byte field at 40, stays zero as a
// terminator.
std::vector<uint8_t> DiscoveryDevice::item(const SimulatedDevice& d, bool ipv6) const {
    const size_t size = ipv6 ? wire::kItemV6 : d.alternate ? wire::kItemLong : wire::kItemV4;
    std::vector<uint8_t> b(size);
    put32(&b[wire::kValue17], d.value17);
    put32(&b[wire::kKind], static_cast<uint32_t>(d.kind));
    std::memcpy(&b[wire::kText], d.text.data(), std::min(d.text.size(), wire::kTextSize - 1));
    std::memcpy(&b[wire::kKey], d.key.data(), d.key.size());
    put16(&b[114], d.value114);
    put16(&b[116], d.value116);
    for (int i = 0; i < 4; ++i) put32(&b[120 + 4 * i], d.addresses[i]);
    put16(&b[136], d.value136);
    put32(&b[140], d.value140);
    // The IPv6 tail holds the device's own address at 144, value160 at 160 and three addresses at
    // 164, 180 and 196; alternate is ignored for IPv6.
    if (ipv6) {
        std::memcpy(&b[144], &options_.address_v6, 16);
        put32(&b[160], d.value160);
        for (int i = 0; i < 3; ++i) std::memcpy(&b[164 + 16 * i], &d.addresses6[i], 16);
    } else if (d.alternate) {
        put32(&b[432], options_.address_v4);
        for (int i = 0; i < 3; ++i) put32(&b[436 + 4 * i], (*d.alternate)[i]);
    }
    return b;
}

// Answers from the send socket of the request's family, to the request's source address; nothing
// is sent when that socket's descriptor is negative.
void DiscoveryDevice::send_direct(const Received& r, const std::vector<uint8_t>& d) {
    const int fd = r.ipv6 ? send6_.fd() : send4_.fd();
    if (fd >= 0) ::sendto(fd, d.data(), d.size(), MSG_NOSIGNAL, r.from.get(), r.from.length);
}

// Prepends a 20-byte routing block: the magic at 0 and, for IPv4 only, the routing host big-endian
// at 4, falling back to the asker when routing_host is 0; the remaining bytes stay zero. The
// destination group comes from the request itself.
void DiscoveryDevice::send_group(const Received& r, const uint8_t* group, uint16_t port,
                                 const std::vector<uint8_t>& d, uint32_t routing_host) {
    std::vector<uint8_t> out(wire::kRouting);
    put32(&out[0], protocol::COMM_HEAD_MAGIC);
    if (!r.ipv6) {
        const uint32_t asker = ntohl(reinterpret_cast<const sockaddr_in*>(r.from.get())->sin_addr.s_addr);
        put_net32(&out[4], routing_host != 0 ? routing_host : asker);
    }
    out.insert(out.end(), d.begin(), d.end());
    platform::Endpoint to;
    if (r.ipv6) {
        in6_addr g;
        std::memcpy(&g, group, sizeof g);
        to = platform::make_endpoint_v6(g, port, options_.interface_v6);
    } else {
        to = platform::make_endpoint_v4(get_net32(group), port);
    }
    const int fd = r.ipv6 ? send6_.fd() : send4_.fd();
    if (fd >= 0) ::sendto(fd, out.data(), out.size(), MSG_NOSIGNAL, to.get(), to.length);
}

// Each device answers according to its form, and IPv6 searches skip devices with answer_ipv6
// unset. Under form both, a request that carries a reply-to block gets two answers per device.
void DiscoveryDevice::answer_search(const Received& r) {
    const ReplyTo to = reply_to(r);
    for (const SimulatedDevice& d : options_.devices) {
        if (r.ipv6 && !d.answer_ipv6) continue;
        const auto answer = with_head(5, item(d, r.ipv6));
        if (d.form != AnswerForm::group) send_direct(r, answer);
        if (d.form != AnswerForm::direct && to.group != nullptr) send_group(r, to.group, to.port, answer, d.routing_host);
    }
}

// Gives 0 for accepted, 2 for refused and 3 for no match. For example, under refuse_scrambled a
// match only after unscrambling gives 2; a value outside the enum falls through to 3.
int32_t DiscoveryDevice::credential_result(const uint8_t* user, const uint8_t* password) const {
    const bool plain = field_text(user, wire::kCredential) == options_.user &&
                       field_text(password, wire::kCredential) == options_.password;
    const bool scrambled = unscrambled(user, wire::kCredential) == options_.user &&
                           unscrambled(password, wire::kCredential) == options_.password;
    switch (options_.credentials) {
        case CredentialRule::accept: return plain || scrambled ? 0 : 3;
        case CredentialRule::refuse_scrambled: return plain ? 0 : scrambled ? 2 : 3;
        case CredentialRule::refuse_always: return 2;
    }
    return 3;
}

// Only the last answered request is remembered. An identical datagram within 1000 ms is dropped
// without renewing the timestamp, for example one answered at tick 5000 and its copy at 5300 (300
// < 1000). The unsigned subtraction keeps the difference right across a tick wraparound.
bool DiscoveryDevice::repeated(const Received& r) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (r.bytes == last_answered_ && r.tick - last_answered_tick_ < kRepeatWindowMs) return true;
    last_answered_ = r.bytes;
    last_answered_tick_ = r.tick;
    return false;
}

void DiscoveryDevice::answer_config(const Received& r) {
    const auto seen = decode_config(r, options_.user, options_.password);
    if (!seen) return;
    auto d = std::find_if(options_.devices.begin(), options_.devices.end(),
                          [&](const SimulatedDevice& s) { return s.key == seen->key; });
    // The repeat check runs only after a key matched, so a request for an unknown device never
    // replaces the remembered one.
    if (d == options_.devices.end() || repeated(r)) return;
    const int32_t result = credential_result(&seen->record[wire::kUser], &seen->record[wire::kPassword]);
    send_direct(r, with_head(6, item(*d, r.ipv6), result));
}

// The channel block follows the reply-to block. For IPv4 its first four bytes, read big-endian,
// must equal address_v4; for IPv6 its bytes 128 to 143 must equal address_v6. The credentials are
// taken from block offsets 76 and 93.
void DiscoveryDevice::answer_channel(const Received& r) {
    const size_t reply_to_size = r.ipv6 ? wire::kReplyToV6 : wire::kReplyToV4;
    const size_t block_size = r.ipv6 ? wire::kChannelBlockV6 : wire::kChannelBlockV4;
    if (r.bytes.size() < wire::kHead + reply_to_size + block_size) return;
    const uint8_t* block = r.bytes.data() + wire::kHead + reply_to_size;
    const bool for_me = r.ipv6 ? std::memcmp(block + wire::kChannelAddressV6, &options_.address_v6, 16) == 0
                               : get_net32(block) == options_.address_v4;
    if (!for_me || repeated(r)) return;
    int32_t result = credential_result(block + wire::kChannelText2, block + wire::kChannelText3);
    // Only a credential success is replaced by the configured channel result; a refusal of 2 or a
    // mismatch of 3 is sent as it is.
    if (result == 0) result = options_.channel_result;
    const auto answer = with_head(9, std::vector<uint8_t>(options_.channel_reply.begin(), options_.channel_reply.end()),
                                  result, options_.channel_param1, options_.channel_param2, options_.channel_param3);
    // IPv6 answers go back through the group, as the asker listens for them there.
    const ReplyTo to = reply_to(r);
    if (r.ipv6) {
        if (to.group != nullptr) send_group(r, to.group, to.port, answer, 0);
    } else {
        send_direct(r, answer);
    }
}

// Returns a copy made under the lock, so the caller can read it while datagrams keep arriving.
std::vector<Received> DiscoveryDevice::received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

// `done` runs with mutex_ held, so it must not call received() or count(), which lock the same
// non-recursive mutex. Returns false when the timeout passes with `done` still false.
bool DiscoveryDevice::wait_until(const std::function<bool(const std::vector<Received>&)>& done,
                                 int timeout_ms) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return done(log_); });
}

// Counts by the decoded head's command among the logged datagrams, which are at most the latest
// kLogLimit and include ones that failed the magic check.
size_t DiscoveryDevice::count(int32_t command) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<size_t>(
        std::count_if(log_.begin(), log_.end(), [&](const Received& r) { return r.head.command == command; }));
}

}  // namespace devsim::discovery
