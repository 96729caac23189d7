// The debug sink that takes the place of the debugger output stream. Silent by
// default, so that a library never writes into its host's stderr unasked; the
// environment turns it on per library: OMBRIX_DEBUG for the gate SDK (and the
// tool), TARVIK_DEBUG for the video-server SDK, each either "stderr" or the
// path of a file to append to. Thread-safe; lines never interleave.
#pragma once

#include <functional>
#include <string_view>

namespace platform {

enum class DebugSource { Ombrix, Tarvik };

// Writes one text to the sink of `source`. A text without a final newline
// gets one, so every text is one line of the log.
void debug_output(DebugSource source, std::string_view text);

// printf-style form; the text is formatted in full (no fixed line limit).
void debug_printf(DebugSource source, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Whether texts of `source` go anywhere (a capture counts); callers may skip
// expensive formatting otherwise.
bool debug_enabled(DebugSource source);

// Tests: a capture receives every text of both sources (exactly as given,
// without an added newline) instead of the environment's sinks. An empty
// function removes the capture. The capture runs under the sink's lock, so
// once set_debug_capture returns the old one is never called again; it must
// not write to the sink itself.
using DebugCapture = std::function<void(DebugSource, std::string_view)>;
void set_debug_capture(DebugCapture capture);

// Reads OMBRIX_DEBUG and TARVIK_DEBUG again (they are read once, on first
// use) and closes any file opened for them.
void debug_reload_environment();

}  // namespace platform
