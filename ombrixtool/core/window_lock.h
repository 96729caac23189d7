#pragma once
// The main window's lock: one recursive mutex around the logged-in list, the
// device list, the answer handling of workers and the discovery cursor.
//
// A worker may hold it while its message box is up, and the box is drawn by
// the window thread. If the window thread simply blocked on the lock, the box
// could never appear and both would wait forever. So the window thread never
// blocks here: a front end installs a waiter that keeps serving queued
// control operations and message boxes until the lock is free.

#include <atomic>
#include <functional>

#include "platform/mutex.h"

class CLockWaiter {
public:
    virtual ~CLockWaiter() = default;
    // True on the thread whose event loop must not block.
    virtual bool IsUiThread() = 0;
    // Serves everything the other threads queued for this one until
    // tryAcquire() returns true.
    virtual void WaitUntil(const std::function<bool()>& tryAcquire) = 0;
    // The lock was released: a waiting WaitUntil should try again now. Any
    // thread calls this.
    virtual void Wake() = 0;
};

class CWindowLock {
public:
    CWindowLock() = default;
    CWindowLock(const CWindowLock&) = delete;
    CWindowLock& operator=(const CWindowLock&) = delete;

    // Usable with std::lock_guard / std::unique_lock.
    void lock();
    bool try_lock() { return m_mutex.try_lock(); }
    void unlock();

    // The waiter stays installed until replaced; null removes it. Install it
    // before any worker starts.
    void SetWaiter(CLockWaiter* waiter) { m_waiter.store(waiter); }

private:
    platform::RecursiveMutex m_mutex;
    std::atomic<CLockWaiter*> m_waiter{nullptr};
    std::atomic<int> m_uiWaiting{0};
};
