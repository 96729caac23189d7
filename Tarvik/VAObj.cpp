/*
 * Opens, runs and closes a live channel over TCP and provides the steps the UDP and multicast
 * kinds share. OpenChannel wraps the kind-specific Open and marks the time it runs, so the receive
 * thread can wait for it to finish. Accept then copies the server's channel block, fills in the
 * channel info, resets the assembler and switches notifications on. Each packet then passes from
 * OnStreamData to OnMediaPacket, through the assembler, to DeliverMedia and the application's data
 * callback. m_infoLock guards the info, block and callback fields that the opening and receive
 * threads share.
 */
#include "Tarvik/VAObj.h"

#include <cstring>
#include <new>
#include <vector>

#include "Tarvik/CentreChannel.h"
#include "Tarvik/CloseMessage.h"
#include "Tarvik/DiagLog.h"
#include "Tarvik/MediaFormat.h"
#include "Tarvik/NetClientApp.h"
#include "Tarvik/ObjectConnection.h"
#include "Tarvik/RecordFields.h"
#include "Tarvik/transport/AppTcpClient.h"
#include "Tarvik/transport/ChannelKinds.h"
#include "platform/debug_log.h"

namespace tarvik {

namespace {
constexpr int kServerNameOffset = 4;
constexpr int kServerIdOffset = 132;
constexpr int kDeviceTypeOffset = 140;
constexpr int kGroupOffset = 148;
constexpr int kBasePortOffset = 152;
}  // namespace

// The assembler hands every finished frame or audio packet back through DeliverMedia.
CVAObj::CVAObj()
    : m_assembler("VAObj", [this](MediaAssembler::Kind kind, const uint8_t* data, int length) {
          DeliverMedia(kind, data, length);
      })
{
}

CVAObj::~CVAObj() = default;

void CVAObj::RememberArguments(const ChannelArguments& args)
{
    // Without a window of its own the channel reports to the application's window.
    m_window = args.window ? args.window : CNetClientApp::Instance().Window();
    // The channel value is split into bytes: 0x0102 gives channel 2 and stream selector 1.
    m_channelNo = args.client.channel & 0xff;
    m_streamSelector = (args.client.channel >> 8) & 0xff;
    std::lock_guard<std::mutex> guard(m_infoLock);
    m_info.context = args.client.context;
    m_info.transport = args.client.transport;
    m_info.dataCallback = args.client.dataCallback;
    m_info.user = args.client.user;
    m_info.channelNo = m_channelNo;
}

int CVAObj::OpenChannel(const std::shared_ptr<CVAObj>& self, const ChannelArguments& args)
{
    // m_opening is cleared and m_openDone set on every path, the catch included; the manual-reset
    // event then stays set for every later wait.
    m_opening.store(true);
    int result;
    try {
        result = Open(self, args);
    } catch (...) {
        result = SNET_RET_OPEN_FAULT;
    }
    m_opening.store(false);
    m_openDone.set();
    return result;
}

int CVAObj::Open(const std::shared_ptr<CVAObj>& self, const ChannelArguments& args)
{
    RememberArguments(args);
    CAppTcpClient* connection = CreateConnection(self, IpVersionOf(args.address), CHANNEL_VIDEO);
    if (!connection) {
        platform::debug_output(platform::DebugSource::Tarvik, "malloc new CAppTcpClient err!\n");
        return SNET_RET_CREATE_FAILED;
    }
    uint32_t serverIp = 0;
    // Only a connected client goes on to the open exchange; otherwise the connect result is
    // returned.
    int result = ConnectTo(*connection, args.address, args.port, &serverIp);
    if (result == SNET_RET_OK) {
        std::vector<uint8_t> body(kChannelBlockSize);
        protocol::COMM_HEAD reply;
        // A refusal (2) to the scrambled request is retried once with plain credentials, and a
        // second refusal becomes SNET_RET_REFUSED.
        result = OpenWithRetry([&](bool scrambled) {
            const OpenRequest request = BuildOpenRequest(OPEN_VIDEO, args.client.channel, args.user, args.password,
                                                         args.logonText, scrambled);
            return OpenExchange(*this, *connection, request, body.data(), static_cast<int>(body.size()), &reply);
        });
        if (result == SNET_RET_OK)
            Accept(args, body.data(), reply.param1, reply.param2, reply.param3);
        else
            connection->DisConnect();
    }
    // Drops the creation reference on every path.
    connection->Release();
    return result;
}

// No request is exchanged here, so all three reply parameters are zero.
void CVAObj::OpenFromCentre(const ChannelArguments& args, const uint8_t* block)
{
    RememberArguments(args);
    Accept(args, block, 0, 0, 0);
}

void CVAObj::Accept(const ChannelArguments& args, const uint8_t* block, int32_t param1, int32_t param2,
                    int32_t param3)
{
    // The descriptor for this channel is adjusted by the device type stored at offset 140 of the
    // block.
    const SNET_MEDIA_DESC media =
        AdjustDescriptor(ChannelDescriptor(block, m_channelNo), LoadLe32(block + kDeviceTypeOffset));
    {
        std::lock_guard<std::mutex> guard(m_infoLock);
        // The caller's block must hold at least kChannelBlockSize bytes.
        std::memcpy(m_deviceBlock, block, kChannelBlockSize);
        m_openParam3 = param3;
        m_media = media;
        SNET_CHANNEL_INFO& info = m_info;
        info.handle = Handle();
        PutText(info.serverAddress, args.address);
        info.port = args.port;
        PutText(info.serverName, block + kServerNameOffset);
        PutText(info.userName, args.user);
        PutText(info.password, args.password);
        info.reserved = 0;
        info.reserved1 = 1;
        info.block0 = LoadLe32(block);
        info.param1 = param1;
        info.param2 = param2;
        info.multicastGroup = LoadLe32(block + kGroupOffset);
        info.multicastBasePort = LoadLe32(block + kBasePortOffset);
        info.media = media;
        info.videoFormat = media.videoFormat;
        info.serverId = LoadLe32(block + kServerIdOffset);
        // The server id read here is what OnMediaPacket passes to the assembler.
        m_objectId = info.serverId;
    }
    // The formats are kept as atomics outside the lock so DeliverMedia can read them without it.
    m_videoFormat.store(media.videoFormat);
    m_audioFormat.store(media.audioFormat);
    // The assembler is reset before the channel counts as open, so the first packets start a fresh
    // frame.
    m_assembler.Reset();
    m_open.store(1);
    SetNotify(1);
}

SNET_CHANNEL_INFO CVAObj::Info()
{
    std::lock_guard<std::mutex> guard(m_infoLock);
    return m_info;
}

void CVAObj::CloseChannel()
{
    // Clearing m_open first keeps GetCloseMsg from posting a close message for a channel closed
    // here.
    m_open.store(0);
    SetNotify(0);
    if (GetContext())
        CentreForgetChannel(*this);
    if (CAbstractChannel* channel = Channel())
        channel->Close();
}

void CVAObj::GetCloseMsg()
{
    // Once CloseChannel has run, no close message is sent.
    if (m_open.load() == 0)
        return;
    SetNotify(0);
    SendRecordMessage(m_window, QZMSG_VIDEOCHN_CLOSE, Info(), "CVAObj");
}

void CVAObj::SetNotify(int on) { m_notify.Set(on); }

int CVAObj::GetNotify() { return m_notify.Get(); }

int CVAObj::OnStreamData(const uint8_t* message, int total)
{
    // The wait is bounded by the reply wait time; the packet is handled afterwards even if the
    // open has not finished.
    if (m_opening.load())
        m_openDone.wait(CNetClientApp::Instance().ReplyWaitMs());
    int keep = 1;
    // While notifications are off the packet is dropped and keep stays 1, so the connection is
    // kept.
    m_notify.IfOn([&] { keep = OnMediaPacket(message, total); });
    return keep;
}

int CVAObj::OnMediaPacket(const uint8_t* packet, int total)
{
    return m_assembler.Feed(packet, total, m_objectId) ? 1 : 0;
}

// The application learns a frame's length from the frame's own header.
void CVAObj::DeliverMedia(MediaAssembler::Kind kind, const uint8_t* data, int /*length*/)
{
    SNET_DATA_CALLBACK callback;
    void* context;
    void* user;
    {
        // The callback fields are copied under the lock and the callback runs without it.
        std::lock_guard<std::mutex> guard(m_infoLock);
        callback = m_info.dataCallback;
        context = m_info.context;
        user = m_info.user;
    }
    if (!callback)
        return;
    const int32_t format = kind == MediaAssembler::Kind::Video ? m_videoFormat.load() : m_audioFormat.load();
    try {
        // An exception thrown by the application's callback is caught and dropped.
        callback(Handle(), data, context, user, format, &m_media);
    } catch (...) {
    }
}

}  // namespace tarvik
