/*
 * Other threads block on the recursive mutex. The UI thread instead retries try_lock inside the
 * waiter's loop, and unlock wakes that loop while it waits.
 */
#include "ombrixtool/core/window_lock.h"

void CWindowLock::lock() {
    CLockWaiter* waiter = m_waiter.load();
    if (waiter == nullptr || !waiter->IsUiThread()) {
        m_mutex.lock();
        return;
    }
    m_uiWaiting.fetch_add(1);
    waiter->WaitUntil([this] { return m_mutex.try_lock(); });
    m_uiWaiting.fetch_sub(1);
}

void CWindowLock::unlock() {
    m_mutex.unlock();
    if (m_uiWaiting.load() > 0) {
        if (CLockWaiter* waiter = m_waiter.load())
            waiter->Wake();
    }
}
