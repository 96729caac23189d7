// Live channels fed into a multicast group. A client asks on the discovery
// group (234.200.200.200 or ff16::200, port 59125) with a channel-open
// request (command 9) that names this server's address; the answer (command
// 9 with the device information block) goes straight back to the asking
// socket (IPv4) or to the group the request names for answers (IPv6), and
// the channel's media packets then go to the block's group (IPv4 at 148,
// IPv6 at 268) on its base port plus the channel number, plus 4 for the sub
// stream. A stop request (command 10) naming this server ends the channel's
// feeds; keep-alives (command 1) are only journaled. Every request the
// service takes is journaled.
//
// The service joins a group and sends to one only when it was started with
// the address of one of the host's own interfaces, and feeds only when a
// client asks: tests start it inside a namespace pair, never on loopback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "devsim/video/feed_set.h"
#include "devsim/video/server_context.h"
#include "platform/address.h"
#include "platform/event.h"
#include "platform/socket.h"
#include "platform/thread.h"

namespace devsim::video {

inline constexpr std::int32_t CMD_MULTICAST_OPEN = 9;
inline constexpr std::int32_t CMD_MULTICAST_STOP = 10;
inline constexpr std::int32_t CMD_MULTICAST_KEEP = 1;

// One channel being fed.
struct MulticastFeedInfo {
    int channel = 0;
    bool sub_stream = false;
    bool ipv6 = false;
    std::uint32_t group = 0;  // IPv4, host order
    std::uint16_t port = 0;
};

// Who the server is on each family.
struct MulticastAddresses {
    std::uint32_t v4 = 0;  // host order
    in6_addr v6{};          // unspecified: IPv4 only
    unsigned interface_v6 = 0;
};

class MulticastLiveService {
public:
    explicit MulticastLiveService(const ServerContext& context) : context_(context) {}
    ~MulticastLiveService() { stop(); }
    MulticastLiveService(const MulticastLiveService&) = delete;
    MulticastLiveService& operator=(const MulticastLiveService&) = delete;

    // The addresses are the server's own: requests must name them, the
    // discovery groups are joined there and feeds leave from them.
    bool start(const MulticastAddresses& addresses);
    void stop();

    std::vector<MulticastFeedInfo> feeds() const { return feeds_.running(); }
    // Waits until exactly `count` feeds run.
    bool wait_feeds(std::size_t count, int timeout_ms) const { return feeds_.wait_running(count, timeout_ms); }

private:
    bool start_v6();
    void receive_loop();
    void receive(int fd, bool ipv6);
    void handle(const platform::Endpoint& from, bool ipv6, const std::uint8_t* data, std::size_t size);
    void open_channel(const platform::Endpoint& answer_to, bool ipv6, const std::uint8_t* block);
    void start_feed(const MulticastFeedInfo& info, const platform::Endpoint& to);
    void stop_channel(int channel);
    bool send_to(const platform::Endpoint& to, const std::vector<std::uint8_t>& bytes) const;

    const ServerContext& context_;
    MulticastAddresses addresses_;
    platform::Socket listen_;  // the discovery group's device port
    platform::Socket send_;    // answers and feeds leave from the server's address
    platform::Socket listen6_;
    platform::Socket send6_;
    platform::StopSignal stop_;
    platform::Thread thread_;
    FeedSet<MulticastFeedInfo> feeds_;
};

}  // namespace devsim::video
