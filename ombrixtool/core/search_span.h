#pragma once
// The time span of a record search or picture export: local calendar times
// from the window's pickers, or from ombrix-cli's arguments.

#include <ctime>
#include <string>

struct SearchSpan {
    std::tm begin{};
    std::tm end{};

    // True when the end is later than the start (both read as local time).
    bool IsValid() const;
    // "%04d-%02d-%02dT%02d:%02d:%02d", the form the gate expects.
    std::string BeginText() const;
    std::string EndText() const;
};

std::string GateTimeText(const std::tm& value);

// The date fields of `date` with the time of day of `time`.
std::tm CombineDateAndTime(const std::tm& date, const std::tm& time);

// "YYYY-MM-DD HH:MM:SS" (or with "T" between), as typed on a command line.
bool ParseLocalTime(const std::string& text, std::tm& out);
