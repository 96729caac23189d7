/*
 * Runs a live channel over UDP in two modes. Open sends the open request as a datagram to the
 * server and takes its reply, with the same scrambled-then-plain retry as TCP. OpenCentre only
 * opens a local socket for a device stream that the centre server sets up, and reports its port.
 * With the centre flag set, packets go to the UdpReorder instead of the assembler, PlayOutTurn
 * drives its play-out, and its resend callback sends resend-request datagrams. CloseChannel
 * informs the centre, sends a close datagram, stops feeding and closes the socket.
 */
#include "Tarvik/VAUdpObj.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "Tarvik/CentreChannel.h"
#include "Tarvik/NetClientApp.h"
#include "Tarvik/ObjectConnection.h"
#include "Tarvik/RequestReply.h"
#include "Tarvik/transport/AppUdpClient.h"
#include "Tarvik/transport/ChannelKinds.h"
#include "platform/address.h"
#include "platform/clock.h"

namespace tarvik {

namespace {
// Every resend request of the process carries the next number, from 1.
std::atomic<int32_t> g_resendCounter{0};

// The field is zero-filled and at most its size minus one is copied, so it always ends in a zero;
// a null input leaves it empty.
void CopyCredential(char (&out)[kCredentialField], const char* in)
{
    std::memset(out, 0, sizeof out);
    if (in)
        std::strncpy(out, in, sizeof out - 1);
}
}  // namespace

// The reorder delivers through DeliverMedia and asks for missing pieces through SendResendRequest.
CVAUdpObj::CVAUdpObj()
    : m_reorder([this](MediaAssembler::Kind kind, const uint8_t* data,
                       int length) { DeliverMedia(kind, data, length); },
                [this](int32_t frameNo, int32_t pieceIndex) { SendResendRequest(frameNo, pieceIndex); })
{
}

CVAUdpObj::~CVAUdpObj() = default;

// Null when no channel is attached or it is not a UDP client.
CAppUdpClient* CVAUdpObj::UdpClient() { return dynamic_cast<CAppUdpClient*>(Channel()); }

CAppUdpClient* CVAUdpObj::CreateUdpConnection(const std::shared_ptr<CVAObj>& self, int ipVersion)
{
    auto* client = new (std::nothrow) CAppUdpClient(ipVersion);
    if (!client)
        return nullptr;
    client->SetKind(CHANNEL_VIDEO);
    client->SetOwner(self);
    // The added reference belongs to the caller, who releases it after opening.
    AttachChannel(client);
    client->AddRef();
    return client;
}

int CVAUdpObj::Open(const std::shared_ptr<CVAObj>& self, const ChannelArguments& args)
{
    RememberArguments(args);
    // The credentials are kept for the close datagram sent by CloseChannel.
    CopyCredential(m_user, args.user);
    CopyCredential(m_password, args.password);
    const int ipVersion = IpVersionOf(args.address);
    CAppUdpClient* client = CreateUdpConnection(self, ipVersion);
    if (!client)
        return SNET_RET_CREATE_FAILED;
    const auto port = static_cast<uint16_t>(args.port);
    ZELMAR::CHIPAddress server;
    int result = SNET_RET_OK;
    if (ipVersion == 4) {
        uint32_t host = 0;
        // A name that cannot be resolved still leaves the created client, which is closed further
        // down.
        if (platform::resolve_ipv4_host(args.address, &host))
            server = ZELMAR::CHIPAddress(host, port);
        else
            result = SNET_RET_INVALID;
    } else {
        server = ZELMAR::CHIPAddress(args.address, port);
    }
    // The system picks the local port; the server answers to the source of
    // the open datagram.
    const ZELMAR::CHUdpTransParams trans;
    if (result == SNET_RET_OK &&
        (client->Open(ChannelNumber(), trans) != 0 || client->GetTransmitter().AddDestination(server) != 0))
        result = SNET_RET_SEND_FAILED;
    if (result == SNET_RET_OK) {
        std::vector<uint8_t> body(kChannelBlockSize);
        protocol::COMM_HEAD reply;
        result = OpenWithRetry([&](bool scrambled) {
            const OpenRequest request = BuildOpenRequest(OPEN_VIDEO, args.client.channel, args.user,
                                                         args.password, args.logonText, scrambled);
            protocol::COMM_HEAD head;
            head.command = CMD_UDP_OPEN;
            head.length = kOpenRequestSize;
            const std::vector<uint8_t> header = EncodeHeader(head);
            Exchange exchange;
            ExchangeOutcome outcome;
            {
                // The object lock is held only for the exchange itself.
                std::lock_guard<std::recursive_mutex> lock(m_objectLock);
                outcome = RunExchange(*client, {header.data(), request.data()}, {header.size(), request.size()},
                                      body.data(), static_cast<int>(body.size()),
                                      CNetClientApp::Instance().ReplyWaitMs(), &exchange);
            }
            reply = exchange.Reply();
            // Without a reply the outcome is mapped to a result code, with SNET_RET_SEND_FAILED as
            // its default.
            if (outcome != ExchangeOutcome::Replied)
                return UnrepliedResult(outcome, SNET_RET_SEND_FAILED);
            // The server's own result; 2 makes OpenWithRetry ask again with plain credentials.
            return static_cast<int>(reply.result);
        });
        if (result == SNET_RET_OK)
            Accept(args, body.data(), reply.param1, reply.param2, reply.param3);
    }
    // Any failure, a bad address included, closes the socket before the reference is dropped.
    if (result != SNET_RET_OK)
        client->Close();
    client->Release();
    return result;
}

int CVAUdpObj::OpenCentre(const std::shared_ptr<CVAObj>& self, const ChannelArguments& args, uint16_t* localPort)
{
    constexpr int32_t kCentreReceiveBuffer = 2097152;
    RememberArguments(args);
    // The flag is set before the client exists, so every packet from then on goes to the reorder.
    SetCentreFlag(true);
    CAppUdpClient* client = CreateUdpConnection(self, CNetClientApp::Instance().Family());
    if (!client)
        return SNET_RET_SEND_FAILED;
    ZELMAR::CHUdpTransParams trans;
    trans.receiveBufferSize = kCentreReceiveBuffer;
    const int rc = client->Open(ChannelNumber(), trans);
    // localPort is written only when the socket opened.
    if (rc == 0) {
        // No open reply comes over UDP here: the device streams at once.
        client->SetStreaming(true);
        *localPort = client->LocalPort();
    }
    client->Release();
    return rc == 0 ? SNET_RET_OK : SNET_RET_SEND_FAILED;
}

int CVAUdpObj::OnMediaPacket(const uint8_t* packet, int total)
{
    if (CentreFlag()) {
        // Packets are stamped with the current tick, and the connection is always kept.
        m_reorder.Insert(packet, total, platform::tick_ms());
        return 1;
    }
    return CVAObj::OnMediaPacket(packet, total);
}

void CVAUdpObj::PlayOutTurn()
{
    if (!CentreFlag())
        return;
    // Play-out runs under the notification switch, so no frame is delivered once it is switched
    // off.
    Notify().IfOn([this] { m_reorder.PlayOut(platform::tick_ms()); });
}

bool CVAUdpObj::KeepAliveTick(CAppUdpClient& client)
{
    if (client.CountMiss() >= CAppUdpClient::kMissLimit)
        return false;
    client.KeepAlive();
    return true;
}

bool CVAUdpObj::AcceptsSender(const ZELMAR::CHIPAddress&) { return true; }

void CVAUdpObj::SendResendRequest(int32_t frameNo, int32_t pieceIndex)
{
    CAppUdpClient* client = UdpClient();
    if (!client)
        return;
    protocol::COMM_HEAD head;
    head.command = CMD_UDP_RESEND;
    head.param1 = frameNo;
    head.param2 = pieceIndex;
    // fetch_add returns the old value, so the first request carries 1.
    head.param3 = g_resendCounter.fetch_add(1) + 1;
    const std::vector<uint8_t> bytes = EncodeHeader(head);
    client->Send(bytes.data(), bytes.size());
}

// Tells the server the client is gone, with a type-1 request for no channel.
void CVAUdpObj::SendCloseDatagram(CAppUdpClient& client)
{
    // The close request names channel 0 and carries an empty logon text and plain credentials.
    const OpenRequest request = BuildOpenRequest(OPEN_VIDEO, 0, m_user, m_password, "", false);
    protocol::COMM_HEAD head;
    head.command = CMD_UDP_OPEN;
    head.length = kOpenRequestSize;
    const std::vector<uint8_t> header = EncodeHeader(head);
    client.SendPieces({header.data(), request.data()}, {header.size(), request.size()});
}

void CVAUdpObj::CloseChannel()
{
    // The channel is marked closed and notifications switched off before anything is sent.
    m_open.store(0);
    SetNotify(0);
    CAppUdpClient* client = UdpClient();
    if (GetContext())
        CentreForgetChannel(*this);
    // The centre is told the local port, or 0 when there is no client.
    if (CentreFlag())
        CentreChannelClosed(m_objectId, client ? client->LocalPort() : 0, ChannelNumber());
    if (client) {
        SendCloseDatagram(*client);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Virtual: the multicast channel asks discovery here to stop feeding the group.
    StopFeeding();
    if (client)
        client->Close();
}

}  // namespace tarvik
