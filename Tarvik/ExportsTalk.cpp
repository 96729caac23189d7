// Exports of talk: open, send, read the record, stop.
#include <cstring>
#include <new>

#include "Tarvik.h"
#include "Tarvik/ExportFrame.h"
#include "Tarvik/TalkObj.h"

using namespace tarvik;

namespace {
// Limit handed to OpenTextsFit together with the four open texts; view push uses 16.
constexpr size_t kMaxCredential = 15;
}  // namespace

extern "C" {

SNET_API int SNET_CALL SNET_TalkRequsest(const char* serverAddress, int32_t port, const char* logonText,
                                         const char* userName, const char* password, SNET_TALK_CALLBACK callback,
                                         void* user, SNET_HANDLE* talk, SNET_HWND window)
{
    return Guarded(SNET_RET_FAILED, [&] {
        if (!talk || !OpenTextsFit(serverAddress, logonText, userName, password, kMaxCredential))
            return SNET_RET_INVALID;
        // Uses the nothrow form of new, so a failed allocation returns SNET_RET_FAILED rather than
        // throwing.
        std::shared_ptr<CTalkObj> obj(new (std::nothrow) CTalkObj);
        if (!obj)
            return SNET_RET_FAILED;
        TalkArguments args;
        args.address = serverAddress;
        args.port = port;
        args.logonText = logonText;
        args.user = userName;
        args.password = password;
        args.callback = callback;
        args.callbackUser = user;
        args.window = window;
        // The callback, its user value and the window travel in args to the object's Open. The
        // lambda runs inside OpenObject, so capturing args by reference holds.
        return OpenObject(obj, talk, SNET_RET_FAILED,
                          [&](const std::shared_ptr<CTalkObj>& o) { return o->Open(o, args); });
    });
}

SNET_API int SNET_CALL SNET_TalkStop(SNET_HANDLE talk)
{
    return CloseObject<CTalkObj>(talk, ObjClass::Talk, SNET_RET_INVALID, SNET_RET_FAILED, [](CTalkObj& obj) {
        // With no channel, the stop reports SNET_RET_FAILED and Stop is not called.
        if (!obj.Channel())
            return SNET_RET_FAILED;
        obj.Stop();
        return SNET_RET_OK;
    });
}

SNET_API int SNET_CALL SNET_TalkReadInfo(SNET_HANDLE talk, SNET_TALK_INFO* info)
{
    // Checked before the handle lookup, so a null info gives SNET_RET_INVALID for any handle.
    if (!info)
        return SNET_RET_INVALID;
    return WithObject<CTalkObj>(talk, ObjClass::Talk, SNET_RET_INVALID, SNET_RET_FAILED, [&](CTalkObj& obj) {
        *info = obj.Info();
        return SNET_RET_OK;
    });
}

SNET_API int SNET_CALL SNET_TalkSend(SNET_HANDLE talk, const void* data, int32_t length)
{
    // Missing audio is refused before the lookup, and a length of 0 counts as invalid.
    if (!data || length <= 0)
        return SNET_RET_INVALID;
    return WithObject<CTalkObj>(talk, ObjClass::Talk, SNET_RET_INVALID, SNET_RET_FAILED,
                                [&](CTalkObj& obj) { return obj.SendAudio(data, length); });
}

}  // extern "C"
