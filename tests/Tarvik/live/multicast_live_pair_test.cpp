// Live channels over multicast (IPv4 and IPv6) through the exports: the
// library asks the simulated server, in the other namespace of a veth pair,
// on the discovery group; the server answers and feeds the channel's group with the real
// H.264 stream, over and over. A client joins a group while it is being fed,
// so it starts at a key frame somewhere in the stream; from the first whole
// pass on, every frame must arrive byte for byte (only the frame number in
// the simulator's header goes on counting) and decode. Closing the channel
// sends the stop request, which ends the feed.
#include <gtest/gtest.h>

#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tarvik.h"
#include "devsim/video/live_media.h"
#include "devsim/video/video_server.h"
#include "live_capture.h"
#include "platform/address.h"
#include "platform/event.h"
#include "platform/multicast.h"
#include "platform/socket.h"
#include "tests/netns/pair_env.h"

using namespace devsim::video;
using namespace tarvik_live;

namespace {

const std::string kFixtures = TARVIK_VIDEO_FIXTURES;
constexpr uint16_t kBasePort = 6000;

std::vector<const LiveFrame*> SourceVideo(const LiveSource& source)
{
    std::vector<const LiveFrame*> v;
    for (const LiveFrame& f : source.frames)
        if (f.type != FRAME_AUDIO)
            v.push_back(&f);
    return v;
}

// Where one whole pass of the source begins among the delivered frames: the
// first frame whose number is a multiple of the pass length and that has a
// pass's worth of frames after it.
std::optional<size_t> WholePass(const std::vector<std::vector<uint8_t>>& frames, size_t passLength)
{
    for (size_t i = 0; i + passLength <= frames.size(); ++i)
        if (Load32(frames[i].data() + 4) % passLength == 0)
            return i;
    return std::nullopt;
}

// A socket of the library's namespace on the group port with address reuse,
// so it hears what the channel's socket hears.
platform::Socket GroupListener(uint32_t group, uint16_t port)
{
    platform::Socket s(platform::make_socket(AF_INET, SOCK_DGRAM));
    platform::set_reuse_address(s.fd(), true);
    const auto any = platform::make_endpoint_v4(INADDR_ANY, port);
    if (::bind(s.fd(), any.get(), any.length) != 0 || !platform::join_group_v4(s.fd(), group, 0))
        s.close();
    return s;
}

class MulticastLive : public testing::Test {
protected:
    void SetUp() override
    {
        auto pair = netns_pair::pair_environment();
        if (!pair)
            GTEST_SKIP() << "feeds multicast groups: runs only inside tests/netns/run-pair";
        pair_ = *pair;
        source_ = load_live_source(kFixtures + "/testsrc_320x240.h264", kFixtures + "/tone_8k.ulaw");
        ASSERT_TRUE(source_);

        VideoServerConfig config;
        config.device.channels[0].width = 320;
        config.device.channels[0].height = 240;
        config.device.multicast_base_port = kBasePort;
        config.live.source = source_;
        config.live.frame_interval_ms = 2;
        config.live.repeat = true;
        config.multicast_address = pair_.dev_v4;
        config.multicast_address_v6 = pair_.dev_v6;
        bool started = false;
        ASSERT_TRUE(netns_pair::run_in_peer(pair_, [&] {
            config.multicast_interface_v6 = if_nametoindex(pair_.dev_interface.c_str());
            server_ = std::make_unique<VideoServer>(config);
            started = server_->start();
        }));
        ASSERT_TRUE(started);
        ASSERT_EQ(SNET_Startup(nullptr, 0, 0, 0, 0, platform::format_ipv4(pair_.lib_v4).c_str()), SNET_RET_OK);
        SNET_MessageCallback(&OnMessage, &capture_);
    }

    void TearDown() override
    {
        SNET_Cleanup();
        if (server_)
            server_->stop();
    }

    SNET_HANDLE Open(int32_t selector, bool ipv6 = false)
    {
        SNET_CLIENT_INFO client{};
        client.channel = selector;
        client.transport = SNET_TRANSPORT_MULTICAST;
        client.dataCallback = &OnFrame;
        client.user = &capture_;
        SNET_HANDLE handle = nullptr;
        const std::string server =
            ipv6 ? platform::format_ipv6(pair_.dev_v6) : platform::format_ipv4(pair_.dev_v4);
        EXPECT_EQ(SNET_OpenChannel(server.c_str(), server_->port(), "", "admin", "admin", &client, &handle, nullptr),
                  SNET_RET_OK);
        return handle;
    }

    netns_pair::PairEnvironment pair_;
    std::shared_ptr<const LiveSource> source_;
    std::unique_ptr<VideoServer> server_;
    Capture capture_;
};

}  // namespace

TEST_F(MulticastLive, AWholePassArrivesByteForByteAndDecodesAndCloseStopsTheFeed)
{
    for (bool ipv6 : {false, true}) {
        SCOPED_TRACE(ipv6 ? "IPv6" : "IPv4");
        {
            std::lock_guard<std::mutex> guard(capture_.lock);
            capture_.video.clear();
            capture_.audio = 0;
        }
        const auto source = SourceVideo(*source_);
        ASSERT_EQ(source.size(), 50u);
        SNET_HANDLE channel = Open(0, ipv6);
        ASSERT_NE(channel, nullptr);

        SNET_CHANNEL_INFO info{};
        ASSERT_EQ(SNET_ReadChannelInfo(channel, &info), SNET_RET_OK);
        EXPECT_EQ(info.transport, SNET_TRANSPORT_MULTICAST);
        EXPECT_EQ(info.videoFormat, 5);  // 320x240
        EXPECT_EQ(info.serverId, 1001);
        EXPECT_EQ(static_cast<uint32_t>(info.multicastGroup), 0xEAC8C8C8u);
        EXPECT_EQ(info.multicastBasePort, kBasePort);
        EXPECT_EQ(info.param1, server_->config().logon_param1) << "from the discovery answer";
        EXPECT_EQ(info.param2, server_->config().session_value);
        // The server answers first and then starts its feed.
        ASSERT_TRUE(server_->wait_multicast_feeds(1, kWaitMs));
        const auto feeds = server_->multicast_feeds();
        ASSERT_EQ(feeds.size(), 1u);
        EXPECT_EQ(feeds[0].port, kBasePort);
        EXPECT_EQ(feeds[0].ipv6, ipv6);

        ASSERT_TRUE(capture_.WaitFor([&](Capture& c) { return WholePass(c.video, source.size()).has_value(); }));
        EXPECT_EQ(SNET_CloseChannel(channel), SNET_RET_OK);
        std::vector<std::vector<uint8_t>> pass;
        {
            std::lock_guard<std::mutex> guard(capture_.lock);
            const size_t first = *WholePass(capture_.video, source.size());
            pass.assign(capture_.video.begin() + static_cast<std::ptrdiff_t>(first),
                        capture_.video.begin() + static_cast<std::ptrdiff_t>(first + source.size()));
            EXPECT_GT(capture_.audio, 0);
        }
        const uint32_t firstNumber = Load32(pass[0].data() + 4);
        for (size_t i = 0; i < source.size(); ++i) {
            std::vector<uint8_t> expected = source[i]->bytes;
            const uint32_t number = firstNumber + static_cast<uint32_t>(i);
            for (int b = 0; b < 4; ++b)
                expected[4 + b] = static_cast<uint8_t>(number >> (8 * b));
            EXPECT_TRUE(pass[i] == expected) << "frame " << i << " of the pass";
        }
        EXPECT_EQ(Probe(WriteElementaryStream(pass, ipv6 ? "multicast6" : "multicast")), "320,240,50\n");

        // The close asked the server, on the discovery group, to stop the channel.
        const auto stop = server_->wait_message(CMD_MULTICAST_STOP, kWaitMs);
        ASSERT_TRUE(stop);
        EXPECT_EQ(stop->head.param3, 0);
        EXPECT_TRUE(server_->wait_multicast_feeds(0, kWaitMs));
        std::lock_guard<std::mutex> guard(capture_.lock);
        EXPECT_TRUE(capture_.closed.empty()) << "a channel the application closed sends no close message";
    }
}

TEST_F(MulticastLive, TheSubStreamOfChannelTwoComesOnBasePlusSixAndOtherSendersAreIgnored)
{
    constexpr uint16_t kPort = kBasePort + 6;
    SNET_HANDLE channel = Open(0x0102);
    ASSERT_NE(channel, nullptr);
    ASSERT_TRUE(server_->wait_multicast_feeds(1, kWaitMs));
    const auto feeds = server_->multicast_feeds();
    ASSERT_EQ(feeds.size(), 1u);
    EXPECT_EQ(feeds[0].channel, 2);
    EXPECT_TRUE(feeds[0].sub_stream);
    EXPECT_EQ(feeds[0].port, kPort);
    ASSERT_TRUE(capture_.WaitFor([](Capture& c) { return c.video.size() >= 10; }));

    // Another host of the network feeds the same group and port: a whole key
    // frame, which the channel would deliver at once if it took it.
    platform::Socket listener = GroupListener(0xEAC8C8C8u, kPort);
    ASSERT_TRUE(listener);
    platform::Socket stranger(platform::make_socket(AF_INET, SOCK_DGRAM));
    const auto own = platform::make_endpoint_v4(pair_.lib_v4, 0);
    ASSERT_EQ(::bind(stranger.fd(), own.get(), own.length), 0);
    ASSERT_TRUE(platform::set_multicast_interface_v4(stranger.fd(), pair_.lib_v4));
    ASSERT_TRUE(platform::set_multicast_loop(stranger.fd(), AF_INET, true));
    const std::string marker = "not from the server";
    constexpr int32_t kForeignNumber = 1000000;
    LiveFrame foreign;
    foreign.type = FRAME_KEY;
    foreign.number = kForeignNumber;
    foreign.bytes = make_frame(FRAME_KEY, kForeignNumber, reinterpret_cast<const uint8_t*>(marker.data()),
                               marker.size(), 0, 25);
    const std::vector<uint8_t> packet = media_packets(foreign).at(0);
    const auto group = platform::make_endpoint_v4(0xEAC8C8C8u, kPort);
    size_t before = 0;
    {
        std::lock_guard<std::mutex> guard(capture_.lock);
        before = capture_.video.size();
    }
    ASSERT_EQ(::sendto(stranger.fd(), packet.data(), packet.size(), 0, group.get(), group.length),
              static_cast<ssize_t>(packet.size()));

    // The stranger's datagram reached this host's sockets on the port...
    bool heard = false;
    std::vector<uint8_t> buffer(2048);
    const platform::StopSignal never;
    while (!heard) {
        if (platform::wait_socket_or_stop(listener.fd(), POLLIN, never, kWaitMs) != platform::WaitResult::ready)
            break;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t got = ::recvfrom(listener.fd(), buffer.data(), buffer.size(), 0,
                                       reinterpret_cast<sockaddr*>(&from), &fromLength);
        heard = got == static_cast<ssize_t>(packet.size()) && ntohl(from.sin_addr.s_addr) == pair_.lib_v4 &&
                std::equal(packet.begin(), packet.end(), buffer.begin());
    }
    ASSERT_TRUE(heard);
    // ...and the channel, which has taken many of the server's frames since,
    // delivered none of it.
    ASSERT_TRUE(capture_.WaitFor([&](Capture& c) { return c.video.size() >= before + 30; }));
    SNET_CloseChannel(channel);
    std::lock_guard<std::mutex> guard(capture_.lock);
    for (const auto& f : capture_.video)
        EXPECT_NE(Load32(f.data() + 4), static_cast<uint32_t>(kForeignNumber));
}

TEST_F(MulticastLive, RefusedCredentialsAreAskedTwiceAndFeedNothing)
{
    SNET_CLIENT_INFO client{};
    client.transport = SNET_TRANSPORT_MULTICAST;
    client.dataCallback = &OnFrame;
    client.user = &capture_;
    SNET_HANDLE handle = nullptr;
    EXPECT_EQ(SNET_OpenChannel(platform::format_ipv4(pair_.dev_v4).c_str(), server_->port(), "", "admin", "wrong",
                               &client, &handle, nullptr),
              SNET_RET_REFUSED);
    EXPECT_EQ(handle, nullptr);
    ASSERT_TRUE(server_->wait_message(CMD_MULTICAST_OPEN, kWaitMs));
    ASSERT_TRUE(server_->wait_message(CMD_MULTICAST_OPEN, kWaitMs)) << "once scrambled, once plain";
    EXPECT_TRUE(server_->multicast_feeds().empty());
}
