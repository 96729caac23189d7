/*
 * Starts platform threads with a larger stack and keeps them in a list guarded by the mutex. Start
 * reaps ended threads first. JoinAll takes the whole list out under the lock and joins outside it.
 */
#include "ombrixtool/core/worker_threads.h"

#include <algorithm>

bool CWorkerThreads::Start(std::function<void()> body, std::size_t stackSize) {
    std::lock_guard<std::mutex> hold(m_mutex);
    std::erase_if(m_threads, [](const std::unique_ptr<platform::Thread>& t) { return !t->running() && t->join(0); });
    auto thread = std::make_unique<platform::Thread>();
    if (!thread->start(std::move(body), false, stackSize))
        return false;
    m_threads.push_back(std::move(thread));
    return true;
}

void CWorkerThreads::JoinAll() {
    std::vector<std::unique_ptr<platform::Thread>> threads;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        threads.swap(m_threads);
    }
    for (auto& thread : threads)
        thread->join();
}
