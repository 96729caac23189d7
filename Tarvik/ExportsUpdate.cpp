// Export of the firmware update.
#include "Tarvik.h"
#include "Tarvik/ExportFrame.h"
#include "Tarvik/LogonObj.h"

using namespace tarvik;

extern "C" {

SNET_API int SNET_CALL SNET_Update(SNET_HANDLE logon, int32_t type, const char* path)
{
    // Type and path go to CLogonObj::Update unchecked; the handle must name a logon object.
    return WithObject<CLogonObj>(logon, ObjClass::Logon, SNET_RET_INVALID, SNET_RET_FAILED,
                                 [&](CLogonObj& obj) { return obj.Update(type, path); });
}

}  // extern "C"
