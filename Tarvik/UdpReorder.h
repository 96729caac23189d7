// UdpReorder: the ordered handling of a UDP live stream that the centre
// server opened for one of its devices. Datagrams may come late, twice or not
// at all, so every media packet is kept (one copy each) in a list ordered by
// frame and piece; whole frames move to a ready list in order, missing pieces
// are asked for again with resend requests, and the ready frames are played
// out at the stream's own frame rate after a short start-up buffer.
//
// Time is passed in (millisecond ticks), so the handling can be driven
// without waiting. One instance belongs to one receive thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Tarvik/MediaAssembler.h"

namespace tarvik {

class UdpReorder {
public:
    using Deliver = MediaAssembler::Deliver;
    // One resend request: the frame number and piece index asked for.
    using Resend = std::function<void(int32_t frameNo, int32_t pieceIndex)>;

    static constexpr int kAheadLimit = 20;            // frames
    static constexpr uint32_t kStallMs = 1500;
    static constexpr uint32_t kScanIntervalMs = 50;
    static constexpr size_t kStartupPackets = 50;
    static constexpr size_t kAudioBacklog = 50;
    static constexpr int kResendLimit = 20;
    static constexpr uint32_t kDefaultIntervalMs = 40;

    UdpReorder(Deliver deliver, Resend resend);

    // One datagram's media packet as it arrived at `now`.
    void Insert(const uint8_t* packet, int length, uint32_t now);
    // One turn of the session's loop: the resend scan when due, then at most
    // one frame out when its time has come.
    void PlayOut(uint32_t now);

    size_t PendingVideo() const { return m_pending.size(); }
    size_t ReadyPackets() const { return m_readyPackets; }
    size_t PendingAudio() const { return m_audio.size(); }
    std::optional<int32_t> CurrentFrame() const { return m_current; }

private:
    struct Stored {
        MediaPacket head;  // payload points into bytes
        uint32_t time = 0;  // arrival, or the last resend request made at it
        std::vector<uint8_t> bytes;
    };
    using Key = std::pair<int32_t, int32_t>;  // frame number, piece index
    struct Asked {
        uint32_t time = 0;
        int count = 0;
    };

    static bool Valid(const MediaPacket& p, int length);
    void InsertAudio(Stored stored);
    void DeliverAudio();
    void InsertVideo(Stored stored);
    void Discard(std::map<Key, Stored>::iterator from, std::map<Key, Stored>::iterator to);
    void MoveCompleteFrames();
    void AbandonStalledFrame(uint32_t now);
    void ResendScan(uint32_t now);
    void Ask(int32_t frameNo, int32_t pieceIndex, Stored& at, uint32_t now);
    void DeliverReadyFrame(uint32_t now);

    Deliver m_deliver;
    Resend m_resend;
    std::map<Key, Stored> m_pending;
    std::map<Key, Stored> m_audio;
    std::deque<std::vector<Stored>> m_ready;  // whole frames, in order
    size_t m_readyPackets = 0;
    std::map<Key, Asked> m_asked;
    std::optional<int32_t> m_current;
    std::optional<int32_t> m_expectedAudio;
    bool m_buffering = true;
    uint32_t m_lastDelivery = 0;
    uint32_t m_intervalMs = kDefaultIntervalMs;
    uint32_t m_lastScan = 0;
    bool m_scanNow = false;
    std::unique_ptr<uint8_t[]> m_frame;  // allocated with the first frame out
};

}  // namespace tarvik
