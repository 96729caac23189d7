/*
 * Tests the simple UDP transmitter and session against plain datagram sockets on loopback. Peer
 * plays the remote end: it binds an ephemeral loopback port, sends with sendto and collects
 * whatever arrives. Transmitter pairs a transmitter with the record pool its received datagrams
 * are taken from. CollectingSession drains the receive queue in its OnIdle callback and gives each
 * record back to the pool. Together they let the tests check state codes, fan-out to each
 * destination, arrival order and how the session's thread ends.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "Tarvik/zelmar/CHSimpleUdpSession.h"
#include "Tarvik/zelmar/CHSimpleUdpTransmitter.h"
#include "Tarvik/zelmar/ErrorCodes.h"
#include "loopback.h"

using namespace ZELMAR;
using namespace zelmar_test;

namespace {

// A plain datagram socket on a loopback address of the given family.
struct Peer {
    explicit Peer(int family = AF_INET)
    {
        // Binding to port 0 lets the system choose a free port, which is then read back into port.
        socket.reset(platform::make_socket(family, SOCK_DGRAM));
        platform::Endpoint at;
        platform::parse_endpoint(family == AF_INET ? "127.0.0.1" : "::1", 0, &at);
        ::bind(socket.fd(), at.get(), at.length);
        port = LocalPort(socket.fd());
    }
    void SendTo(const std::string& data, uint16_t toPort, const char* host = "127.0.0.1")
    {
        platform::Endpoint to;
        platform::parse_endpoint(host, toPort, &to);
        ::sendto(socket.fd(), data.data(), data.size(), 0, to.get(), to.length);
    }
    // Every datagram that arrives within waitMs of the previous one.
    std::vector<std::string> Receive(int waitMs)
    {
        std::vector<std::string> got;
        // 65536 bytes holds any UDP payload, so no datagram is cut short.
        char buffer[65536];
        // Each datagram that arrives starts a new wait, so the loop can run longer than waitMs in
        // total. It ends at the first silence or error.
        while (platform::wait_readable(socket.fd(), waitMs) == 1) {
            ssize_t n = ::recv(socket.fd(), buffer, sizeof buffer, 0);
            if (n < 0)
                break;
            got.emplace_back(buffer, static_cast<size_t>(n));
        }
        return got;
    }
    platform::Socket socket;
    uint16_t port = 0;
};

struct Transmitter {
    explicit Transmitter(int ipVersion = 4) : tx(ipVersion, &pool)
    {
        // pool is declared before tx, so it is built before tx and destroyed after it, and the
        // pointer tx holds stays valid for tx's whole life.
        pool.Create(true);
        EXPECT_EQ(tx.Init(false), 0);
    }
    CHPool<CHUdpRecord> pool;
    CHSimpleUdpTransmitter tx;
};

class CollectingSession : public CHSimpleUdpSession {
public:
    using CHSimpleUdpSession::CHSimpleUdpSession;
    ~CollectingSession() override { Close(); }

    bool OnIdle() override
    {
        // Pops every queued record, copies its bytes, and returns the record with Put, so the pool
        // gets it back even though the data outlives it.
        while (CHUdpRecord* record = GetTransmitter().PopReceived()) {
            std::string data(record->data, static_cast<size_t>(record->length));
            seen.Update([&] { received.push_back(data); });
            GetRecordPool().Put(record);
        }
        // Returning false ends the session's thread. The session test expects its end code to be
        // -1.
        return keepGoing.load();
    }
    void OnThreadEnd(uint32_t, int code) override { seen.Update([&] { endCodes.push_back(code); }); }

    Observed seen;
    std::vector<std::string> received;
    std::vector<int> endCodes;
    std::atomic<bool> keepGoing{true};
};

}  // namespace

TEST(CHSimpleUdpTransmitter, ReportsItsStates)
{
    CHPool<CHUdpRecord> pool;
    CHSimpleUdpTransmitter tx(4, &pool);
    // Before Init, every operation is refused with ERR_TRANSMITTER_NOT_INIT, and PopReceived
    // returns null.
    EXPECT_EQ(tx.Create(nullptr), ERR_TRANSMITTER_NOT_INIT);
    EXPECT_EQ(tx.SendRawData("x", 1), ERR_TRANSMITTER_NOT_INIT);
    EXPECT_EQ(tx.PopReceived(), nullptr);
    ASSERT_EQ(tx.Init(true), 0);
    EXPECT_EQ(tx.Init(true), ERR_TRANSMITTER_INIT);
    // Once initialised but not yet created, every operation that needs the socket gives
    // ERR_TRANSMITTER_CLOSED.
    EXPECT_EQ(tx.AddDestination(CHIPAddress("127.0.0.1", 9)), ERR_TRANSMITTER_CLOSED);
    EXPECT_EQ(tx.SendRawData("x", 1), ERR_TRANSMITTER_CLOSED);
    EXPECT_EQ(tx.JoinGroup(CHIPAddress("239.1.1.1", 0)), ERR_TRANSMITTER_CLOSED);
    EXPECT_EQ(tx.ReceiveDrain(), ERR_TRANSMITTER_CLOSED);
    ASSERT_EQ(tx.Create(nullptr), 0);
    EXPECT_EQ(tx.Create(nullptr), ERR_TRANSMITTER_OPEN);
    // A null buffer is refused only when it has a nonzero length; a zero-length send with null
    // succeeds.
    EXPECT_EQ(tx.SendRawData(nullptr, 1), ERR_NULL_OBJECT);
    EXPECT_EQ(tx.SendRawData(nullptr, 0), 0);
    // Refused before anything reaches the network.
    EXPECT_EQ(tx.JoinGroup(CHIPAddress("10.0.0.1", 0)), ERR_NOT_MULTICAST);
    // A payload of 65516 bytes is rejected with ERR_UDP_TOO_LONG before anything is sent.
    std::string tooLong(65516, 'x');
    EXPECT_EQ(tx.SendRawData(tooLong.data(), tooLong.size()), ERR_UDP_TOO_LONG);
    tx.Close();
    EXPECT_FALSE(tx.IsOpen());
}

TEST(CHSimpleUdpTransmitter, SendsOnceToEachDestination)
{
    Transmitter t;
    ASSERT_EQ(t.tx.Create(nullptr), 0);
    EXPECT_NE(t.tx.GetPort(), 0);  // chosen by the system and read back
    Peer a, b;
    EXPECT_EQ(t.tx.AddDestination(CHIPAddress("127.0.0.1", a.port)), 0);
    // The same address and port may be added only once, so SendRawData sends just one copy to a.
    EXPECT_EQ(t.tx.AddDestination(CHIPAddress("127.0.0.1", a.port)), ERR_DUPLICATE);
    EXPECT_EQ(t.tx.AddDestination(CHIPAddress("127.0.0.1", b.port)), 0);
    ASSERT_EQ(t.tx.SendRawData("frame", 5), 0);
    EXPECT_EQ(a.Receive(200), std::vector<std::string>{"frame"});
    EXPECT_EQ(b.Receive(200), std::vector<std::string>{"frame"});

    // The header holds the bytes 0 to 27, so the exact content can be compared on arrival.
    char header[28];
    for (int i = 0; i < 28; ++i)
        header[i] = static_cast<char>(i);
    ASSERT_EQ(t.tx.SendHeaderTo(CHIPAddress("127.0.0.1", a.port), header), 0);
    EXPECT_EQ(a.Receive(200), std::vector<std::string>{std::string(header, 28)});

    // A new socket starts with an empty destination list.
    t.tx.Close();
    ASSERT_EQ(t.tx.Create(nullptr), 0);
    ASSERT_EQ(t.tx.SendRawData("frame", 5), 0);
    // The recreated socket has no destinations, so a receives nothing within 100 ms.
    EXPECT_TRUE(a.Receive(100).empty());
}

TEST(CHSimpleUdpTransmitter, QueuesDatagramsInArrivalOrder)
{
    // The same sequence runs for IPv4 and IPv6, each with a peer of the matching family.
    for (int version : {4, 6}) {
        SCOPED_TRACE(version);
        Transmitter t(version);
        ASSERT_EQ(t.tx.Create(nullptr), 0);
        Peer peer(version == 4 ? AF_INET : AF_INET6);
        const char* host = version == 4 ? "127.0.0.1" : "::1";
        for (const char* data : {"one", "two", "three"})
            peer.SendTo(data, t.tx.GetPort(), host);
        // ReceiveDrain reads every pending datagram into the queue, and PopReceived then returns
        // them in the order they were sent, each with the sender's address and port.
        ASSERT_EQ(t.tx.ReceiveDrain(), 0);
        for (const char* data : {"one", "two", "three"}) {
            CHUdpRecord* record = t.tx.PopReceived();
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(std::string(record->data, static_cast<size_t>(record->length)), data);
            EXPECT_EQ(record->sender.GetPort(), peer.port);
            EXPECT_EQ(record->sender.HostToString(), version == 4 ? "127.0.0.1" : "::1");
            // Records handed out by PopReceived must go back to the pool.
            t.pool.Put(record);
        }
        EXPECT_EQ(t.tx.PopReceived(), nullptr);

        // Replies go back to the sender over either family.
        ASSERT_EQ(t.tx.AddDestination(CHIPAddress(host, peer.port)), 0);
        ASSERT_EQ(t.tx.SendRawData("back", 4), 0);
        EXPECT_EQ(peer.Receive(200), std::vector<std::string>{"back"});
    }
}

TEST(CHSimpleUdpSession, DeliversOnItsThreadAndEndsWhenTheOwnerSaysSo)
{
    CollectingSession session;
    CHUdpSessionParams params;
    // The stop wait bounds how long Close can block on the session's thread.
    params.threadStopWaitMs = 2000;
    ASSERT_EQ(session.Create(params, nullptr), 0);
    // A second Create on an open session gives ERR_UDP_OPEN.
    EXPECT_EQ(session.Create(params, nullptr), ERR_UDP_OPEN);
    Peer peer;
    for (const char* data : {"a", "b", "c"})
        peer.SendTo(data, session.GetTransmitter().GetPort());
    ASSERT_TRUE(session.seen.WaitFor([&] { return session.received.size() == 3; }));
    EXPECT_EQ(session.received, (std::vector<std::string>{"a", "b", "c"}));

    // The next OnIdle returns false, which ends the thread with -1 while the session stays open
    // until Close.
    session.keepGoing = false;
    ASSERT_TRUE(session.seen.WaitFor([&] { return !session.endCodes.empty(); }));
    EXPECT_EQ(session.endCodes, std::vector<int>{-1});

    // Closed and created again on a fresh socket.
    session.Close();
    session.keepGoing = true;
    ASSERT_EQ(session.Create(params, nullptr), 0);
    peer.SendTo("d", session.GetTransmitter().GetPort());
    // A total of four counts the three earlier datagrams plus "d", which shows that the recreated
    // socket delivers too.
    ASSERT_TRUE(session.seen.WaitFor([&] { return session.received.size() == 4; }));
}
