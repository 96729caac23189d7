#pragma once

#include <string>

#include "Tarvik/zelmar/CHMap.h"

namespace ZELMAR {

// Text-keyed table of object pointers; the map keeps its own copy of each key.
class CHMapStringToPtr : public CHMap<std::string, const char*, void*, void*> {
public:
    explicit CHMapStringToPtr(uint32_t bucketCount = 17) : CHMap(bucketCount) {}
};

}  // namespace ZELMAR
