// Talk through the exports: a real G.711 track sent to the simulated server
// and echoed back, in command-3 messages or, for audio types outside 17 to
// 79, in bare 120-byte talk packets; and the credentials of the open.
#include <algorithm>

#include "media_support.h"
#include "tests/Tarvik/sdk/sdk_fixture.h"

using namespace tarvik_test;
using devsim::video::VideoServerConfig;

namespace {

// AddGlobalTestEnvironment takes ownership of the environment and runs its SetUp before the first
// test and its TearDown after the last; the pointer is kept only so the call happens during static
// initialisation.
const auto* const kLibrary = ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);
// Journal messages with this command carry the talk audio the server received; AudioTheServerTook
// keeps only these.
constexpr int32_t kCmdTalkData = 3;
// A bare talk packet is 28 lead bytes followed by 92 bytes of audio, 120 bytes in all; the second
// test strips the lead of each packet and joins the rest.
constexpr size_t kRawLead = 28, kRawPayload = 92;

// The talk callback given to SNET_TalkRequsest. Its user pointer is the ByteSink that Open passes,
// so each echoed block is appended to that sink, and the sink must outlive the talk.
void SNET_CALL ToSink(SNET_HANDLE, const void* audio, int32_t length, void* user)
{
    static_cast<ByteSink*>(user)->Add(audio, length);
}

class TalkExport : public ServerTest {
protected:
    void TearDown() override
    {
        // A null handle means no talk is open or the test has already stopped it, so TearDown
        // never stops a talk twice.
        if (m_talk) {
            EXPECT_EQ(SNET_TalkStop(m_talk), SNET_RET_OK);
        }
        ServerTest::TearDown();
    }
    int Open(const char* password = "admin", ByteSink* sink = nullptr)
    {
        // The sink given as the callback's user pointer is `sink` when the caller passes one, else
        // the fixture's m_sink. The library writes the handle into m_talk, and its return code is
        // passed back unchanged.
        return SNET_TalkRequsest("127.0.0.1", m_server->port(), "", "admin", password, ToSink,
                                 sink ? sink : &m_sink, &m_talk, nullptr);
    }
    // The audio of every command 3 the server took, in order.
    std::vector<uint8_t> AudioTheServerTook()
    {
        std::vector<uint8_t> bytes;
        // The journal keeps messages in arrival order, so joining the command-3 payloads rebuilds
        // the track however the library cut it.
        for (const auto& m : m_server->journal().messages())
            if (m.head.command == kCmdTalkData)
                bytes.insert(bytes.end(), m.payload.begin(), m.payload.end());
        return bytes;
    }

    ByteSink m_sink;
    SNET_HANDLE m_talk = nullptr;
    // Each test constructs a new fixture, so the track is read afresh for every test.
    const std::vector<uint8_t> m_track = ReadFixture("talk_2s_8k.alaw");
};

TEST_F(TalkExport, TrackInG711FramesReachesTheServerAndComesBackWhole)
{
    StartServer();
    ASSERT_EQ(Open(), SNET_RET_OK);
    SNET_TALK_INFO info{};
    ASSERT_EQ(SNET_TalkReadInfo(m_talk, &info), SNET_RET_OK);
    // Type 20 lies inside 17 to 79, so the audio travels in command-3 messages rather than bare
    // packets.
    EXPECT_EQ(info.audioType, 20);
    EXPECT_STREQ(info.serverName, "Tarvik simulated server");

    constexpr size_t kFrame = 320;  // 40 ms of 8 kHz G.711
    ASSERT_GT(m_track.size(), 10 * kFrame);
    for (size_t at = 0; at < m_track.size(); at += kFrame) {
        // The last frame is shorter when the track size is not a multiple of 320; min keeps the
        // send inside the buffer.
        const size_t n = std::min(kFrame, m_track.size() - at);
        ASSERT_EQ(SNET_TalkSend(m_talk, m_track.data() + at, static_cast<int32_t>(n)), SNET_RET_OK);
    }
    EXPECT_EQ(m_sink.WaitBytes(m_track.size()), m_track) << "the echo, as the talk callback received it";
    EXPECT_EQ(AudioTheServerTook(), m_track);
}

TEST_F(TalkExport, BareTalkPacketsOfAnAudioTypeOutside17To79ReachTheCallbackWhole)
{
    // 16 and 80 lie just below and just above the 17 to 79 range, so each one checks a different
    // edge.
    for (int32_t type : {16, 80}) {
        SCOPED_TRACE(type);
        VideoServerConfig config;
        config.talk_picture.talk_audio_type = type;
        // Each type gets its own server, stopped at the end of its iteration.
        StartServer(config);
        // A sink local to the iteration keeps the echo of the first type out of the second type's
        // count.
        ByteSink sink;
        ASSERT_EQ(Open("admin", &sink), SNET_RET_OK);
        // One send of the whole track: talk blocks have no limit of their own.
        ASSERT_EQ(SNET_TalkSend(m_talk, m_track.data(), static_cast<int32_t>(m_track.size())), SNET_RET_OK);
        // Ceiling division, because the last packet may be partly filled: a 16000-byte track would
        // give (16000 + 91) / 92 = 174 packets.
        const size_t packets = (m_track.size() + kRawPayload - 1) / kRawPayload;
        const auto got = sink.WaitPieces(packets);
        ASSERT_EQ(got.size(), packets);
        std::vector<uint8_t> audio;
        for (const auto& packet : got) {
            // Every piece the callback receives is the whole 120-byte packet, lead included.
            ASSERT_EQ(packet.size(), kRawLead + kRawPayload);
            audio.insert(audio.end(), packet.begin() + kRawLead, packet.end());
        }
        audio.resize(m_track.size());  // the server filled the last packet up with silence
        EXPECT_EQ(audio, m_track);
        EXPECT_EQ(SNET_TalkStop(m_talk), SNET_RET_OK);
        // Clearing the handle keeps TearDown from stopping this talk again; the next iteration's
        // Open writes a new one.
        m_talk = nullptr;
        m_server->stop();
    }
}

// refuseScrambled makes the server refuse scrambled opens; scrambledOpens lists, in order, the
// scrambled flag of each open the server should have journaled.
struct CredentialCase {
    const char* name;
    bool refuseScrambled;
    const char* password;
    int expected;
    std::vector<bool> scrambledOpens;
};

class TalkCredentials : public TalkExport, public ::testing::WithParamInterface<CredentialCase> {};

TEST_P(TalkCredentials, ScrambledFirstThenPlainOnARefusal)
{
    const CredentialCase& c = GetParam();
    VideoServerConfig config;
    config.refuse_scrambled = c.refuseScrambled;
    auto& server = StartServer(config);
    // With a wrong password both the scrambled and the plain open are refused, and the call
    // returns SNET_RET_REFUSED.
    ASSERT_EQ(Open(c.password), c.expected);
    // After a failed open the handle is not a running talk, so TearDown must not stop it.
    if (c.expected != SNET_RET_OK)
        m_talk = nullptr;
    std::vector<bool> scrambled;
    // Each open the server journaled must be a type 2 request for object 0.
    for (const auto& open : server.journal().opens()) {
        EXPECT_EQ(open.request.type, 2);
        EXPECT_EQ(open.request.object, 0) << "a talk, not a broadcast client";
        scrambled.push_back(open.request.scrambled);
    }
    EXPECT_EQ(scrambled, c.scrambledOpens);
}

// The fourth argument names each instance after its name field, so a failure shows as, for
// example, Talk/TalkCredentials.ScrambledFirstThenPlainOnARefusal/WrongBothWays.
INSTANTIATE_TEST_SUITE_P(
    Talk, TalkCredentials,
    ::testing::Values(CredentialCase{"Scrambled", false, "admin", SNET_RET_OK, {true}},
                      CredentialCase{"PlainAfterARefusal", true, "admin", SNET_RET_OK, {true, false}},
                      CredentialCase{"WrongBothWays", false, "wrong", SNET_RET_REFUSED, {true, false}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
