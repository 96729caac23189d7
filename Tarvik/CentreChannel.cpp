/*
 * Implements the live-channel side of centre mode. Opening a channel fills a CentreRequest with
 * hooks that record the request in the device record's per-channel state and, for UDP, open a
 * local receiving object whose port goes out in the command. Forgetting an object empties its
 * device slot, and a closed UDP channel is reported to the device over its main connection. The
 * state this shares with the back-connection handler sits in m_channelRequests under
 * m_channelLock.
 */
#include "Tarvik/CentreChannel.h"

#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "Tarvik/CentreRequest.h"
#include "Tarvik/NetClientApp.h"
#include "Tarvik/RequestReply.h"
#include "Tarvik/VAUdpObj.h"
#include "Tarvik/transport/AppTcpChannel.h"
#include "Tarvik/transport/AppTcpServer.h"
#include "Tarvik/transport/ChannelKinds.h"

namespace tarvik {

namespace {
constexpr int32_t kTransportUdp = 1;
constexpr int32_t kChannelClosed = 1;
}  // namespace

// The context is cleared first; when no device record exists under the object's id, nothing else
// happens.
void CentreForgetChannel(CAbstractObj& channel)
{
    channel.SetContext(nullptr);
    if (DeviceRef device = CNetClientApp::Instance().CentreServer().QueryDeviceObj(channel.m_objectId))
        device->Detach(&channel);
}

void CentreChannelClosed(int32_t deviceId, uint16_t localPort, int channelNo)
{
    DeviceRef device = CNetClientApp::Instance().CentreServer().QueryDeviceObj(deviceId);
    if (!device)
        return;
    protocol::COMM_HEAD head;
    head.command = CMD_CS_CHANNEL_CTRL;
    head.param1 = localPort;
    head.param2 = kChannelClosed;
    head.param3 = channelNo;
    const std::vector<uint8_t> bytes = EncodeHeader(head);
    device.main()->Send(bytes.data(), bytes.size());
}

int CentreOpenChannel(int32_t deviceId, const SNET_CLIENT_INFO* client, SNET_HANDLE* out)
{
    if (!client)
        return SNET_RET_INVALID;
    // The low byte is the channel number and any non-zero second byte selects the sub stream:
    // 0x0103 is channel 3, sub stream.
    const int channel = client->channel & 0xff;
    const bool sub = ((client->channel >> 8) & 0xff) != 0;
    if (channel >= kCsChannels)
        return SNET_RET_INVALID;
    const int32_t transport = client->transport == kTransportUdp ? kTransportUdp : 0;
    CentreRequest request;
    request.name = "CS_OpenChannel";
    // Each channel has its own wait event and request lock, so different channels do not block
    // each other, while the main and sub stream of one channel share one.
    request.wait = kWaitChannel + channel;
    request.header.command = CMD_CS_PREVIEW;
    request.header.param2 = transport;
    request.header.param3 = channel | (sub ? 1 << 8 : 0);
    request.attached = SNET_RET_CHANNEL_ATTACHED;
    // The hooks capture locals by reference; they run only inside RunCentreRequest, before this
    // function returns.
    request.slot = [channel, sub](CDeviceObj& device) -> CsSlot& { return device.ChannelSlot(channel, sub); };
    request.store = [&](CDeviceObj& device) {
        std::lock_guard<std::mutex> guard(device.m_channelLock);
        device.m_channelRequests[channel][sub].client = *client;
    };
    request.prepare = [&](CDeviceObj& device, protocol::COMM_HEAD& head) {
        std::shared_ptr<CAbstractObj> udp;
        if (transport == kTransportUdp) {
            std::shared_ptr<CVAUdpObj> obj(new (std::nothrow) CVAUdpObj);
            if (!obj)
                return SNET_RET_SEND_FAILED;
            uint16_t port = 0;
            ChannelArguments args;
            args.client = *client;
            if (obj->OpenCentre(obj, args, &port) != 0)
                return SNET_RET_SEND_FAILED;
            // The port OpenCentre gave back tells the device where to send its UDP data.
            head.param1 = port;
            udp = obj;
        }
        std::lock_guard<std::mutex> guard(device.m_channelLock);
        auto& state = device.m_channelRequests[channel][sub];
        // The flags are reset for each request; take and finish read answered back.
        state.pending = true;
        state.answered = false;
        state.udp = std::move(udp);
        return SNET_RET_OK;
    };
    request.take = [&](CDeviceObj& device) -> std::shared_ptr<CAbstractObj> {
        bool answered;
        {
            // Not held while the slot is read: the answer takes the slot's
            // lock first.
            std::lock_guard<std::mutex> guard(device.m_channelLock);
            answered = device.m_channelRequests[channel][sub].answered;
        }
        // For UDP the slot alone is not enough: without answered set, the request reports no
        // object.
        if (transport == kTransportUdp && !answered)
            return nullptr;
        return device.ChannelSlot(channel, sub).Get();
    };
    request.finish = [&](CDeviceObj& device) {
        std::shared_ptr<CAbstractObj> unanswered;
        {
            std::lock_guard<std::mutex> guard(device.m_channelLock);
            auto& state = device.m_channelRequests[channel][sub];
            // Only an unanswered UDP object is closed; an answered one is only dropped from the
            // record.
            if (!state.answered)
                unanswered = std::move(state.udp);
            state.udp.reset();
            state.pending = false;
        }
        // A UDP session nobody will feed is closed again.
        if (unanswered)
            static_cast<CVAUdpObj&>(*unanswered).CloseChannel();
    };
    return RunCentreRequest(deviceId, request, out);
}

}  // namespace tarvik
