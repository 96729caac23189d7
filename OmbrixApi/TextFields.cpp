/*
 * Converts fixed-size text fields between UTF-8 and the system codeset in place, either from a
 * list of offsets within a record or as one single field.
 */
#include "OmbrixApi/TextFields.h"


#include "platform/codepage.h"

namespace ombrix {

namespace {
void convert_in_place(char* field, size_t size, TextDirection direction) {
  if (direction == TextDirection::to_system)
    platform::utf8_to_system_in_place(field, size);
  else
    platform::system_to_utf8_in_place(field, size);
}
}  // namespace

void convert_fields(uint8_t* record, size_t length, std::span<const TextField> fields,
                    TextDirection direction) {
  if (record == nullptr) return;
  for (const TextField& f : fields) {
    // A field at offset 40 with size 32 in a 64-byte record ends at 72, so it is skipped.
    if (static_cast<size_t>(f.offset) + f.size > length) continue;
    convert_in_place(reinterpret_cast<char*>(record + f.offset), f.size, direction);
  }
}

void convert_text(uint8_t* text, size_t length, size_t size, TextDirection direction) {
  if (text == nullptr || length == 0) return;
  size_t n = length < size ? length : size;
  convert_in_place(reinterpret_cast<char*>(text), n, direction);
}

}  // namespace ombrix
