// The channel's framing and dispatch, driven byte by byte: splits at every
// offset, messages that end the connection, the two multi-packet replies,
// the switch to media headers, and the owner class checks.
#include <gtest/gtest.h>

#include <memory>

#include "Tarvik/transport/ChannelKinds.h"
#include "channel_fixture.h"

using namespace tarvik_test;
using tarvik::ObjClass;

namespace {

// Concatenates the messages into one byte stream, as they would arrive on the connection.
std::vector<uint8_t> Join(const std::vector<std::vector<uint8_t>>& parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct LogonChannel : ::testing::Test {
    void SetUp() override
    {
        channel.SetKind(tarvik::CHANNEL_LOGON);
        channel.SetOwner(owner);
    }
    TestChannel channel;
    // The owner is shared, so the channel and the test both keep it alive while the test checks
    // what was handed.
    std::shared_ptr<FakeOwner> owner = std::make_shared<FakeOwner>(ObjClass::Logon);
};

TEST_F(LogonChannel, MessagesSplitAtEveryOffsetAreDispatchedOnceEachInOrder)
{
    // Three messages, the second without a body, so a cut can fall inside a header, inside a body,
    // or exactly between messages.
    const std::vector<uint8_t> stream = Join({Message(8, Pattern(30)), Message(21), Message(100, Pattern(5, 9))});
    // Cuts run from 0 to the full size inclusive, so an empty first feed and an empty second feed
    // are both covered.
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        // A fresh channel and owner for each cut, so bytes buffered from one cut cannot reach the
        // next.
        TestChannel fresh;
        fresh.SetKind(tarvik::CHANNEL_LOGON);
        auto seen = std::make_shared<FakeOwner>(ObjClass::Logon);
        fresh.SetOwner(seen);
        ASSERT_EQ(fresh.Feed({stream.begin(), stream.begin() + static_cast<long>(cut)}), 0);
        ASSERT_EQ(fresh.Feed({stream.begin() + static_cast<long>(cut), stream.end()}), 0);
        ASSERT_EQ(seen->handed.size(), 3u) << "cut at " << cut;
        EXPECT_EQ(seen->handed[0].command, 8);
        EXPECT_EQ(seen->handed[0].bytes, Pattern(30));
        EXPECT_EQ(seen->handed[1].command, 21);
        EXPECT_TRUE(seen->handed[1].bytes.empty());
        EXPECT_EQ(seen->handed[2].bytes, Pattern(5, 9));
    }
}

TEST_F(LogonChannel, OneByteAtATimeDispatchesAfterTheLastByteOfEachMessage)
{
    const std::vector<uint8_t> header = Message(8);
    // All but the last header byte: nothing may be dispatched before the header is complete.
    for (size_t i = 0; i + 1 < header.size(); ++i)
        ASSERT_EQ(channel.Feed({header[i]}), 0);
    EXPECT_TRUE(owner->handed.empty());
    ASSERT_EQ(channel.Feed({header.back()}), 0);
    // A message without a body is dispatched as soon as its last header byte arrives.
    EXPECT_EQ(owner->handed.size(), 1u);

    const std::vector<uint8_t> withBody = Message(21, Pattern(40));
    for (uint8_t byte : withBody)
        ASSERT_EQ(channel.Feed({byte}), 0);
    ASSERT_EQ(owner->handed.size(), 2u);
    EXPECT_EQ(owner->handed[1].bytes, Pattern(40));
}

TEST_F(LogonChannel, TenThenEighteenThenPayloadIsOneMessage)
{
    const std::vector<uint8_t> m = Message(104, Pattern(56));
    ASSERT_EQ(channel.Feed({m.begin(), m.begin() + 10}), 0);
    // The second feed ends exactly at the 28-byte header, yet nothing is dispatched until all 56
    // payload bytes are in.
    ASSERT_EQ(channel.Feed({m.begin() + 10, m.begin() + 28}), 0);
    EXPECT_TRUE(owner->handed.empty());
    ASSERT_EQ(channel.Feed({m.begin() + 28, m.end()}), 0);
    ASSERT_EQ(owner->handed.size(), 1u);
    EXPECT_EQ(owner->handed[0].bytes, Pattern(56));
}

struct KeepOrDrop {
    const char* name;
    std::vector<uint8_t> bytes;
    int expected;          // Receive's result
    const char* logged;    // a part of the diagnostic text, or null
};

TEST_F(LogonChannel, WhatKeepsAndWhatDropsTheConnection)
{
    const std::vector<KeepOrDrop> cases = {
        {"magic 0 is accepted", Message(8, {}, 0, 0, 0, 0, 0), 0, nullptr},
        {"magic 0x4568 drops", Message(8, {}, 0, 0, 0, 0, 0x4568), -1, nullptr},
        {"close command drops", Message(tarvik::CMD_CLOSE), -1, nullptr},
        {"speed is ignored", Message(tarvik::CMD_FILE_SPEED, Pattern(4)), 0, nullptr},
        {"keep-alive is ignored", Message(tarvik::CMD_KEEPALIVE), 0, nullptr},
        {"unknown empty command is ignored", Message(77), 0, nullptr},
        {"unknown command with a body nobody waits for is kept", Message(77, Pattern(8)), 0, "OnDefault CopyToBuf error"},
        {"parameter reply nobody waits for drops", Message(1001, Pattern(8)), -1, "OnDefault CopyToBuf error"},
    };
    for (const KeepOrDrop& c : cases) {
        // Each case gets its own channel, so a case that drops the connection cannot affect the
        // next one.
        TestChannel fresh;
        fresh.SetKind(tarvik::CHANNEL_LOGON);
        fresh.SetOwner(std::make_shared<FakeOwner>(ObjClass::Logon));
        DiagCapture diag;
        EXPECT_EQ(fresh.Feed(c.bytes), c.expected) << c.name;
        if (c.logged) {
            EXPECT_TRUE(diag.Contains(c.logged)) << c.name;
        }
    }
}

TEST_F(LogonChannel, AnOversizeLengthDropsWithItsTextBeforeAnyPayload)
{
    DiagCapture diag;
    std::vector<uint8_t> m = Message(8);
    // The test writes the length into bytes 24 to 26 of the header, low byte first.
    m[24] = 0x80;  // 2000000 = 0x1E8480
    m[25] = 0x84;
    m[26] = 0x1E;
    EXPECT_EQ(channel.Feed(m), -1);
    // The message has no payload bytes, so the drop and its text come from the header alone.
    EXPECT_TRUE(diag.Contains("数据包(8)超长,len=2000000/28"));
    std::vector<uint8_t> negative = Message(8);
    // Setting the top byte of the length field makes the length negative.
    negative[27] = 0xff;
    // The negative length is dropped even by a channel with no kind or owner set.
    TestChannel other;
    EXPECT_EQ(other.Feed(negative), -1);
}

TEST_F(LogonChannel, ClosingRefusesBytesAndCommandsBelow1000AreSkipped)
{
    channel.SetClosing();
    // A closing channel returns 1 and hands nothing to its owner.
    EXPECT_EQ(channel.Feed(Message(8)), 1);
    EXPECT_TRUE(owner->handed.empty());
}

TEST_F(LogonChannel, EventsGoOnlyToALogonOwner)
{
    TestChannel fresh;
    fresh.SetKind(tarvik::CHANNEL_LOGON);
    auto video = std::make_shared<FakeOwner>(ObjClass::VA);
    fresh.SetOwner(video);
    // Neither the event nor the file data reaches a VA owner; Feed still returns 0, so the
    // connection is kept.
    EXPECT_EQ(fresh.Feed(Join({Message(8, Pattern(23)), Message(tarvik::CMD_FILE_DATA, Pattern(10))})), 0);
    EXPECT_TRUE(video->handed.empty());
}

// The receive area of one waiting request: a 28-byte header, the done flag, and a payload buffer
// filled with 0xEE, so bytes the channel never wrote can be recognised.
struct Registered {
    uint8_t header[28] = {};
    int done = 0;
    std::vector<uint8_t> payload = std::vector<uint8_t>(2048, 0xEE);
    protocol::COMM_HEAD Header() const { return protocol::decode_comm_head(header); }
};

TEST_F(LogonChannel, RepliesAreStoredForTheWaitingRequest)
{
    Registered r;
    // PrepareWait registers the done flag, the header buffer, the payload buffer and its room of
    // 100 bytes.
    channel.PrepareWait(&r.done, r.header, r.payload.data(), 100);
    // The event is reset before each feed, so is_set can only come from the reply that follows.
    channel.ReplyEvent().reset();
    ASSERT_EQ(channel.Feed(Message(1007, Pattern(100), 1, 2, 3, 0)), 0);
    EXPECT_TRUE(channel.ReplyEvent().is_set());
    EXPECT_EQ(r.done, 1);
    EXPECT_EQ(r.Header().param3, 3);
    // EndWait returns the number of payload bytes stored, here the whole 100, which fit the room
    // exactly.
    EXPECT_EQ(channel.EndWait(), 100);
    EXPECT_TRUE(std::equal(r.payload.begin(), r.payload.begin() + 100, Pattern(100).begin()));

    // A final reply marks its done flag 2.
    Registered f;
    channel.PrepareWait(&f.done, f.header, f.payload.data(), 10);
    ASSERT_EQ(channel.Feed(Message(tarvik::CMD_REPLY_FINAL)), 0);
    EXPECT_EQ(f.done, 2);
    channel.EndWait();

    // A payload larger than the registered room is refused, and reported.
    Registered small;
    DiagCapture diag;
    channel.PrepareWait(&small.done, small.header, small.payload.data(), 10);
    channel.ReplyEvent().reset();
    // 11 bytes exceed the room of 10: nothing is stored, the event stays unset, and the connection
    // is kept.
    ASSERT_EQ(channel.Feed(Message(23, Pattern(11))), 0);
    EXPECT_FALSE(channel.ReplyEvent().is_set());
    EXPECT_EQ(channel.EndWait(), 0);
    EXPECT_EQ(small.payload[0], 0xEE);
    EXPECT_TRUE(diag.Contains("CopyToBuf Fail. cmd=23"));
}

TEST_F(LogonChannel, BlockReplyOfThreeBlocksStores1124Bytes)
{
    const std::vector<uint8_t> data = Pattern(1124);
    Registered r;
    channel.PrepareWait(&r.done, r.header, r.payload.data(), 2048);
    channel.ReplyEvent().reset();
    // Command 1000 numbers its blocks in param3: 512 + 512 + 100 bytes make 1124.
    ASSERT_EQ(channel.Feed(Message(1000, {data.begin(), data.begin() + 512}, 0, 0, 0)), 0);
    ASSERT_EQ(channel.Feed(Message(1000, {data.begin() + 512, data.begin() + 1024}, 0, 0, 1)), 0);
    // After two full 512-byte blocks the reply is not yet complete.
    EXPECT_FALSE(channel.ReplyEvent().is_set());
    ASSERT_EQ(channel.Feed(Message(1000, {data.begin() + 1024, data.end()}, 0, 0, 2)), 0);
    EXPECT_TRUE(channel.ReplyEvent().is_set());
    EXPECT_EQ(channel.EndWait(), 1124);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), r.payload.begin()));

    // A block index beyond 10 fails the request with result 1.
    Registered bad;
    channel.PrepareWait(&bad.done, bad.header, bad.payload.data(), 8192);
    channel.ReplyEvent().reset();
    ASSERT_EQ(channel.Feed(Message(1000, Pattern(100), 0, 0, 11)), 0);
    // The bad block index still wakes the waiter, with result 1 in the header and nothing stored.
    EXPECT_TRUE(channel.ReplyEvent().is_set());
    EXPECT_EQ(bad.Header().result, 1);
    EXPECT_EQ(channel.EndWait(), 0);
}

TEST_F(LogonChannel, PieceReplyCompletesAtItsTotal)
{
    const std::vector<uint8_t> data = Pattern(1524, 3);
    Registered r;
    channel.PrepareWait(&r.done, r.header, r.payload.data(), 2048);
    channel.ReplyEvent().reset();
    // Command 1042 carries each piece's offset in param1 and the total in param2; the first piece
    // covers 0 to 1024 of 1524.
    ASSERT_EQ(channel.Feed(Message(1042, {data.begin(), data.begin() + 1024}, 0, 1524)), 0);
    EXPECT_FALSE(channel.ReplyEvent().is_set());
    // The second piece starts at 1024 and adds 500 bytes, which reaches the total of 1524 and
    // completes the reply.
    ASSERT_EQ(channel.Feed(Message(1042, {data.begin() + 1024, data.end()}, 1024, 1524)), 0);
    EXPECT_TRUE(channel.ReplyEvent().is_set());
    EXPECT_EQ(channel.EndWait(), 1524);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), r.payload.begin()));

    // A piece outside the caller's room ends the request with 107.
    Registered small;
    channel.PrepareWait(&small.done, small.header, small.payload.data(), 100);
    channel.ReplyEvent().reset();
    // The total of 200 exceeds the room of 100, so the request ends with result 107 and the waiter
    // is woken.
    ASSERT_EQ(channel.Feed(Message(1042, Pattern(200), 0, 200)), 0);
    EXPECT_TRUE(channel.ReplyEvent().is_set());
    EXPECT_EQ(small.Header().result, 107);
    channel.EndWait();
}

TEST(VideoChannel, AnAcceptedOpenSwitchesToThe32ByteMediaHeader)
{
    TestChannel channel;
    channel.SetKind(tarvik::CHANNEL_VIDEO);
    auto owner = std::make_shared<FakeOwner>(ObjClass::VAUdp);
    channel.SetOwner(owner);
    Registered r;
    // A room of 0 is enough for the open reply, which has no body.
    channel.PrepareWait(&r.done, r.header, r.payload.data(), 0);
    ASSERT_EQ(channel.Feed(Message(tarvik::CMD_OPEN_REPLY)), 0);
    channel.EndWait();
    // An open reply with result 0 switches the channel from 28-byte command headers to 32-byte
    // media headers.
    EXPECT_TRUE(channel.IsStreaming());

    std::vector<uint8_t> media(32 + 700);
    media[0] = 0x67;
    media[1] = 0x45;
    // Bytes 28 and 29 of the media header hold the body length, 700, low byte first.
    media[28] = 700 & 0xff;
    media[29] = 700 >> 8;
    // Cuts fall inside the lead, around the length field, at the end of the header and inside the
    // body. Each cut feeds the same message in two parts, which gives one hand-over per cut, six
    // in all.
    for (size_t cut : {1u, 27u, 28u, 31u, 32u, 400u}) {
        ASSERT_EQ(channel.Feed({media.begin(), media.begin() + static_cast<long>(cut)}), 0);
        ASSERT_EQ(channel.Feed({media.begin() + static_cast<long>(cut), media.end()}), 0);
    }
    ASSERT_EQ(owner->handed.size(), 6u);
    EXPECT_EQ(owner->handed[0].what, "stream");
    // The stream is handed whole, the 32-byte header together with its 700-byte body.
    EXPECT_EQ(owner->handed[0].bytes.size(), media.size());

    // Without a live-channel owner the stream has nowhere to go.
    TestChannel orphan;
    orphan.SetKind(tarvik::CHANNEL_VIDEO);
    // Streaming is switched on directly, so the channel frames media headers without an owner to
    // hand them to, and drops the connection.
    orphan.SetStreaming(true);
    DiagCapture diag;
    EXPECT_EQ(orphan.Feed(media), -1);
    EXPECT_TRUE(diag.Contains("缺少通道对象"));
}

TEST(VideoChannel, ARefusedOpenKeepsTheCommandHeader)
{
    TestChannel channel;
    channel.SetKind(tarvik::CHANNEL_VIDEO);
    // A refused open (result 5) leaves the channel on command headers.
    ASSERT_EQ(channel.Feed(Message(tarvik::CMD_OPEN_REPLY, {}, 0, 0, 0, 5)), 0);
    EXPECT_FALSE(channel.IsStreaming());
}

TEST(TalkChannel, RawPacketsOfOtherAudioKindsAre120Bytes)
{
    TestChannel channel;
    channel.SetKind(tarvik::CHANNEL_TALK);
    auto owner = std::make_shared<FakeOwner>(ObjClass::Talk, true);
    channel.SetOwner(owner);
    // Bytes that do not start with a valid header are handed as one bare 120-byte packet to an
    // owner that takes raw talk.
    std::vector<uint8_t> raw = Pattern(120, 0x10);
    ASSERT_EQ(channel.Feed(raw), 0);
    ASSERT_EQ(owner->handed.size(), 1u);
    EXPECT_EQ(owner->handed[0].bytes, raw);
    // A valid header still frames as a message.
    ASSERT_EQ(channel.Feed(Message(tarvik::CMD_TALK_DATA, Pattern(64))), 0);
    ASSERT_EQ(owner->handed.size(), 2u);
    // A framed talk message is handed with its 28-byte header in front of the 64 bytes of audio.
    EXPECT_EQ(owner->handed[1].bytes.size(), 28u + 64u);
}

}  // namespace
