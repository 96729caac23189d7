/*
 * Pairs a created flag and a recorded kind with one recursive mutex: Lock and Unlock return
 * ERR_LOCK_NOT_CREATED until Create, and Destroy only clears the flag.
 */
#include "Tarvik/zelmar/CHMutex.h"

#include "Tarvik/zelmar/ErrorCodes.h"

namespace ZELMAR {

CHMutex::~CHMutex() { Destroy(); }

int CHMutex::Create(bool useCriticalSection)
{
    if (IsCreated())
        return ERR_LOCK_EXISTS;
    m_criticalSection.store(useCriticalSection, std::memory_order_relaxed);
    // The release store pairs with IsCreated's acquire load, so a thread that sees the lock
    // created also sees the kind stored just above.
    m_created.store(true, std::memory_order_release);
    return 0;
}

int CHMutex::CreateOrChangeKind(bool useCriticalSection)
{
    if (!IsCreated())
        return Create(useCriticalSection);
    m_criticalSection.store(useCriticalSection, std::memory_order_relaxed);
    return 0;
}

int CHMutex::Destroy()
{
    m_created.store(false, std::memory_order_release);
    return 0;
}

int CHMutex::Lock()
{
    if (!IsCreated())
        return ERR_LOCK_NOT_CREATED;
    m_mutex.lock();
    return 0;
}

int CHMutex::Unlock()
{
    if (!IsCreated())
        return ERR_LOCK_NOT_CREATED;
    m_mutex.unlock();
    return 0;
}

}  // namespace ZELMAR
