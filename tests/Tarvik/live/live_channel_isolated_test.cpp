// Live channels opened through the exports against the simulated server,
// which streams a real H.264 stream and a G.711 track. Every delivered video
// frame's payload goes to a file that ffprobe must decode: over TCP and UDP
// the frames arrive complete and byte-identical, and with pieces lost on the
// way only frames that decode are delivered (the channel waits for the next
// key frame).
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Tarvik.h"
#include "devsim/video/live_media.h"
#include "devsim/video/video_server.h"
#include "live_capture.h"

using namespace devsim::video;

namespace {

using namespace tarvik_live;
const std::string kFixtures = TARVIK_VIDEO_FIXTURES;

class LiveChannel : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(SNET_Startup(nullptr, 0, 0, 0, 0, nullptr), SNET_RET_OK);
        s_source = load_live_source(kFixtures + "/testsrc_320x240.h264", kFixtures + "/tone_8k.ulaw");
        ASSERT_TRUE(s_source);
    }
    static void TearDownTestSuite() { SNET_Cleanup(); }

    void StartServer(LossSwitches switches = {})
    {
        VideoServerConfig config;
        config.device.channels[0].width = 320;
        config.device.channels[0].height = 240;
        config.live.source = s_source;
        config.live.frame_interval_ms = 2;
        config.live.switches = switches;
        config.serve_udp = true;
        server = std::make_unique<VideoServer>(config);
        ASSERT_TRUE(server->start());
        SNET_MessageCallback(&OnMessage, &capture);
    }

    SNET_HANDLE Open(int32_t transport)
    {
        SNET_CLIENT_INFO client{};
        client.channel = 0;
        client.transport = transport;
        client.dataCallback = &OnFrame;
        client.user = &capture;
        SNET_HANDLE handle = nullptr;
        EXPECT_EQ(SNET_OpenChannel("127.0.0.1", server->port(), "", "admin", "admin", &client, &handle, nullptr),
                  SNET_RET_OK);
        return handle;
    }

    // The source's video frames and which of them the given switches spoil.
    std::vector<const LiveFrame*> SourceVideo() const
    {
        std::vector<const LiveFrame*> v;
        for (const LiveFrame& f : s_source->frames)
            if (f.type != FRAME_AUDIO)
                v.push_back(&f);
        return v;
    }

    static inline std::shared_ptr<const LiveSource> s_source;
    Capture capture;
    std::unique_ptr<VideoServer> server;
};

}  // namespace

TEST_F(LiveChannel, TcpAndUdpDeliverEveryFrameByteForByte)
{
    StartServer();
    const auto source = SourceVideo();
    ASSERT_EQ(source.size(), 50u);
    for (int32_t transport : {SNET_TRANSPORT_TCP, SNET_TRANSPORT_UDP}) {
        SCOPED_TRACE(transport == SNET_TRANSPORT_TCP ? "TCP" : "UDP");
        {
            std::lock_guard<std::mutex> guard(capture.lock);
            capture.video.clear();
            capture.audio = 0;
        }
        SNET_HANDLE channel = Open(transport);
        ASSERT_NE(channel, nullptr);
        SNET_CHANNEL_INFO info{};
        ASSERT_EQ(SNET_ReadChannelInfo(channel, &info), SNET_RET_OK);
        EXPECT_EQ(info.handle, channel);
        EXPECT_EQ(info.videoFormat, 5);        // 320x240
        EXPECT_EQ(info.media.audioFormat, 256);  // device type 1: the forced audio
        EXPECT_EQ(info.transport, transport);
        EXPECT_EQ(info.serverId, 1001);
        EXPECT_STREQ(info.serverAddress, "127.0.0.1");

        ASSERT_TRUE(capture.WaitFor([&](Capture& c) { return c.video.size() >= source.size() && c.audio >= 50; }));
        EXPECT_EQ(SNET_CloseChannel(channel), SNET_RET_OK);
        EXPECT_EQ(SNET_ReadChannelInfo(channel, &info), SNET_RET_INVALID);

        std::lock_guard<std::mutex> guard(capture.lock);
        ASSERT_EQ(capture.video.size(), source.size());
        for (size_t i = 0; i < source.size(); ++i)
            EXPECT_TRUE(capture.video[i] == source[i]->bytes) << "frame " << i;
        EXPECT_EQ(capture.audioFormat, 256);
        EXPECT_EQ(Probe(WriteElementaryStream(capture.video, transport ? "udp" : "tcp")), "320,240,50\n");
    }
    // The UDP channel assembled as TCP does: nothing was asked again, the
    // open and the close each came as one command 11 datagram.
    size_t opens = 0;
    for (const ReceivedMessage& m : server->journal().messages()) {
        EXPECT_NE(m.head.command, 99);
        if (m.head.command == 11) {
            ++opens;
            EXPECT_EQ(m.payload.size(), 112u);
        }
    }
    EXPECT_EQ(opens, 2u);
    EXPECT_TRUE(capture.closed.empty()) << "a channel the application closed sends no close message";
}

TEST_F(LiveChannel, LostPiecesWaitForTheNextKeyFrameAndDuplicatesOrReordersChangeNothing)
{
    struct Case {
        const char* name;
        int32_t transport;
        LossSwitches switches;
    };
    const Case cases[] = {
        {"TCP, every 23rd piece lost", SNET_TRANSPORT_TCP, {23, 0, 0}},
        {"UDP, every 17th piece lost", SNET_TRANSPORT_UDP, {17, 0, 0}},
        {"UDP, pieces duplicated and swapped", SNET_TRANSPORT_UDP, {0, 5, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartServer(c.switches);
        {
            std::lock_guard<std::mutex> guard(capture.lock);
            capture.video.clear();
        }
        // Which frames arrive whole, and so which ones the key-frame wait lets
        // through: a damaged frame stops delivery until the next whole key frame.
        PieceShaper shaper(c.switches);
        std::vector<std::vector<uint8_t>> expected;
        bool waiting = false;
        for (const LiveFrame* f : SourceVideo()) {
            const auto packets = media_packets(*f);
            std::set<std::vector<uint8_t>> arrived;
            for (auto& p : shaper.shape(packets))
                arrived.insert(p);
            const bool whole = arrived.size() == packets.size();
            if (!whole)
                waiting = true;
            else if (f->type == FRAME_KEY)
                waiting = false;
            if (whole && !waiting)
                expected.push_back(f->bytes);
        }
        ASSERT_LT(expected.size(), c.switches.drop_every ? 50u : 51u);

        SNET_HANDLE channel = Open(c.transport);
        ASSERT_NE(channel, nullptr);
        // The last frame of the source is whole and follows a key frame
        // at most nine frames back, so it is always delivered.
        ASSERT_TRUE(capture.WaitFor([&](Capture& cap) {
            return !cap.video.empty() && cap.video.back() == expected.back();
        }));
        SNET_CloseChannel(channel);
        std::lock_guard<std::mutex> guard(capture.lock);
        EXPECT_EQ(Numbers(capture.video), Numbers(expected));
        EXPECT_TRUE(capture.video == expected);
        const std::string probe = Probe(WriteElementaryStream(capture.video, "lossy"));
        EXPECT_EQ(probe, "320,240," + std::to_string(expected.size()) + "\n");
        server->stop();
    }
}

TEST_F(LiveChannel, OversizedPieceEndsTheTcpChannelWithItsCloseMessage)
{
    StartServer();
    SNET_HANDLE channel = Open(SNET_TRANSPORT_TCP);
    ASSERT_NE(channel, nullptr);
    ASSERT_TRUE(capture.WaitFor([](Capture& c) { return c.video.size() == 50; }));
    auto open = server->wait_open(CONNECTION_LIVE_VIDEO, kWaitMs);
    ASSERT_TRUE(open);
    std::vector<uint8_t> payload(1025, 0);
    LiveFrame big;
    big.type = FRAME_OTHER;
    big.number = 50;
    big.bytes.assign(1025, 0);
    std::vector<uint8_t> packet = media_packets(big)[0];
    packet[28] = 0x01;  // payload size 1025
    packet[29] = 0x04;
    packet.push_back(0);
    ASSERT_EQ(server->send_raw(packet, 0, open->connection), 1u);
    ASSERT_TRUE(capture.WaitFor([](Capture& c) { return !c.closed.empty(); }));
    EXPECT_EQ(capture.closed[0].handle, channel);
    EXPECT_EQ(capture.closed[0].videoFormat, 5);
    SNET_CloseChannel(channel);
}
