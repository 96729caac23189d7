#include "Tarvik/CentreRecordFile.h"

#include <memory>
#include <mutex>

#include "Tarvik/CentreRequest.h"
#include "Tarvik/DiagLog.h"
#include "Tarvik/NetClientApp.h"
#include "Tarvik/RecFileObj.h"
#include "Tarvik/transport/AppTcpServer.h"
#include "Tarvik/transport/ChannelKinds.h"

namespace tarvik {

int CentreOpenFile(int32_t deviceId, const SNET_PLAYBACK_RECORD* playback, SNET_HANDLE* out)
{
    if (!playback)
        return SNET_RET_INVALID;
    // One file request at a time, whichever the device: the slot kept for
    // the back-connection is the device record's one reserved slot.
    std::lock_guard<std::recursive_mutex> serial(CNetClientApp::Instance().CentreServer().FileLock());
    CentreRequest request;
    request.name = "CS_OpenFile";
    request.wait = kWaitRecFile;
    request.header.command = CMD_CS_REC_FILE;
    request.prepare = [deviceId](CDeviceObj& device, protocol::COMM_HEAD&) {
        if (device.ReserveFileSlot())
            return SNET_RET_OK;
        DiagLog("CS_OpenFile(%d)失败——用户满[%s(%d)]", deviceId, TV_WHERE);
        return SNET_RET_NO_OBJECT;
    };
    request.take = [](CDeviceObj& device) -> std::shared_ptr<CAbstractObj> {
        CsSlot* slot = device.ReservedFileSlot();
        return slot ? slot->Get() : nullptr;
    };
    request.complete = [playback](const std::shared_ptr<CAbstractObj>& obj) {
        auto& file = static_cast<CRecFileObj&>(*obj);
        const int result = file.StartPlayback(*playback);
        // A recording the device will not play leaves nothing open: the
        // connection and the slot would otherwise stay taken, unreachable
        // without a handle, until the device goes offline.
        if (result != SNET_RET_OK)
            file.Close();
        return result;
    };
    request.finish = [](CDeviceObj& device) { device.m_reservedFile.store(-1); };
    return RunCentreRequest(deviceId, request, out);
}

}  // namespace tarvik
