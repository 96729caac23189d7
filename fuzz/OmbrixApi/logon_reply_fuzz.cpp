// The reply of a per-request connection: the reply header, the header that
// some replies carry, the payload and its consumer by reply command. The
// first input byte chooses the search type the session kept.
#include <atomic>
#include <vector>

#include "OmbrixApi/LogonSession.h"
#include "OmbrixApi/OmbrixApiApp.h"
#include "fuzz_io.h"

using namespace ombrix;

namespace {
std::atomic<unsigned> g_sink{0};
void OMBRIX_CALL on_search(OMBRIX_HANDLE, int, const void* data, int32_t length) {
  g_sink += fuzz_io::touch(data, length);
}
void OMBRIX_CALL on_message(OMBRIX_HANDLE, int message, int32_t, int32_t) { g_sink += message; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    COmbrixApiApp::instance().searchCallback = &on_search;
    COmbrixApiApp::instance().fileMessageCallback = &on_message;
    return true;
  }();
  (void)ready;
  if (size < 1) return 0;
  auto session = CLogonSession::make("127.0.0.1", 1, "admin", "admin");
  if (!session) return 0;
  // A search sets the kept type; the fuzzer picks it.
  session->keep_search_type(data[0]);
  data += 1;
  size -= 1;

  // Outputs with room for the whole reply, as the exports' callers provide.
  std::vector<uint8_t> buffer(size + 1), person(512), picture(size + 1);
  int32_t length = 0, deviceType = 0;
  LogonOutputs out;
  out.buffer = buffer.data();
  out.capacity = buffer.size();
  out.length = &length;
  out.deviceType = &deviceType;
  out.person = person.data();
  out.picture = picture.data();

  fuzz_io::FedSocket feed(data, size);
  if (!feed.ok()) return 0;
  platform::Socket sock(feed.take());
  session->read_reply(sock.fd(), out);
  return 0;
}
