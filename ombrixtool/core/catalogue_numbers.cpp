/*
 * Replaces the first remaining "%d" with each number in turn; an inserted number never contains
 * "%d", so searching from the start is enough.
 */
#include "ombrixtool/core/catalogue_numbers.h"

std::string FillNumbers(std::string format, std::initializer_list<long long> numbers) {
    for (long long value : numbers) {
        const std::size_t at = format.find("%d");
        if (at == std::string::npos)
            break;
        format.replace(at, 2, std::to_string(value));
    }
    return format;
}
