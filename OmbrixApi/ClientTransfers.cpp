/*
 * Keeps one session's transfer state, driven from its receive thread. arm_export records the
 * target path; on_export_message opens that file when the gate answers, appends later parts, and
 * closes it on the last. export_opened then tells the requester whether the open worked. An
 * accepted playback starts a background receiver keyed by the handle, and record-file lists and
 * export progress reach the application's callbacks. send_stream sends either one header message
 * or one raw piece under the send lock.
 */
#include "OmbrixApi/ClientTransfers.h"

#include <memory>

#include "OmbrixApi/ClientObj.h"
#include "OmbrixApi/OmbrixApiApp.h"
#include "OmbrixApi/PlayBack.h"
#include "OmbrixApi/TransferWorkers.h"
#include "platform/socket.h"

namespace ombrix {

namespace g = protocol::gate;

namespace {
void report(OMBRIX_HANDLE handle, int message, int32_t a, int32_t b) {
  if (OMBRIX_FileMessageCallback cb = COmbrixApiApp::instance().fileMessageCallback.load())
    cb(handle, message, a, b);
}
}  // namespace

void ClientTransfers::arm_export(const std::string& path) {
  std::lock_guard lock(exportMutex_);
  armedPath_ = path;
  armed_ = true;
  opened_ = false;
}

bool ClientTransfers::export_opened() {
  std::lock_guard lock(exportMutex_);
  armed_ = false;
  return opened_;
}

uint16_t ClientTransfers::on_export_message(OMBRIX_HANDLE handle, const g::COMM_HEADER_S& h,
                                            const uint8_t* payload, size_t length) {
  uint16_t result = g::RET_SUCCESS;
  bool writeFailed = false;
  bool partReport = false;
  {
    std::lock_guard lock(exportMutex_);
    // Only an already open file is written, so the answering message that opens the file adds none
    // of its own payload.
    if (exportFile_ && length > 0 && std::fwrite(payload, 1, length, exportFile_.get()) != length) {
      // The rest of this export is dropped: a list with a hole in it would
      // import as if it were whole.
      exportFile_.reset();
      writeFailed = true;
    }
    if (armed_) {
      // The gate's answer to the export: its own result word decides.
      armed_ = false;
      result = h.result;
      if (result == g::RET_SUCCESS) {
        exportFile_.reset(std::fopen(armedPath_.c_str(), "wb"));
        opened_ = exportFile_ != nullptr;
      }
    }
    // A positive valueB marks a part report. For example, valueA 5 and valueB 3 reports part 3 of
    // 5 and keeps the file open, while valueB 5 closes it.
    if (h.valueB > 0) {
      if (h.valueB == h.valueA && exportFile_ && std::fclose(exportFile_.release()) != 0)
        writeFailed = true;
      partReport = true;
    }
  }
  // The callbacks run after exportMutex_ is released.
  if (writeFailed) report(handle, OMBRIX_MSG_FILE_OPEN_FAILED, 0, 0);
  if (partReport) report(handle, OMBRIX_MSG_EXPORT_PART, h.valueB, h.valueA);
  return result;
}

void ClientTransfers::on_playback_accepted(OMBRIX_HANDLE handle) {
  TransferWorkers& workers = TransferWorkers::instance();
  // There is at most one playback receiver per handle; a repeated acceptance keeps the running
  // one.
  if (workers.running(handle, WorkKind::playback)) return;
  // Another session's receiver holding the port means no receiver here.
  auto listener = std::make_shared<platform::Socket>(listen_for_playback(g::PLAYBACK_PORT));
  if (!*listener) return;
  const uint32_t mode = playbackMode.load();
  // The session ends its receiver before it goes, so the handle outlives it.
  workers.start(handle, WorkKind::playback, [handle, mode, listener](const platform::StopSignal& stop) {
    run_playback_receiver(std::move(*listener), mode, stop, PlaybackTiming{}, [handle](const uint8_t* data, size_t n) {
      if (OMBRIX_RecFileDataCallback cb = COmbrixApiApp::instance().recFileDataCallback.load())
        cb(handle, data, static_cast<int32_t>(n));
    });
  });
}

void ClientTransfers::on_rec_file_list(OMBRIX_HANDLE handle, const uint8_t* payload, size_t length) {
  if (length == 0) return;
  if (OMBRIX_RecFileSearchCallback cb = COmbrixApiApp::instance().recFileSearchCallback.load())
    cb(handle, payload, static_cast<int32_t>(length / g::REC_FILE_ENTRY_SIZE), 0);
}

// ---------------------------------------------------------------------------

bool CClientObj::send_stream(const g::COMM_HEADER_S* header, const uint8_t* data, size_t n) {
  // With a header, only the header goes out as a full message, and data is ignored.
  if (header != nullptr) return send_message(*header);
  platform::SendRetry rule;
  rule.writable_wait_ms = 60000;
  std::lock_guard lock(sendMutex_);
  if (fd_ < 0) return false;
  // The raw piece is sent under sendMutex_, so no other message can split it.
  return platform::send_all(fd_, data, n, rule) == platform::SendStatus::ok;
}

}  // namespace ombrix
