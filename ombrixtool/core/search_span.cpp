#include "ombrixtool/core/search_span.h"

#include <cstdio>

namespace {

std::time_t LocalCalendarTime(std::tm value) {
    value.tm_isdst = -1;
    return std::mktime(&value);
}

}  // namespace

bool SearchSpan::IsValid() const { return LocalCalendarTime(end) > LocalCalendarTime(begin); }

std::string SearchSpan::BeginText() const { return GateTimeText(begin); }
std::string SearchSpan::EndText() const { return GateTimeText(end); }

std::string GateTimeText(const std::tm& value) {
    char text[64];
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
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char separator = 0;
    int consumed = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%n", &year, &month, &day, &separator, &hour, &minute,
                    &second, &consumed) != 7 ||
        static_cast<std::size_t>(consumed) != text.size() || (separator != ' ' && separator != 'T'))
        return false;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 || year < 1900 ||
        hour < 0 || minute < 0 || second < 0)
        return false;
    std::tm value{};
    value.tm_year = year - 1900;
    value.tm_mon = month - 1;
    value.tm_mday = day;
    value.tm_hour = hour;
    value.tm_min = minute;
    value.tm_sec = second;
    value.tm_isdst = -1;
    out = value;
    return true;
}
