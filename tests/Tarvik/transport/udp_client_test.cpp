// The UDP connection of live channels over loopback: each datagram is framed
// on its own, a gathered send leaves as one datagram, keep-alives go out on
// their interval and any datagram clears the miss count, and a silent stream
// ends after its seventeenth interval.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <vector>

#include "Tarvik/VAUdpObj.h"
#include "Tarvik/transport/AppUdpClient.h"
#include "Tarvik/transport/UdpStreamOwner.h"
#include "Tarvik/transport/ChannelKinds.h"
#include "channel_fixture.h"
#include "platform/address.h"

using namespace tarvik;
using namespace tarvik_test;

namespace {

constexpr int kWaitMs = 10000;

// A plain datagram socket on 127.0.0.1 playing the server.
struct Peer {
    Peer()
    {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
    }
    ~Peer() { ::close(fd); }
    std::optional<std::vector<uint8_t>> Receive(int waitMs = kWaitMs)
    {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, waitMs) != 1)
            return std::nullopt;
        std::vector<uint8_t> d(65536);
        sockaddr_in from{};
        socklen_t n = sizeof from;
        const ssize_t got = ::recvfrom(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&from), &n);
        if (got < 0)
            return std::nullopt;
        clientPort = ntohs(from.sin_port);
        d.resize(static_cast<size_t>(got));
        return d;
    }
    void SendTo(uint16_t to, const std::vector<uint8_t>& d) const
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(to);
        ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    int fd = -1;
    uint16_t port = 0;
    uint16_t clientPort = 0;
};

// Counts the events it is handed, so the test can wait for them.
class CountingOwner : public FakeOwner {
public:
    CountingOwner() : FakeOwner(ObjClass::Logon) {}
    int OnEvent(const protocol::COMM_HEAD& h, const uint8_t* body, int length) override
    {
        const int r = FakeOwner::OnEvent(h, body, length);
        if (++m_count == 2)
            twoHanded.set();
        return r;
    }
    platform::Event twoHanded{platform::Event::Reset::manual};

private:
    int m_count = 0;  // receive thread only
};

// A client towards the peer, with the test's own reference.
CAppUdpClient* OpenClient(const std::shared_ptr<CAbstractObj>& owner, const Peer& peer, int32_t keepAliveId = 0)
{
    auto* client = new CAppUdpClient(4);
    client->SetOwner(owner);
    owner->AttachChannel(client);
    client->AddRef();
    EXPECT_EQ(client->Open(keepAliveId, ZELMAR::CHUdpTransParams()), 0);
    EXPECT_EQ(client->GetTransmitter().AddDestination(ZELMAR::CHIPAddress(INADDR_LOOPBACK, peer.port)), 0);
    return client;
}

void CloseClient(CAppUdpClient* client)
{
    client->Close();
    client->Release();
}

}  // namespace

TEST(AppUdpClient, GatheredSendLeavesAsOneDatagram)
{
    Peer peer;
    auto owner = std::make_shared<FakeOwner>(ObjClass::Logon);
    CAppUdpClient* client = OpenClient(owner, peer);
    const std::vector<uint8_t> head(28, 0xA1), body(100, 0xB2);
    ASSERT_EQ(client->SendPieces({head.data(), body.data()}, {head.size(), body.size()}), 0);
    auto got = peer.Receive();
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), 128u);
    EXPECT_EQ((*got)[27], 0xA1);
    EXPECT_EQ((*got)[28], 0xB2);
    CloseClient(client);
}

TEST(AppUdpClient, EveryMessageOfADatagramIsDispatchedAndBrokenOnesDoNotSpill)
{
    Peer peer;
    auto owner = std::make_shared<CountingOwner>();
    CAppUdpClient* client = OpenClient(owner, peer);
    client->SetKind(CHANNEL_LOGON);
    ASSERT_EQ(client->KeepAlive(), 0);
    ASSERT_TRUE(peer.Receive());  // learns the client's port

    // A cut message first: its rest must not swallow the next datagram.
    std::vector<uint8_t> cut = Message(CMD_EVENT_8, Pattern(50));
    cut.resize(40);
    peer.SendTo(peer.clientPort, cut);
    std::vector<uint8_t> two = Message(CMD_EVENT_8, Pattern(10, 1), 1);
    const std::vector<uint8_t> second = Message(CMD_EVENT_8, Pattern(20, 2), 2);
    two.insert(two.end(), second.begin(), second.end());
    peer.SendTo(peer.clientPort, two);
    EXPECT_TRUE(owner->twoHanded.wait(kWaitMs));
    // The owner is filled on the receive thread; it has ended once closed.
    CloseClient(client);
    ASSERT_EQ(owner->handed.size(), 2u);
    EXPECT_EQ(owner->handed[0].bytes, Pattern(10, 1));
    EXPECT_EQ(owner->handed[1].bytes, Pattern(20, 2));
}

TEST(AppUdpClient, KeepAlivesOnTheIntervalAndTheMissCountClearedByData)
{
    Peer peer;
    auto owner = std::make_shared<CVAUdpObj>();
    CAppUdpClient* client = OpenClient(owner, peer, 3);
    client->SetKeepAliveInterval(20);
    for (int i = 0; i < 3; ++i) {
        auto got = peer.Receive();
        ASSERT_TRUE(got);
        const protocol::COMM_HEAD h = protocol::decode_comm_head(got->data());
        EXPECT_EQ(got->size(), 28u);
        EXPECT_EQ(h.command, CMD_KEEPALIVE);
        EXPECT_EQ(h.param3, 3);
    }
    EXPECT_GE(client->Misses(), 3);
    peer.SendTo(peer.clientPort, Message(CMD_KEEPALIVE));
    // The count only grows while no data comes, so seeing it fall proves the
    // reset; the keep-alives go on meanwhile.
    bool cleared = false;
    for (int i = 0; i < 50 && !cleared; ++i) {
        cleared = client->Misses() < 3;
        if (!cleared) {
            ASSERT_TRUE(peer.Receive());
        }
    }
    EXPECT_TRUE(cleared);

    // Silence: the seventeenth interval without data ends the stream.
    ASSERT_TRUE(client->ReplyEvent().wait(kWaitMs));
    const int misses = client->Misses();
    EXPECT_EQ(misses, CAppUdpClient::kMissLimit + 1);
    CloseClient(client);
}

namespace {

// Takes datagrams of one sender only, as a multicast channel takes only its
// server's.
class OneSenderOwner : public CountingOwner, public UdpStreamOwner {
public:
    bool KeepAliveTick(CAppUdpClient&) override { return true; }
    bool AcceptsSender(const ZELMAR::CHIPAddress& sender) override { return sender.GetIPv4() == INADDR_LOOPBACK; }
    void PlayOutTurn() override {}
};

}  // namespace

TEST(AppUdpClient, AStreamThatNamesItsSenderIgnoresEveryOther)
{
    Peer server;
    auto owner = std::make_shared<OneSenderOwner>();
    CAppUdpClient* client = OpenClient(owner, server);
    client->SetKind(CHANNEL_LOGON);
    ASSERT_EQ(client->KeepAlive(), 0);
    ASSERT_TRUE(server.Receive());  // learns the client's port

    // Another host of the loopback network sends first.
    const int stranger = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1);
    ASSERT_EQ(::bind(stranger, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(server.clientPort);
    const std::vector<uint8_t> foreign = Message(CMD_EVENT_8, Pattern(5, 9), 7);
    ::sendto(stranger, foreign.data(), foreign.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(stranger);

    server.SendTo(server.clientPort, Message(CMD_EVENT_8, Pattern(10, 1), 1));
    server.SendTo(server.clientPort, Message(CMD_EVENT_8, Pattern(20, 2), 2));
    EXPECT_TRUE(owner->twoHanded.wait(kWaitMs));
    CloseClient(client);
    ASSERT_EQ(owner->handed.size(), 2u);
    EXPECT_EQ(owner->handed[0].bytes, Pattern(10, 1));
    EXPECT_EQ(owner->handed[1].bytes, Pattern(20, 2));
}
