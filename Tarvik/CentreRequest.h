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
    // The service's slot; without one nothing is handed out unasked, and
    // take says what the answer brought.
    std::function<CsSlot&(CDeviceObj&)> slot;
    // Results by outcome (the results table).
    int notRegistered = SNET_RET_NOT_REGISTERED;
    int attached = SNET_RET_OK;
    int sendFailed = 0;  // 0: the send result + SNET_RET_SEND_OFFSET
    int noObject = SNET_RET_NO_OBJECT;
    bool switchNotify = true;
    // Stores the request's values in the record before the command leaves.
    std::function<void(CDeviceObj&)> store;
    // Gets ready for the answer and completes the header; 0, or a result
    // that ends the request before anything is sent.
    std::function<int(CDeviceObj&, protocol::COMM_HEAD&)> prepare;
    // The object the answer brought, when the slot alone does not say.
    std::function<std::shared_ptr<CAbstractObj>(CDeviceObj&)> take;
    // Finishes the object the answer brought before it is handed out; 0, or
    // the request's result (the object is then not handed out).
    std::function<int(const std::shared_ptr<CAbstractObj>&)> complete;
    // Runs at the end of a request that got as far as prepare.
    std::function<void(CDeviceObj&)> finish;
};

int RunCentreRequest(int32_t deviceId, const CentreRequest& request, SNET_HANDLE* out);

}  // namespace tarvik
