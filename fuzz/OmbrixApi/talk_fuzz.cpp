// A gate's side of a talk connection: the opening request and the audio
// frames after it, fed to one talk object. The first byte picks what the
// application answers (accept, refuse, or no status callback at all).
#include <cstddef>
#include <cstdint>

#include "OmbrixApi/TalkObj.h"
#include "fuzz_io.h"

namespace {

volatile unsigned sink;

int OMBRIX_CALL accept_talk(int, OMBRIX_HANDLE, const char* peer) {
  sink = sink + fuzz_io::touch(peer, 1);
  return 1;
}
int OMBRIX_CALL refuse_talk(int, OMBRIX_HANDLE, const char*) { return 0; }
void OMBRIX_CALL take_audio(OMBRIX_HANDLE, const void* data, int32_t length, int32_t) {
  sink = sink + fuzz_io::touch(data, length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  ombrix::TalkSettings settings;
  settings.status = data[0] % 3 == 0 ? &accept_talk : data[0] % 3 == 1 ? &refuse_talk : nullptr;
  settings.data = &take_audio;
  settings.audio = {3, 1, 8000, 16};

  fuzz_io::FedSocket fed(data + 1, size - 1);
  if (!fed.ok()) return 0;
  ombrix::TalkTiming timing;
  timing.startPauseMs = 0;
  timing.pollMs = 200;
  timing.io.recvWaitMs = 200;
  timing.io.retrySleepMs = 0;
  timing.io.maxFailures = 1;
  ombrix::CTalkObj talk(fed.take(), 0x7F000001);
  talk.converse([&] { return settings; }, timing);
  return 0;
}
