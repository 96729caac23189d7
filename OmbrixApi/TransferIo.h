// Socket steps of the bulk transfers (list files, firmware, talk, playback).
// Every wait is bounded and also watches the transfer's stop signal, so a
// session that ends or a library that unloads never waits on a silent peer.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/event.h"

namespace ombrix {

struct TransferTiming {
  int recvWaitMs = 3000;  // one receive waits this long for data
  int retrySleepMs = 200;
  int maxFailures = 10;   // failing receives in a row before giving up
  int sendWaitMs = 60000; // for the socket to take more
};

// What a transfer tells the application: (message, a, b).
using TransferReport = std::function<void(int message, int32_t a, int32_t b)>;

// Sends all n bytes; false on an error, a peer that takes nothing for
// sendWaitMs, or a stop.
bool send_block(int fd, const void* data, size_t n, const platform::StopSignal* stop,
                const TransferTiming& timing);

// Gathers exactly n bytes: -1 when the peer closed first, otherwise the
// bytes gathered (fewer after the retries ran out or a stop).
ssize_t recv_block(int fd, void* data, size_t n, const platform::StopSignal* stop,
                   const TransferTiming& timing);

// Gathers up to n bytes, stopping early when the peer closes or the
// receives keep failing: the bytes gathered (0 when none), -1 on a stop.
ssize_t recv_until_closed(int fd, void* data, size_t n, const platform::StopSignal* stop,
                          const TransferTiming& timing);

}  // namespace ombrix
