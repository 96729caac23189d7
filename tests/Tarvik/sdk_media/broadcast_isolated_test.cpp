// Broadcast through the exports: a real G.711 track reaching a simulated
// server byte for byte, the reuse of a connected client, the choice of
// clients by audio format, and a client whose credentials are refused.
#include <algorithm>
#include <cstring>
#include <memory>

#include "media_support.h"
#include "tests/Tarvik/sdk/sdk_fixture.h"

using namespace tarvik_test;
using devsim::video::VideoServer;
using devsim::video::VideoServerConfig;

namespace {

// The same per-binary library start as the other test files.
const auto* const kLibrary = ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);
// Server command that carries broadcast audio in the journal.
constexpr int32_t kCmdTalkData = 3;
// Per the second test, this format reaches only the clients of format 0.
constexpr int32_t kFormatZeroOnly = 0xFFFF;
// Bytes per send; the last block of the track may be shorter.
constexpr size_t kBroadcastBlock = 1024;

// The audio of the command-3 messages a server took, one entry per message.
std::vector<std::vector<uint8_t>> BlocksTaken(VideoServer& server)
{
    std::vector<std::vector<uint8_t>> blocks;
    for (const auto& m : server.journal().messages())
        if (m.head.command == kCmdTalkData)
            blocks.push_back(m.payload);
    return blocks;
}

// Broadcast is started for each test and stopped at teardown before the extra servers and then
// m_server are stopped.
class BroadcastExport : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        ASSERT_EQ(SNET_BroadcastStart(nullptr), SNET_RET_OK);
    }
    void TearDown() override
    {
        EXPECT_EQ(SNET_BroadcastStop(), SNET_RET_OK);
        for (auto& s : m_others)
            s->stop();
        ServerTest::TearDown();
    }

    // The server is held by unique_ptr, so the returned reference stays valid when m_others grows.
    VideoServer& AnotherServer(int32_t audioFormat)
    {
        VideoServerConfig config;
        config.talk_picture.broadcast_audio_format = audioFormat;
        m_others.push_back(std::make_unique<VideoServer>(config));
        EXPECT_TRUE(m_others.back()->start());
        return *m_others.back();
    }
    // Returns only once the client's record shows a nonzero port, or after PollUntil's 5000 ms
    // bound with a failed expectation.
    static SNET_HANDLE AddConnected(VideoServer& server, const char* logonText = "")
    {
        SNET_HANDLE h = nullptr;
        EXPECT_EQ(SNET_BroadcastAddClient("127.0.0.1", server.port(), logonText, "admin", "admin", &h), SNET_RET_OK);
        // The library tells no one that a client has connected; its record
        // takes the port at that moment.
        EXPECT_TRUE(PollUntil([&] {
            SNET_BROADCAST_CLIENT_INFO info{};
            return SNET_BroadcastClientInfo(h, &info) == SNET_RET_OK && info.port != 0;
        }));
        return h;
    }

    std::vector<std::unique_ptr<VideoServer>> m_others;
};

TEST_F(BroadcastExport, TrackReachesTheServerByteForByteAndAConnectedClientIsReused)
{
    auto& server = StartServer();
    const SNET_HANDLE client = AddConnected(server);
    const std::vector<uint8_t> track = ReadFixture("talk_2s_8k.alaw");
    for (size_t at = 0; at < track.size(); at += kBroadcastBlock) {
        // For a 2500-byte track the sends would be 1024, 1024 and 452 bytes.
        const size_t n = std::min(kBroadcastBlock, track.size() - at);
        ASSERT_EQ(SNET_BroadcastSend(track.data() + at, static_cast<int32_t>(n), 0), SNET_RET_OK);
    }
    // Rounds up, so a short last piece still counts as one block: 2500 bytes give 3.
    const size_t blocks = (track.size() + kBroadcastBlock - 1) / kBroadcastBlock;
    std::vector<uint8_t> took;
    for (size_t i = 0; i < blocks; ++i) {
        const auto m = server.wait_message(kCmdTalkData, 5000);
        ASSERT_TRUE(m.has_value()) << "block " << i;
        took.insert(took.end(), m->payload.begin(), m->payload.end());
    }
    EXPECT_EQ(took, track);
    // A connection of type 2 whose object is 1 marks a broadcast client.
    const auto open = server.wait_open(2, 0);
    ASSERT_TRUE(open.has_value());
    EXPECT_EQ(open->request.object, 1) << "a broadcast client, not a talk";

    // Same address and port, and the server's own name as logon text.
    SNET_HANDLE again = nullptr;
    // Differing logon text (empty before, the server's name now) does not stop the client at the
    // same address and port from being reused.
    ASSERT_EQ(SNET_BroadcastAddClient("127.0.0.1", server.port(), "Tarvik simulated server", "admin", "admin", &again),
              SNET_RET_OK);
    EXPECT_EQ(again, client);
    int32_t size = 0;
    // A null buffer asks for the size needed; one record's size means exactly one client exists.
    ASSERT_EQ(SNET_BroadcastAllClientInfo(nullptr, &size), SNET_RET_OK);
    EXPECT_EQ(size, static_cast<int32_t>(sizeof(SNET_BROADCAST_CLIENT_INFO)));
    EXPECT_EQ(server.wait_open(2, 0), std::nullopt) << "no second connection";
}

TEST_F(BroadcastExport, EachBlockReachesTheClientsOfItsFormatAnd0xFFFFThoseOfFormat0)
{
    VideoServer& zero = AnotherServer(0);
    VideoServer& seven = AnotherServer(7);
    VideoServer& nine = AnotherServer(9);
    // All three clients are connected before the first send, so none can miss a block.
    for (VideoServer* s : {&zero, &seven, &nine})
        AddConnected(*s);
    // Each server's last block is sent after every block it must not get, so
    // once the last arrived any stray one would have arrived before it.
    const std::vector<std::pair<uint8_t, int32_t>> sends = {
        {'X', kFormatZeroOnly}, {'Y', 7}, {'Z', 9}, {'W', 0}, {'V', 7}, {'U', 9}};
    for (const auto& [mark, format] : sends) {
        const std::vector<uint8_t> block(160, mark);
        ASSERT_EQ(SNET_BroadcastSend(block.data(), static_cast<int32_t>(block.size()), format), SNET_RET_OK);
    }
    const std::vector<std::pair<VideoServer*, std::string>> expected = {
        {&zero, "XW"}, {&seven, "YV"}, {&nine, "ZU"}};
    // Waits for as many blocks as marks and reads each block's first byte, which names the send it
    // came from.
    for (const auto& [server, marks] : expected) {
        std::string got;
        for (size_t i = 0; i < marks.size(); ++i)
            if (const auto m = server->wait_message(kCmdTalkData, 5000))
                got += static_cast<char>(m->payload.at(0));
        EXPECT_EQ(got, marks) << "server of format " << server->config().talk_picture.broadcast_audio_format;
        EXPECT_TRUE(BlocksTaken(*server).empty());
    }
}

TEST_F(BroadcastExport, ARefusedClientIsReportedWithMessage6AndItsRecord)
{
    auto& server = StartServer();
    SNET_HANDLE h = nullptr;
    // Adding returns OK even with a wrong password; the refusal arrives later as
    // QZMSG_BROADCAST_FAIL.
    ASSERT_EQ(SNET_BroadcastAddClient("127.0.0.1", server.port(), "door", "admin", "wrong", &h), SNET_RET_OK);
    const auto failed = Inbox::Instance().WaitFor(QZMSG_BROADCAST_FAIL, 1);
    ASSERT_EQ(failed.size(), 1u);
    // The inbox copied the record's bytes at delivery, sized by RecordSize.
    ASSERT_EQ(failed[0].copy.size(), sizeof(SNET_BROADCAST_CLIENT_INFO));
    SNET_BROADCAST_CLIENT_INFO info;
    std::memcpy(&info, failed[0].copy.data(), sizeof info);
    EXPECT_EQ(info.handle, h);
    EXPECT_STREQ(info.serverAddress, "127.0.0.1");
    EXPECT_STREQ(info.logonText, "door");
    EXPECT_STREQ(info.password, "wrong");
    // Port 0 is the same unconnected state AddConnected polls past.
    EXPECT_EQ(info.port, 0) << "never connected";
    const auto opens = server.journal().opens();
    // The same fallback as a logon: scrambled credentials first, then plain ones.
    ASSERT_EQ(opens.size(), 2u) << "scrambled, then plain";
    EXPECT_TRUE(opens[0].request.scrambled);
    EXPECT_FALSE(opens[1].request.scrambled);
}

}  // namespace
