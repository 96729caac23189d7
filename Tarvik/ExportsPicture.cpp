// Exports of picture channels: open, capture, read the record, close.
#include <cstdint>
#include <new>

#include "Tarvik.h"
#include "Tarvik/DiagLog.h"
#include "Tarvik/ExportFrame.h"
#include "Tarvik/PictureObj.h"

using namespace tarvik;

namespace {
// Keeps the low bits of a handle that fit in unsigned, so it can be printed with %x.
unsigned LogValue(const void* handle) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(handle)); }

int OpenPicture(const PictureArguments& args, SNET_HANDLE* picture)
{
    std::shared_ptr<CPictureObj> obj(new (std::nothrow) CPictureObj);
    // An object without its buffer is dropped at once. This, a failed allocation and a fault in
    // Open all give SNET_RET_FAILED.
    if (!obj || !obj->HasBuffer())
        return SNET_RET_FAILED;
    return OpenObject(obj, picture, SNET_RET_FAILED,
                      [&](const std::shared_ptr<CPictureObj>& o) { return o->Open(o, args); });
}
}  // namespace

extern "C" {

SNET_API int SNET_CALL SNET_OpenPicture(const char* serverAddress, int32_t port, const char* logonText,
                                        const char* userName, const char* password,
                                        const SNET_PICTURE_REQUEST* request, SNET_HANDLE* picture, SNET_HWND window)
{
    const int result = Guarded(SNET_RET_FAILED, [&] {
        // Unlike the other open calls, a null address or request gives SNET_RET_FAILED, while the
        // other missing pointers give SNET_RET_INVALID.
        if (!serverAddress || !request)
            return SNET_RET_FAILED;
        if (!logonText || !userName || !password || !picture)
            return SNET_RET_INVALID;
        PictureArguments args;
        args.address = serverAddress;
        args.port = port;
        args.logonText = logonText;
        args.user = userName;
        args.password = password;
        args.request = *request;
        args.window = window;
        return OpenPicture(args, picture);
    });
    // The handle is printed only after a successful open with a non-null picture; otherwise 0 is
    // shown next to the result code.
    DiagLog("SNET_OpenPicture handle = %x errCode = %x", picture && result == SNET_RET_OK ? LogValue(*picture) : 0u,
            static_cast<unsigned>(result));
    return result;
}

SNET_API int SNET_CALL SNET_ClosePicture(SNET_HANDLE picture)
{
    // Always reports SNET_RET_OK, and the log line shows error code 0, even for an unknown handle.
    CloseObject<CPictureObj>(picture, ObjClass::Picture, SNET_RET_OK, SNET_RET_OK, [](CPictureObj& obj) {
        obj.Close();
        return SNET_RET_OK;
    });
    DiagLog("SNET_ClosePicture handle = %x errCode = %x", LogValue(picture), 0u);
    return SNET_RET_OK;
}

SNET_API int SNET_CALL SNET_CapturePicture(SNET_HANDLE picture, int32_t kind)
{
    const int result = WithObject<CPictureObj>(picture, ObjClass::Picture, SNET_RET_INVALID, SNET_RET_FAILED,
                                               [&](CPictureObj& obj) { return obj.Capture(kind); });
    // This is logged for every SNET_RET_INVALID result, which includes a handle not found in the
    // table.
    if (result == SNET_RET_INVALID)
        DiagLog("SNET_CapturePicture IsValidPictureObj = %x", 0u);
    return result;
}

SNET_API int SNET_CALL SNET_ReadPictureInfo(SNET_HANDLE picture, SNET_PICTURE_INFO* info)
{
    if (!info)
        return SNET_RET_INVALID;
    // A null info is refused before the lookup. The record is copied into *info while the object's
    // connection is held.
    return WithObject<CPictureObj>(picture, ObjClass::Picture, SNET_RET_INVALID, SNET_RET_FAILED,
                                   [&](CPictureObj& obj) {
                                       *info = obj.Info();
                                       return SNET_RET_OK;
                                   });
}

}  // extern "C"
