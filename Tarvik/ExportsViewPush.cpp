// Exports of view push: open, send frames and the screen mode, read the
// record, stop.
#include <cstring>
#include <new>

#include "Tarvik.h"
#include "Tarvik/ExportFrame.h"
#include "Tarvik/ViewPushObj.h"

using namespace tarvik;

namespace {
// Limit handed to OpenTextsFit, one above talk's 15.
constexpr size_t kMaxCredential = 16;
}  // namespace

extern "C" {

SNET_API int SNET_CALL SNET_ViewPushRequest(const char* serverAddress, int32_t port, const char* logonText,
                                            const char* userName, const char* password,
                                            const SNET_VIEWPUSH_PARAM* param, SNET_HANDLE* viewPush,
                                            SNET_HWND window)
{
    return Guarded(SNET_RET_FAILED, [&] {
        // A missing param is checked first and returns SNET_RET_FAILED, not SNET_RET_INVALID like
        // the other missing pointers.
        if (!param)
            return SNET_RET_FAILED;
        if (!viewPush || !OpenTextsFit(serverAddress, logonText, userName, password, kMaxCredential))
            return SNET_RET_INVALID;
        std::shared_ptr<CViewPushObj> obj(new (std::nothrow) CViewPushObj);
        if (!obj)
            return SNET_RET_FAILED;
        ViewPushArguments args;
        args.address = serverAddress;
        args.port = port;
        args.logonText = logonText;
        args.user = userName;
        args.password = password;
        // The parameter struct is copied into args, so only this copy reaches Open.
        args.param = *param;
        args.window = window;
        return OpenObject(obj, viewPush, SNET_RET_FAILED,
                          [&](const std::shared_ptr<CViewPushObj>& o) { return o->Open(o, args); });
    });
}

// A view push whose connection has gone stays listed until this call, which
// gives it back whether or not it was still open.
SNET_API int SNET_CALL SNET_ViewPushStop(SNET_HANDLE viewPush)
{
    Guarded(SNET_RET_OK, [&] {
        // The entry is looked up among listed objects. A null result, such as from an unknown
        // handle, still ends in SNET_RET_OK.
        std::shared_ptr<CAbstractObj> obj = ObjectTable::Instance().FindListed(viewPush, ObjClass::ViewPush);
        if (!obj)
            return SNET_RET_OK;
        // Stop runs only while m_valid is nonzero, with a ChannelRef held across it; Delete
        // follows in both cases.
        if (obj->m_valid.load() != 0) {
            ChannelRef hold(*obj);
            std::static_pointer_cast<CViewPushObj>(obj)->Stop();
        }
        ObjectTable::Instance().Delete(obj.get());
        return SNET_RET_OK;
    });
    // Always SNET_RET_OK, whatever the lookup found.
    return SNET_RET_OK;
}

SNET_API int SNET_CALL SNET_ViewPushReadInfo(SNET_HANDLE viewPush, SNET_VIEWPUSH_INFO* info)
{
    if (!info)
        return SNET_RET_INVALID;
    return WithObject<CViewPushObj>(viewPush, ObjClass::ViewPush, SNET_RET_INVALID, SNET_RET_FAILED,
                                    [&](CViewPushObj& obj) {
                                        *info = obj.Info();
                                        return SNET_RET_OK;
                                    });
}

SNET_API int SNET_CALL SNET_ViewPushSend(SNET_HANDLE viewPush, const void* frame, int32_t length,
                                         int32_t streamValue)
{
    // A null frame, or one shorter than kViewPushMinFrame, never reaches the object. This export
    // and its lookup use the SNET_VIEWPUSH codes instead of the SNET_RET ones.
    if (!frame || length < kViewPushMinFrame)
        return SNET_VIEWPUSH_BAD_FRAME;
    return WithObject<CViewPushObj>(viewPush, ObjClass::ViewPush, SNET_VIEWPUSH_INVALID, SNET_VIEWPUSH_FAULT,
                                    [&](CViewPushObj& obj) {
                                        return obj.SendFrame(static_cast<const uint8_t*>(frame), length,
                                                             streamValue);
                                    });
}

SNET_API int SNET_CALL SNET_ViewPushScreenMode(SNET_HANDLE viewPush, int32_t value1, int32_t value2)
{
    // Both values go to ScreenMode unchecked.
    return WithObject<CViewPushObj>(viewPush, ObjClass::ViewPush, SNET_RET_INVALID, SNET_RET_FAILED,
                                    [&](CViewPushObj& obj) { return obj.ScreenMode(value1, value2); });
}

}  // extern "C"
