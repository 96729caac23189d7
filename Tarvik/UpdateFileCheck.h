// Whether an update file suits the server it is meant for, judged by the
// file type: the trailer of types 0, 7, 8 and 9, the header of type 16.
#pragma once

#include <cstdint>

namespace tarvik {

inline constexpr int32_t kCheckedUpdateTypes = 36;

// True when the file can be read and passes the check of its type (types
// without a check pass). deviceType is the server's device type,
// logonParam3 param3 of the logon reply.
bool UpdateFileSuits(int32_t type, const char* path, int32_t deviceType, int32_t logonParam3);

}  // namespace tarvik
