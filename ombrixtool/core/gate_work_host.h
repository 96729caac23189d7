#pragma once
// What the work on worker threads (record search, picture exports, Log In,
// device discovery) needs of the window that runs it, and nothing more. The
// main window implements it; the work never sees the rest of the window, so
// the window can own the work without the two knowing each other's insides.
//
// Every member may be called from a worker thread unless it says otherwise.

#include <cstdint>
#include <string>
#include <vector>

#include "ombrixtool/core/device_record.h"
#include "ombrixtool/core/tool_settings.h"
#include "ombrixtool/core/window_lock.h"

class CWndView;

class CGateWorkHost {
public:
    // The lock around the device list, the logged-in list and the answer
    // handling of every worker.
    virtual CWindowLock& WindowLock() = 0;
    // The controls: the device list's rows and "Result" cells, the record
    // list, the pickers, the busy set and the status texts. Null once the
    // window has closed.
    virtual CWndView* View() const = 0;
    virtual const ToolPaths& Paths() const = 0;

    // Window thread: the message box with caption "Tips" and the text `key`
    // of section "Tips", and the same as a Yes/No question (true unless the
    // operator said No).
    virtual void ShowTip(const char* key) = 0;
    virtual bool ConfirmTip(const char* key) = 0;
    // Window thread: a new record list starts unchecked.
    virtual void ResetRecordSelectAll() = 0;

    // Copies of the device list (one per row) and of the logged-in list.
    virtual std::vector<DeviceRecord> DeviceList() = 0;
    virtual std::vector<DeviceRecord> LoggedInList() = 0;
    virtual bool IsLoggedIn(const std::string& address) = 0;
    // Appends the index of every checked device row, in row order; true if
    // at least one is checked.
    virtual bool CollectCheckedRows(std::vector<int>& rows) = 0;

    // A gate that took the credentials joins the logged-in list (once per
    // address), one that did not leaves it; every row of the address shows
    // `status`.
    virtual void SetLoginResult(const DeviceRecord& record, bool loggedIn, const std::string& status) = 0;
    // Stores the gate's identifier in the logged-in record of address.
    virtual void SetLoggedInDeviceId(const std::string& address, std::int32_t deviceId) = 0;
    // Appends the record to the device list and its row, under the lock.
    virtual void AppendDevice(const DeviceRecord& record) = 0;
    // Rewrites config.ini's device section from the rows, in row order,
    // leaving out the checked ones when skipChecked.
    virtual void WriteDeviceSectionFromRows(bool skipChecked) = 0;

protected:
    // The work never owns or deletes its host.
    ~CGateWorkHost() = default;
};
