/*
 * Runs one centre-mode service request as a fixed series of optional hooks: slot check, store,
 * prepare, send over the device's main connection, wait, take, complete and hand-out. Requests on
 * the same wait event of one device run one at a time, and finish runs on every exit once prepare
 * was reached.
 */
#include "Tarvik/CentreRequest.h"

#include <mutex>
#include <vector>

#include "Tarvik/DiagLog.h"
#include "Tarvik/NetClientApp.h"
#include "Tarvik/RequestReply.h"
#include "Tarvik/transport/AppTcpChannel.h"
#include "Tarvik/transport/AppTcpServer.h"

namespace tarvik {

int RunCentreRequest(int32_t deviceId, const CentreRequest& request, SNET_HANDLE* out)
{
    CNetClientApp& app = CNetClientApp::Instance();
    DeviceRef device = app.CentreServer().QueryDeviceObj(deviceId);
    if (!device) {
        DiagLog("%s(%d)失败——主连接%d不存在[%s(%d)]", request.name, deviceId, deviceId, TV_WHERE);
        return request.notRegistered;
    }
    auto handOut = [&](const std::shared_ptr<CAbstractObj>& obj) {
        if (request.switchNotify)
            obj->SetNotify(1);
        if (out)
            *out = obj->Handle();
    };
    std::lock_guard<std::mutex> serial(device->m_requestLocks[request.wait]);
    if (request.slot)
        if (std::shared_ptr<CAbstractObj> obj = request.slot(*device).Get()) {
            handOut(obj);
            return request.attached;
        }
    if (request.store)
        request.store(*device);
    protocol::COMM_HEAD head = request.header;
    struct Finish {
        const CentreRequest& request;
        CDeviceObj& device;
        bool armed = false;
        ~Finish()
        {
            if (armed && request.finish)
                request.finish(device);
        }
    } finish{request, *device};
    if (request.prepare) {
        finish.armed = true;
        if (int rc = request.prepare(*device, head))
            return rc;
    }
    // The event is reset before the send, so an answer coming right after it is not lost.
    device->ResetWait(request.wait);
    const std::vector<uint8_t> header = EncodeHeader(head);
    if (int rc = device.main()->Send(header.data(), header.size())) {
        DiagLog("%s(%d)失败——发送失败[%s(%d)]", request.name, deviceId, TV_WHERE);
        device->SetWait(request.wait);
        // With sendFailed 0 and a send result of 3, the result is 3 + SNET_RET_SEND_OFFSET.
        return request.sendFailed ? request.sendFailed : rc + SNET_RET_SEND_OFFSET;
    }
    // An offline device also ends the wait with false and is reported as a timeout.
    if (!device->WaitService(request.wait, app.ReplyWaitMs())) {
        DiagLog("%s(%d)失败——超时[%s(%d)]", request.name, deviceId, TV_WHERE);
        device->SetWait(request.wait);
        return SNET_RET_TIMEOUT;
    }
    // A request that leaves take unset relies on slot being set.
    std::shared_ptr<CAbstractObj> obj = request.take ? request.take(*device) : request.slot(*device).Get();
    if (!obj) {
        DiagLog("%s(%d)失败——对象空[%s(%d)]", request.name, deviceId, TV_WHERE);
        return request.noObject;
    }
    if (request.complete)
        if (int rc = request.complete(obj))
            return rc;
    handOut(obj);
    DiagLog("%s(%d)成功——%d[%s(%d)]", request.name, deviceId, PointerText(obj.get()), TV_WHERE);
    return SNET_RET_OK;
}

}  // namespace tarvik
