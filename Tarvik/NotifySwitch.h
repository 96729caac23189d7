// The notification switch of an object whose connection hands data to the
// application: handlers run under its lock and only while it is on, so a
// close that turns it off waits for a callback in progress (at most a
// second: the switch is set even when the lock cannot be had in time).
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>

#include "platform/timed_mutex.h"

namespace tarvik {

class NotifySwitch {
public:
    void Set(int on)
    {
        const bool locked = m_lock.try_lock_for(std::chrono::milliseconds(1000));
        m_on.store(on);
        if (locked)
            m_lock.unlock();
    }
    int Get()
    {
        std::lock_guard<platform::TimedRecursiveMutex> guard(m_lock);
        return m_on.load();
    }
    // Runs handler() under the lock if the switch is on.
    template <class F>
    void IfOn(F&& handler)
    {
        std::lock_guard<platform::TimedRecursiveMutex> guard(m_lock);
        if (m_on.load() != 0)
            handler();
    }

    // Runs handler() under the lock whatever the switch says.
    template <class F>
    void Locked(F&& handler)
    {
        std::lock_guard<platform::TimedRecursiveMutex> guard(m_lock);
        handler();
    }

private:
    platform::TimedRecursiveMutex m_lock;
    std::atomic<int> m_on{0};
};

}  // namespace tarvik
