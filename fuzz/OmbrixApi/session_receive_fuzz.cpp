// The receive path of a connected-in session: framing, payload lengths, the
// dispatch of every command, event pushes, search results and test reports,
// fed by a gate that may say anything. The first two input bytes choose the
// search type a request kept and which outputs a waiting request registered.
#include <arpa/inet.h>

#include <cstring>
#include <memory>
#include <atomic>
#include <vector>

#include "OmbrixApi/ClientObj.h"
#include "OmbrixApi/OmbrixApiApp.h"
#include "fuzz_io.h"

using namespace ombrix;

namespace {

std::atomic<unsigned> g_sink{0};

int OMBRIX_CALL on_status(int kind, OMBRIX_HANDLE, const OMBRIX_LOGON_RECORD* logon) {
  g_sink += fuzz_io::touch(logon, sizeof *logon);
  return kind == OMBRIX_DEVICE_LOGON && (g_sink & 1) ? -1 : 0;
}
void OMBRIX_CALL on_event(OMBRIX_HANDLE, const void* record, const void* data, int32_t length) {
  // The record runs up to where its data starts.
  if (data != nullptr)
    g_sink += fuzz_io::touch(record, static_cast<const uint8_t*>(data) - static_cast<const uint8_t*>(record));
  else
    g_sink += fuzz_io::touch(record, 4);
  g_sink += fuzz_io::touch(data, length);
}
void OMBRIX_CALL on_search(OMBRIX_HANDLE, int, const void* data, int32_t length) {
  g_sink += fuzz_io::touch(data, length);
}
void OMBRIX_CALL on_group(OMBRIX_HANDLE, const void* data, int32_t length) {
  g_sink += fuzz_io::touch(data, length);
}
void OMBRIX_CALL on_report(const OMBRIX_TEST_REPORT* report, const void* data) {
  g_sink += fuzz_io::touch(report, sizeof *report) + fuzz_io::touch(data, report->dataLength);
}

// Outputs as large as anything the gate may send to them: the exports whose
// outputs have no size take the whole reply, so the harness gives room for it.
struct Outputs {
  explicit Outputs(size_t room)
      : reply(room), ipc(room), enterIpc(room), door(OMBRIX_DOOR_PASSWORD_BLOCK_SIZE), comparison(room),
        snapshot(room), best(1024), bestPicture(room) {}
  std::vector<uint8_t> reply, ipc, enterIpc, door, comparison, snapshot, best, bestPicture;
  int32_t snapshotLength = 0, bestPictureLength = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    COmbrixApiApp& app = COmbrixApiApp::instance();
    app.statusCallback = &on_status;
    app.eventCallback = &on_event;
    app.searchCallback = &on_search;
    app.groupCallback = &on_group;
    app.testResultCallback = &on_report;
    return true;
  }();
  (void)ready;
  if (size < 2) return 0;
  const int32_t searchType = data[0];
  const uint8_t choice = data[1];
  data += 2;
  size -= 2;

  Outputs out(size + 1);
  ReplySlots slots;
  if (choice & 1) {
    slots.reply = out.reply.data();
    // Bounded by a given length, or by the whole reply when none was given.
    slots.replyCapacity = (choice & 2) ? (choice >> 2) * 64 % (out.reply.size() + 1) : out.reply.size();
  }
  if (choice & 4) {
    slots.ipcParam = out.ipc.data();
    slots.enterIpcParam = out.enterIpc.data();
    slots.doorPasswords = out.door.data();
    slots.comparison = out.comparison.data();
  }
  if (choice & 8) {
    slots.snapshot = out.snapshot.data();
    slots.snapshotLength = &out.snapshotLength;
    slots.bestMatch = out.best.data();
    slots.bestMatchPicture = out.bestPicture.data();
    slots.bestMatchPictureLength = &out.bestPictureLength;
  }

  fuzz_io::FedSocket feed(data, size);
  if (!feed.ok()) return 0;
  auto session = std::make_shared<CClientObj>(feed.take(), htonl(INADDR_LOOPBACK));
  session->arm_reply(slots, searchType);
  ReceiveTiming quick;
  quick.startPauseMs = 0;
  quick.pollMs = 1000;
  quick.recvWaitMs = 1000;
  quick.retrySleepMs = 0;
  session->receive_loop(quick);
  return 0;
}
