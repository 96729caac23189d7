/*
 * Wraps CLOCK_MONOTONIC, nanosleep and localtime_r. tick_ms adds a process-wide atomic offset that
 * set_tick_offset changes, so every later tick shifts at once.
 */
#include "platform/clock.h"

#include <atomic>
#include <cerrno>

namespace platform {

namespace {
std::atomic<uint32_t> g_tick_offset{0};
}

uint32_t tick_ms() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  // The cut to 32 bits and the added offset both wrap modulo 2^32, so differences taken by
  // ticks_since stay right.
  return static_cast<uint32_t>(ms) + g_tick_offset.load(std::memory_order_relaxed);
}

void set_tick_offset(uint32_t offset_ms) { g_tick_offset.store(offset_ms, std::memory_order_relaxed); }

void sleep_ms(uint32_t ms) {
  timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (::nanosleep(&req, &req) != 0 && errno == EINTR) {
  }
}

std::tm local_time(std::time_t t) {
  std::tm out{};
  if (::localtime_r(&t, &out) == nullptr) out = std::tm{};
  return out;
}

}  // namespace platform
