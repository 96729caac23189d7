// A gate's playback stream: the first byte picks the mode, the rest is what
// the gate sends on the playback connection.
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "OmbrixApi/PlayBack.h"
#include "fuzz_io.h"
#include "protocol/gate_wire.h"

namespace {
volatile unsigned sink;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz_io::FedSocket fed(data + 1, size - 1);
  if (!fed.ok()) return 0;
  const int fd = fed.take();
  ombrix::TransferTiming timing;
  timing.recvWaitMs = 200;
  timing.retrySleepMs = 0;
  timing.maxFailures = 1;
  const uint32_t mode = data[0] % 3;
  ombrix::run_playback_stream(fd, mode, nullptr, timing, [mode](const uint8_t* piece, size_t length) {
    // The application is told the data length; in mode 0 the buffer starts
    // with the frame's head, which the length does not count.
    const size_t reach = length + (mode == 0 ? protocol::gate::PLAYBACK_FRAME_HEAD_SIZE : 0);
    if (reach > protocol::gate::PLAYBACK_BUFFER_SIZE) __builtin_trap();
    sink = sink + fuzz_io::touch(piece, static_cast<int64_t>(reach));
  });
  ::close(fd);
  return 0;
}
