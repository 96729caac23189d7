// Record files of devices registered with the centre server.
#pragma once

#include <cstdint>

#include "Tarvik.h"

namespace tarvik {

// SNET_CS_OpenFile once centre mode was checked.
int CentreOpenFile(int32_t deviceId, const SNET_PLAYBACK_RECORD* playback, SNET_HANDLE* out);

}  // namespace tarvik
