// The frame every export runs in: faults are caught and become the export's
// fault result, a handle is checked against the live objects, and the
// object's connection is held for the length of the call.
#pragma once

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

}  // namespace tarvik
