/*
 * Keeps the process-wide map from a handle (the object's address) to the shared pointer that owns
 * the object, plus a first-in-first-out list of the addresses of released objects. Every lookup
 * returns a copy of the shared pointer, so the caller's hold outlives the lock. The removal
 * methods move the owning pointer into a local declared before the lock guard; the guard unlocks
 * first, so destructors run unlocked. Recycle is the only place that wakes WaitReleased.
 */
#include "Tarvik/ObjectTable.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace tarvik {

ObjectTable& ObjectTable::Instance()
{
    // Never destroyed: connections may still release objects while the
    // process exits.
    static ObjectTable* table = new ObjectTable;
    return *table;
}

void ObjectTable::Add(std::shared_ptr<CAbstractObj> obj)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The key is read before the move, because obj is empty afterwards.
    const void* key = obj.get();
    // A second Add for the same address replaces the pointer held before.
    m_live[key] = std::move(obj);
}

std::shared_ptr<CAbstractObj> ObjectTable::Find(const void* handle, ObjClass cls) const
{
    // A null handle is refused without taking the lock.
    if (!handle)
        return nullptr;
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_live.find(handle);
    // Three ways to fail: the handle is not listed, the object is of another class, or its valid
    // flag was cleared by Recycle.
    if (it == m_live.end() || !it->second->IsKindOf(cls) || it->second->m_valid.load() == 0)
        return nullptr;
    return it->second;
}

std::shared_ptr<CAbstractObj> ObjectTable::FindListed(const void* handle, ObjClass cls) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_live.find(handle);
    if (it == m_live.end() || !it->second->IsKindOf(cls))
        return nullptr;
    return it->second;
}

void ObjectTable::EraseLocked(const CAbstractObj* obj)
{
    // The caller must hold m_lock. The search is linear, but Recycle keeps the list at 20 entries
    // or fewer.
    auto closed = std::find(m_closed.begin(), m_closed.end(), obj);
    if (closed != m_closed.end())
        m_closed.erase(closed);
    // The caller moves the owning pointer out first, so erasing here destroys nothing under the
    // lock.
    m_live.erase(obj);
}

void ObjectTable::Recycle(const std::shared_ptr<CAbstractObj>& obj)
{
    // Destructors run outside the lock: an object may stop a thread.
    std::vector<std::shared_ptr<CAbstractObj>> dropped;
    // dropped is declared before the guard, so the guard unlocks before dropped's destructor runs.
    std::lock_guard<std::mutex> guard(m_lock);
    // With 20 entries listed, the oldest go until 19 remain, and the push below brings the count
    // back to 20.
    while (m_closed.size() >= kClosedListLimit) {
        auto it = m_live.find(m_closed.front());
        if (it != m_live.end()) {
            dropped.push_back(std::move(it->second));
            m_live.erase(it);
        }
        m_closed.pop_front();
    }
    // From now on Find refuses the object, while FindListed still returns it.
    obj->m_valid.store(0);
    // Recycling an object twice does not list it twice.
    if (std::find(m_closed.begin(), m_closed.end(), obj.get()) == m_closed.end())
        m_closed.push_back(obj.get());
    // The object is listed again if it had left the table; an existing entry is kept as it is.
    m_live.try_emplace(obj.get(), obj);
    m_changed.notify_all();
}

void ObjectTable::DeleteIfClosed(const CAbstractObj* obj)
{
    std::shared_ptr<CAbstractObj> dropped;
    std::lock_guard<std::mutex> guard(m_lock);
    auto closed = std::find(m_closed.begin(), m_closed.end(), obj);
    // An object that is not in the closed list stays live and untouched.
    if (closed == m_closed.end())
        return;
    m_closed.erase(closed);
    auto it = m_live.find(obj);
    if (it != m_live.end()) {
        dropped = std::move(it->second);
        m_live.erase(it);
    }
}

void ObjectTable::Delete(const CAbstractObj* obj)
{
    std::shared_ptr<CAbstractObj> dropped;
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_live.find(obj);
    if (it != m_live.end())
        dropped = std::move(it->second);
    EraseLocked(obj);
}

void ObjectTable::DeleteOldestClosed()
{
    std::shared_ptr<CAbstractObj> dropped;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_closed.empty())
        return;
    auto it = m_live.find(m_closed.front());
    if (it != m_live.end()) {
        dropped = std::move(it->second);
        m_live.erase(it);
    }
    m_closed.pop_front();
}

size_t ObjectTable::ClosedCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_closed.size();
}

bool ObjectTable::WaitReleased(const void* handle, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_lock);
    // The predicate is checked before waiting and at each wake-up. The result is false only when
    // time ran out with the object still valid. A zero or negative time-out tests once.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        auto it = m_live.find(handle);
        return it == m_live.end() || it->second->m_valid.load() == 0;
    });
}

bool ObjectTable::IsListed(const void* handle) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_live.count(handle) != 0;
}

}  // namespace tarvik
