/*
 * Routes debug text for two sources either to a capture callback or to a per-source file chosen
 * from an environment variable. Every entry point takes the one mutex. file_of opens a sink on
 * first use and caches it until debug_reload_environment closes it. debug_printf asks
 * debug_enabled first, so no formatting happens when nothing listens.
 */
#include "platform/debug_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace platform {
namespace {

struct Sink {
    const char* variable;
    bool loaded = false;
    FILE* file = nullptr;  // stderr or a file we opened
};

// One lock for settings, capture and writing, so texts never interleave and a
// capture is never replaced while it runs on another thread.
std::mutex g_mutex;
// Ombrix uses index 0; sink_of maps any other source to index 1.
Sink g_sinks[2] = {{"OMBRIX_DEBUG"}, {"TARVIK_DEBUG"}};
DebugCapture g_capture;

Sink& sink_of(DebugSource source) { return g_sinks[source == DebugSource::Ombrix ? 0 : 1]; }

void close_sink(Sink& s) {
    // stderr is dropped but never closed; clearing loaded makes the next use read the variable
    // again.
    if (s.file != nullptr && s.file != stderr) std::fclose(s.file);
    s.file = nullptr;
    s.loaded = false;
}

// Caller holds g_mutex.
FILE* file_of(Sink& s) {
    if (!s.loaded) {
        s.loaded = true;
        const char* value = std::getenv(s.variable);
        if (value == nullptr || value[0] == '\0') {
            // Cached as null with loaded set, so later calls skip getenv until a reload.
            s.file = nullptr;
        } else if (std::strcmp(value, "stderr") == 0) {
            s.file = stderr;
        } else {
            // "e": the log must not leak into programs the host starts.
            s.file = std::fopen(value, "ae");
        }
    }
    return s.file;
}

}  // namespace

void debug_output(DebugSource source, std::string_view text) {
    std::lock_guard lock(g_mutex);
    if (g_capture) {
        g_capture(source, text);
        return;
    }
    FILE* f = file_of(sink_of(source));
    if (f == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), f);
    // A newline is added unless the text already ends in one, so each call ends its own line.
    if (text.empty() || text.back() != '\n') std::fputc('\n', f);
    std::fflush(f);
}

void debug_printf(DebugSource source, const char* format, ...) {
    if (!debug_enabled(source)) return;
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf consumes args, so the second pass needs this copy. Example: "%d" with
    // 12345 gives n = 5 and a 6-byte buffer.
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // A format error gives a negative length, and nothing is written.
    if (n < 0) {
        va_end(again);
        return;
    }
    std::vector<char> buf(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), format, again);
    va_end(again);
    debug_output(source, std::string_view(buf.data(), static_cast<std::size_t>(n)));
}

bool debug_enabled(DebugSource source) {
    std::lock_guard lock(g_mutex);
    return g_capture || file_of(sink_of(source)) != nullptr;
}

void set_debug_capture(DebugCapture capture) {
    std::lock_guard lock(g_mutex);
    g_capture = std::move(capture);
}

void debug_reload_environment() {
    std::lock_guard lock(g_mutex);
    for (auto& s : g_sinks) close_sink(s);
}

}  // namespace platform
