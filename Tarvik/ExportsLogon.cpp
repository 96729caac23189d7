// Exports of the logon: log on and off, the server information, parameter
// reads and writes.
#include <cstring>

#include "Tarvik.h"
#include "Tarvik/ExportFrame.h"
#include "Tarvik/LogonObj.h"

using namespace tarvik;

namespace {
// This is the longest user name or password, in bytes: 15 passes, and OpenTextsFit refuses 16,
// giving SNET_RET_INVALID.
constexpr size_t kMaxCredential = 15;
}  // namespace

extern "C" {

SNET_API int SNET_CALL SNET_LogonServer(const char* serverAddress, int32_t port, const char* logonText,
                                        const char* userName, const char* password, void* userValue,
                                        SNET_HANDLE* logon, SNET_HWND window)
{
    return Guarded(SNET_RET_OPEN_FAULT, [&] {
        // A null logon pointer or any missing or overlong text gives SNET_RET_INVALID before an
        // object is made; a failed allocation then gives SNET_RET_CREATE_FAILED.
        if (!logon || !OpenTextsFit(serverAddress, logonText, userName, password, kMaxCredential))
            return SNET_RET_INVALID;
        std::shared_ptr<CLogonObj> obj(new (std::nothrow) CLogonObj);
        if (!obj)
            return SNET_RET_CREATE_FAILED;
        LogonArguments args;
        args.address = serverAddress;
        args.port = port;
        args.logonText = logonText;
        args.user = userName;
        args.password = password;
        args.userValue = userValue;
        args.window = window;
        // Logon receives the object's own shared pointer. The handle reaches *logon only when
        // Logon returns SNET_RET_OK, and a fault inside gives SNET_RET_OPEN_FAULT.
        return OpenObject(obj, logon, SNET_RET_OPEN_FAULT, [&](const std::shared_ptr<CLogonObj>& o) {
            return o->Logon(o, args);
        });
    });
}

SNET_API int SNET_CALL SNET_LogoffServer(SNET_HANDLE logon)
{
    // Logging off always reports SNET_RET_OK, whether or not the handle was known.
    CloseObject<CLogonObj>(logon, ObjClass::Logon, SNET_RET_OK, SNET_RET_OK, [](CLogonObj& obj) {
        obj.Logoff();
        return SNET_RET_OK;
    });
    return SNET_RET_OK;
}

SNET_API int SNET_CALL SNET_ReadServerInfo(SNET_HANDLE logon, SNET_SERVER_INFO* info)
{
    // A null info gives SNET_RET_INVALID before the handle is looked up.
    if (!info)
        return SNET_RET_INVALID;
    return WithObject<CLogonObj>(logon, ObjClass::Logon, SNET_RET_INVALID, SNET_RET_FAILED, [&](CLogonObj& obj) {
        *info = obj.ServerInfo();
        return SNET_RET_OK;
    });
}

SNET_API int SNET_CALL SNET_GetServerConfig(SNET_HANDLE logon, int32_t type, void* buffer, int32_t* length,
                                            int32_t* parameter)
{
    return WithObject<CLogonObj>(logon, ObjClass::Logon, SNET_RET_INVALID, SNET_RET_FAILED, [&](CLogonObj& obj) {
        // buffer, length and parameter are passed to GetServerConfig as given. An unknown handle
        // gives SNET_RET_INVALID and a fault gives SNET_RET_FAILED.
        return obj.GetServerConfig(type, buffer, length, parameter);
    });
}

SNET_API int SNET_CALL SNET_SetServerConfig(SNET_HANDLE logon, int32_t type, const void* data, int32_t length,
                                            int32_t parameter)
{
    return WithObject<CLogonObj>(logon, ObjClass::Logon, SNET_RET_INVALID, SNET_RET_FAILED, [&](CLogonObj& obj) {
        // The handle and fault results are the same as for the read; data and length go to
        // SetServerConfig as given.
        return obj.SetServerConfig(type, data, length, parameter);
    });
}

}  // extern "C"
