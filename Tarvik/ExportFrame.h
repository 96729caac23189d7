// The frame every export runs in: faults are caught and become the export's
// fault result, a handle is checked against the live objects, and the
// object's connection is held for the length of the call.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>

#include "Tarvik.h"
#include "Tarvik/AbstractObj.h"
#include "Tarvik/ObjectTable.h"

namespace tarvik {

template <class F>
int Guarded(int faultResult, F&& body)
{
    try {
        return body();
    } catch (...) {
        return faultResult;
    }
}

// op(T& object) runs with the object and a reference on its connection.
template <class T, class F>
int WithObject(SNET_HANDLE handle, ObjClass cls, int invalidResult, int faultResult, F&& op)
{
    return Guarded(faultResult, [&] {
        std::shared_ptr<T> obj = ObjectTable::Instance().FindAs<T>(handle, cls);
        if (!obj)
            return invalidResult;
        ChannelRef hold(*obj);
        return op(*obj);
    });
}

// A close export: as WithObject, and once the call's reference is dropped an
// object whose connection has gone is deleted at once.
template <class T, class F>
int CloseObject(SNET_HANDLE handle, ObjClass cls, int invalidResult, int faultResult, F&& op)
{
    return Guarded(faultResult, [&] {
        std::shared_ptr<T> obj = ObjectTable::Instance().FindAs<T>(handle, cls);
        if (!obj)
            return invalidResult;
        int result;
        {
            ChannelRef hold(*obj);
            result = op(*obj);
        }
        ObjectTable::Instance().DeleteIfClosed(obj.get());
        return result;
    });
}

// The texts every open call takes are present and fit their fields.
inline bool OpenTextsFit(const char* address, const char* logonText, const char* user, const char* password,
                         size_t maxCredential)
{
    constexpr size_t kMaxLogonText = 63;
    return address && logonText && user && password && std::strlen(user) <= maxCredential &&
           std::strlen(password) <= maxCredential && std::strlen(logonText) <= kMaxLogonText;
}

// The object of an open export: registered before it opens (its connection
// may deliver to it at once), handed to the caller when open(obj) gives 0,
// deleted otherwise. A fault inside the open gives faultResult.
template <class T, class Open>
int OpenObject(const std::shared_ptr<T>& obj, SNET_HANDLE* out, int faultResult, Open&& open)
{
    ObjectTable::Instance().Add(obj);
    int result;
    try {
        result = open(obj);
    } catch (...) {
        result = faultResult;
    }
    if (result != SNET_RET_OK) {
        ObjectTable::Instance().Delete(obj.get());
        return result;
    }
    *out = obj->Handle();
    return SNET_RET_OK;
}

}  // namespace tarvik
