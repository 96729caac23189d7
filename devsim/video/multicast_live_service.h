// Live channels fed into a multicast group. A client asks on the discovery
// group (234.200.200.200 port 59125) with a channel-open request (command 9)
// that names this server's address; the answer (command 9 with the device
// information block) goes straight back to the asking socket, and the
// channel's media packets then go to the block's group on its base port plus
// the channel number, plus 4 for the sub stream. A stop request (command 10)
// naming this server ends the channel's feeds; keep-alives (command 1) are
// only journaled. Every request the service takes is journaled.
//
// The service joins a group and sends to one only when it was started with
// the address of one of the host's own interfaces, and feeds only when a
// client asks: tests start it inside a namespace pair, never on loopback.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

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
    std::uint32_t group = 0;  // host order
    std::uint16_t port = 0;
};

class MulticastLiveService {
public:
    explicit MulticastLiveService(const ServerContext& context) : context_(context) {}
    ~MulticastLiveService() { stop(); }
    MulticastLiveService(const MulticastLiveService&) = delete;
    MulticastLiveService& operator=(const MulticastLiveService&) = delete;

    // `address` (host order) is the server's own: requests must name it, the
    // discovery group is joined on it and feeds leave from it.
    bool start(std::uint32_t address);
    void stop();

    std::vector<MulticastFeedInfo> feeds() const;
    // Waits until exactly `count` feeds run.
    bool wait_feeds(std::size_t count, int timeout_ms) const;

private:
    struct Feed {
        MulticastFeedInfo info;
        platform::StopSignal stop;
        platform::Thread thread;
        bool ended = false;  // under feeds_mutex_
    };

    void receive_loop();
    void handle(const platform::Endpoint& from, const std::uint8_t* data, std::size_t size);
    void open_channel(const platform::Endpoint& from, const std::uint8_t* block);
    void start_feed(const MulticastFeedInfo& info);
    void stop_channel(int channel);
    void feed_ended(Feed* feed);
    void reap_ended();
    bool send_to(const platform::Endpoint& to, const std::vector<std::uint8_t>& bytes) const;

    const ServerContext& context_;
    std::uint32_t address_ = 0;
    platform::Socket listen_;  // the discovery group's device port
    platform::Socket send_;    // answers and feeds leave from the server's address
    platform::StopSignal stop_;
    platform::Thread thread_;
    mutable std::mutex feeds_mutex_;
    mutable std::condition_variable feeds_changed_;
    std::list<std::unique_ptr<Feed>> feeds_;
};

}  // namespace devsim::video
