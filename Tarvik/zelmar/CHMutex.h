#pragma once

#include <atomic>

#include "platform/mutex.h"

namespace ZELMAR {

// A lock that must be created before use and reports misuse as a result code
// instead of crashing. The two historical kinds (critical section and kernel
// mutex) are both recursive for the owning thread, so one recursive mutex
// serves both; the kind is still recorded because session parameters carry it.
class CHMutex {
public:
    CHMutex() = default;
    CHMutex(const CHMutex&) = delete;
    CHMutex& operator=(const CHMutex&) = delete;
    virtual ~CHMutex();

    // 0, or ERR_LOCK_EXISTS when already created.
    int Create(bool useCriticalSection);
    // Creates the lock if needed; an existing lock of the other kind keeps its
    // identity (threads may be waiting on it) and only takes the new kind.
    int CreateOrChangeKind(bool useCriticalSection);
    int Destroy();
    // 0, or ERR_LOCK_NOT_CREATED.
    int Lock();
    int Unlock();

    bool IsCreated() const { return m_created.load(std::memory_order_acquire); }
    bool IsCriticalSection() const { return m_criticalSection.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> m_created{false};
    std::atomic<bool> m_criticalSection{false};
    platform::RecursiveMutex m_mutex;
};

}  // namespace ZELMAR
