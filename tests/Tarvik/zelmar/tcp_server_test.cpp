/*
 * Drives the TCP server session over real loopback sockets and checks what it reports.
 * RecordingServer overrides the session's callbacks so that every connect, disconnect, thread end
 * and source reuse is appended to one shared Log. RecordingSource forwards its per-connection
 * callbacks back into that same Log through the server pointer it was built with. Each of these
 * writes happens inside the Observed guard, and each test waits on that guard until the expected
 * entries appear. TableSize and TableEntry read the server's address-keyed source table under the
 * session lock, which shows which source an address text maps to.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Tarvik/zelmar/CHMutexAutoLock.h"
#include "Tarvik/zelmar/CHTcpClientSession.h"
#include "Tarvik/zelmar/CHTcpServerSession.h"
#include "Tarvik/zelmar/CHTcpSource.h"
#include "Tarvik/zelmar/ErrorCodes.h"
#include "loopback.h"

using namespace ZELMAR;
using namespace zelmar_test;

namespace {

// All writes to a Log go through seen.Update, and Snapshot copies the whole struct out under the
// guard, so a test always compares a view that no callback is changing.
struct Log {
    // Sources in the order they connected; a recycled pooled object can show up here more than
    // once.
    std::vector<CHTcpSource*> connected;
    // Each pair is the source and the code given to OnSourceDisConnected; a Stop gives 0, a lost
    // peer gives ERR_IO and DisconnectSource gives the caller's code.
    std::vector<std::pair<CHTcpSource*, int>> disconnected;
    std::string received;
    // Counts OnReuse calls across all sources, which shows when the server hands out a pooled
    // object again instead of a new one.
    int reuses = 0;
    // End codes passed to OnSourceThreadEnd, in the order the connection threads finished.
    std::vector<int> threadEnds;
};

class RecordingServer;

// Each source keeps a raw pointer to the server that created it and writes into that server's log,
// so it must not outlive that server.
class RecordingSource : public CHTcpSource {
public:
    explicit RecordingSource(RecordingServer* server) : m_server(server) {}
    void OnReuse() override;
    int OnRawData(const char* data, int length) override;

private:
    RecordingServer* m_server;
};

class RecordingServer : public CHTcpServerSession {
public:
    // Stop runs in the destructor body so that connection threads are ended before the members
    // seen and log are destroyed, because those threads still call back into them.
    ~RecordingServer() override { Stop(); }

    // Tests set this before Start: true makes the server close a second connection whose address
    // text is already in the table, and false lets that connection replace the table entry.
    bool RejectDuplicate(const CHIPAddress&) override { return rejectDuplicates; }
    CHTcpSource* CreateTcpSource() override { return new RecordingSource(this); }
    void OnSourceConnected(CHTcpSource* source) override { seen.Update([&] { log.connected.push_back(source); }); }
    void OnSourceDisConnected(CHTcpSource* source, int code) override
    {
        seen.Update([&] { log.disconnected.emplace_back(source, code); });
    }

    void OnSourceThreadEnd(const CHIPAddress&, uint32_t, int code) override
    {
        seen.Update([&] { log.threadEnds.push_back(code); });
    }

    int Start(bool threaded = true, const char* hostText = "")
    {
        CHTcpSessionParams params;
        params.address = 0;  // any: reachable on every 127.x address
        // snprintf cuts an overlong hostText and always ends it with a null. The IPv6 test passes
        // "6" here and then expects GetFamily to report 6.
        std::snprintf(params.hostText, sizeof params.hostText, "%s", hostText);
        params.threaded = threaded;
        params.threadStopWaitMs = 2000;
        params.sendTimeoutMs = 5000;  // a loaded test machine may stall a reader
        // Returns 0 when the server starts and ERR_SERVER_STARTED when it is already running, as
        // CreateStopCreate checks.
        return Create(params);
    }

    size_t TableSize()
    {
        // Lock is called explicitly after the guard is built, so the count is taken while holding
        // the session lock and no connection thread can add or remove entries during it.
        CHMutexAutoLock guard(&GetSessionLock());
        guard.Lock();
        return m_sources.GetCount();
    }

    void* TableEntry(const std::string& key)
    {
        CHMutexAutoLock guard(&GetSessionLock());
        guard.Lock();
        void* source = nullptr;
        // Keys are address text of the form host:port, the same form PeerKey builds. Because
        // source starts as null, a test can compare the result against a source pointer directly.
        m_sources.Lookup(key.c_str(), source);
        return source;
    }

    // The lambda copies the Log while the guard is held, so the connected, disconnected and
    // received fields all come from the same moment.
    Log Snapshot() { return seen.Read([&] { return log; }); }

    // Atomic because the server may read it from its accept handling while the test thread writes
    // it.
    std::atomic<bool> rejectDuplicates{false};
    Observed seen;
    Log log;
};

void RecordingSource::OnReuse()
{
    m_server->seen.Update([&] { ++m_server->log.reuses; });
}

int RecordingSource::OnRawData(const char* data, int length)
{
    // The data is appended with its exact length rather than as a C string, so zero bytes are kept
    // and data split over several calls joins in arrival order.
    m_server->seen.Update([&] { m_server->log.received.append(data, static_cast<size_t>(length)); });
    return 0;
}

std::string PeerKey(const platform::Socket& s) { return "127.0.0.1:" + std::to_string(LocalPort(s.fd())); }

}  // namespace

TEST(CHTcpServerSession, CreateStopCreate)
{
    RecordingServer server;
    ASSERT_EQ(server.Start(), 0);
    // A second Start on a running server is refused and leaves the running listener untouched.
    EXPECT_EQ(server.Start(), ERR_SERVER_STARTED);
    EXPECT_NE(server.GetPort(), 0);
    // An address text that is not in the table gives ERR_NOT_FOUND.
    EXPECT_EQ(server.DisconnectSource("127.0.0.1:1", 0), ERR_NOT_FOUND);
    server.Stop();
    EXPECT_FALSE(server.IsStarted());
    // Start must work again after Stop; the connection made next proves that the restarted
    // listener accepts.
    ASSERT_EQ(server.Start(), 0);
    platform::Socket peer = ConnectRaw(server.GetPort());
    EXPECT_TRUE(server.seen.WaitFor([&] { return server.log.connected.size() == 1; }));
}

TEST(CHTcpServerSession, StopClosesEveryConnection)
{
    RecordingServer server;
    ASSERT_EQ(server.Start(), 0);
    platform::Socket a = ConnectRaw(server.GetPort());
    platform::Socket b = ConnectRaw(server.GetPort());
    ASSERT_TRUE(server.seen.WaitFor([&] { return server.log.connected.size() == 2; }));
    EXPECT_EQ(server.TableSize(), 2u);
    // Stop disconnects every source before it returns. That is why the Snapshot taken right after
    // it already holds both disconnects, with code 0, without any waiting.
    server.Stop();
    Log log = server.Snapshot();
    ASSERT_EQ(log.disconnected.size(), 2u);
    for (auto [source, code] : log.disconnected)
        EXPECT_EQ(code, 0) << source;
    EXPECT_EQ(server.TableSize(), 0u);
    char byte;
    // A recv that returns 0 is an orderly close, which shows that the server shut each accepted
    // socket.
    EXPECT_EQ(::recv(a.fd(), &byte, 1, 0), 0);
    EXPECT_EQ(::recv(b.fd(), &byte, 1, 0), 0);
}

TEST(CHTcpServerSession, ReceivesAndRecyclesALostConnection)
{
    RecordingServer server;
    ASSERT_EQ(server.Start(), 0);
    CHTcpSource* first = nullptr;
    {
        platform::Socket peer = ConnectRaw(server.GetPort());
        ASSERT_TRUE(SendBytes(peer.fd(), "hello"));
        ASSERT_TRUE(server.seen.WaitFor([&] { return server.log.received == "hello"; }));
        first = server.Snapshot().connected.at(0);
        // While the peer is connected, the table maps its address text to the very source object
        // that reported the connect.
        EXPECT_EQ(server.TableEntry(PeerKey(peer)), first);
    }
    // The peer went away: the receive failure removes and recycles the source
    // before its thread reports its end.
    ASSERT_TRUE(server.seen.WaitFor([&] { return server.log.threadEnds == std::vector<int>{ERR_IO}; }));
    EXPECT_EQ(server.Snapshot().disconnected.at(0), std::make_pair(first, ERR_IO));
    EXPECT_EQ(server.TableSize(), 0u);
    EXPECT_EQ(server.DisconnectSource("127.0.0.1:1", 0), ERR_NOT_FOUND);

    platform::Socket next = ConnectRaw(server.GetPort());
    ASSERT_TRUE(server.seen.WaitFor([&] { return server.log.connected.size() == 2; }));
    Log log = server.Snapshot();
    // The server took the new connection's source from its pool, so the object from the lost
    // connection comes back, and OnReuse runs exactly once.
    EXPECT_EQ(log.connected.at(1), first);  // the pooled object came back
    EXPECT_EQ(log.reuses, 1);

    // Disconnecting by address reports the caller's code.
    EXPECT_EQ(server.DisconnectSource(PeerKey(next).c_str(), 42), 0);
    // The caller's code 42 reaches OnSourceDisConnected unchanged, attached to the recycled
    // source.
    EXPECT_EQ(server.Snapshot().disconnected.at(1), std::make_pair(first, 42));
}

TEST(CHTcpServerSession, DuplicateAddressReplacesOrIsRefused)
{
    // Two connections from the same 127.0.0.1 port to two local addresses of
    // the server give the same address text.
    for (bool reject : {false, true}) {
        SCOPED_TRACE(reject ? "refused" : "replaced");
        RecordingServer server;
        server.rejectDuplicates = reject;
        ASSERT_EQ(server.Start(), 0);
        // Binding the first connection to INADDR_LOOPBACK and the second to the next address, from
        // the same local port, gives two distinct TCP connections whose address texts are equal.
        platform::Socket first = ConnectRaw(server.GetPort(), INADDR_LOOPBACK);
        ASSERT_TRUE(first.valid());
        ASSERT_TRUE(server.seen.WaitFor([&] { return server.log.connected.size() == 1; }));
        const std::string key = PeerKey(first);
        // The second connection reuses the first one's local port; since the server's own address
        // is not part of the key, the two keys collide.
        platform::Socket second = ConnectRaw(server.GetPort(), INADDR_LOOPBACK + 1, LocalPort(first.fd()));
        ASSERT_TRUE(second.valid());
        char byte;
        if (reject) {
            // A refused duplicate is closed at once, so recv sees an orderly close, no connect is
            // reported, and the table still maps the key to the first source.
            EXPECT_EQ(::recv(second.fd(), &byte, 1, 0), 0);  // closed at once
            EXPECT_EQ(server.Snapshot().connected.size(), 1u);
            EXPECT_EQ(server.TableEntry(key), server.Snapshot().connected.at(0));
            continue;
        }
        ASSERT_TRUE(server.seen.WaitFor([&] { return server.log.connected.size() == 2; }));
        Log log = server.Snapshot();
        // A replacing duplicate takes over the key, so the table keeps one entry and that entry
        // now points at the newer source.
        EXPECT_EQ(server.TableSize(), 1u);
        EXPECT_EQ(server.TableEntry(key), log.connected.at(1));
        // The displaced connection still works; when it ends, the entry of the
        // newer connection stays.
        ASSERT_TRUE(SendBytes(first.fd(), "old"));
        ASSERT_TRUE(server.seen.WaitFor([&] { return server.log.received == "old"; }));
        first.close();
        ASSERT_TRUE(server.seen.WaitFor([&] { return server.log.disconnected.size() == 1; }));
        // The displaced source's disconnect carries ERR_IO. Its removal leaves the table alone
        // because the entry for that key now belongs to the newer source.
        EXPECT_EQ(server.Snapshot().disconnected.at(0), std::make_pair(log.connected.at(0), ERR_IO));
        EXPECT_EQ(server.TableEntry(key), log.connected.at(1));
    }
}

TEST(CHTcpServerSession, IPv6ConnectionsAreKeyedByTheirText)
{
    RecordingServer server;
    ASSERT_EQ(server.Start(true, "6"), 0);
    EXPECT_EQ(server.GetFamily(), 6);
    CHTcpClientSession client(6);
    CHTcpSessionParams params;
    std::snprintf(params.hostText, sizeof params.hostText, "%s", "::1");
    params.port = server.GetPort();
    ASSERT_EQ(client.Connect(params, 2000), 0);
    ASSERT_TRUE(server.seen.WaitFor([&] { return server.log.connected.size() == 1; }));
    CHTcpSource* source = server.Snapshot().connected.at(0);
    EXPECT_EQ(source->GetAddress().GetFamily(), 6);
    const std::string key = source->GetAddress().ToString();
    // rfind with start position 0 only matches at the beginning, so this checks that IPv6 keys are
    // the host text followed by a colon and the port, with no brackets.
    EXPECT_EQ(key.rfind("::1:", 0), 0u) << key;
    EXPECT_EQ(server.TableEntry(key), source);
    ASSERT_EQ(client.Send("v6", 2), 0);
    ASSERT_TRUE(server.seen.WaitFor([&] { return server.log.received == "v6"; }));
    client.Disconnect();
}

TEST(CHTcpServerSession, ConcurrentSendsNeverInterleave)
{
    RecordingServer server;
    ASSERT_EQ(server.Start(), 0);
    platform::Socket peer = ConnectRaw(server.GetPort());
    ASSERT_TRUE(server.seen.WaitFor([&] { return server.log.connected.size() == 1; }));
    CHTcpSource* source = server.Snapshot().connected.at(0);

    // Each message is 200000 bytes, large enough that one Send is unlikely to go out in a single
    // write. If the two Sends were not serialised, pieces of each could interleave on the stream.
    const size_t kLength = 200000;
    const std::string a(kLength, 'A'), b(kLength, 'B');
    std::atomic<int> ra{-1}, rb{-1};
    // The reader starts before the senders and drains the socket, so neither Send is left blocked
    // on a full buffer until sendTimeoutMs runs out.
    std::thread reader([&] {
        std::string got = ReadBytes(peer.fd(), 2 * kLength);
        ASSERT_EQ(got.size(), 2 * kLength);
        // Each message arrives whole: one run of each letter.
        EXPECT_TRUE(got == a + b || got == b + a) << "messages interleaved";
    });
    std::thread senderA([&] { ra = source->Send(a.data(), a.size()); });
    std::thread senderB([&] { rb = source->Send(b.data(), b.size()); });
    senderA.join();
    senderB.join();
    reader.join();
    // Both concurrent Sends must also report success, not just leave the stream unmixed.
    EXPECT_EQ(ra, 0);
    EXPECT_EQ(rb, 0);
}

TEST(CHTcpServerSession, UnthreadedSourcesAreReadByTheOwner)
{
    RecordingServer server;
    ASSERT_EQ(server.Start(false), 0);
    platform::Socket peer = ConnectRaw(server.GetPort());
    ASSERT_TRUE(server.seen.WaitFor([&] { return server.log.connected.size() == 1; }));
    CHTcpSource* source = server.Snapshot().connected.at(0);
    // Started unthreaded, a source has no thread of its own, so nothing reads it until the owner
    // calls ReceiveStep.
    EXPECT_EQ(source->GetThread(), nullptr);
    ASSERT_TRUE(SendBytes(peer.fd(), "polled"));
    // ReceiveStep runs on the test thread and delivers through OnRawData before it returns, so
    // received can be checked without waiting.
    ASSERT_EQ(source->ReceiveStep(200), 0);
    EXPECT_EQ(server.Snapshot().received, "polled");
}
