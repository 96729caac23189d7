/*
 * Hands out idle sources and tidies the pool after a session stops. Allocate removes, under the
 * pool lock, the first queued source whose count is at or below zero. JoinLeftoverThreads copies
 * the queue under that lock, then joins each source's leftover thread outside it.
 */
#include "Tarvik/zelmar/CHTcpSourcePool2.h"

#include <vector>

namespace ZELMAR {

CHTcpSource* CHTcpSourcePool2::Allocate()
{
    if (!IsCreated())
        return nullptr;
    CHMutexAutoLock guard(&m_lock);
    guard.Lock();
    for (auto it = m_blocks.begin(); it != m_blocks.end(); ++it) {
        CHTcpSource* source = *it;
        if (source->GetRefCount() <= 0) {
            m_blocks.erase(it);
            // A negative count is brought back to 0 before the source is reused.
            source->SetRefCount(0);
            return source;
        }
    }
    return nullptr;
}

void CHTcpSourcePool2::ResetCounts()
{
    CHMutexAutoLock guard(&m_lock);
    guard.Lock();
    for (CHTcpSource* source : m_blocks)
        source->SetRefCount(0);
}

void CHTcpSourcePool2::JoinLeftoverThreads()
{
    std::vector<CHTcpSource*> sources;
    {
        CHMutexAutoLock guard(&m_lock);
        guard.Lock();
        sources.assign(m_blocks.begin(), m_blocks.end());
    }
    // Outside the lock: a thread may still be on its way out.
    for (CHTcpSource* source : sources)
        source->JoinLeftoverThread();
}

}  // namespace ZELMAR
