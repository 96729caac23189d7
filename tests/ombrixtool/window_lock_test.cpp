// The window lock: the window thread waits through its waiter, so it keeps
// serving the others while the lock is held elsewhere.

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "ombrixtool/core/window_lock.h"

namespace {

// A stand-in for a front end's event loop: other threads queue work for the
// "window thread", which runs it while it waits for the lock.
class QueueWaiter : public CLockWaiter {
public:
    explicit QueueWaiter(std::thread::id uiThread) : m_ui(uiThread) {}

    bool IsUiThread() override { return std::this_thread::get_id() == m_ui; }
    void WaitUntil(const std::function<bool()>& tryAcquire) override {
        std::unique_lock<std::mutex> hold(m_mutex);
        ++waits;
        while (!tryAcquire()) {
            if (!m_queue.empty()) {
                auto task = std::move(m_queue.front());
                m_queue.pop_front();
                hold.unlock();
                task();
                hold.lock();
                continue;
            }
            m_cv.wait(hold, [&] { return m_woken || !m_queue.empty(); });
            m_woken = false;
        }
    }
    void Wake() override {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_woken = true;
        m_cv.notify_all();
    }
    // Runs task on the window thread and waits for it, as a message box does.
    void RunOnUi(std::function<void()> task) {
        std::mutex doneMutex;
        std::condition_variable doneCv;
        bool done = false;
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            m_queue.push_back([&] {
                task();
                std::lock_guard<std::mutex> d(doneMutex);
                done = true;
                doneCv.notify_all();
            });
            m_cv.notify_all();
        }
        std::unique_lock<std::mutex> d(doneMutex);
        doneCv.wait(d, [&] { return done; });
    }

    int waits = 0;

private:
    const std::thread::id m_ui;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_queue;
    bool m_woken = false;
};

TEST(WindowLock, WindowThreadServesAWorkerThatHoldsTheLockAndWaitsForIt) {
    CWindowLock lock;
    QueueWaiter waiter(std::this_thread::get_id());
    lock.SetWaiter(&waiter);

    std::mutex m;
    std::condition_variable cv;
    bool workerHolds = false;
    bool boxShown = false;
    std::thread worker([&] {
        std::lock_guard<CWindowLock> hold(lock);
        {
            std::lock_guard<std::mutex> g(m);
            workerHolds = true;
            cv.notify_all();
        }
        // A message box while holding the lock: drawn by the window thread.
        waiter.RunOnUi([&] { boxShown = true; });
    });
    {
        std::unique_lock<std::mutex> g(m);
        cv.wait(g, [&] { return workerHolds; });
    }
    {
        std::lock_guard<CWindowLock> hold(lock);  // would deadlock if it simply blocked
        EXPECT_TRUE(boxShown);
        std::lock_guard<CWindowLock> again(lock);  // recursive for its owner
    }
    worker.join();
    EXPECT_EQ(waiter.waits, 2);
}

TEST(WindowLock, OtherThreadsBlockWithoutTheWaiter) {
    CWindowLock lock;
    QueueWaiter waiter(std::this_thread::get_id());
    lock.SetWaiter(&waiter);
    std::thread other([&] {
        std::lock_guard<CWindowLock> hold(lock);
        EXPECT_TRUE(lock.try_lock());  // recursive on this thread too
        lock.unlock();
    });
    other.join();
    EXPECT_EQ(waiter.waits, 0);
}

}  // namespace
