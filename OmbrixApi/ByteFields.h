// Copies from the gate's replies into the application's outputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ombrix {

// A capacity that the caller did not give: the whole reply is copied.
inline constexpr size_t kUnbounded = SIZE_MAX;

// Copies at most `capacity` bytes of a reply into a caller's output; a null
// output takes nothing. Returns the number of bytes copied.
inline size_t copy_out(void* out, size_t capacity, const uint8_t* data, size_t length) {
  if (out == nullptr || data == nullptr) return 0;
  size_t n = length < capacity ? length : capacity;
  if (n > 0) std::memcpy(out, data, n);
  return n;
}

}  // namespace ombrix
