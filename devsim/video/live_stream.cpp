#include "devsim/video/live_stream.h"

namespace devsim::video {

bool stream_live(const LiveConfig& live, const platform::StopSignal& stop, const SendPackets& send) {
    if (!live.source) return true;
    PieceShaper shaper(live.switches);
    do {
        for (const LiveFrame& frame : live.source->frames) {
            if (stop.requested()) return false;
            auto packets = media_packets(frame);
            if (frame.type != FRAME_AUDIO) packets = shaper.shape(std::move(packets));
            if (!send(packets)) return false;
            if (frame.type != FRAME_AUDIO && live.frame_interval_ms > 0 && stop.wait(live.frame_interval_ms))
                return false;
        }
    } while (live.repeat);
    return true;
}

}  // namespace devsim::video
