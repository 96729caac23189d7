// CMultiCommand: device discovery by multicast, one object per library and
// process. Both SDKs build it from the same source; the gate SDK's build
// (OMBRIX_MULTICAST_GATE) has no IPv6 search and none of the configuration
// and channel requests, ignores the routing block of group answers, hands on
// only gate kinds and converts their text to the system code page, and makes
// no callback for a search that found nothing.
//
// Life cycle, as the owning library drives it:
//   auto mc = CMultiCommand::create(config);  // null: no discovery object
//   int ok = mc->start();                     // 1 when the IPv6 group socket works
//   mc->search_all_server(2000, callback);    // any number of times
//   mc->stop();                               // ends threads and searches
//   mc.reset();                               // closes what is left
// A search runs on its own thread and holds the object while it does, so the
// owner may drop its reference at any time, also from inside a callback.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "multicast/datagram.h"
#include "multicast/found_item.h"
#include "multicast/found_list.h"
#include "multicast/pending_reply.h"
#include "multicast/remote_requests.h"
#include "platform/event.h"
#include "platform/socket.h"
#include "platform/thread.h"

#if defined(OMBRIX_MULTICAST_GATE)
#define OMBRIX_MULTICAST_VARIANT gate_sdk
#else
#define OMBRIX_MULTICAST_VARIANT video_sdk
#endif

namespace multicast {
// Each build lives in a namespace of its own, so the two can never be mixed
// up in one binary.
inline namespace OMBRIX_MULTICAST_VARIANT {

struct MultiCommandConfig {
    // The IPv4 address (host order) the IPv4 sockets send from and the group
    // is joined on; 0 lets the system choose.
    uint32_t local_address = 0;
    // The interface (index) IPv6 joins and sends use; 0 lets routing choose.
    unsigned ipv6_interface = 0;
#if !defined(OMBRIX_MULTICAST_GATE)
    // The host's own IPv4 addresses (host order): an IPv4 group answer that
    // names another host is not ours.
    std::vector<uint32_t> own_addresses;
    // How long a configuration or channel request waits for its answer.
    int wait_ms = 10000;
#endif
};

enum class SearchStart {
    started,
    bad_argument,     // time-out or callback missing
    already_running,  // one search at a time, IPv4 and IPv6 together
    failed,           // no thread could be made
};

#if !defined(OMBRIX_MULTICAST_GATE)
inline constexpr int kResultNoAnswer = 1;
inline constexpr int kResultBadArgument = 100;
inline constexpr int kResultRejectedTwice = 10;
using ChannelAnswer = PendingReply::Answer;
#endif

class CMultiCommand : public std::enable_shared_from_this<CMultiCommand> {
public:
    using SearchCallback = std::function<void(const FoundDevice&)>;
    using SearchCallback6 = std::function<void(const FoundDevice6&)>;

    // Resolves the destinations and makes the reply sockets. Null only when
    // the object cannot work at all (no stop signal).
    static std::shared_ptr<CMultiCommand> create(const MultiCommandConfig& config);
    ~CMultiCommand();
    CMultiCommand(const CMultiCommand&) = delete;
    CMultiCommand& operator=(const CMultiCommand&) = delete;

    // Joins the groups and starts the receive threads. 1 when the IPv6 group
    // socket could be made, else 0; a failed IPv4 group socket only leaves
    // IPv4 discovery without answers.
    int start();
    // Ends the receive threads and any running search (also one waiting in
    // its time-out) and wakes a waiting request, which then reports no
    // answer. Nothing is delivered after stop() returns, except by a search
    // callback that was already running. Safe to call more than once.
    void stop();

    // Sends a search now and again halfway, and hands every device found to
    // `callback` (on the search thread) once timeout_ms have passed.
    SearchStart search_all_server(uint32_t timeout_ms, SearchCallback callback);
    bool search_running() const { return search_running_.load(); }
    // True when called from inside a search callback of this object.
    bool on_search_thread() const;

#if !defined(OMBRIX_MULTICAST_GATE)
    SearchStart search_all_server6(uint32_t timeout_ms, SearchCallback6 callback);

    void set_wait_ms(int ms) { wait_ms_.store(ms); }
    int wait_ms() const { return wait_ms_.load(); }

    // The device's result (its answer's result field), kResultNoAnswer,
    // kResultBadArgument, or kResultRejectedTwice when it refused both the
    // scrambled and the plain credentials.
    int config_server(const ConfigArguments& args);
    // Asks a device to feed a multicast channel. Results as config_server;
    // `out` receives the answer (zero when none came).
    int open_channel(uint32_t device_host_order, const ChannelArguments& args, ChannelAnswer* out);
    int open_channel6(const in6_addr& device, const ChannelArguments& args, ChannelAnswer* out);
    // Tells a device to stop feeding a channel: 1 when sent, 0 when not.
    int stop_channel(int32_t value1, int32_t value3);
    int stop_channel6(int32_t value3, const char* server_address);
    // Keeps a channel fed; no answer is expected.
    void keep_channel(int32_t value1, int32_t value3);
    void keep_channel6(int32_t value3, const char* server_address);
#endif

private:
    explicit CMultiCommand(const MultiCommandConfig& config);

    void make_reply_sockets();
    bool make_group_socket_v4();
    bool make_group_socket_v6();
    void start_receiver(platform::Thread& thread, int fd, const ReceiveContext& context);
    void receive_loop(int fd, ReceiveContext context);

    bool send_v4(const std::vector<uint8_t>& datagram, size_t size, uint32_t host, uint16_t port);
    bool send_v6(const std::vector<uint8_t>& datagram, uint16_t port);
    void send_search_v4();
    SearchStart begin_search(std::function<void()> body);
    // Waits up to ms on the stop signal; true when stopped.
    bool stopped_within(uint32_t ms) const;
    void run_search_v4(uint32_t timeout_ms, const SearchCallback& callback);

#if !defined(OMBRIX_MULTICAST_GATE)
    void run_search_v6(uint32_t timeout_ms, const SearchCallback6& callback);
    // The request, then one retry with plain texts when the device refuses
    // the scrambled ones.
    // `out` (may be null) receives the last answer.
    int request_with_retry(const std::function<void()>& arm, const std::function<void(bool plain)>& send,
                           ChannelAnswer* out);
#endif

    const MultiCommandConfig config_;
    platform::StopSignal stop_;
    std::atomic<bool> started_{false};
    std::atomic<bool> search_running_{false};

    platform::Socket reply4_;
    platform::Socket reply6_;
    platform::Socket group4_;
    platform::Socket group6_;
    platform::Thread receive_group4_;
    platform::Thread receive_reply4_;
    platform::Thread receive_group6_;
    platform::Thread receive_reply6_;

    FoundList found4_;
    FoundList found6_;
    PendingReply pending_;

    mutable std::mutex search_thread_mutex_;
    platform::Thread search_thread_;

#if !defined(OMBRIX_MULTICAST_GATE)
    std::atomic<int> wait_ms_;
    // One configuration or channel-open request at a time: there is one
    // pending answer.
    std::mutex request_mutex_;
#endif
};

}  // namespace OMBRIX_MULTICAST_VARIANT
}  // namespace multicast
