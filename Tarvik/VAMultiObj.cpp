#include "Tarvik/VAMultiObj.h"

#include <arpa/inet.h>

#include <cstring>

#include "Tarvik/NetClientApp.h"
#include "Tarvik/ObjectConnection.h"
#include "Tarvik/transport/AppUdpClient.h"
#include "platform/address.h"

namespace tarvik {

namespace {
constexpr int kGroupOffset = 148;
constexpr int kBasePortOffset = 152;
constexpr int kSubStreamPortStep = 4;

int32_t LoadInt(const uint8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
}  // namespace

uint16_t MulticastPort(int32_t basePort, int channel, bool subStream)
{
    return static_cast<uint16_t>(basePort + channel + (subStream ? kSubStreamPortStep : 0));
}

CVAMultiObj::CVAMultiObj() = default;
CVAMultiObj::~CVAMultiObj() = default;

int CVAMultiObj::Open(const std::shared_ptr<CVAObj>& self, const ChannelArguments& args)
{
    RememberArguments(args);
    m_subStream = ((args.client.channel >> 8) & 0xff) != 0;
    // The group's place in the IPv6 form of the device block is not fixed by
    // any server we know of, so multicast channels are IPv4 only.
    if (IpVersionOf(args.address) != 4 || !platform::resolve_ipv4_host(args.address, &m_serverHost))
        return SNET_RET_INVALID;
    std::shared_ptr<multicast::CMultiCommand> discovery = CNetClientApp::Instance().Discovery();
    if (!discovery)
        return SNET_RET_FAILED;
    multicast::ChannelArguments request;
    request.argument4 = static_cast<uint32_t>(args.client.channel);
    request.text1 = args.logonText;
    request.text2 = args.user;
    request.text3 = args.password;
    multicast::ChannelAnswer answer;
    int result = discovery->open_channel(m_serverHost, request, &answer);
    if (result != SNET_RET_OK)
        return result;
    const uint8_t* block = answer.area.data();
    // Servers keep the group as a number, host order.
    const auto group = static_cast<uint32_t>(LoadInt(block + kGroupOffset));
    const uint16_t port = MulticastPort(LoadInt(block + kBasePortOffset), ChannelNumber(), m_subStream);

    CAppUdpClient* client = CreateUdpConnection(self, 4);
    if (!client)
        return SNET_RET_CREATE_FAILED;
    ZELMAR::CHUdpTransParams trans;
    trans.localPort = port;
    trans.reuseAddress = 1;
    // The group's packets are media from the first byte: no open reply comes.
    client->SetStreaming(true);
    if (client->Open(ChannelNumber(), trans) != 0 ||
        client->GetTransmitter().JoinGroup(ZELMAR::CHIPAddress(group, port)) != 0) {
        result = SNET_RET_SEND_FAILED;
        client->Close();
    } else {
        Accept(args, block, answer.param1, answer.param2, answer.param3);
    }
    client->Release();
    return result;
}

bool CVAMultiObj::KeepAliveTick(CAppUdpClient& client)
{
    if (client.CountMiss() >= CAppUdpClient::kMissLimit)
        return false;
    if (std::shared_ptr<multicast::CMultiCommand> discovery = CNetClientApp::Instance().Discovery())
        discovery->keep_channel(static_cast<int32_t>(htonl(m_serverHost)), ChannelNumber());
    return true;
}

bool CVAMultiObj::AcceptsSender(const ZELMAR::CHIPAddress& sender)
{
    return sender.GetFamily() != 4 || sender.GetIPv4() == m_serverHost;
}

void CVAMultiObj::StopFeeding()
{
    if (std::shared_ptr<multicast::CMultiCommand> discovery = CNetClientApp::Instance().Discovery())
        discovery->stop_channel(static_cast<int32_t>(htonl(m_serverHost)), ChannelNumber());
}

}  // namespace tarvik
