// The text scrambling that devices expect on credentials and other texts in
// opening requests and multicast requests: each byte is combined by exclusive-
// or with the key byte at its position (the key repeating) unless the two are
// equal, so a scrambled text never gains a zero byte and keeps its length,
// and scrambling twice with the same key gives the plain text back.
#pragma once

#include <cstddef>

namespace multicast {

// The older key: the gate SDK's talk channel and the video-server SDK's
// centre-server connections.
inline constexpr char kScrambleKeyOld[] = "&%!*@#^$plumtreeorchardvalle19870211$^#@*!%&";
// The newer key: multicast configuration and channel requests and the
// video-server SDK's connection requests.
inline constexpr char kScrambleKeyNew[] = "#@&%!^*$silverbrookmeadowfen19921105$*^!%&@#";
static_assert(sizeof(kScrambleKeyOld) == 45 && sizeof(kScrambleKeyNew) == 45, "both keys have 44 characters");

// Scrambles (or unscrambles) the text at `text` in place, up to its NUL.
// Returns the number of bytes processed. A null text or key, or an empty key,
// processes nothing and returns 0.
int scramble_text(char* text, const char* key);

// The same, but never looks at more than `capacity` bytes, for fixed-size
// fields that may arrive without a NUL.
int scramble_text(char* text, std::size_t capacity, const char* key);

}  // namespace multicast
