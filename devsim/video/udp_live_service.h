// Live channels over UDP. A command 11 datagram carrying an opening request
// opens a channel: the answer (command 0 and the device information block)
// and then the live source's media packets, one per datagram, go to the
// datagram's source. Keep-alives are answered in kind; a second command 11
// from a source that is being fed is its closing request. Everything the
// clients send is journaled.
#pragma once

#include "devsim/video/feed_set.h"
#include "devsim/video/server_context.h"
#include "platform/address.h"
#include "platform/event.h"
#include "platform/socket.h"
#include "platform/thread.h"

namespace devsim::video {

class UdpLiveService {
public:
    explicit UdpLiveService(const ServerContext& context) : context_(context) {}
    ~UdpLiveService() { stop(); }
    UdpLiveService(const UdpLiveService&) = delete;
    UdpLiveService& operator=(const UdpLiveService&) = delete;

    // Binds `at` (a loopback address and the TCP listener's port) and serves.
    bool start(const platform::Endpoint& at);
    void stop();

private:
    void receive_loop();
    void handle(const platform::Endpoint& from, const std::uint8_t* data, std::size_t size);
    void open_feed(const platform::Endpoint& from, const std::uint8_t* request, std::size_t size);
    bool end_feed(const platform::Endpoint& from);
    bool send_to(const platform::Endpoint& to, const std::vector<std::uint8_t>& bytes) const;

    const ServerContext& context_;
    platform::Socket socket_;
    platform::StopSignal stop_;
    platform::Thread thread_;
    FeedSet<platform::Endpoint> feeds_;  // each to the source of its open datagram
};

}  // namespace devsim::video
