// Blocking socket steps of the simulated gate, each bounded by a deadline and
// ended early by the device's stop signal, so that stopping a simulator never
// waits on a peer that went quiet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/event.h"

namespace devsim::gate {

enum class IoResult { ok, closed, timed_out, stopped, failed };

// Gathers exactly data.size() bytes. The deadline is for the whole read; -1
// waits without limit (the stop signal still ends it).
IoResult read_exact(int fd, std::span<std::uint8_t> data, const platform::StopSignal& stop, int timeout_ms);

// Reads and throws away n bytes, folding them into *fnv (FNV-1a, 64-bit) when
// given, so large streams (firmware files) need no buffer of their size.
IoResult skip_bytes(int fd, std::uint64_t n, const platform::StopSignal& stop, int timeout_ms,
                    std::uint64_t* fnv = nullptr);

// Sends every byte, waiting for room as needed.
IoResult write_all(int fd, std::span<const std::uint8_t> data, const platform::StopSignal& stop,
                   int timeout_ms);

inline constexpr std::uint64_t FNV_OFFSET = 0xcbf29ce484222325ull;
std::uint64_t fnv1a(std::span<const std::uint8_t> data, std::uint64_t hash = FNV_OFFSET);

}  // namespace devsim::gate
