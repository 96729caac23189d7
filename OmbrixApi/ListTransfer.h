// The two directions of a logged-on person-list transfer, each run on the
// connection that the gate answered with command 39 (export) or 38
// (import). Both are plain loops over a connected socket so that they can
// be driven from a test or a fuzzer exactly as from a gate.
#pragma once

#include <cstdint>
#include <string>

#include "OmbrixApi/TransferIo.h"
#include "platform/event.h"

namespace ombrix {

// Receives the list into part files beside `path` (index "<base>.fir",
// parts "<base>_N.dat"). Reports progress (0) and the end (103), or what
// went wrong: 100 header, 101 block, 108 a file that could not be written.
void run_list_export(int fd, const std::string& path, uint64_t partLimit,
                     const platform::StopSignal* stop, const TransferTiming& timing,
                     const TransferReport& report);

// Sends the list named by `path` to the gate. Reports progress (1) and the
// end (103), or: 100 header, 101 block, 102 wrong entry marks, 107 refused,
// 108 a file that could not be read.
void run_list_import(int fd, const std::string& path, const platform::StopSignal* stop,
                     const TransferTiming& timing, const TransferReport& report);

}  // namespace ombrix
