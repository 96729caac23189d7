/*
 * Converts spans between std::tm and text. IsValid compares begin and end through mktime,
 * GateTimeText formats a time for the gate, and CombineDateAndTime joins picker values.
 * ParseLocalTime checks command-line text character by character before scanning it.
 */
#include "ombrixtool/core/search_span.h"

#include <cstdio>

namespace {

std::time_t LocalCalendarTime(std::tm value) {
    // A tm_isdst of -1 leaves daylight saving to mktime, and working on a copy keeps mktime's
    // normalizing away from the span.
    value.tm_isdst = -1;
    return std::mktime(&value);
}

}  // namespace

// Equal times are not valid: the end must be strictly later.
bool SearchSpan::IsValid() const { return LocalCalendarTime(end) > LocalCalendarTime(begin); }

std::string SearchSpan::BeginText() const { return GateTimeText(begin); }
std::string SearchSpan::EndText() const { return GateTimeText(end); }

std::string GateTimeText(const std::tm& value) {
    char text[64];
    // tm counts years from 1900 and months from 0, so tm_year 126 with tm_mon 1 prints "2026-02".
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", value.tm_year + 1900, value.tm_mon + 1,
                  value.tm_mday, value.tm_hour, value.tm_min, value.tm_sec);
    return text;
}

std::tm CombineDateAndTime(const std::tm& date, const std::tm& time) {
    std::tm value{};
    value.tm_year = date.tm_year;
    value.tm_mon = date.tm_mon;
    value.tm_mday = date.tm_mday;
    value.tm_hour = time.tm_hour;
    value.tm_min = time.tm_min;
    value.tm_sec = time.tm_sec;
    value.tm_isdst = -1;
    return value;
}

bool ParseLocalTime(const std::string& text, std::tm& out) {
    // Exactly "DDDD-DD-DD?DD:DD:DD": scanf alone would take signs, blanks
    // and short fields and hand the gate whatever was typed.
    static constexpr char kPattern[] = "0000-00-00 00:00:00";
    if (text.size() != sizeof kPattern - 1)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool ok = kPattern[i] == '0' ? (c >= '0' && c <= '9') : kPattern[i] == ' ' ? (c == ' ' || c == 'T') : c == kPattern[i];
        if (!ok)
            return false;
    }
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // %*c skips the separator, a space or T, already checked above.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%*c%2d:%2d:%2d", &year, &month, &day, &hour, &minute, &second) != 6)
        return false;
    if (year < 1900 || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59)
        return false;
    // The day must exist in its month (2026-02-30 does not).
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 2024-02-29 passes, 1900-02-29 does not (divisible by 100 but not 400), and 2000-02-29 does.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0))
        return false;
    std::tm value{};
    value.tm_year = year - 1900;
    value.tm_mon = month - 1;
    value.tm_mday = day;
    value.tm_hour = hour;
    value.tm_min = minute;
    value.tm_sec = second;
    value.tm_isdst = -1;
    // out is written only once every check has passed.
    out = value;
    return true;
}
