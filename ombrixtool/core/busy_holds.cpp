/*
 * Counts the pieces of work that keep the fifteen busy controls disabled. Each holder owns an
 * atomic flag: Acquire counts the flag once and disables the set, and Release uncounts it and
 * enables the set only when the count falls to zero.
 */
#include "ombrixtool/core/busy_holds.h"

#include <mutex>

#include "ombrixtool/core/gate_work_host.h"
#include "ombrixtool/core/resource.h"
#include "ombrixtool/core/wnd_view.h"

const std::vector<int>& CBusyHolds::Controls() {
    static const std::vector<int> busy = {
        IDC_BTN_SELECT_ALL_DEVICE, IDC_BTN_ADD_DEVICE,   IDC_BTN_EDIT_DEVICE,   IDC_BTN_DELETE_DEVICE,
        IDC_BTN_REFRESH_DEVICE,    IDC_BTN_SEARCH_DEVICE, IDC_BTN_CONFIG_SETUP, IDC_BTN_LOGIN,
        IDC_BTN_LOGOUT,            IDC_BTN_RECORD_SEARCH, IDC_BTN_STOP,         IDC_BTN_RECORD_EXPORT,
        IDC_BTN_SNAP_EXPORT,       IDC_CHECK_WITH_PIC,    IDC_BTN_SELECT_ALL_RECORD,
    };
    return busy;
}

void CBusyHolds::SetEnabled(CWndView& view, bool enable) {
    for (int id : Controls())
        view.EnableItem(id, enable);
}

void CBusyHolds::Acquire(std::atomic<bool>& held, const std::vector<int>& alsoEnable) {
    // The window lock orders the switches of concurrent holders, and the
    // window thread waits on it without blocking its own queue.
    std::lock_guard<CWindowLock> hold(m_host.WindowLock());
    // Acquiring again with a flag that is already set does not count twice, so one Release frees
    // it.
    if (!held.exchange(true))
        m_holders.fetch_add(1);
    CWndView* view = m_host.View();
    if (view == nullptr)
        return;
    SetEnabled(*view, false);
    for (int id : alsoEnable)
        view->EnableItem(id, true);
}

void CBusyHolds::Release(std::atomic<bool>& held) {
    std::lock_guard<CWindowLock> hold(m_host.WindowLock());
    if (held.exchange(false))
        m_holders.fetch_sub(1);
    CWndView* view = m_host.View();
    // The count changes even when there is no view.
    if (m_holders.load() == 0 && view != nullptr)
        SetEnabled(*view, true);
}
