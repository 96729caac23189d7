#include "ombrixtool/core/busy_holds.h"

#include <mutex>

#include "ombrixtool/core/ombrixtooldlg.h"

void CBusyHolds::SetEnabled(CWndView& view, bool enable) {
    for (int id : COmbrixToolDlg::BusySet())
        view.EnableItem(id, enable);
}

void CBusyHolds::Acquire(std::atomic<bool>& held, const std::vector<int>& alsoEnable) {
    // The window lock orders the switches of concurrent holders, and the
    // window thread waits on it without blocking its own queue.
    std::lock_guard<CWindowLock> hold(m_dlg.WindowLock());
    if (!held.exchange(true))
        m_holders.fetch_add(1);
    CWndView* view = m_dlg.View();
    if (view == nullptr)
        return;
    SetEnabled(*view, false);
    for (int id : alsoEnable)
        view->EnableItem(id, true);
}

void CBusyHolds::Release(std::atomic<bool>& held) {
    std::lock_guard<CWindowLock> hold(m_dlg.WindowLock());
    if (held.exchange(false))
        m_holders.fetch_sub(1);
    CWndView* view = m_dlg.View();
    if (m_holders.load() == 0 && view != nullptr)
        SetEnabled(*view, true);
}
