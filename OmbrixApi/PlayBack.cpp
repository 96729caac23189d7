#include "OmbrixApi/PlayBack.h"

#include <netinet/in.h>
#include <poll.h>

#include <cstring>
#include <memory>
#include <new>

#include "platform/address.h"
#include "platform/socket.h"
#include "protocol/gate_wire.h"

namespace ombrix {

namespace g = protocol::gate;

namespace {

constexpr int kBacklog = 50;
constexpr size_t kEndPiece = 32;
constexpr size_t kEndPieceMarkOffset = 10;

// A piece that reads as a 32-byte header with 32 at offset 10 is the gate's
// way of saying the recording is over.
bool is_end_piece(const uint8_t* buffer, size_t length) {
  return length == kEndPiece && g::load_u16(buffer + kEndPieceMarkOffset) == kEndPiece;
}

}  // namespace

void run_playback_stream(int fd, uint32_t mode, const platform::StopSignal* stop,
                         const TransferTiming& timing, const PlaybackDeliver& deliver) {
  if (mode != 0 && mode != 1) return;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[g::PLAYBACK_BUFFER_SIZE]);
  if (!buffer) return;
  uint8_t* const b = buffer.get();
  for (;;) {
    size_t length = 0;
    bool last = false;
    if (mode == 0) {
      constexpr size_t head = g::PLAYBACK_FRAME_HEAD_SIZE;
      std::memset(b, 0, head);
      if (recv_block(fd, b, head, stop, timing) != static_cast<ssize_t>(head)) return;
      const uint32_t announced = g::load_u32(b + g::PLAYBACK_FRAME_LENGTH_OFFSET);
      // A frame the buffer cannot hold ends the playback; cutting it would
      // hand the application a broken picture and lose the framing.
      if (announced > g::PLAYBACK_BUFFER_SIZE - head) return;
      if (recv_block(fd, b + head, announced, stop, timing) != static_cast<ssize_t>(announced)) return;
      length = announced;
    } else {
      const ssize_t got = recv_until_closed(fd, b, g::PLAYBACK_BUFFER_SIZE, stop, timing);
      if (got <= 0) return;
      length = static_cast<size_t>(got);
      // The tail of a recording is shorter than a block; it is delivered too.
      last = length < g::PLAYBACK_BUFFER_SIZE;
    }
    if (is_end_piece(b, length)) return;
    deliver(b, length);
    if (last) return;
  }
}

platform::Socket listen_for_playback(uint16_t port) {
  const platform::Endpoint any = platform::make_endpoint_v4(INADDR_ANY, port);
  platform::Socket listener = platform::tcp_listen(any.get(), any.length, kBacklog, true);
  if (listener) platform::set_nonblocking(listener.fd(), true);
  return listener;
}

void run_playback_receiver(platform::Socket listener, uint32_t mode, const platform::StopSignal& stop,
                           const PlaybackTiming& timing, const PlaybackDeliver& deliver) {
  // A gate that never connects must not keep the receiver forever.
  if (platform::wait_socket_or_stop(listener.fd(), POLLIN, stop, timing.acceptWaitMs) !=
      platform::WaitResult::ready)
    return;
  platform::Socket stream(platform::accept_connection(listener.fd(), nullptr, nullptr));
  listener.close();
  if (!stream) return;
  platform::set_nonblocking(stream.fd(), true);
  run_playback_stream(stream.fd(), mode, &stop, timing.io, deliver);
}

}  // namespace ombrix
