/*
 * Runs a two-way audio talk with one server over a talk channel. Open connects, opens with
 * credentials, copies the talk block from the reply, fills the information record from it and
 * turns notification on; OpenFromCentre fills the same state from a block that is already known,
 * without connecting. The audio type taken from the block decides how OnTalkAudio, running on the
 * receive thread, separates audio from header before it calls the application's callback. The
 * block and record share m_infoLock, while the callback, its user value and the audio type are
 * atomics that the receive thread reads without that lock.
 */
#include "Tarvik/TalkObj.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Tarvik/CloseMessage.h"
#include "Tarvik/CredentialOpen.h"
#include "Tarvik/NetClientApp.h"
#include "Tarvik/ObjectConnection.h"
#include "Tarvik/RecordFields.h"
#include "Tarvik/transport/AppTcpClient.h"
#include "Tarvik/transport/ChannelKinds.h"

namespace tarvik {

namespace {
// Byte offsets into the talk block: the server name's 32 characters start at 4, the audio type
// lies at 132, and four little-endian 32-bit values fill 136 to 151, ending exactly at the block
// size of 152.
constexpr int kNameOffset = 4;
constexpr int kNameChars = 32;
constexpr int kAudioTypeOffset = 132;
constexpr int kValuesOffset = 136;
constexpr int32_t kOwnAudioLow = 17;
constexpr int32_t kOwnAudioHigh = 79;
}  // namespace

CTalkObj::CTalkObj() = default;
CTalkObj::~CTalkObj() = default;

void CTalkObj::SetCallback(SNET_TALK_CALLBACK callback, void* user)
{
    m_callback.store(callback);
    m_callbackUser.store(user);
}

bool CTalkObj::TakesRawTalkPackets() const
{
    // Before any block is read the type is 0, which lies outside 17 to 79, so raw packets are
    // accepted until the type is known.
    const int32_t type = m_audioType.load();
    return type < kOwnAudioLow || type > kOwnAudioHigh;
}

int CTalkObj::Open(const std::shared_ptr<CTalkObj>& self, const TalkArguments& args)
{
    m_window = args.window ? args.window : CNetClientApp::Instance().Window();
    CAppTcpClient* connection = CreateConnection(self, IpVersionOf(args.address), CHANNEL_TALK);
    if (!connection)
        return SNET_RET_FAILED;
    // The callback is stored before connecting, so it is in place by the time notification is
    // turned on.
    SetCallback(args.callback, args.callbackUser);
    int result = ConnectTo(*connection, args.address, args.port, nullptr);
    if (result == SNET_RET_OK) {
        std::vector<uint8_t> body(kTalkReplyBuffer);
        protocol::COMM_HEAD reply;
        CredentialOpen open;
        open.type = OPEN_TALK;
        open.value = 0;
        open.user = args.user;
        open.password = args.password;
        open.text = args.logonText;
        result = OpenWithCredentials(*this, *connection, open, body.data(), static_cast<int>(body.size()), &reply);
        if (result == SNET_RET_OK) {
            {
                std::lock_guard<std::mutex> guard(m_infoLock);
                // Only the first 152 bytes of the 1024-byte reply buffer form the talk block;
                // FillInfo reads it, so the copy must come first.
                std::memcpy(m_block, body.data(), kTalkBlockSize);
            }
            FillInfo(args);
            m_objectId = -1;
            m_open.store(1);
            // The open flag is set before notification is turned on, so GetCloseMsg already
            // reports a talk whose audio callbacks have started.
            SetNotify(1);
        } else {
            connection->DisConnect();
        }
    }
    // The reference from CreateConnection is given back on every path once it exists, whether the
    // connect or the open failed or succeeded.
    connection->Release();
    return result;
}

void CTalkObj::OpenFromCentre(const TalkArguments& args, const uint8_t* block)
{
    m_window = args.window ? args.window : CNetClientApp::Instance().Window();
    SetCallback(args.callback, args.callbackUser);
    {
        std::lock_guard<std::mutex> guard(m_infoLock);
        std::memcpy(m_block, block, kTalkBlockSize);
    }
    FillInfo(args);
    // Unlike Open, this leaves the notification switch as it is.
    m_open.store(1);
}

void CTalkObj::FillInfo(const TalkArguments& args)
{
    std::lock_guard<std::mutex> guard(m_infoLock);
    SNET_TALK_INFO& info = m_info;
    // The record is reset on each fill, so fields not set here read as zero.
    info = SNET_TALK_INFO{};
    info.handle = Handle();
    PutText(info.serverAddress, args.address);
    info.port = args.port;
    PutText(info.serverName, sizeof info.serverName, m_block + kNameOffset, kNameChars);
    PutText(info.userName, args.user);
    PutText(info.password, args.password);
    info.user = args.callbackUser;
    info.audioType = LoadLe32(m_block + kAudioTypeOffset);
    info.reserved1 = 1;
    for (int i = 0; i < 4; ++i)
        info.block136[i] = LoadLe32(m_block + kValuesOffset + 4 * i);
    // The type is stored separately so the receive thread can read it without taking m_infoLock.
    m_audioType.store(info.audioType);
}

SNET_TALK_INFO CTalkObj::Info()
{
    std::lock_guard<std::mutex> guard(m_infoLock);
    return m_info;
}

void CTalkObj::Stop()
{
    CloseQuietly();
}

int CTalkObj::SendAudio(const void* data, int32_t length)
{
    ChannelRef channel(*this);
    // Only a missing channel is refused here; the open flag is not checked, unlike the broadcast
    // client's send.
    if (!channel)
        return SNET_RET_FAILED;
    return SendAudioMessage(*channel.get(), data, length) == 0 ? SNET_RET_OK : SNET_RET_SEND_FAILED;
}

// The audio is the payload of a command-3 message or, for servers that send
// bare blocks, the whole block as it came.
int CTalkObj::OnTalkAudio(const uint8_t* message, int total)
{
    const int headSize = static_cast<int>(protocol::COMM_HEAD_SIZE);
    // A message shorter than a header is dropped, but still reported as handled.
    if (!message || total < headSize)
        return 1;
    const protocol::COMM_HEAD head = protocol::decode_comm_head(message);
    // The whole message counts as audio only when the audio type allows raw packets and the header
    // is not valid. With type 10 and wrong magic, all bytes go to the callback; with type 20, the
    // header is always stripped.
    const bool raw = TakesRawTalkPackets() &&
                     (head.magic != protocol::COMM_HEAD_MAGIC || static_cast<uint32_t>(head.length) > kRawTalkMaxLength);
    const uint8_t* audio = raw ? message : message + headSize;
    const int length = raw ? total : total - headSize;
    m_notify.IfOn([&] {
        SNET_TALK_CALLBACK callback = m_callback.load();
        if (!callback)
            return;
        // An exception from the application's callback is swallowed so that it never unwinds into
        // the receive thread.
        try {
            callback(Handle(), audio, length, m_callbackUser.load());
        } catch (...) {
        }
    });
    return 1;
}

void CTalkObj::GetCloseMsg()
{
    if (m_open.load() == 0)
        return;
    // Notification is switched off before the close message is posted, and only a talk that was
    // opened produces the message.
    SetNotify(0);
    SendRecordMessage(m_window, QZMSG_TALK_CLOSE, Info(), "CTalkObj");
}

}  // namespace tarvik
