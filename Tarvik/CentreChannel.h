// Live channels of devices registered with the centre server: the request,
// and what a channel's close and loss tell the device record and the device.
#pragma once

#include <cstdint>

#include "Tarvik.h"

namespace tarvik {

class CAbstractObj;

// SNET_CS_OpenChannel once centre mode was checked.
int CentreOpenChannel(int32_t deviceId, const SNET_CLIENT_INFO* client, SNET_HANDLE* out);
// Takes an object that the centre server made (a live channel, a record
// search or file) out of its device's slot and clears its context pointer.
void CentreForgetChannel(CAbstractObj& channel);
// Tells a still registered device that a UDP channel is closed (command 22).
void CentreChannelClosed(int32_t deviceId, uint16_t localPort, int channelNo);

}  // namespace tarvik
