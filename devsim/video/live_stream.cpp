/*
 * Plays a live source through a send callback, one frame at a time, for one pass or repeating
 * passes. Each pass after the first renumbers its frames so that numbers keep rising. Video pieces
 * go through one PieceShaper that lasts across passes, so the loss counters never reset. The stop
 * signal is checked before every frame and waited on after each video frame.
 */
#include "devsim/video/live_stream.h"

namespace devsim::video {
namespace {

// Frame numbers go on increasing across passes, as a camera's would: a
// client takes a number that falls back for an old frame.
LiveFrame renumbered(const LiveFrame& frame, std::int32_t offset) {
    LiveFrame f = frame;
    // Unsigned addition wraps rather than overflowing a signed value over many passes.
    f.number = static_cast<std::int32_t>(static_cast<std::uint32_t>(frame.number) + static_cast<std::uint32_t>(offset));
    // Rewrites bytes 4 to 7 of the frame header too, so the header agrees with the new number.
    for (int i = 0; i < 4; ++i) f.bytes[4 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(f.number) >> (8 * i));
    return f;
}

}  // namespace

bool stream_live(const LiveConfig& live, const platform::StopSignal& stop, const SendPackets& send) {
    // No source counts as a whole stream sent.
    if (!live.source) return true;
    std::int32_t video_count = 0, audio_count = 0;
    // Video and audio are counted apart because each kind numbers its own frames: with 100 video
    // frames, video frame 5 is sent as 105 on pass 1.
    for (const LiveFrame& f : live.source->frames) ++(f.type == FRAME_AUDIO ? audio_count : video_count);
    PieceShaper shaper(live.switches);
    for (std::int32_t pass = 0;; ++pass) {
        for (const LiveFrame& source_frame : live.source->frames) {
            if (stop.requested()) return false;
            const bool audio = source_frame.type == FRAME_AUDIO;
            const LiveFrame frame = pass == 0 ? source_frame
                                              : renumbered(source_frame, pass * (audio ? audio_count : video_count));
            auto packets = media_packets(frame);
            if (!audio) packets = shaper.shape(std::move(packets));
            if (!send(packets)) return false;
            // Only video frames are paced, so audio goes out right after the frame it follows;
            // wait returns true when stop came during the pause.
            if (!audio && live.frame_interval_ms > 0 && stop.wait(live.frame_interval_ms)) return false;
        }
        if (!live.repeat) return true;
    }
}

}  // namespace devsim::video
