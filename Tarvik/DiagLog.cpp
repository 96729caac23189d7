/*
 * Formats a printf-style text in two passes and hands it to the Tarvik debug sink, but only when
 * that source is enabled.
 */
#include "Tarvik/DiagLog.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "platform/debug_log.h"

namespace tarvik {

void DiagLog(const char* format, ...)
{
    if (!platform::debug_enabled(platform::DebugSource::Tarvik))
        return;
    va_list args;
    va_start(args, format);
    va_list again;
    // A va_list is used up by one vsnprintf, so the second pass needs this copy.
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n >= 0) {
        std::vector<char> text(static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        platform::debug_output(platform::DebugSource::Tarvik, std::string_view(text.data(), static_cast<size_t>(n)));
    }
    va_end(again);
}

}  // namespace tarvik
