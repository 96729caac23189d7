#pragma once

#include <deque>

#include "Tarvik/zelmar/CHMutex.h"
#include "Tarvik/zelmar/CHMutexAutoLock.h"
#include "Tarvik/zelmar/ErrorCodes.h"

namespace ZELMAR {

// First-in first-out free list of reusable blocks (send buffers, receive
// records, connection objects), so steady traffic allocates nothing. An
// uncreated pool hands out nothing and takes nothing back; callers then
// allocate or free the block themselves.
template <class T>
class CHPool {
public:
    CHPool() = default;
    CHPool(const CHPool&) = delete;
    CHPool& operator=(const CHPool&) = delete;
    virtual ~CHPool()
    {
        ClearBlocks();
        m_lock.Destroy();
    }

    // 0, ERR_POOL_EXISTS or a lock code.
    int Create(bool useCriticalSection)
    {
        if (m_created)
            return ERR_POOL_EXISTS;
        if (m_lock.Create(useCriticalSection) != 0)
            return ERR_LOCK_CREATE;
        m_ownsBlocks = true;
        m_created = true;
        return 0;
    }

    // Opens a pool for a (re)started session: creates it, or adopts the new
    // lock kind if it already exists.
    int Open(bool useCriticalSection)
    {
        return m_created ? SetLockKind(useCriticalSection) : Create(useCriticalSection);
    }

    int SetLockKind(bool useCriticalSection) { return m_lock.CreateOrChangeKind(useCriticalSection) ? ERR_LOCK_CREATE : 0; }

    bool IsCreated() const { return m_created; }

    // The oldest block, or null when the pool is uncreated or empty.
    T* Get()
    {
        if (!m_created)
            return nullptr;
        CHMutexAutoLock guard(&m_lock);
        guard.Lock();
        if (m_blocks.empty())
            return nullptr;
        T* block = m_blocks.front();
        m_blocks.pop_front();
        return block;
    }

    int Put(T* block)
    {
        if (!m_created)
            return ERR_POOL_NOT_CREATED;
        CHMutexAutoLock guard(&m_lock);
        guard.Lock();
        m_blocks.push_back(block);
        return 0;
    }

    virtual void Clear() { ClearBlocks(); }

    size_t GetCount()
    {
        CHMutexAutoLock guard(&m_lock);
        guard.Lock();
        return m_blocks.size();
    }

protected:
    // Non-virtual so that the destructor frees through the block's own type.
    void ClearBlocks()
    {
        CHMutexAutoLock guard(&m_lock);
        guard.Lock();
        if (m_ownsBlocks)
            for (T* block : m_blocks)
                delete block;
        m_blocks.clear();
    }

    CHMutex m_lock;
    std::deque<T*> m_blocks;

private:
    bool m_created = false;
    bool m_ownsBlocks = false;
};

}  // namespace ZELMAR
