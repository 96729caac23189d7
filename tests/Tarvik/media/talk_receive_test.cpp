// The server's talk audio as the talk connection frames and hands it over:
// command-3 payloads and, from servers whose audio kind lies outside 17 to
// 79, bare 120-byte blocks without a valid header.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../transport/channel_fixture.h"
#include "Tarvik/TalkObj.h"
#include "Tarvik/transport/ChannelKinds.h"

namespace {

using tarvik_test::Message;
using tarvik_test::Pattern;
using tarvik_test::TestChannel;

std::vector<std::vector<uint8_t>> g_audio;
void* g_user = nullptr;

void SNET_CALL TakeAudio(SNET_HANDLE, const void* audio, int32_t length, void* user)
{
    const auto* p = static_cast<const uint8_t*>(audio);
    g_audio.emplace_back(p, p + length);
    g_user = user;
}

class TalkReceive : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_audio.clear();
        m_talk = std::make_shared<tarvik::CTalkObj>();
        m_talk->SetCallback(&TakeAudio, &m_marker);
        m_talk->SetNotify(1);
        m_channel.SetKind(tarvik::CHANNEL_TALK);
        m_channel.SetOwner(m_talk);
    }
    void TearDown() override { m_channel.TakeOwner(); }

    std::shared_ptr<tarvik::CTalkObj> m_talk;
    TestChannel m_channel;
    int m_marker = 0;
};

TEST_F(TalkReceive, CommandThreePayloadReachesTheCallbackOneByteAtATime)
{
    const std::vector<uint8_t> audio = Pattern(700);
    const std::vector<uint8_t> message = Message(tarvik::CMD_TALK_DATA, audio);
    for (uint8_t b : message)
        ASSERT_EQ(m_channel.Feed({b}), 0);
    ASSERT_EQ(g_audio.size(), 1u);
    EXPECT_EQ(g_audio[0], audio);
    EXPECT_EQ(g_user, &m_marker);
}

TEST_F(TalkReceive, BareBlocksAreHandedOverWholeAndFramingGoesOn)
{
    // A block whose lead is no header (wrong magic), then one whose length
    // field is beyond any header's: both are 28 + 92 bytes of audio.
    std::vector<uint8_t> bare = Pattern(120, 9);
    bare[0] = 0x12;
    std::vector<uint8_t> bigLength = Message(tarvik::CMD_TALK_DATA, Pattern(92, 3));
    bigLength[24] = 0x01;
    bigLength[25] = 0x10;  // 4097
    std::vector<uint8_t> stream = bare;
    stream.insert(stream.end(), bigLength.begin(), bigLength.end());
    const std::vector<uint8_t> after = Message(tarvik::CMD_TALK_DATA, Pattern(10, 5));
    stream.insert(stream.end(), after.begin(), after.end());
    ASSERT_EQ(m_channel.Feed(stream), 0);
    ASSERT_EQ(g_audio.size(), 3u);
    EXPECT_EQ(g_audio[0], bare);
    EXPECT_EQ(g_audio[1], bigLength);
    EXPECT_EQ(g_audio[2], Pattern(10, 5));
}

TEST_F(TalkReceive, NothingReachesTheCallbackOnceNotificationsAreOff)
{
    m_talk->SetNotify(0);
    ASSERT_EQ(m_channel.Feed(Message(tarvik::CMD_TALK_DATA, Pattern(40))), 0);
    EXPECT_TRUE(g_audio.empty());
    m_talk->SetNotify(1);
    m_talk->SetCallback(nullptr, nullptr);
    ASSERT_EQ(m_channel.Feed(Message(tarvik::CMD_TALK_DATA, Pattern(40))), 0);
    EXPECT_TRUE(g_audio.empty());
}

}  // namespace
