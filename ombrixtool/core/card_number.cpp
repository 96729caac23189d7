/*
 * Reads card number texts the way strtoul does for 32 bits, and replaces any text whose value
 * saturates or wraps to the maximum with the maximum's decimal form.
 */
#include "ombrixtool/core/card_number.h"

#include <cctype>
#include <limits>

std::uint32_t ParseCardNumber(const std::string& text) {
    constexpr std::uint32_t kOverflow = std::numeric_limits<std::uint32_t>::max();
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    unsigned base = 10;
    // A leading "0" without "0x" plus a hex digit after it means octal; the "0" is then read as a
    // digit, so "0x" alone gives 0.
    if (i < text.size() && text[i] == '0') {
        const bool hexPrefix = i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X');
        if (hexPrefix && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            base = 16;
            i += 2;
        } else {
            base = 8;
        }
    }
    // 64 bits hold value*16+15 for any 32-bit value, so the check below sees the overflow before
    // anything wraps.
    std::uint64_t value = 0;
    bool overflow = false;
    for (; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        unsigned digit;
        if (std::isdigit(c))
            digit = c - '0';
        else if (std::isalpha(c))
            digit = static_cast<unsigned>(std::tolower(c) - 'a' + 10);
        else
            break;
        if (digit >= base)
            break;
        value = value * base + digit;
        if (value > kOverflow) {
            overflow = true;
            value = kOverflow;  // keep consuming digits without growing
        }
    }
    if (overflow)
        return kOverflow;
    const auto magnitude = static_cast<std::uint32_t>(value);
    // Example: "-1" gives 0 - 1, which wraps to 4294967295.
    return negative ? static_cast<std::uint32_t>(0u - magnitude) : magnitude;
}

std::optional<std::string> ClampCardNumber(const std::string& text) {
    static const std::string kMax = "4294967295";
    // "-1", "0xFFFFFFFF" and "99999999999" all read as the maximum and are replaced by
    // "4294967295"; a text of any other value stays.
    if (ParseCardNumber(text) != std::numeric_limits<std::uint32_t>::max() || text == kMax)
        return std::nullopt;
    return kMax;
}
