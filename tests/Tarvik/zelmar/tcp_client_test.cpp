/*
 * Runs CHTcpClientSession against a raw loopback listener. It covers connect and disconnect
 * states, connect failures and time-outs, how received bytes are grouped into OnRawData calls, and
 * what ends the receive thread. RecordingClient logs every callback under an Observed lock, so the
 * test thread can wait for a state and then take a consistent copy.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "Tarvik/zelmar/CHTcpClientSession.h"
#include "Tarvik/zelmar/ErrorCodes.h"
#include "loopback.h"

using namespace ZELMAR;
using namespace zelmar_test;

namespace {

struct Events {
    std::vector<int> deliveries;  // lengths
    std::string bytes;
    std::vector<int> endCodes;
    int disconnected = 0;
};

class RecordingClient : public CHTcpClientSession {
public:
    using CHTcpClientSession::CHTcpClientSession;
    ~RecordingClient() override { Disconnect(); }

    int OnRawData(const char* data, int length) override
    {
        seen.Update([&] {
            events.deliveries.push_back(length);
            events.bytes.append(data, static_cast<size_t>(length));
        });
        // A nonzero result ends the connection. The refusal test sets -1 and expects it back as
        // the thread's end code.
        return rawResult.load();
    }
    void OnThreadEnd(uint32_t, int code) override { seen.Update([&] { events.endCodes.push_back(code); }); }
    void OnDisconnected() override { seen.Update([&] { ++events.disconnected; }); }

    Events Snapshot() { return seen.Read([&] { return events; }); }

    Observed seen;
    Events events;
    std::atomic<int> rawResult{0};
};

CHTcpSessionParams ParamsFor(uint16_t port, int receiveWaitMs = 10)
{
    CHTcpSessionParams params;
    params.address = INADDR_LOOPBACK;
    params.port = port;
    params.receiveWaitMs = receiveWaitMs;
    params.threadStopWaitMs = 2000;
    return params;
}

}  // namespace

TEST(CHTcpClientSession, ConnectAndDisconnectStates)
{
    RawListener listener;
    RecordingClient client;
    EXPECT_EQ(client.Disconnect(), ERR_NOT_CONNECTED);
    EXPECT_EQ(client.Send("x", 1), ERR_NOT_CONNECTED);
    ASSERT_EQ(client.Connect(ParamsFor(listener.port), 2000), 0);
    // A second Connect on a live session is refused with ERR_CONNECTED.
    EXPECT_EQ(client.Connect(ParamsFor(listener.port), 2000), ERR_CONNECTED);
    EXPECT_EQ(client.Disconnect(), 0);
    EXPECT_EQ(client.Disconnect(), ERR_NOT_CONNECTED);
    // A deliberate disconnect is no loss: the thread, if it got going at all,
    // ended on request.
    Events events = client.Snapshot();
    EXPECT_EQ(events.disconnected, 0);
    for (int code : events.endCodes)
        EXPECT_EQ(code, 0);
    // The same object connects again.
    ASSERT_EQ(client.Connect(ParamsFor(listener.port), -1), 0);
    EXPECT_TRUE(client.IsConnected());
}

TEST(CHTcpClientSession, ConnectFailures)
{
    // The listener closes at the end of this block, leaving a loopback port with nobody listening.
    uint16_t closedPort;
    {
        RawListener probe;
        closedPort = probe.port;
    }
    RecordingClient client;
    for (int timeout : {-1, 2000}) {
        int rc = client.Connect(ParamsFor(closedPort), timeout);
        // Either connect error code is accepted, for both the -1 and the 2000 time-out.
        EXPECT_TRUE(rc == ERR_CONNECT || rc == ERR_CONNECT_FAILED) << rc;
        EXPECT_FALSE(client.IsConnected());
    }

    RecordingClient v6(6);
    CHTcpSessionParams params = ParamsFor(closedPort);
    std::snprintf(params.hostText, sizeof params.hostText, "%s", "not:an:address:at:all");
    // Host text that does not parse as an address gives ERR_ADDRINFO, not a connect error.
    EXPECT_EQ(v6.Connect(params, 2000), ERR_ADDRINFO);
}

TEST(CHTcpClientSession, ConnectTimesOutAgainstAFullAcceptQueue)
{
    // Nobody accepts on a listener with the smallest queue: once it is full
    // the kernel drops further SYNs and a connect can only time out.
    RawListener listener(0);
    // Each client stays alive in held, so its connection keeps occupying the queue. If all 16
    // connect, rc stays 0 and the expectation fails.
    std::vector<std::unique_ptr<RecordingClient>> held;
    int rc = 0;
    for (int i = 0; i < 16; ++i) {
        held.push_back(std::make_unique<RecordingClient>());
        CHTcpSessionParams params = ParamsFor(listener.port);
        params.threaded = false;
        rc = held.back()->Connect(params, 300);
        if (rc != 0)
            break;
    }
    EXPECT_EQ(rc, ERR_CONNECT_TIMEOUT);
}

TEST(CHTcpClientSession, DeliversAQuietLineOrAFullBuffer)
{
    RawListener listener;
    RecordingClient client;
    // A long receive wait keeps the test independent of scheduling hiccups.
    ASSERT_EQ(client.Connect(ParamsFor(listener.port, 1000), 2000), 0);
    platform::Socket peer = listener.Accept();

    ASSERT_TRUE(SendBytes(peer.fd(), std::string(100, 'a')));
    // Waiting for the first delivery before sending the burst keeps the 100 bytes from being
    // merged with it.
    ASSERT_TRUE(client.seen.WaitFor([&] { return client.events.deliveries.size() == 1; }));

    std::string burst(70000, '\0');
    for (size_t i = 0; i < burst.size(); ++i)
        burst[i] = static_cast<char>(i * 7);
    ASSERT_TRUE(SendBytes(peer.fd(), burst));
    ASSERT_TRUE(client.seen.WaitFor([&] { return client.events.bytes.size() == 70100; }));
    Events events = client.Snapshot();
    // The burst comes as one full 65535-byte buffer, delivered at once. The remaining 70000 -
    // 65535 = 4465 bytes are delivered after the line goes quiet.
    EXPECT_EQ(events.deliveries, (std::vector<int>{100, 65535, 4465}));
    EXPECT_EQ(events.bytes.substr(100), burst);
}

TEST(CHTcpClientSession, LosingThePeerDeliversWhatCameAndReportsTheLoss)
{
    RawListener listener;
    RecordingClient client;
    ASSERT_EQ(client.Connect(ParamsFor(listener.port, 500), 2000), 0);
    {
        // Leaving this block closes the peer right after its send, so the client gets the bytes
        // and then end of stream.
        platform::Socket peer = listener.Accept();
        ASSERT_TRUE(SendBytes(peer.fd(), "last words"));
    }
    ASSERT_TRUE(client.seen.WaitFor([&] { return client.events.disconnected == 1; }));
    Events events = client.Snapshot();
    EXPECT_EQ(events.bytes, "last words");
    // Losing the peer ends the thread with ERR_IO and calls OnDisconnected once, unlike the
    // deliberate Disconnect in the first test.
    EXPECT_EQ(events.endCodes, std::vector<int>{ERR_IO});
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(client.Disconnect(), ERR_NOT_CONNECTED);

    // Reconnecting reuses the thread object the lost connection left behind.
    ASSERT_EQ(client.Connect(ParamsFor(listener.port), 2000), 0);
    platform::Socket peer = listener.Accept();
    ASSERT_TRUE(SendBytes(peer.fd(), "again"));
    // events is not reset on reconnect, so the new bytes are appended to the old ones.
    ASSERT_TRUE(client.seen.WaitFor([&] { return client.events.bytes == "last wordsagain"; }));
}

TEST(CHTcpClientSession, RefusalFromTheOwnerEndsTheConnection)
{
    RawListener listener;
    RecordingClient client;
    client.rawResult = -1;
    ASSERT_EQ(client.Connect(ParamsFor(listener.port), 2000), 0);
    platform::Socket peer = listener.Accept();
    ASSERT_TRUE(SendBytes(peer.fd(), "bad frame"));
    ASSERT_TRUE(client.seen.WaitFor([&] { return client.events.disconnected == 1; }));
    // The thread's end code is the -1 that OnRawData returned.
    EXPECT_EQ(client.Snapshot().endCodes, std::vector<int>{-1});
    // The peer sees the connection closed.
    char byte;
    // recv returning 0 is an orderly end of stream, so the client has closed its side.
    EXPECT_EQ(::recv(peer.fd(), &byte, 1, 0), 0);
}
