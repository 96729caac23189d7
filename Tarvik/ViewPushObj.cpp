/*
 * Sends the application's own media frames to a server over a TCP channel. Open makes the
 * connection, logs on with the credentials and the push parameters, and fills the info record.
 * StageFrame then cuts each frame into pieces of up to kViewPushPiece bytes, each behind a media
 * header, and SendFrame writes the result. The send lock guards the video and audio counters, and
 * the info lock guards the reply blocks and the record. Stop and GetCloseMsg both turn on the open
 * flag.
 */
#include "Tarvik/ViewPushObj.h"

#include <algorithm>
#include <cstring>

#include "Tarvik/CloseMessage.h"
#include "Tarvik/CredentialOpen.h"
#include "Tarvik/MediaFormat.h"
#include "Tarvik/NetClientApp.h"
#include "Tarvik/ObjectConnection.h"
#include "Tarvik/RecordFields.h"
#include "Tarvik/transport/AppTcpClient.h"
#include "Tarvik/transport/ChannelKinds.h"

namespace tarvik {

namespace {
constexpr int kDeviceTypeOffset = 140;
constexpr int kFrameTypeByte = 3;
constexpr uint8_t kTypeVideo = 11;
constexpr uint8_t kTypeOther = SNET_FRAME_OTHER;
constexpr uint8_t kTypeAudio = SNET_FRAME_AUDIO;
constexpr uint8_t kTypeKey = SNET_FRAME_KEY;
constexpr int kInfoTrailerValue = 4;
constexpr uint8_t kScreenModeBlock[20] = {0, 0, 1, 0, 8, 0, 0, 0, 1, 0, 0, 0};
}  // namespace

// Frames of type 12 go out as 14. Video frames (11 and 14) count on the
// video counter and carry the stream value + 1 in the low half of their
// first value; audio frames (13) count on the audio counter.
std::vector<uint8_t> StageFrame(const uint8_t* frame, int32_t length, int32_t streamValue,
                                ViewPushCounters& counters)
{
    // The first 12 bytes of the frame are copied into every piece's header. Changing the type or
    // stream value here leaves the caller's frame untouched.
    uint8_t lead[12];
    std::memcpy(lead, frame, sizeof lead);
    if (lead[kFrameTypeByte] == kTypeOther)
        lead[kFrameTypeByte] = kTypeKey;
    // Any type other than video, key or audio keeps counter 0. The increments come before use, so
    // the first video frame after Open carries 1.
    const uint8_t type = lead[kFrameTypeByte];
    int32_t counter = 0;
    if (type == kTypeVideo || type == kTypeKey) {
        counter = ++counters.video;
        // The stream value goes in little-endian into bytes 0 and 1. For example, 0x1234 becomes
        // 0x1235, so byte 0 is 0x35 and byte 1 is 0x12. The screen-mode value 0xFFFF becomes
        // 0x10000, so both bytes are 0.
        const auto stream = static_cast<uint32_t>(streamValue) + 1;
        lead[0] = static_cast<uint8_t>(stream);
        lead[1] = static_cast<uint8_t>(stream >> 8);
    } else if (type == kTypeAudio) {
        counter = ++counters.audio;
    }
    // Rounds up: 2500 bytes give 3 pieces of 1024, 1024 and 452 bytes, in a block of 2500 + 3 ×
    // kMediaHeaderSize bytes.
    const int32_t pieces = (length + kViewPushPiece - 1) / kViewPushPiece;
    std::vector<uint8_t> staged(static_cast<size_t>(length) + static_cast<size_t>(kMediaHeaderSize) * pieces);
    uint8_t* out = staged.data();
    for (int32_t i = 0; i < pieces; ++i) {
        const int32_t size = std::min(kViewPushPiece, length - i * kViewPushPiece);
        // The header holds the magic, the frame counter, the piece index, the piece count, the 12
        // lead bytes, and this piece's size at offset 28. Offset 28 is where the receiving side
        // reads a media payload length.
        StoreLe32(out, protocol::COMM_HEAD_MAGIC);
        StoreLe32(out + 4, counter);
        StoreLe32(out + 8, i);
        StoreLe32(out + 12, pieces);
        std::memcpy(out + 16, lead, sizeof lead);
        StoreLe32(out + 28, size);
        std::memcpy(out + kMediaHeaderSize, frame + static_cast<size_t>(i) * kViewPushPiece, static_cast<size_t>(size));
        out += kMediaHeaderSize + size;
    }
    return staged;
}

CViewPushObj::CViewPushObj() = default;
CViewPushObj::~CViewPushObj() = default;

int CViewPushObj::Open(const std::shared_ptr<CViewPushObj>& self, const ViewPushArguments& args)
{
    // With no window in the arguments, the application's window is used; the close message is
    // posted to it.
    m_window = args.window ? args.window : CNetClientApp::Instance().Window();
    m_ipVersion = IpVersionOf(args.address);
    CAppTcpClient* connection = CreateConnection(self, m_ipVersion, CHANNEL_VIEWPUSH);
    if (!connection)
        return SNET_RET_FAILED;
    int result = ConnectTo(*connection, args.address, args.port, nullptr, kViewPushSocketBuffers);
    if (result == SNET_RET_OK) {
        std::vector<uint8_t> body(kLogonReplyBuffer);
        protocol::COMM_HEAD reply;
        CredentialOpen open;
        open.type = OPEN_VIDEO;
        open.value = sizeof(SNET_VIEWPUSH_PARAM);
        open.user = args.user;
        open.password = args.password;
        open.text = args.logonText;
        open.trailer = &args.param;
        open.trailerLength = sizeof args.param;
        result = OpenWithCredentials(*this, *connection, open, body.data(), static_cast<int>(body.size()), &reply);
        if (result == SNET_RET_OK) {
            m_param = args.param;
            FillInfo(args, body.data());
            {
                std::lock_guard<std::mutex> guard(m_sendLock);
                // The counters start from zero for each successful logon, and only then is the
                // object marked open.
                m_counters = ViewPushCounters{};
            }
            m_open.store(1);
        } else {
            // A failed logon drops the connection. Release below runs after a failed connect and
            // after a successful open alike.
            connection->DisConnect();
        }
    }
    connection->Release();
    return result;
}

void CViewPushObj::FillInfo(const ViewPushArguments& args, const uint8_t* block)
{
    std::lock_guard<std::mutex> guard(m_infoLock);
    // The reply block is kept under the address family that Open found. An IPv6 address fills
    // m_block6; any other version fills m_block4.
    std::memcpy(m_ipVersion == 6 ? m_block6 : m_block4, block, kDeviceBlockSize);
    SNET_VIEWPUSH_INFO& info = m_info;
    info = SNET_VIEWPUSH_INFO{};
    info.handle = Handle();
    PutText(info.serverAddress, args.address);
    info.port = args.port;
    PutText(info.logonText, args.logonText);
    PutText(info.userName, args.user);
    PutText(info.password, args.password);
    info.paramValue0 = args.param.value0;
    info.reserved1 = 1;
    // The record takes two values from the logon reply: its first 4 bytes and the 4 bytes at
    // kDeviceTypeOffset, both little-endian.
    info.block0 = LoadLe32(block);
    info.paramValue4 = args.param.value4;
    info.paramValue40 = args.param.value40;
    info.paramValue44 = args.param.value44;
    info.media = args.param.media;
    info.videoFormat = VideoFormatCode(args.param.media.width, args.param.media.height);
    info.paramValue8 = args.param.value8;
    info.deviceType = LoadLe32(block + kDeviceTypeOffset);
    info.reserved3 = kInfoTrailerValue;
}

SNET_VIEWPUSH_INFO CViewPushObj::Info()
{
    // Returns a copy made under the info lock, so a reader never sees the record while FillInfo is
    // only part way through it.
    std::lock_guard<std::mutex> guard(m_infoLock);
    return m_info;
}

void CViewPushObj::Stop()
{
    // The flag is cleared before the channel is closed, so GetCloseMsg posts no close record for a
    // push stopped this way.
    m_open.store(0);
    if (CAbstractChannel* channel = Channel())
        channel->Close();
}

int CViewPushObj::SendFrame(const uint8_t* frame, int32_t length, int32_t streamValue)
{
    ChannelRef channel(*this);
    if (!channel)
        return SNET_VIEWPUSH_SEND_FAILED;
    std::vector<uint8_t> staged;
    {
        std::lock_guard<std::mutex> guard(m_sendLock);
        staged = StageFrame(frame, length, streamValue, m_counters);
    }
    // Writes go out in chunks of at most kViewPushWrite bytes. A failed chunk ends the call with
    // the earlier chunks already sent.
    for (size_t at = 0; at < staged.size(); at += kViewPushWrite) {
        const size_t n = std::min(staged.size() - at, static_cast<size_t>(kViewPushWrite));
        if (channel.get()->Send(staged.data() + at, n) != 0)
            return SNET_VIEWPUSH_SEND_FAILED;
    }
    // Success returns the caller's frame length, not the staged size with its headers.
    return length;
}

int CViewPushObj::ScreenMode(int32_t value1, int32_t value2)
{
    uint8_t block[sizeof kScreenModeBlock];
    std::memcpy(block, kScreenModeBlock, sizeof block);
    // Bytes 12 to 19 of the fixed block are replaced by the two values, little-endian. The
    // resulting 20-byte frame fits in one piece.
    StoreLe32(block + 12, value1);
    StoreLe32(block + 16, value2);
    return SendFrame(block, sizeof block, kScreenModeStream) < 0 ? SNET_RET_FAILED : SNET_RET_OK;
}

void CViewPushObj::GetCloseMsg()
{
    if (m_open.load() == 0)
        return;
    SendRecordMessage(m_window, QZMSG_VIEWPUSH_CLOSE, Info(), "CViewPushObj");
}

}  // namespace tarvik
