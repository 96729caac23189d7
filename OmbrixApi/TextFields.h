// The text fields of the gate's records: UTF-8 on the wire, the locale's
// codeset for the application.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "protocol/gate_wire.h"

namespace ombrix {

using protocol::gate::TextField;

enum class TextDirection { to_system, to_utf8 };

// Converts every listed field that lies wholly inside the record's `length`
// bytes; a field cut off by a short record is left alone.
void convert_fields(uint8_t* record, size_t length, std::span<const TextField> fields,
                    TextDirection direction);

// One field of `size` bytes that may be longer than the bytes at hand: the
// text is taken from at most `length` bytes and written back within them.
void convert_text(uint8_t* text, size_t length, size_t size, TextDirection direction);

}  // namespace ombrix
