#include "multicast/scramble.h"

#include <cstring>
#include <limits>

namespace multicast {

int scramble_text(char* text, std::size_t capacity, const char* key) {
    if (text == nullptr || key == nullptr || key[0] == '\0') return 0;
    // The count is returned as int like it always was; a text that long is
    // never a field, so stop rather than overflow the count.
    if (capacity > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        capacity = static_cast<std::size_t>(std::numeric_limits<int>::max());
    const std::size_t key_len = std::strlen(key);
    std::size_t k = 0;
    std::size_t i = 0;
    for (; i < capacity && text[i] != '\0'; ++i) {
        if (text[i] != key[k]) text[i] = static_cast<char>(text[i] ^ key[k]);
        if (++k == key_len) k = 0;
    }
    return static_cast<int>(i);
}

int scramble_text(char* text, const char* key) {
    return scramble_text(text, std::numeric_limits<std::size_t>::max(), key);
}

}  // namespace multicast
