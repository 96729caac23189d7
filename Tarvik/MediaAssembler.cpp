/*
 * Turns media packets into whole frames by a path Feed, AddPiece, DeliverFrame. Feed checks a
 * packet, passes single-piece audio straight on, and decides from the frame number whether a video
 * piece belongs to the frame being assembled, starts a new one, or forces a wait for a key frame.
 * AddPiece copies the piece to its fixed offset in the frame buffer and counts it. DeliverFrame
 * hands on a complete frame and sets up the next frame number. m_waitKey, m_assembling and
 * m_frameNo carry the state between calls.
 */
#include "Tarvik/MediaAssembler.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Tarvik/DiagLog.h"
#include "Tarvik/MediaFormat.h"
#include "Tarvik/RecordFields.h"
#include "Tarvik/transport/ChannelKinds.h"

namespace tarvik {

namespace {
// Frame numbers are compared by their distance, so that a counter that wraps
// keeps its order.
int32_t Distance(int32_t from, int32_t to)
{
    // The subtraction is done unsigned so it wraps instead of overflowing. For example, from
    // 2147483647 to -2147483648 gives 1, and from 5 to 3 gives -2.
    return static_cast<int32_t>(static_cast<uint32_t>(to) - static_cast<uint32_t>(from));
}
}  // namespace

MediaPacket ParseMediaHeader(const uint8_t* bytes)
{
    MediaPacket p;
    // Fields sit at bytes 0, 4, 8, 12, 19 and 28 of the header. The payload starts right after the
    // header, whatever payloadSize says.
    p.magic = static_cast<uint32_t>(LoadLe32(bytes));
    p.frameNo = LoadLe32(bytes + 4);
    p.pieceIndex = LoadLe32(bytes + 8);
    p.pieceCount = LoadLe32(bytes + 12);
    p.type = bytes[19];
    p.payloadSize = LoadLe32(bytes + 28);
    p.payload = bytes + kMediaHeaderSize;
    return p;
}

MediaAssembler::MediaAssembler(const char* sourceName, Deliver deliver)
    : m_sourceName(sourceName), m_deliver(std::move(deliver))
{
}

void MediaAssembler::Reset()
{
    m_waitKey = true;
    m_delivered = false;
    Forget();
}

bool MediaAssembler::EnsureBuffer()
{
    if (!m_frame)
        m_frame.reset(new (std::nothrow) uint8_t[kFrameBufferSize]);
    return m_frame != nullptr;
}

void MediaAssembler::StartFrame(int32_t frameNo)
{
    m_assembling = true;
    m_frameNo = frameNo;
    m_have.reset();
    m_pieces = 0;
    m_frameLength = 0;
}

void MediaAssembler::Forget()
{
    m_assembling = false;
    m_have.reset();
    m_pieces = 0;
    m_frameLength = 0;
}

bool MediaAssembler::Feed(const uint8_t* packet, int length, int32_t serverId)
{
    // A short or missing packet is logged with zeros, since no header can be read.
    if (!packet || length < kMediaHeaderSize) {
        DiagLog("%d接收错误(flag=%d,sz=%d,pkno=%d)[%s(%d)]", serverId, 0, 0, 0, m_sourceName, __LINE__);
        return false;
    }
    const MediaPacket p = ParseMediaHeader(packet);
    const bool audio = p.type == kPacketAudio;
    const int sizeLimit = audio ? kAudioPayloadMax : kVideoPieceSize;
    // A negative index would place a piece before the buffer just as an
    // index past the limit would place it after.
    if (p.magic != kMediaMagic || p.payloadSize < 1 || p.payloadSize > sizeLimit ||
        (!audio && (p.pieceIndex < 0 || p.pieceIndex >= kPieceIndexLimit))) {
        DiagLog("%d接收错误(flag=%d,sz=%d,pkno=%d)[%s(%d)]", serverId, static_cast<int>(p.magic), p.payloadSize,
                p.pieceIndex + 1, m_sourceName, __LINE__);
        return false;
    }
    // The header is sound but the payload is cut short, so the connection ends without a log line.
    if (length < kMediaHeaderSize + p.payloadSize)
        return false;

    if (audio) {
        // Only an audio payload that is a whole piece (index 0 of 1) is handed on; any other is
        // accepted and dropped. It is copied into m_audio, which holds kAudioPayloadMax bytes, so
        // FixUpFrame can change it without touching the receive buffer.
        if (p.pieceIndex == 0 && p.pieceCount == 1 && m_deliver) {
            std::memcpy(m_audio, p.payload, static_cast<size_t>(p.payloadSize));
            FixUpFrame(m_audio, p.payloadSize);
            m_deliver(Kind::Audio, m_audio, p.payloadSize);
        }
        return true;
    }

    const bool key = p.type == kPacketKey;
    // Non-key pieces are dropped until a key piece arrives. The key piece then opens the frame it
    // belongs to.
    if (m_waitKey) {
        if (!key)
            return true;
        m_waitKey = false;
    }
    if (!m_assembling)
        StartFrame(p.frameNo);
    const int32_t ahead = Distance(m_frameNo, p.frameNo);
    // A piece of a frame older than the one being assembled comes too late and is ignored.
    if (ahead < 0)
        return true;
    if (ahead > 0) {
        // The frame being assembled will never be complete.
        if (key && p.pieceIndex == 0) {
            // Only piece 0 of a key frame may replace the unfinished frame. Any other newer piece
            // means a loss, so everything waits for the next key frame.
            StartFrame(p.frameNo);
        } else {
            m_waitKey = true;
            Forget();
            return true;
        }
    }
    AddPiece(p);
    return true;
}

void MediaAssembler::AddPiece(const MediaPacket& p)
{
    // A piece outside its own frame's count cannot belong to a frame that
    // completes; it would only leave a hole.
    if (p.pieceIndex >= p.pieceCount || !EnsureBuffer())
        return;
    const auto index = static_cast<size_t>(p.pieceIndex);
    // A duplicate piece is neither copied nor counted again.
    if (m_have.test(index))
        return;
    // Every piece has a fixed 1024-byte slot. The highest accepted index, 4094, ends at
    // 4094*1024+1024 = 4193280 bytes, within the 4 MiB buffer.
    const int offset = p.pieceIndex * kVideoPieceSize;
    std::memcpy(m_frame.get() + offset, p.payload, static_cast<size_t>(p.payloadSize));
    m_have.set(index);
    ++m_pieces;
    m_frameLength = std::max(m_frameLength, offset + p.payloadSize);
    // Completion is judged against the piece count of the piece that arrives last.
    if (m_pieces < p.pieceCount)
        return;
    const bool key = p.type == kPacketKey;
    // A complete frame is handed on if it is the first, directly follows the last one handed on,
    // or is a key frame. For example, after frame 7 a complete non-key frame 9 is dropped and a
    // key frame is awaited.
    if (!m_delivered || Distance(m_lastDelivered, m_frameNo) == 1 || key) {
        DeliverFrame();
    } else {
        m_waitKey = true;
        Forget();
    }
}

void MediaAssembler::DeliverFrame()
{
    FixUpFrame(m_frame.get(), m_frameLength);
    const int32_t frameNo = m_frameNo;
    const int length = m_frameLength;
    m_delivered = true;
    m_lastDelivered = frameNo;
    // StartFrame resets only the bookkeeping, not the buffer, so the bytes passed to m_deliver
    // stay intact. Setting the next expected number first leaves the state consistent if the
    // callback calls Reset.
    StartFrame(static_cast<int32_t>(static_cast<uint32_t>(frameNo) + 1));
    if (m_deliver)
        m_deliver(Kind::Video, m_frame.get(), length);
}

}  // namespace tarvik
