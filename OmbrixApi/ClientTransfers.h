// What a connected-in session keeps for the bulk operations: the batch of
// an import, the count of the last count reply, the file of a list export
// and the mode of the playback it asked for. The receive thread feeds it the
// gate's messages; the application's threads drive it through the exports.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "OmbrixApi.h"
#include "OmbrixApi/ListFiles.h"
#include "OmbrixApi/PersonBatch.h"
#include "protocol/gate_wire.h"

namespace ombrix {

class ClientTransfers {
 public:
  // Batches of a connected-in import reach 10 MiB.
  static constexpr size_t kBatchLimit = 0xA00000;

  PersonBatch batch{kBatchLimit};
  std::atomic<int32_t> lastCount{0};
  std::atomic<uint32_t> playbackMode{0};

  // List export. arm_export: the next command-66 message is the gate's
  // answer, and a success opens `path` for the parts that follow.
  void arm_export(const std::string& path);
  // After the request: whether the answer opened the file. An answer that
  // never came leaves nothing armed.
  bool export_opened();
  // A command-66 message from the gate (receive thread). Returns the result
  // word the waiting request is to see.
  uint16_t on_export_message(OMBRIX_HANDLE handle, const protocol::gate::COMM_HEADER_S& h,
                             const uint8_t* payload, size_t length);

  // The gate accepted a playback: its receiver starts unless one runs.
  void on_playback_accepted(OMBRIX_HANDLE handle);
  // A record-file list: whole entries go to the record-file search callback.
  void on_rec_file_list(OMBRIX_HANDLE handle, const uint8_t* payload, size_t length);

 private:
  std::mutex exportMutex_;
  std::string armedPath_;
  bool armed_ = false;
  bool opened_ = false;
  FilePtr exportFile_;
};

}  // namespace ombrix
