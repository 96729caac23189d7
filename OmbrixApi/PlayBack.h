// The playback receiver: after a gate has accepted a playback request it
// connects to the SDK on a fixed port and streams the recording, which is
// handed to the record-file data callback piece by piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "OmbrixApi/TransferIo.h"
#include "platform/event.h"
#include "platform/socket.h"

namespace ombrix {

// One piece for the application: the buffer and the length it is told.
using PlaybackDeliver = std::function<void(const uint8_t* data, size_t length)>;

struct PlaybackTiming {
  TransferTiming io;
  // How long the receiver waits for the gate to connect.
  int acceptWaitMs = 60000;
};

// The receiver's socket, listening on `port` on every local address. Made
// before the gate is told to go ahead, so its connection always finds it;
// invalid when another receiver holds the port.
platform::Socket listen_for_playback(uint16_t port);

// Takes one connection on `listener` and streams it. Returns when the
// stream ends, the gate never came, or on a stop.
void run_playback_receiver(platform::Socket listener, uint32_t mode, const platform::StopSignal& stop,
                           const PlaybackTiming& timing, const PlaybackDeliver& deliver);

// The stream of one accepted connection. Mode 0: frames of a 12-byte head
// and the data it announces; mode 1: blocks of up to 3 MiB; any other mode
// ends at once.
void run_playback_stream(int fd, uint32_t mode, const platform::StopSignal* stop,
                         const TransferTiming& timing, const PlaybackDeliver& deliver);

}  // namespace ombrix
