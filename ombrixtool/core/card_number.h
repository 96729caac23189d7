#pragma once
// The card number filter takes 32-bit unsigned numbers in any C base.

#include <cstdint>
#include <optional>
#include <string>

// The text read as strtoul reads it with a 32-bit unsigned long: leading
// blanks, a sign, automatic base ("0x" hexadecimal, leading "0" octal,
// otherwise decimal); a value that does not fit gives 4294967295, and a
// negative one wraps.
std::uint32_t ParseCardNumber(const std::string& text);

// The text the card number field must show instead of `text`, or nothing when
// it may stay: every text that reads as 4294967295 becomes "4294967295".
std::optional<std::string> ClampCardNumber(const std::string& text);
