#pragma once

#include "Tarvik/zelmar/CHMutex.h"

namespace ZELMAR {

// Scope guard whose owner decides when to lock: sessions lock only in threaded
// mode and often lock and unlock several times within one scope. A missing or
// uncreated mutex is not an error; the guard then simply does not hold it and
// the code runs unlocked.
class CHMutexAutoLock {
public:
    explicit CHMutexAutoLock(CHMutex* mutex) : m_mutex(mutex) {}
    CHMutexAutoLock(const CHMutexAutoLock&) = delete;
    CHMutexAutoLock& operator=(const CHMutexAutoLock&) = delete;
    virtual ~CHMutexAutoLock() { Unlock(); }

    // Returns whether the guard holds the lock afterwards.
    bool Lock()
    {
        if (!m_held && m_mutex && m_mutex->Lock() == 0)
            m_held = true;
        return m_held;
    }

    void Unlock()
    {
        if (m_held) {
            m_held = false;
            m_mutex->Unlock();
        }
    }

    bool IsLocked() const { return m_held; }

private:
    CHMutex* m_mutex;
    bool m_held = false;
};

}  // namespace ZELMAR
