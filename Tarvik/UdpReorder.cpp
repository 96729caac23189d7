/*
 * Puts UDP media datagrams back into order and hands out complete audio and video frames. Insert
 * checks and copies each datagram, then files it by frame number and piece index: audio is
 * delivered as soon as its expected frame is complete, and video pieces wait in m_pending until a
 * whole frame moves to the ready queue. While pieces are missing, ResendScan asks the sender for
 * them through the resend callback at limited rates, and stalled or far-behind frames are given up
 * in favour of a later key frame. The caller passes a millisecond clock to Insert and to PlayOut;
 * PlayOut, called repeatedly, runs the scan and releases one ready video frame per interval, which
 * is derived from the frame's own rate byte.
 */
#include "Tarvik/UdpReorder.h"

#include <cstring>
#include <new>

#include "Tarvik/MediaFormat.h"
#include "Tarvik/transport/ChannelKinds.h"

namespace tarvik {

namespace {
// The rate is read from byte 28 of the assembled frame; a zero byte or a frame of 28 bytes or
// fewer falls back to 25 per second, which gives a 40 ms interval.
constexpr int kFrameRateOffset = 28;
constexpr uint32_t kDefaultFrameRate = 25;

// Unsigned subtraction gives the elapsed time across the clock's wrap: then 0xFFFFFFF0 and now
// 0x10 give 32.
uint32_t Since(uint32_t then, uint32_t now) { return now - then; }

// The frame after `frameNo`; the counter wraps without overflow.
int32_t Next(int32_t frameNo) { return static_cast<int32_t>(static_cast<uint32_t>(frameNo) + 1); }
}  // namespace

UdpReorder::UdpReorder(Deliver deliver, Resend resend) : m_deliver(std::move(deliver)), m_resend(std::move(resend)) {}

// A UDP stream cannot be dropped for one bad datagram, so what would end a
// TCP connection is simply not taken: every piece kept fits its place in the
// frame buffer and its frame can be complete.
bool UdpReorder::Valid(const MediaPacket& p, int length)
{
    const bool audio = p.type == kPacketAudio;
    const int limit = audio ? kAudioPayloadMax : kVideoPieceSize;
    // A piece with an empty payload, with one larger than its kind allows, or whose datagram is
    // shorter than header plus payload is dropped.
    if (p.payloadSize < 1 || p.payloadSize > limit || length < kMediaHeaderSize + p.payloadSize)
        return false;
    return p.pieceIndex >= 0 && p.pieceIndex < p.pieceCount && p.pieceCount <= kPieceIndexLimit;
}

void UdpReorder::Insert(const uint8_t* packet, int length, uint32_t now)
{
    if (!packet || length < kMediaHeaderSize)
        return;
    MediaPacket head = ParseMediaHeader(packet);
    if (head.magic != kMediaMagic || !Valid(head, length))
        return;
    Stored stored;
    // Only header plus payload is kept, so any trailing bytes are dropped; the payload pointer is
    // then aimed into this copy so that it outlives the caller's buffer.
    stored.bytes.assign(packet, packet + kMediaHeaderSize + head.payloadSize);
    head.payload = stored.bytes.data() + kMediaHeaderSize;
    stored.head = head;
    stored.time = now;
    if (head.type == kPacketAudio)
        InsertAudio(std::move(stored));
    else
        InsertVideo(std::move(stored));
}

void UdpReorder::InsertAudio(Stored stored)
{
    const MediaPacket& p = stored.head;
    // The first audio packet sets the frame expected next.
    if (!m_expectedAudio)
        m_expectedAudio = p.frameNo;
    if (p.frameNo < *m_expectedAudio)
        return;
    // emplace keeps the first copy of a duplicate piece.
    m_audio.emplace(Key{p.frameNo, p.pieceIndex}, std::move(stored));
    DeliverAudio();
    // Once more than kAudioBacklog pieces wait, the missing frame is given up and delivery moves
    // on to the oldest stored frame.
    if (m_audio.size() > kAudioBacklog) {
        m_expectedAudio = m_audio.begin()->first.first;
        DeliverAudio();
    }
}

void UdpReorder::DeliverAudio()
{
    while (!m_audio.empty() && m_audio.begin()->first.first == *m_expectedAudio) {
        const int32_t frameNo = *m_expectedAudio;
        auto it = m_audio.begin();
        int32_t piece = 0;
        // For stored pieces 0, 1 and 2 of a three-piece frame, the walk passes 0 and 1 and stops
        // on 2, since 2 + 1 is not below 3; a gap stops it earlier and the check below returns.
        while (it != m_audio.end() && it->first.first == frameNo && it->first.second == piece &&
               it->second.head.pieceIndex + 1 < it->second.head.pieceCount) {
            ++it;
            ++piece;
        }
        if (it == m_audio.end() || it->first.first != frameNo || it->first.second != piece)
            return;  // a piece of the expected frame is still missing
        Stored& last = it->second;
        FixUpFrame(last.bytes.data() + kMediaHeaderSize, last.head.payloadSize);
        if (m_deliver)
            m_deliver(MediaAssembler::Kind::Audio, last.bytes.data() + kMediaHeaderSize, last.head.payloadSize);
        // Every piece up to the frame's last is erased together, and the expected number moves to
        // the next frame, wrapping.
        m_audio.erase(m_audio.begin(), std::next(it));
        m_expectedAudio = Next(frameNo);
    }
}

void UdpReorder::Discard(std::map<Key, Stored>::iterator from, std::map<Key, Stored>::iterator to)
{
    // Resend bookkeeping goes with the discarded pieces, so m_asked never outlives them.
    for (auto it = from; it != to; ++it)
        m_asked.erase(it->first);
    m_pending.erase(from, to);
}

void UdpReorder::InsertVideo(Stored stored)
{
    const MediaPacket& p = stored.head;
    const bool key = p.type == kPacketKey;
    // Video starts only at a key frame; pieces arriving before one are dropped.
    if (!m_current) {
        if (!key)
            return;
        m_current = p.frameNo;
    }
    if (p.frameNo < *m_current)
        return;
    // The difference is taken in 64 bits so that it cannot overflow; a packet more than
    // kAheadLimit past the current frame triggers the jump.
    if (static_cast<int64_t>(p.frameNo) - *m_current > kAheadLimit) {
        // Too far ahead: the frames in between are given up, up to the next
        // key frame already waiting.
        auto it = m_pending.begin();
        // The walk stops at the first piece of a key frame other than the current one; every piece
        // before it is discarded.
        while (it != m_pending.end() && !(it->second.head.type == kPacketKey && it->first.first != *m_current))
            ++it;
        Discard(m_pending.begin(), it);
        if (it != m_pending.end()) {
            m_current = it->first.first;
        } else {
            // With no such key frame waiting, this packet restarts the stream if it is a key
            // frame; otherwise it is dropped and a key frame is awaited.
            m_current.reset();
            if (!key)
                return;
            m_current = p.frameNo;
        }
    }
    const Key k{p.frameNo, p.pieceIndex};
    if (m_pending.count(k) != 0)
        return;
    const uint32_t now = stored.time;
    m_pending.emplace(k, std::move(stored));
    // A new piece makes the next ResendScan run at once instead of waiting for its interval.
    m_scanNow = true;
    MoveCompleteFrames();
    AbandonStalledFrame(now);
}

void UdpReorder::MoveCompleteFrames()
{
    while (m_current && !m_pending.empty()) {
        const int32_t frameNo = *m_current;
        auto it = m_pending.begin();
        int32_t piece = 0;
        int32_t count = -1;
        while (it != m_pending.end() && it->first.first == frameNo && it->first.second == piece) {
            count = it->second.head.pieceCount;
            ++it;
            ++piece;
            if (piece >= count)
                break;
        }
        // A count of -1 means piece 0 of the current frame is absent; piece below count means a
        // gap, so the frame stays pending.
        if (count < 0 || piece < count)
            return;
        std::vector<Stored> frame;
        frame.reserve(static_cast<size_t>(count));
        for (auto p = m_pending.begin(); p != it; ++p) {
            m_asked.erase(p->first);
            frame.push_back(std::move(p->second));
        }
        m_pending.erase(m_pending.begin(), it);
        // m_readyPackets counts pieces over all ready frames; PlayOut uses it for startup
        // buffering.
        m_readyPackets += frame.size();
        m_ready.push_back(std::move(frame));
        m_current = Next(frameNo);
    }
}

void UdpReorder::AbandonStalledFrame(uint32_t now)
{
    // The stall is timed from the first pending piece in key order, and Ask refreshes that time,
    // so asking for a resend postpones giving up.
    if (m_pending.empty() || Since(m_pending.begin()->second.time, now) <= kStallMs)
        return;
    for (auto start = m_pending.begin(); start != m_pending.end(); ++start) {
        const MediaPacket& s = start->second.head;
        // A candidate is piece 0 of a key frame other than the current one whose pieces are all
        // present.
        if (s.type != kPacketKey || s.pieceIndex != 0 || (m_current && s.frameNo == *m_current))
            continue;
        auto it = start;
        int32_t piece = 0;
        while (it != m_pending.end() && it->first.first == s.frameNo && it->first.second == piece) {
            ++it;
            ++piece;
        }
        if (piece < s.pieceCount)
            continue;
        const int32_t frameNo = s.frameNo;
        Discard(m_pending.begin(), start);
        m_current = frameNo;
        MoveCompleteFrames();
        return;
    }
}

void UdpReorder::Ask(int32_t frameNo, int32_t pieceIndex, Stored& at, uint32_t now)
{
    Asked& entry = m_asked[Key{frameNo, pieceIndex}];
    const bool current = m_current && frameNo == *m_current;
    // For each piece, the first ask is sent at once and the second only after 450 ms (current
    // frame) or 500 ms. Later asks are made only for key-frame pieces, after 500 or 600 ms, and
    // they stop once the count exceeds kResendLimit.
    if (entry.count > kResendLimit)
        return;
    if (entry.count == 1 && Since(entry.time, now) <= (current ? 450u : 500u))
        return;
    if (entry.count >= 2 && (at.head.type != kPacketKey || Since(entry.time, now) <= (current ? 500u : 600u)))
        return;
    if (m_resend)
        m_resend(frameNo, pieceIndex);
    entry.time = now;
    ++entry.count;
    // Stamping the packet that showed the gap also delays AbandonStalledFrame.
    at.time = now;
}

void UdpReorder::ResendScan(uint32_t now)
{
    if (!m_scanNow && Since(m_lastScan, now) < kScanIntervalMs)
        return;
    m_scanNow = false;
    m_lastScan = now;
    if (m_pending.empty() || !m_current)
        return;
    // f is the frame being scanned and x the next piece expected in it; a frame missing entirely
    // gets only piece 0 asked. With current frame 10 and the first pending piece from frame 11,
    // (10, 0) is asked before frame 11 is scanned.
    int32_t f = *m_current;
    int32_t x = 0;
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        Stored& p = it->second;
        if (p.head.frameNo != f) {
            Ask(f, 0, p, now);
            f = p.head.frameNo;
            x = 0;
        }
        // Gaps before this piece are asked: holding pieces 0 and 3 asks for 1 and 2.
        for (int32_t i = x; i < p.head.pieceIndex; ++i)
            Ask(f, i, p, now);
        x = p.head.pieceIndex + 1;
        const auto next = std::next(it);
        if (next != m_pending.end() && next->second.head.frameNo != f) {
            // Before the scan moves to a later frame, the pieces after this one up to pieceCount -
            // 1 are asked.
            for (int32_t i = p.head.pieceIndex + 1; i < p.head.pieceCount; ++i)
                Ask(f, i, p, now);
            f = Next(f);
            x = 0;
        }
    }
}

void UdpReorder::PlayOut(uint32_t now)
{
    ResendScan(now);
    if (m_buffering) {
        // Startup buffering holds delivery until kStartupPackets pieces are ready.
        if (m_readyPackets < kStartupPackets)
            return;
        m_buffering = false;
    }
    if (m_ready.empty() || Since(m_lastDelivery, now) < m_intervalMs)
        return;
    DeliverReadyFrame(now);
}

void UdpReorder::DeliverReadyFrame(uint32_t now)
{
    // The frame buffer is allocated on first use without throwing; if allocation fails, the ready
    // frame is still dropped, and the allocation is tried again next time.
    if (!m_frame)
        m_frame.reset(new (std::nothrow) uint8_t[kFrameBufferSize]);
    std::vector<Stored> frame = std::move(m_ready.front());
    m_ready.pop_front();
    m_readyPackets -= frame.size();
    if (!m_frame)
        return;
    // At most kPieceIndexLimit pieces of at most kVideoPieceSize each, so the
    // frame always fits.
    int length = 0;
    for (const Stored& s : frame) {
        std::memcpy(m_frame.get() + length, s.head.payload, static_cast<size_t>(s.head.payloadSize));
        length += s.head.payloadSize;
    }
    FixUpFrame(m_frame.get(), length);
    uint32_t rate = length > kFrameRateOffset ? m_frame[kFrameRateOffset] : 0;
    if (rate == 0)
        rate = kDefaultFrameRate;
    // A rate of 30 gives 33 ms; the largest byte, 255, gives 3 ms.
    m_intervalMs = 1000 / rate;
    m_lastDelivery = now;
    if (m_deliver)
        m_deliver(MediaAssembler::Kind::Video, m_frame.get(), length);
}

}  // namespace tarvik
