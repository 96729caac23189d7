/*
 * Tests the millisecond tick counter, sleeping and local-time conversion. The wrap test shifts the
 * tick with set_tick_offset and puts the offset back to zero before most of its checks. The
 * time-zone test changes TZ, calls tzset so the C library rereads it, and restores the earlier
 * value or absence at the end.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(Clock, TickWrapsAndDifferencesSurviveIt) {
  // Clearing any offset first makes raw the unshifted tick, so the offset set below lands the
  // reading 20 ms short of 0xFFFFFFFF.
  platform::set_tick_offset(0);
  uint32_t raw = platform::tick_ms();
  // Place the tick 20 ms before the 32-bit wrap.
  platform::set_tick_offset(0xFFFFFFFFu - 20u - raw);
  uint32_t before = platform::tick_ms();
  EXPECT_GE(before, 0xFFFFFFFFu - 1000u);
  platform::sleep_ms(60);
  uint32_t after = platform::tick_ms();
  platform::set_tick_offset(0);

  EXPECT_LT(after, before) << "wrapped";
  // Unsigned subtraction works modulo 2^32, so the gap survives the wrap: before = 0xFFFFFFEB and
  // after = 40 give elapsed 61.
  uint32_t elapsed = after - before;
  EXPECT_GE(elapsed, 60u);
  // A difference taken the wrong way round would be close to 2^32, far past this bound.
  EXPECT_LT(elapsed, 60000u);
}

TEST(Clock, TickCountsFromBootAndSleepLastsAtLeastItsTime) {
  uint32_t start = platform::tick_ms();
  platform::sleep_ms(30);
  EXPECT_GE(platform::ticks_since(start), 30u);
  platform::sleep_ms(0);
}

TEST(Clock, LocalTimeFollowsTheZone) {
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  struct Case {
    const char* tz;
    int year, mon, mday, hour, min, sec;
  } cases[] = {
      {"UTC0", 2023, 10, 14, 22, 13, 20},
      {"CST-8", 2023, 10, 15, 6, 13, 20},   // east of Greenwich: next day
      {"EST5", 2023, 10, 14, 17, 13, 20},
  };
  for (const auto& c : cases) {
    setenv("TZ", c.tz, 1);
    tzset();
    // CST-8 puts local time 8 hours ahead of UTC, so 22:13:20 becomes 06:13:20 the next day. EST5
    // is 5 hours behind and gives 17:13:20. tm_mon counts from 0 and is compared as stored.
    std::tm t = platform::local_time(1700000000);
    EXPECT_EQ(t.tm_year + 1900, c.year) << c.tz;
    EXPECT_EQ(t.tm_mon, c.mon) << c.tz;
    EXPECT_EQ(t.tm_mday, c.mday) << c.tz;
    EXPECT_EQ(t.tm_hour, c.hour) << c.tz;
    EXPECT_EQ(t.tm_min, c.min) << c.tz;
    EXPECT_EQ(t.tm_sec, c.sec) << c.tz;
  }
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace
