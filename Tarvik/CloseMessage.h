// A close message carries a copy of the object's information record on the
// heap: the application handles it while the object may already be gone.
// The message is sent, so the copy is freed once it has been handled.
#pragma once

#include <memory>
#include <new>

#include "Tarvik.h"
#include "Tarvik/DiagLog.h"
#include "Tarvik/NetClientApp.h"

namespace tarvik {

template <class Record>
void SendRecordMessage(SNET_HWND window, int32_t code, const Record& record, const char* className)
{
    CNetClientApp& app = CNetClientApp::Instance();
    if (!app.HasReceiver(window))
        return;
    std::unique_ptr<Record> copy(new (std::nothrow) Record(record));
    if (!copy) {
        DiagLog("%s::GetCloseMsg分配内存异常[%s(%d)]", className, TV_WHERE);
        return;
    }
    app.Deliver(window, code, copy.get(), true);
}

}  // namespace tarvik
