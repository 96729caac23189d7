// Service requests to registered devices: the device opens a connection
// back, and the object on it is an ordinary handle of its kind.
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <utility>
#include <mutex>
#include <vector>

#include "centre_fixture.h"
#include "devsim/video/live_media.h"

using namespace tarvik_test;
using devsim::video::CentreAnswer;

namespace {

// Drives the centre side of the library against simulated devices. Each test starts the centre and
// registers a device built from DeviceConfig with chosen answers. It then calls the SNET_CS_
// exports by device id and checks the result code and the handle that comes back. Handles that are
// returned are then used with the ordinary exports (server info, config, talk, broadcast,
// channel). The device's journal and request counts show what crossed the back-connection.
const auto* const kCentre = ::testing::AddGlobalTestEnvironment(new CentreEnvironment);

class CentreRequests : public CentreTest {
protected:
    // Runs for every test, including those that never called SNET_BroadcastStart, and always
    // before CentreTest's own teardown.
    void TearDown() override
    {
        SNET_BroadcastStop();
        CentreTest::TearDown();
    }
};

enum class Service { logon, talk, broadcast, search, file };

// Maps a Service to its SNET_CS_ export so table-driven tests can ask each one the same way. Logon
// passes 0x1234 as its user value, talk passes no callback and no user, and file passes an
// all-zero playback record. The -1 after the switch is reached only for a value outside the
// enumeration.
int Request(Service service, int32_t id, SNET_HANDLE* out)
{
    const SNET_PLAYBACK_RECORD playback{};
    switch (service) {
    case Service::logon: return SNET_CS_LogonServer(id, reinterpret_cast<void*>(0x1234), out);
    case Service::talk: return SNET_CS_TalkRequest(id, nullptr, nullptr, out);
    case Service::broadcast: return SNET_CS_BroadcastAddClient(id, out);
    case Service::search: return SNET_CS_OpenSearchRecInfo(id, out);
    case Service::file: return SNET_CS_OpenFile(id, &playback, out);
    }
    return -1;
}

TEST_F(CentreRequests, ALogonComesBackFilledFromTheRegistrationAndCarriesEvents)
{
    StartCentre();
    // Register returns the simulated device, so the test can push events to it and read its
    // journal. The logon info below is expected to echo the address, user name and password of the
    // registration.
    auto& device = Register(DeviceConfig(8001));
    SNET_HANDLE logon = nullptr;
    ASSERT_EQ(SNET_CS_LogonServer(8001, reinterpret_cast<void*>(0x1234), &logon), SNET_RET_OK);
    SNET_SERVER_INFO info{};
    ASSERT_EQ(SNET_ReadServerInfo(logon, &info), SNET_RET_OK);
    // The info names the handle it was read through, so a handle and its info can be matched.
    EXPECT_EQ(info.handle, logon);
    EXPECT_EQ(info.serverId, 8001);
    EXPECT_STREQ(info.serverAddress, "127.0.0.1");
    EXPECT_STREQ(info.userName, "admin");
    EXPECT_STREQ(info.password, "admin");
    EXPECT_EQ(info.userValue, reinterpret_cast<void*>(0x1234));

    // Events of the device reach the application with the logon's values.
    ASSERT_TRUE(device.journal().wait_logons(1, 5000));
    const std::vector<uint8_t> payload(23, 0x5a);
    EXPECT_EQ(device.push(8, payload), 1u);
    const auto events = Inbox::Instance().WaitFor(QZMSG_CMD8_EVENT, 1);
    ASSERT_EQ(events.size(), 1u);
    SNET_CMD8_EVENT event;
    // The delivered copy is read as SNET_CMD8_EVENT. Its head must carry the logon handle and the
    // 0x1234 user value given at logon, neither of which the device knows.
    std::memcpy(&event, events[0].copy.data(), sizeof event);
    EXPECT_EQ(event.head.logonHandle, logon);
    EXPECT_EQ(event.head.userValue, reinterpret_cast<void*>(0x1234));

    // Parameter requests travel over the back-connection.
    device.parameters().set(7, std::vector<uint8_t>(40, 0x11));
    // The buffer has room for 64 bytes. Length goes in as 64 and must come back as 40, the size
    // the device stores for parameter 7.
    uint8_t buffer[64] = {};
    int32_t length = sizeof buffer;
    EXPECT_EQ(SNET_GetServerConfig(logon, 7, buffer, &length, nullptr), SNET_RET_OK);
    EXPECT_EQ(length, 40);

    // An attached logon is handed out again without asking the device.
    SNET_HANDLE again = nullptr;
    // A second logon while the first is attached returns the same handle. The device's count of
    // request 15 stays at 1, showing it was not asked again.
    EXPECT_EQ(SNET_CS_LogonServer(8001, nullptr, &again), SNET_RET_OK);
    EXPECT_EQ(again, logon);
    EXPECT_EQ(device.requests(15), 1u);

    // Logged off, the slot is free for a new logon (which may well live at
    // the address the old one had).
    EXPECT_EQ(SNET_LogoffServer(logon), SNET_RET_OK);
    // After logoff, a new logon asks the device again, so the count becomes 2. The handle must
    // read back valid even if it equals the freed one. Logoff itself posts no QZMSG_LOGON_CLOSE.
    EXPECT_EQ(SNET_CS_LogonServer(8001, nullptr, &again), SNET_RET_OK);
    EXPECT_EQ(device.requests(15), 2u);
    EXPECT_EQ(SNET_ReadServerInfo(again, &info), SNET_RET_OK);
    EXPECT_EQ(Inbox::Instance().Count(QZMSG_LOGON_CLOSE), 0u);
}

// One row of the table: the service asked, how the device is set to answer, and the result code
// expected.
struct Outcome {
    Service service;
    CentreAnswer answer;
    int expected;
};

TEST_F(CentreRequests, EachServiceGivesTheResultOfTheTableForEachAnswer)
{
    SNET_WorkMode(0, 300, -1);
    // Broadcast is started because SNET_CS_BroadcastAddClient is one of the services the table
    // asks. The work mode is set before the centre starts.
    SNET_BroadcastStart(nullptr);
    StartCentre();
    // Broadcast is the only service whose refusal gives SNET_RET_FAILED rather than
    // SNET_RET_NO_OBJECT. File has no serve row.
    const Outcome cases[] = {
        {Service::logon, CentreAnswer::serve, SNET_RET_OK},
        {Service::logon, CentreAnswer::refuse, SNET_RET_NO_OBJECT},
        {Service::logon, CentreAnswer::ignore, SNET_RET_TIMEOUT},
        {Service::talk, CentreAnswer::serve, SNET_RET_OK},
        {Service::talk, CentreAnswer::refuse, SNET_RET_NO_OBJECT},
        {Service::talk, CentreAnswer::ignore, SNET_RET_TIMEOUT},
        {Service::broadcast, CentreAnswer::serve, SNET_RET_OK},
        {Service::broadcast, CentreAnswer::refuse, SNET_RET_FAILED},
        {Service::broadcast, CentreAnswer::ignore, SNET_RET_TIMEOUT},
        {Service::search, CentreAnswer::serve, SNET_RET_OK},
        {Service::search, CentreAnswer::refuse, SNET_RET_NO_OBJECT},
        {Service::search, CentreAnswer::ignore, SNET_RET_TIMEOUT},
        // A served file is a playback, which needs recordings: the record
        // tests open those.
        {Service::file, CentreAnswer::refuse, SNET_RET_NO_OBJECT},
        {Service::file, CentreAnswer::ignore, SNET_RET_TIMEOUT},
    };
    // ++id runs before use, so the 14 rows register fresh devices 8101 to 8114, one per row.
    int32_t id = 8100;
    for (const Outcome& k : cases) {
        SCOPED_TRACE(testing::Message() << "service " << static_cast<int>(k.service) << " answer "
                                        << static_cast<int>(k.answer));
        auto config = DeviceConfig(++id);
        // All five answers are set to the row's answer, so whichever service the row asks sees it.
        config.logon = config.talk = config.broadcast = config.rec_search = config.rec_file = k.answer;
        Register(config);
        SNET_HANDLE h = nullptr;
        EXPECT_EQ(Request(k.service, id, &h), k.expected);
        // A handle comes back exactly when the result is SNET_RET_OK; every failed row leaves h
        // null.
        EXPECT_EQ(h != nullptr, k.expected == SNET_RET_OK);
    }
}

TEST_F(CentreRequests, AnUnknownDeviceIsNotAsked)
{
    StartCentre();
    SNET_HANDLE h = nullptr;
    // Device 8201 is never registered, so no device is asked. Broadcast reports SNET_RET_FAILED
    // where the other four give SNET_RET_NOT_REGISTERED, and h stays null through all five calls.
    EXPECT_EQ(Request(Service::logon, 8201, &h), SNET_RET_NOT_REGISTERED);
    EXPECT_EQ(Request(Service::talk, 8201, &h), SNET_RET_NOT_REGISTERED);
    EXPECT_EQ(Request(Service::broadcast, 8201, &h), SNET_RET_FAILED);
    EXPECT_EQ(Request(Service::search, 8201, &h), SNET_RET_NOT_REGISTERED);
    EXPECT_EQ(Request(Service::file, 8201, &h), SNET_RET_NOT_REGISTERED);
    EXPECT_EQ(h, nullptr);
}

// Collects talk audio handed to OnTalk; the mutex guards the vector while the callback appends.
struct TalkHeard {
    std::mutex lock;
    std::vector<uint8_t> audio;
};

// Talk callback: appends length bytes from audio to the TalkHeard passed as user, under its lock.
void SNET_CALL OnTalk(SNET_HANDLE, const void* audio, int32_t length, void* user)
{
    auto* heard = static_cast<TalkHeard*>(user);
    std::lock_guard<std::mutex> guard(heard->lock);
    const auto* b = static_cast<const uint8_t*>(audio);
    heard->audio.insert(heard->audio.end(), b, b + length);
}

TEST_F(CentreRequests, TalkAndBroadcastTakeTheTalkBlockOfTheRegistration)
{
    SNET_BroadcastStart(nullptr);
    StartCentre();
    auto config = DeviceConfig(8301);
    // Non-default audio values 21 and 5 in the registration let the talk info and the broadcast
    // client info be traced back to it.
    config.audio_type = 21;
    config.audio_format = 5;
    auto& device = Register(config);

    TalkHeard heard;
    SNET_HANDLE talk = nullptr;
    ASSERT_EQ(SNET_CS_TalkRequest(8301, OnTalk, &heard, &talk), SNET_RET_OK);
    SNET_TALK_INFO info{};
    ASSERT_EQ(SNET_TalkReadInfo(talk, &info), SNET_RET_OK);
    EXPECT_EQ(info.audioType, 21);
    EXPECT_EQ(info.user, &heard);
    EXPECT_STREQ(info.userName, "admin");
    const uint8_t audio[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Sending 16 bytes of talk must make the device log a command-3 message on a connection of
    // type 17, whose payload is those bytes unchanged.
    EXPECT_EQ(SNET_TalkSend(talk, audio, sizeof audio), SNET_RET_OK);
    auto sent = device.journal().wait_message(3, 5000);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->connection_type, 17);
    EXPECT_EQ(sent->payload, std::vector<uint8_t>(audio, audio + sizeof audio));

    SNET_HANDLE client = nullptr;
    ASSERT_EQ(SNET_CS_BroadcastAddClient(8301, &client), SNET_RET_OK);
    SNET_BROADCAST_CLIENT_INFO clientInfo{};
    ASSERT_EQ(SNET_BroadcastClientInfo(client, &clientInfo), SNET_RET_OK);
    EXPECT_EQ(clientInfo.audioFormat, 5);
    // Broadcast audio in format 5 reaches this client as a command-3 message on a connection of
    // type 18.
    EXPECT_EQ(SNET_BroadcastSend(audio, sizeof audio, 5), SNET_RET_OK);
    sent = device.journal().wait_message(3, 5000);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->connection_type, 18);

    // Gone with the device, also from the broadcast list.
    device.go_offline();
    // The device going offline is confirmed through CheckLog's offline record. After that the
    // client handle is refused and the broadcast list reports size 0.
    ASSERT_EQ(CheckLog::Instance().WaitFor(SNET_CHECKUSER_OFFLINE, 1).size(), 1u);
    EXPECT_EQ(SNET_BroadcastClientInfo(client, &clientInfo), SNET_RET_INVALID);
    int32_t size = 0;
    EXPECT_EQ(SNET_BroadcastAllClientInfo(nullptr, &size), SNET_RET_OK);
    EXPECT_EQ(size, 0);
}

// Counts frames delivered by OnFrame and remembers the channel they came on. Wait blocks up to 10
// seconds for count to reach n and returns false if it does not.
struct Frames {
    std::mutex lock;
    std::condition_variable changed;
    int count = 0;
    SNET_HANDLE channel = nullptr;
    bool Wait(int n)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(10), [&] { return count >= n; });
    }
};

// Frame callback: under the lock it records the channel handle, increments count and wakes every
// Wait.
void SNET_CALL OnFrame(SNET_HANDLE channel, const void*, void*, void* user, int32_t, const SNET_MEDIA_DESC*)
{
    auto* frames = static_cast<Frames*>(user);
    std::lock_guard<std::mutex> guard(frames->lock);
    frames->channel = channel;
    ++frames->count;
    frames->changed.notify_all();
}

// Gives the device a generated live source with the given frame count and a 2 ms frame interval,
// so frames arrive quickly.
devsim::video::CentreDeviceConfig LiveDevice(devsim::video::CentreDeviceConfig config, int frames)
{
    config.server.live.source = devsim::video::generated_live_source(3000, 5, frames);
    config.server.live.frame_interval_ms = 2;
    return config;
}

// Builds an open request whose context and user both point at frames. User lets OnFrame find it,
// and context is what SNET_ReadChannelInfo echoes.
SNET_CLIENT_INFO Client(Frames& frames, int channel, int32_t transport)
{
    SNET_CLIENT_INFO client{};
    client.context = &frames;
    client.channel = channel;
    client.transport = transport;
    client.dataCallback = OnFrame;
    client.user = &frames;
    return client;
}

TEST_F(CentreRequests, ATcpChannelStreamsOverItsBackConnectionOncePerChannelAndStream)
{
    StartCentre();
    auto& device = Register(LiveDevice(DeviceConfig(8401), 30));
    Frames frames;
    SNET_CLIENT_INFO client = Client(frames, 2, SNET_TRANSPORT_TCP);
    SNET_HANDLE live = nullptr;
    ASSERT_EQ(SNET_CS_OpenChannel(8401, &client, &live), SNET_RET_OK);
    // Five frames tagged with the open handle show the stream runs over the back-connection to
    // this handle.
    EXPECT_TRUE(frames.Wait(5));
    EXPECT_EQ(frames.channel, live);
    SNET_CHANNEL_INFO info{};
    ASSERT_EQ(SNET_ReadChannelInfo(live, &info), SNET_RET_OK);
    EXPECT_EQ(info.serverId, 8401);
    EXPECT_EQ(info.context, &frames);

    SNET_HANDLE again = nullptr;
    // Opening the same channel and stream again gives SNET_RET_CHANNEL_ATTACHED with the existing
    // handle and asks the device nothing, so request 16 stays at 1.
    EXPECT_EQ(SNET_CS_OpenChannel(8401, &client, &again), SNET_RET_CHANNEL_ATTACHED);
    EXPECT_EQ(again, live);
    EXPECT_EQ(device.requests(16), 1u);
    client.channel = 64;
    // Channel 64 is refused as SNET_RET_INVALID; client.channel is left at 64 until it is reset
    // below.
    EXPECT_EQ(SNET_CS_OpenChannel(8401, &client, &again), SNET_RET_INVALID);
    // The sub stream of the same channel is a channel of its own.
    Frames subFrames;
    // 2 | 1 << 8 is 258: channel 2 in the low byte and 1 from bit 8 up. It opens as a separate
    // handle and raises the request count to 2.
    SNET_CLIENT_INFO subClient = Client(subFrames, 2 | 1 << 8, SNET_TRANSPORT_TCP);
    SNET_HANDLE sub = nullptr;
    EXPECT_EQ(SNET_CS_OpenChannel(8401, &subClient, &sub), SNET_RET_OK);
    EXPECT_NE(sub, live);
    EXPECT_EQ(device.requests(16), 2u);

    // Closed, the slot is free again.
    EXPECT_EQ(SNET_CloseChannel(live), SNET_RET_OK);
    client.channel = 2;
    // Channel is set back to 2. With the old handle closed, the open asks the device again, so the
    // count is 3.
    EXPECT_EQ(SNET_CS_OpenChannel(8401, &client, &again), SNET_RET_OK);
    EXPECT_EQ(device.requests(16), 3u);
    // Closed before their callbacks' records go.
    EXPECT_EQ(SNET_CloseChannel(again), SNET_RET_OK);
    EXPECT_EQ(SNET_CloseChannel(sub), SNET_RET_OK);
    // SNET_CloseChannel posts no QZMSG_VIDEOCHN_CLOSE.
    EXPECT_EQ(Inbox::Instance().Count(QZMSG_VIDEOCHN_CLOSE), 0u);
}

TEST_F(CentreRequests, AUdpChannelNamesItsPortAndTellsTheDeviceWhenItCloses)
{
    StartCentre();
    auto& device = Register(LiveDevice(DeviceConfig(8501), 120));
    Frames frames;
    SNET_CLIENT_INFO client = Client(frames, 5, SNET_TRANSPORT_UDP);
    SNET_HANDLE live = nullptr;
    ASSERT_EQ(SNET_CS_OpenChannel(8501, &client, &live), SNET_RET_OK);
    // The device's record of request 16 for a UDP open carries param2 1, param3 5 (the channel)
    // and a non-zero param1.
    const auto asked = device.journal().wait_message(16, 5000);
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->head.param2, 1);
    EXPECT_EQ(asked->head.param3, 5);
    EXPECT_NE(asked->head.param1, 0);
    EXPECT_TRUE(frames.Wait(5));

    EXPECT_EQ(SNET_CloseChannel(live), SNET_RET_OK);
    // Closing a UDP channel sends the device message 22 with the same three values as the open, so
    // the device can match the two.
    const auto closed = device.journal().wait_message(22, 5000);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->head.param1, asked->head.param1);
    EXPECT_EQ(closed->head.param2, 1);
    EXPECT_EQ(closed->head.param3, 5);
}

TEST_F(CentreRequests, AUdpChannelWithoutAnAnswerIsNotHandedOut)
{
    // Both rows register a fresh device (8601, then 8602) whose live answer is ignore or refuse.
    // In either case no handle comes out.
    SNET_WorkMode(0, 300, -1);
    StartCentre();
    int32_t id = 8600;
    for (const auto& [answer, expected] : {std::pair{CentreAnswer::ignore, SNET_RET_TIMEOUT},
                                           std::pair{CentreAnswer::refuse, SNET_RET_NO_OBJECT}}) {
        auto config = DeviceConfig(++id);
        config.live = answer;
        Register(config);
        Frames frames;
        SNET_CLIENT_INFO client = Client(frames, 1, SNET_TRANSPORT_UDP);
        SNET_HANDLE live = nullptr;
        EXPECT_EQ(SNET_CS_OpenChannel(id, &client, &live), expected);
        EXPECT_EQ(live, nullptr);
    }
}

}  // namespace
