/*
 * Opens a picture connection: it creates the connection linked to the object, connects, and
 * performs the credential open for OPEN_PICTURE on the requested channel. On success it fills the
 * info record and turns notification on. Capture asks the server for a picture. The replies arrive
 * on the receive thread through OnPictureData, which checks the media header and passes each piece
 * to TakePiece. TakePiece writes piece k at k × 1024 into a 4 MiB buffer and calls the
 * application's callback at the last piece. m_infoLock guards the info record and the device
 * blocks, which FillInfo writes and Info copies.
 */
#include "Tarvik/PictureObj.h"

#include <cstring>
#include <new>
#include <vector>

#include "Tarvik/CloseMessage.h"
#include "Tarvik/CredentialOpen.h"
#include "Tarvik/DiagLog.h"
#include "Tarvik/MediaFormat.h"
#include "Tarvik/NetClientApp.h"
#include "Tarvik/ObjectConnection.h"
#include "Tarvik/RecordFields.h"
#include "Tarvik/RequestReply.h"
#include "Tarvik/transport/AppTcpClient.h"
#include "Tarvik/transport/ChannelKinds.h"

namespace tarvik {

namespace {
constexpr int kDeviceTypeOffset = 140;
constexpr int kServerIdOffset = 132;
constexpr int kGroupOffset = 148;
constexpr int kBasePortOffset = 152;
}  // namespace

// Zeroed: a picture delivered with a lost piece shows zeros in its hole,
// never bytes of the process's earlier memory.
CPictureObj::CPictureObj() : m_picture(new (std::nothrow) uint8_t[kPictureBufferSize]()) {}
CPictureObj::~CPictureObj() = default;

int CPictureObj::Open(const std::shared_ptr<CPictureObj>& self, const PictureArguments& args)
{
    // Without a window in the arguments, the application's window receives the close message.
    m_window = args.window ? args.window : CNetClientApp::Instance().Window();
    m_request = args.request;
    m_ipVersion = IpVersionOf(args.address);
    // The connection comes with one reference for this function; every path after this point gives
    // it back at the Release below.
    CAppTcpClient* connection = CreateConnection(self, m_ipVersion, CHANNEL_PICTURE);
    if (!connection)
        return SNET_RET_FAILED;
    int result = ConnectTo(*connection, args.address, args.port, nullptr);
    if (result == SNET_RET_OK) {
        std::vector<uint8_t> body(kLogonReplyBuffer);
        protocol::COMM_HEAD reply;
        CredentialOpen open;
        open.type = OPEN_PICTURE;
        open.value = args.request.channelNo;
        open.user = args.user;
        open.password = args.password;
        open.text = args.logonText;
        open.plainRetry = false;
        result = OpenWithCredentials(*this, *connection, open, body.data(), static_cast<int>(body.size()), &reply);
        if (result == SNET_RET_OK) {
            // The record is filled before m_open is set, so any close message from GetCloseMsg
            // carries the complete record.
            FillInfo(args, reply, body.data());
            m_open.store(1);
            // Until notification is on, OnPictureData reads headers but passes nothing to
            // TakePiece.
            SetNotify(1);
        } else {
            // On a failed open the caller closes the connection.
            connection->DisConnect();
        }
    }
    // On success the connected state keeps its own reference, so giving this one back does not end
    // the connection.
    connection->Release();
    return result;
}

void CPictureObj::FillInfo(const PictureArguments& args, const protocol::COMM_HEAD& reply, const uint8_t* block)
{
    std::lock_guard<std::mutex> guard(m_infoLock);
    // Only the block of the connection's IP version is overwritten.
    std::memcpy(m_ipVersion == 6 ? m_block6 : m_block4, block, kDeviceBlockSize);
    const SNET_MEDIA_DESC media =
        AdjustDescriptor(ChannelDescriptor(block, args.request.channelNo), LoadLe32(block + kDeviceTypeOffset));
    SNET_PICTURE_INFO& info = m_info;
    // Reset first, so a field not set below keeps no value from an earlier fill.
    info = SNET_PICTURE_INFO{};
    info.handle = Handle();
    PutText(info.serverAddress, args.address);
    info.port = args.port;
    PutText(info.logonText, args.logonText);
    PutText(info.userName, args.user);
    PutText(info.password, args.password);
    info.requestValue = args.request.value;
    info.reserved1 = 1;
    info.block0 = LoadLe32(block);
    info.param1 = reply.param1;
    info.param2 = reply.param2;
    info.channelNo = args.request.channelNo;
    info.multicastGroup = LoadLe32(block + kGroupOffset);
    info.multicastBasePort = LoadLe32(block + kBasePortOffset);
    info.width = media.width;
    info.height = media.height;
    info.videoFormat = media.videoFormat;
    info.callback = args.request.callback;
    info.user = args.request.user;
    info.extra = args.request.extra;
    info.serverId = LoadLe32(block + kServerIdOffset);
}

SNET_PICTURE_INFO CPictureObj::Info()
{
    std::lock_guard<std::mutex> guard(m_infoLock);
    return m_info;
}

void CPictureObj::Close()
{
    CloseQuietly();
}

int CPictureObj::Capture(int32_t kind)
{
    ChannelRef channel(*this);
    protocol::COMM_HEAD request;
    // Any nonzero kind selects the extended capture command.
    request.command = kind != 0 ? CMD_CAPTURE_EX : CMD_CAPTURE;
    const std::vector<uint8_t> header = EncodeHeader(request);
    // No channel counts as a failed send, with -1 logged as the error.
    const int sent = channel ? channel.get()->Send(header.data(), header.size()) : -1;
    if (sent != 0) {
        DiagLog("SendPacket handle = %x errCode = %x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(Handle())),
                static_cast<unsigned>(sent));
        return SNET_RET_FAILED;
    }
    return SNET_RET_OK;
}

// Every picture packet keeps the connection, whatever it holds.
int CPictureObj::OnPictureData(const uint8_t* message, int total)
{
    // Short or null packets are ignored, but the connection is kept (return 1).
    if (!message || total < kMediaHeaderSize)
        return 1;
    SNET_MEDIA_HEADER head;
    head.magic = static_cast<uint32_t>(LoadLe32(message));
    head.frameNo = LoadLe32(message + 4);
    head.pieceIndex = LoadLe32(message + 8);
    head.pieceCount = LoadLe32(message + 12);
    std::memcpy(head.frameHead, message + 16, sizeof head.frameHead);
    head.payloadSize = LoadLe32(message + 28);
    // The payload must lie within the received message after the header; otherwise the packet is
    // ignored.
    if (head.payloadSize < 0 || head.payloadSize > total - kMediaHeaderSize)
        return 1;
    m_notify.IfOn([&] { TakePiece(head, message + kMediaHeaderSize); });
    return 1;
}

// Piece 0 starts a picture (abandoning one still incomplete); later pieces
// count only for the picture expected. The picture goes out at its last
// piece even when pieces before it were lost. A piece that would reach past
// the buffer is dropped.
void CPictureObj::TakePiece(const SNET_MEDIA_HEADER& head, const uint8_t* payload)
{
    if (!m_picture)
        return;
    // A piece of the expected picture goes straight on; any other piece can only start a new
    // picture.
    if (!m_expecting || head.frameNo != m_expected) {
        // Only a later frame number counts. For example, while frame 7 is expected, piece 0 of
        // frame 8 starts frame 8 and abandons frame 7; piece 3 of frame 8, or any piece of frame
        // 6, is dropped.
        const bool later = !m_expecting || head.frameNo > m_expected;
        if (!later || head.pieceIndex != 0)
            return;
        m_expecting = true;
        m_expected = head.frameNo;
    }
    if (head.pieceIndex < 0)
        return;
    // Computed in 64 bits, so that a huge piece index cannot overflow.
    const int64_t offset = static_cast<int64_t>(head.pieceIndex) * kPicturePiece;
    // With the 4194304-byte buffer, piece 4095 (offset 4193280) fits with up to 1024 payload
    // bytes; 1025 bytes would be dropped.
    if (offset + head.payloadSize > kPictureBufferSize)
        return;
    if (head.payloadSize > 0)
        std::memcpy(m_picture.get() + offset, payload, static_cast<size_t>(head.payloadSize));
    if (head.pieceIndex != head.pieceCount - 1)
        return;
    // For example, a picture of three pieces whose last piece carries 200 bytes is 2 × 1024 + 200
    // = 2248 bytes long.
    const auto length = static_cast<int32_t>(offset + head.payloadSize);
    // The increment goes through unsigned so that it wraps instead of overflowing. m_expecting
    // stays true, so only piece 0 of the next frame can start another picture.
    m_expected = static_cast<int32_t>(static_cast<uint32_t>(m_expected) + 1);
    if (SNET_PICTURE_CALLBACK callback = m_request.callback) {
        // Exceptions from the application's callback are swallowed here and never reach the
        // receive thread.
        try {
            callback(Handle(), m_picture.get(), length, m_request.user, m_request.extra);
        } catch (...) {
        }
    }
}

void CPictureObj::GetCloseMsg()
{
    // Only an object whose open succeeded posts a close message.
    if (m_open.load() == 0)
        return;
    // Notification goes off first, so no more pieces reach TakePiece.
    SetNotify(0);
    DiagLog("QZMSG_PICCHN_CLOSE handle = %x errCode = %x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(Handle())),
            0u);
    // Info returns a copy taken under m_infoLock.
    SendRecordMessage(m_window, QZMSG_PICCHN_CLOSE, Info(), "CPictureObj");
}

}  // namespace tarvik
