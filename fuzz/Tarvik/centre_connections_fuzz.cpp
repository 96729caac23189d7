// What devices send to the centre server: registrations of any length and
// content and answers on back-connections, on several connections at once,
// so that identifiers collide, answers name registered and unknown devices,
// and connections drop in any order. Each connection is a socket pair, so
// the acknowledgement really leaves and the user check is reached.
//
// Input, repeated: a connection index (byte), a command selector (byte), an
// identifier selector (byte), a result (byte), the user check's verdict
// (byte), a body length (byte, times 4), the body; a selector above the
// command table drops that connection instead.
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Tarvik.h"
#include "Tarvik/RequestReply.h"
#include "Tarvik/transport/AppTcpChannel.h"
#include "Tarvik/transport/AppTcpServer.h"
#include "Tarvik/zelmar/CHIPAddress.h"

using namespace tarvik;

namespace {

constexpr int kConnections = 4;
// A search batch (32) and file data (55) reach the objects the record
// answers made.
constexpr int32_t kCommands[] = {14, 14, 14, 15, 16, 17, 18, 200, 201, 8, 0, 32, 55};
constexpr size_t kCommandCount = sizeof kCommands / sizeof kCommands[0];

int g_verdict = 0;

int SNET_CALL Check(int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t, const char* logonText, const char* user,
                    const char* password, const void*)
{
    // Reads every text to its end, as an application would.
    volatile size_t read = std::strlen(logonText) + std::strlen(user) + std::strlen(password);
    (void)read;
    return g_verdict;
}

struct Connection {
    CAppTcpChannel* channel = nullptr;
    int peer = -1;
};

void Open(CAppTcpServer& server, Connection& c, int index)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return;
    c.channel = new CAppTcpChannel(server);
    c.channel->SetSession(&server);
    c.channel->Open(false, fds[0], ZELMAR::CHIPAddress(0x7f000001u, static_cast<uint16_t>(40000 + index)), 1000);
    c.channel->AddRef();
    c.peer = fds[1];
}

void Drop(CAppTcpServer& server, Connection& c)
{
    if (!c.channel)
        return;
    c.channel->Close();
    server.OnSourceDisConnected(c.channel, 1);
    c.channel->Release();
    delete c.channel;
    ::close(c.peer);
    c = Connection{};
}

void Drain(int fd)
{
    uint8_t sink[256];
    while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CAppTcpServer* server = [] {
        auto* s = new CAppTcpServer;
        s->SetCheckUser(Check, nullptr);
        return s;
    }();
    std::array<Connection, kConnections> connections{};
    while (size >= 6) {
        Connection& c = connections[data[0] % kConnections];
        const int index = data[0] % kConnections;
        const uint8_t selector = data[1];
        protocol::COMM_HEAD header;
        header.param1 = 9000 + data[2] % 3;
        header.param3 = data[2];
        header.result = data[3] & 1 ? data[3] : 0;
        g_verdict = data[4] & 1 ? SNET_CHECKUSER_REFUSE : 0;
        size_t length = static_cast<size_t>(data[5]) * 4;
        data += 6;
        size -= 6;
        if (selector >= kCommandCount) {
            Drop(*server, c);
            continue;
        }
        if (!c.channel)
            Open(*server, c, index);
        if (!c.channel)
            break;
        header.command = kCommands[selector];
        std::vector<uint8_t> body;
        if (header.command == 14) {
            // A registration: at most as long as the input left, with the
            // identifier at its place from the selector, so ids collide.
            body.assign(data, data + std::min(length, size));
            if (body.size() >= 112 + 136)
                std::memcpy(body.data() + 112 + 132, &header.param1, 4);
        } else {
            body.assign(data, data + std::min(length, size));
        }
        data += body.size();
        size -= body.size();
        header.length = static_cast<int32_t>(body.size());
        std::vector<uint8_t> message = EncodeHeader(header);
        message.insert(message.end(), body.begin(), body.end());
        if (c.channel->OnRawData(reinterpret_cast<const char*>(message.data()), static_cast<int>(message.size())))
            Drop(*server, c);
        else
            Drain(c.peer);
    }
    for (Connection& c : connections)
        Drop(*server, c);
    return 0;
}
