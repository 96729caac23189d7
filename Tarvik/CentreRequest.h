// The steps every centre-mode service request shares: find the device, hand
// back an object already attached, else tell the device over its main
// connection to open a connection back and wait until the back-connection
// brought the object, the device went offline, or the reply wait ran out.
#pragma once

#include <cstdint>
#include <functional>

#include "Tarvik.h"
#include "Tarvik/DeviceObj.h"
#include "protocol/comm_head.h"

namespace tarvik {

class DeviceRef;

struct CentreRequest {
    const char* name = "";  // "CS_LogonServer", for the texts
    int wait = kWaitLogon;
    protocol::COMM_HEAD header;
    CsSlot& (*slot)(CDeviceObj&) = nullptr;
    // Results by outcome (the results table).
    int notRegistered = SNET_RET_NOT_REGISTERED;
    int attached = SNET_RET_OK;
    int sendFailed = 0;  // 0: the send result + SNET_RET_SEND_OFFSET
    int noObject = SNET_RET_NO_OBJECT;
    bool switchNotify = true;
    // Stores the request's values in the record before the command leaves.
    std::function<void(CDeviceObj&)> store;
};

int RunCentreRequest(int32_t deviceId, const CentreRequest& request, SNET_HANDLE* out);

}  // namespace tarvik
