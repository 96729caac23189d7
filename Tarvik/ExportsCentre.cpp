// Exports of the centre server: start, stop, the family, and the service
// requests addressed to registered devices.
#include "Tarvik.h"
#include "Tarvik/CentreChannel.h"
#include "Tarvik/CentreRecordFile.h"
#include "Tarvik/CentreRequest.h"
#include "Tarvik/DiagLog.h"
#include "Tarvik/NetClientApp.h"
#include "Tarvik/transport/AppTcpServer.h"
#include "Tarvik/transport/ChannelKinds.h"

using namespace tarvik;

namespace {

// Runs body when centre mode is on (1 otherwise); a fault is logged under
// the export's name and gives faultResult.
template <class F>
int CentreExport(const char* name, int faultResult, F&& body)
{
    // Centre mode is checked outside the try, so a disabled centre gives SNET_RET_FAILED whatever
    // fault result the export asked for. A null name leaves the fault unlogged.
    if (!CNetClientApp::Instance().CentreMode())
        return SNET_RET_FAILED;
    try {
        return body();
    } catch (...) {
        if (name)
            DiagLog("%s异常", name);
        return faultResult;
    }
}

// Fills in the fields that every centre request sets. The failure results, store and switchNotify
// keep CentreRequest's defaults unless the caller sets them afterwards.
CentreRequest RequestFor(const char* name, int wait, int32_t command, CsSlot& (*slot)(CDeviceObj&))
{
    CentreRequest request;
    request.name = name;
    request.wait = wait;
    request.header.command = command;
    request.slot = slot;
    return request;
}

}  // namespace

extern "C" {

SNET_API int SNET_CALL SNET_CS_SetIPv6(int32_t family)
{
    return CentreExport(nullptr, SNET_RET_FAILED, [&] {
        // Any family value other than SNET_FAMILY_IPV6, including unknown ones, selects IPv4.
        CNetClientApp::Instance().SetFamily(family == SNET_FAMILY_IPV6 ? 6 : 4);
        return SNET_RET_OK;
    });
}

SNET_API int SNET_CALL SNET_CS_Start(SNET_CHECKUSER_CALLBACK callback, int32_t port, void* userValue)
{
    return CentreExport(nullptr, SNET_RET_FAILED, [&] {
        CNetClientApp& app = CNetClientApp::Instance();
        // A server stopped before runs its drop handling again once restarted.
        app.SetCentreStopping(false);
        // The server reports success as 0; every other value becomes SNET_RET_FAILED.
        return app.CentreServer().Start(callback, port, userValue) == 0 ? SNET_RET_OK : SNET_RET_FAILED;
    });
}

SNET_API int SNET_CALL SNET_CS_Stop(void)
{
    return CentreExport(nullptr, SNET_RET_FAILED, [&] {
        CNetClientApp& app = CNetClientApp::Instance();
        // The stopping flag is raised before the server stops, so it is already set while the stop
        // runs; SNET_CS_Start lowers it again.
        app.SetCentreStopping(true);
        app.CentreServer().Stop();
        return SNET_RET_OK;
    });
}

SNET_API int SNET_CALL SNET_CS_LogonServer(int32_t deviceId, void* userValue, SNET_HANDLE* logon)
{
    return CentreExport("SNET_CS_LogonServer", SNET_RET_OPEN_FAULT, [&] {
        CentreRequest request = RequestFor("CS_LogonServer", kWaitLogon, CMD_CS_LOGON,
                                           [](CDeviceObj& d) -> CsSlot& { return d.m_logon; });
        // The store step keeps the caller's userValue on the device through m_logonUserValue.
        request.store = [&](CDeviceObj& device) { device.m_logonUserValue.store(userValue); };
        return RunCentreRequest(deviceId, request, logon);
    });
}

SNET_API int SNET_CALL SNET_CS_OpenChannel(int32_t deviceId, const SNET_CLIENT_INFO* client, SNET_HANDLE* channel)
{
    // A channel opens through CentreOpenChannel rather than RunCentreRequest; only its faults are
    // handled here.
    return CentreExport("SNET_CS_OpenChannel", SNET_RET_OPEN_FAULT,
                        [&] { return CentreOpenChannel(deviceId, client, channel); });
}

SNET_API int SNET_CALL SNET_CS_TalkRequest(int32_t deviceId, SNET_TALK_CALLBACK callback, void* user,
                                           SNET_HANDLE* talk)
{
    return CentreExport("SNET_CS_TalkRequest", SNET_RET_OPEN_FAULT, [&] {
        CentreRequest request = RequestFor("CS_TalkRequest", kWaitTalk, CMD_CS_TALK,
                                           [](CDeviceObj& d) -> CsSlot& { return d.m_talk; });
        // A talk request overrides only the send-failure result, so a failed send reports
        // SNET_RET_SEND_FAILED. The callback and user are both stored on the device.
        request.sendFailed = SNET_RET_SEND_FAILED;
        request.store = [&](CDeviceObj& device) {
            device.m_talkCallback.store(callback);
            device.m_talkUser.store(user);
        };
        return RunCentreRequest(deviceId, request, talk);
    });
}

SNET_API int SNET_CALL SNET_CS_BroadcastAddClient(int32_t deviceId, SNET_HANDLE* client)
{
    return CentreExport(nullptr, SNET_RET_FAILED, [&] {
        CentreRequest request = RequestFor("CS_BroadcastAddClient", kWaitBroadcast, CMD_CS_BROADCAST,
                                           [](CDeviceObj& d) -> CsSlot& { return d.m_broadcast; });
        // Unlike the other requests, every failure here gives SNET_RET_FAILED: not registered,
        // send failed, no object, and faults. Faults also go unlogged, since no name is given.
        request.notRegistered = SNET_RET_FAILED;
        request.sendFailed = SNET_RET_FAILED;
        request.noObject = SNET_RET_FAILED;
        return RunCentreRequest(deviceId, request, client);
    });
}

SNET_API int SNET_CALL SNET_CS_OpenSearchRecInfo(int32_t deviceId, SNET_HANDLE* search)
{
    return CentreExport("SNET_CS_OpenSearchRecInfo", SNET_RET_OPEN_FAULT, [&] {
        CentreRequest request = RequestFor("CS_OpenSearchRecInfo", kWaitRecSearch, CMD_CS_REC_SEARCH,
                                           [](CDeviceObj& d) -> CsSlot& { return d.m_recSearch; });
        // A search has no notifications; it is handed out as it came.
        request.switchNotify = false;
        return RunCentreRequest(deviceId, request, search);
    });
}

SNET_API int SNET_CALL SNET_CS_OpenFile(int32_t deviceId, const SNET_PLAYBACK_RECORD* playback, SNET_HANDLE* file)
{
    // Like channel opening, file opening has its own path, through CentreOpenFile.
    return CentreExport("SNET_CS_OpenFile", SNET_RET_OPEN_FAULT,
                        [&] { return CentreOpenFile(deviceId, playback, file); });
}

}  // extern "C"
