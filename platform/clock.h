#pragma once
// Time in place of GetTickCount, Sleep and the local-time calls.

#include <cstdint>
#include <ctime>

namespace platform {

// Milliseconds since boot from CLOCK_MONOTONIC, cut to 32 bits so that it
// wraps after 49.7 days exactly like the tick the protocols were built around.
// Compare ticks only through differences (ticks_since).
uint32_t tick_ms();
// tick_ms() - start in 32-bit arithmetic, correct across the wrap.
inline uint32_t ticks_since(uint32_t start) { return tick_ms() - start; }
// Tests: add offset_ms to every tick from now on (e.g. to sit just before the
// wrap). The offset is process-wide; 0 restores the plain tick.
void set_tick_offset(uint32_t offset_ms);

// Sleeps at least ms milliseconds (EINTR resumes the sleep).
void sleep_ms(uint32_t ms);

// localtime_r of t; a time the system cannot convert gives an all-zero tm.
std::tm local_time(std::time_t t);
inline std::tm local_time_now() { return local_time(std::time(nullptr)); }

}  // namespace platform
