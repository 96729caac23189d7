// The object side of the record open exports: the object is registered
// before it opens (its connection may already deliver to it), written to
// the caller's handle when the open succeeds, and deleted when it fails.
#pragma once

#include <memory>
#include <new>

#include "Tarvik.h"
#include "Tarvik/ExportFrame.h"
#include "Tarvik/RecordConnection.h"

namespace tarvik {

// open(const std::shared_ptr<T>&) gives 0 or the open's result; a fault in
// it, or no memory for the object, gives 1.
template <class T, class Open>
int OpenRecordObject(const RecordOpenArgs& args, SNET_HANDLE* out, Open&& open)
{
    std::shared_ptr<T> obj(new (std::nothrow) T);
    if (!obj)
        return SNET_RET_FAILED;
    return OpenObject(obj, out, SNET_RET_FAILED,
                      [&](const std::shared_ptr<T>& o) { return open(o, args); });
}

}  // namespace tarvik
