// Sends a live source's frames, paced, until the source ends (or, repeating,
// until told to stop), through whatever carries the channel.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "devsim/video/video_config.h"
#include "platform/event.h"

namespace devsim::video {

// The packets of one frame; false ends the stream.
using SendPackets = std::function<bool(const std::vector<std::vector<std::uint8_t>>& packets)>;

// True when the whole source went out, false when a send failed or stop came.
bool stream_live(const LiveConfig& live, const platform::StopSignal& stop, const SendPackets& send);

}  // namespace devsim::video
