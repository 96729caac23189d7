// Exports of the frame: start and stop, logged-on sessions, settings and the
// application's callbacks.
#include "OmbrixApi/Exports.h"

using namespace ombrix;

namespace {
COmbrixApiApp& app() { return COmbrixApiApp::instance(); }
}  // namespace

extern "C" {

OMBRIX_API int OMBRIX_CALL OMBRIX_Init(uint16_t port, DeviceStatusCallback statusCallback,
                                       DeviceEventCallback eventCallback, const char* localAddress) {
  // Exceptions from init become return codes. Whatever init returns is passed straight back.
  return guarded([&] { return app().init(port, statusCallback, eventCallback, localAddress); });
}

OMBRIX_API int OMBRIX_CALL OMBRIX_UnInit(void) {
  return guarded([&] {
    app().uninit();
    return OMBRIX_RET_SUCCESS;
  });
}

// A session that cannot be made gives OMBRIX_RET_ERROR. A session made but unreachable gives
// OMBRIX_RET_CONNECT_FAILED and is dropped unregistered, with *session left untouched.
OMBRIX_API int OMBRIX_CALL OMBRIX_LogonServer(const char* address, uint16_t port, const char* userName,
                                              const char* password, OMBRIX_HANDLE* session) {
  return guarded([&] {
    if (session == nullptr) return OMBRIX_RET_ERROR;
    std::shared_ptr<CLogonSession> s = CLogonSession::make(address, port, userName, password);
    if (!s) return OMBRIX_RET_ERROR;
    if (!s->reachable()) return OMBRIX_RET_CONNECT_FAILED;
    *session = s->handle();
    // The handle is written before the session enters the table, so it becomes usable once add
    // returns.
    app().logons.add(std::move(s));
    return OMBRIX_RET_SUCCESS;
  });
}

OMBRIX_API int OMBRIX_CALL OMBRIX_LogoffServer(OMBRIX_HANDLE session) {
  return guarded([&] {
    // Freed once the last request still running on it has returned.
    return app().logons.remove(session) ? OMBRIX_RET_SUCCESS : OMBRIX_RET_ERROR;
  });
}

OMBRIX_API int OMBRIX_CALL OMBRIX_UpdateDeviceUserNameAndPwd(OMBRIX_HANDLE session, const char* userName,
                                                             const char* password) {
  return guarded([&] {
    // Only the logged-on table is searched, so a connected-in handle gives OMBRIX_RET_ERROR.
    std::shared_ptr<CLogonSession> s = app().logons.find(session);
    if (!s) return OMBRIX_RET_ERROR;
    s->set_credentials(userName, password);
    return OMBRIX_RET_SUCCESS;
  });
}

OMBRIX_API int OMBRIX_CALL OMBRIX_SetWaitTimeAndHeartbeatTime(OMBRIX_HANDLE session, uint32_t replyWaitMs,
                                                              uint32_t heartbeatMs) {
  return guarded([&] {
    // The handle only has to name a connected-in session. Both values are stored on the
    // application object, not on that session.
    if (!app().clients.find(session)) return OMBRIX_RET_ERROR;
    app().replyWaitMs = replyWaitMs;
    app().heartbeatMs = heartbeatMs;
    return OMBRIX_RET_SUCCESS;
  });
}

OMBRIX_API int OMBRIX_CALL OMBRIX_FileMsgCallback(OMBRIX_FileMessageCallback callback) {
  // This setter is not wrapped in guarded. It is a plain store of the application-wide callback,
  // and passing null does what the logout export below does.
  app().fileMessageCallback = callback;
  return OMBRIX_RET_SUCCESS;
}

OMBRIX_API int OMBRIX_CALL OMBRIX_FileMsgCallbackLogout(void) {
  app().fileMessageCallback = nullptr;
  return OMBRIX_RET_SUCCESS;
}

OMBRIX_API int OMBRIX_CALL OMBRIX_SetSearchCallbak(OMBRIX_SearchCallback callback) {
  // These setters each replace one application-wide callback, one per kind, shared by all
  // sessions.
  app().searchCallback = callback;
  return OMBRIX_RET_SUCCESS;
}

OMBRIX_API int OMBRIX_CALL OMBRIX_SetGetGroupCBK(OMBRIX_GroupCallback callback) {
  app().groupCallback = callback;
  return OMBRIX_RET_SUCCESS;
}

OMBRIX_API int OMBRIX_CALL OMBRIX_SetRecFilehDataCallbak(OMBRIX_RecFileDataCallback callback) {
  app().recFileDataCallback = callback;
  return OMBRIX_RET_SUCCESS;
}

OMBRIX_API int OMBRIX_CALL OMBRIX_SetRecFilehSeacrhCallbak(OMBRIX_RecFileSearchCallback callback) {
  app().recFileSearchCallback = callback;
  return OMBRIX_RET_SUCCESS;
}

OMBRIX_API int OMBRIX_CALL OMBRIX_SetAutomatedTestResultCBK(OMBRIX_AutomatedTestResultCallback callback) {
  app().testResultCallback = callback;
  return OMBRIX_RET_SUCCESS;
}

OMBRIX_API int OMBRIX_CALL OMBRIX_SearchAllServer(uint32_t timeoutMs, OMBRIX_SearchServerCallback callback) {
  // The timeout and callback go straight to the application's server search.
  return guarded([&] { return app().search_all_server(timeoutMs, callback); });
}

}  // extern "C"
