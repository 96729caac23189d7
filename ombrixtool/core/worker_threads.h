#pragma once
// The worker threads of the main window's searches and exports. The window
// never waits for them while it runs; they are joined when the window's work
// is torn down, and threads that have ended are reaped as new ones start.

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/thread.h"

class CWorkerThreads {
public:
    CWorkerThreads() = default;
    ~CWorkerThreads() { JoinAll(); }
    CWorkerThreads(const CWorkerThreads&) = delete;
    CWorkerThreads& operator=(const CWorkerThreads&) = delete;

    // The JSON library parses nested answers recursively, so workers get
    // more stack than the platform's default.
    static constexpr std::size_t kStackSize = 2 * 1024 * 1024;

    // False if the system refused the thread.
    bool Start(std::function<void()> body, std::size_t stackSize = kStackSize);
    // Waits for every thread started so far.
    void JoinAll();

private:
    std::mutex m_mutex;
    std::vector<std::unique_ptr<platform::Thread>> m_threads;
};
