// Sending a firmware file to a gate, over the connected-in session or over a
// per-request connection of its own. Both run on a worker and tell the
// application how far they got (64 or 109 per chunk) and how it ended:
// 103 taken, 100 refused by the gate, 106 no valid answer or the connection
// failed, 108 the file could not be read.
#pragma once

#include <string>

#include "OmbrixApi/TransferIo.h"
#include "platform/event.h"

namespace ombrix {

class CClientObj;
class CLogonSession;

struct UpgradeTiming {
  TransferTiming io;
  // Pause after each chunk, which gates need to write it to flash.
  int chunkPauseMs = 1000;
};

void run_client_upgrade(CClientObj& session, const std::string& path, const platform::StopSignal& stop,
                        const UpgradeTiming& timing, const TransferReport& report);
void run_logon_upgrade(CLogonSession& session, const std::string& path, const platform::StopSignal& stop,
                       const UpgradeTiming& timing, const TransferReport& report);

}  // namespace ombrix
