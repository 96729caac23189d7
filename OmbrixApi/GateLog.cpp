/*
 * Stamps a message with the local time and writes it to the debug sink, only while debug output
 * for the SDK source is on.
 */
#include "OmbrixApi/GateLog.h"

#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "platform/debug_log.h"

namespace ombrix {

namespace {
constexpr size_t kLineSize = 64;
}  // namespace

void gate_log(const char* what) {
  if (!platform::debug_enabled(platform::DebugSource::Ombrix)) return;
  std::tm t = platform::local_time_now();
  char stamp[80];
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  std::string line = std::string("OmbrixAPI:") + stamp + ":" + what;
  // The prefix, stamp and colon take 30 characters, so 33 characters of `what` survive the cut to
  // 63.
  if (line.size() > kLineSize - 1) line.resize(kLineSize - 1);
  platform::debug_output(platform::DebugSource::Ombrix, line);
}

}  // namespace ombrix
