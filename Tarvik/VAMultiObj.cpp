/*
 * Opens a live channel carried on a multicast group. Open asks the server, through the discovery
 * object, to feed the channel, then reads the group address and base port out of the returned
 * channel block, opens a UDP client on the group's port and joins the group. Open stores the
 * server's IPv4 host or IPv6 text, which KeepAliveTick, StopFeeding and AcceptsSender then use, so
 * they rely on a successful Open first. Keep-alives and the final stop both go to the server as
 * discovery requests.
 */
#include "Tarvik/VAMultiObj.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

#include "Tarvik/NetClientApp.h"
#include "Tarvik/ObjectConnection.h"
#include "Tarvik/RecordFields.h"
#include "Tarvik/transport/AppUdpClient.h"
#include "platform/address.h"

namespace tarvik {

namespace {
constexpr int kGroupOffset = 148;
// The IPv6 group has no room beside the IPv4 one; servers put it in the
// block's last 16 bytes, which nothing else uses.
constexpr int kGroupOffsetV6 = 268;
constexpr int kBasePortOffset = 152;
constexpr int kSubStreamPortStep = 4;
}  // namespace

// Example: base port 8000, channel 3 gives 8003 for the main stream and 8007 for the sub stream.
uint16_t MulticastPort(int32_t basePort, int channel, bool subStream)
{
    return static_cast<uint16_t>(basePort + channel + (subStream ? kSubStreamPortStep : 0));
}

CVAMultiObj::CVAMultiObj() = default;
CVAMultiObj::~CVAMultiObj() = default;

int CVAMultiObj::Open(const std::shared_ptr<CVAObj>& self, const ChannelArguments& args)
{
    RememberArguments(args);
    // Any non-zero second byte of the client channel value selects the sub stream, for example
    // 0x0102 is channel 2, sub stream.
    m_subStream = ((args.client.channel >> 8) & 0xff) != 0;
    // The version chosen here also decides which discovery calls KeepAliveTick and StopFeeding
    // use.
    m_ipVersion = IpVersionOf(args.address);
    std::shared_ptr<multicast::CMultiCommand> discovery = CNetClientApp::Instance().Discovery();
    multicast::ChannelArguments request;
    request.argument4 = static_cast<uint32_t>(args.client.channel);
    request.text1 = args.logonText;
    request.text2 = args.user;
    request.text3 = args.password;
    multicast::ChannelAnswer answer;
    int result = SNET_RET_OK;
    if (m_ipVersion == 4) {
        // The address is checked before discovery is looked at, so a bad address gives
        // SNET_RET_INVALID even when no discovery object exists.
        if (!platform::resolve_ipv4_host(args.address, &m_serverHost))
            return SNET_RET_INVALID;
        if (!discovery)
            return SNET_RET_FAILED;
        result = discovery->open_channel(m_serverHost, request, &answer);
    } else {
        in6_addr server;
        if (!platform::parse_ipv6(args.address, &server))
            return SNET_RET_INVALID;
        if (!discovery)
            return SNET_RET_FAILED;
        // Only the IPv6 path keeps the address text; the IPv4 path keeps the resolved host in
        // m_serverHost.
        m_serverText = args.address;
        result = discovery->open_channel6(server, request, &answer);
    }
    // Nothing has been created yet, so a discovery failure is returned as it is with nothing to
    // undo.
    if (result != SNET_RET_OK)
        return result;
    const uint8_t* block = answer.area.data();
    // ChannelNumber is the low byte of the channel value, stored by RememberArguments above.
    const uint16_t port = MulticastPort(LoadLe32(block + kBasePortOffset), ChannelNumber(), m_subStream);
    ZELMAR::CHIPAddress group;
    if (m_ipVersion == 4) {
        // Servers keep the group as a number, host order.
        group = ZELMAR::CHIPAddress(static_cast<uint32_t>(LoadLe32(block + kGroupOffset)), port);
    } else {
        in6_addr group6;
        // The 16 raw bytes are copied as they lie in the block and are turned into text for the
        // address object.
        std::memcpy(&group6, block + kGroupOffsetV6, sizeof group6);
        group = ZELMAR::CHIPAddress(platform::format_ipv6(group6).c_str(), port);
    }

    CAppUdpClient* client = CreateUdpConnection(self, m_ipVersion);
    if (!client)
        return SNET_RET_CREATE_FAILED;
    ZELMAR::CHUdpTransParams trans;
    trans.localPort = port;
    trans.reuseAddress = 1;
    // The group's packets are media from the first byte: no open reply comes.
    client->SetStreaming(true);
    // A failure to open the socket and a failure to join the group both give SNET_RET_SEND_FAILED.
    if (client->Open(ChannelNumber(), trans) != 0 || client->GetTransmitter().JoinGroup(group) != 0) {
        result = SNET_RET_SEND_FAILED;
        client->Close();
    } else {
        Accept(args, block, answer.param1, answer.param2, answer.param3);
    }
    // Drops the reference CreateUdpConnection added; this happens on success and failure alike.
    client->Release();
    return result;
}

bool CVAMultiObj::KeepAliveTick(CAppUdpClient& client)
{
    // After kMissLimit or more misses the tick reports false and sends no discovery request.
    if (client.CountMiss() >= CAppUdpClient::kMissLimit)
        return false;
    std::shared_ptr<multicast::CMultiCommand> discovery = CNetClientApp::Instance().Discovery();
    if (discovery && m_ipVersion == 4)
        discovery->keep_channel(static_cast<int32_t>(htonl(m_serverHost)), ChannelNumber());
    else if (discovery)
        discovery->keep_channel6(ChannelNumber(), m_serverText.c_str());
    return true;
}

bool CVAMultiObj::AcceptsSender(const ZELMAR::CHIPAddress& sender)
{
    // Over IPv6 the group's traffic is taken from any sender.
    return sender.GetFamily() != 4 || sender.GetIPv4() == m_serverHost;
}

void CVAMultiObj::StopFeeding()
{
    std::shared_ptr<multicast::CMultiCommand> discovery = CNetClientApp::Instance().Discovery();
    if (discovery && m_ipVersion == 4)
        discovery->stop_channel(static_cast<int32_t>(htonl(m_serverHost)), ChannelNumber());
    else if (discovery)
        discovery->stop_channel6(ChannelNumber(), m_serverText.c_str());
}

}  // namespace tarvik
