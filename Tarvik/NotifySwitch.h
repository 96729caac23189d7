// The notification switch of an object whose connection hands data to the
// application: handlers run under its lock and only while it is on, so a
// close that turns it off waits for a callback in progress (at most a
// second: the switch is set even when the lock cannot be had in time).
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace tarvik {

class NotifySwitch {
public:
    void Set(int on)
    {
        // Polled rather than a timed lock: the timed form of the recursive
        // mutex is invisible to the thread checker, which then reports every
        // unlock. Only a close that meets a callback in progress polls.
        bool locked = m_lock.try_lock();
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
        while (!locked && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            locked = m_lock.try_lock();
        }
        m_on.store(on);
        if (locked)
            m_lock.unlock();
    }
    int Get()
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        return m_on.load();
    }
    // Runs handler() under the lock if the switch is on.
    template <class F>
    void IfOn(F&& handler)
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (m_on.load() != 0)
            handler();
    }

private:
    std::recursive_mutex m_lock;
    std::atomic<int> m_on{0};
};

}  // namespace tarvik
