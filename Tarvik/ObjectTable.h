// The live objects behind handles, and the closed-object list. A handle is
// honoured only while its object is listed here: a successful check hands
// out a hold that keeps the object alive until the export returns, so a
// stale, foreign or garbage handle gets the documented error and never
// touches freed memory, also after the closed-object list has pushed its
// object out.
//
// Objects whose connection has gone wait in the closed-object list (at most
// 20, oldest first) with their valid flag cleared; a close export or the
// list's own limit deletes them, which here means they leave the table and
// are freed when the last hold goes.
#pragma once

#include <cstddef>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "Tarvik/AbstractObj.h"

namespace tarvik {

class ObjectTable {
public:
    static constexpr size_t kClosedListLimit = 20;

    static ObjectTable& Instance();

    void Add(std::shared_ptr<CAbstractObj> obj);
    // The object if the handle names a live object of that class whose valid
    // flag is set; null otherwise.
    std::shared_ptr<CAbstractObj> Find(const void* handle, ObjClass cls) const;
    template <class T>
    std::shared_ptr<T> FindAs(const void* handle, ObjClass cls) const
    {
        return std::static_pointer_cast<T>(Find(handle, cls));
    }

    // As Find, but also an object whose connection has gone, for the
    // classes whose released objects wait for their close call outside the
    // closed-object list.
    std::shared_ptr<CAbstractObj> FindListed(const void* handle, ObjClass cls) const;

    // Parks a released object at the tail of the closed-object list, deleting
    // from its head while it holds the limit.
    void Recycle(const std::shared_ptr<CAbstractObj>& obj);
    // Deletes the object if it waits in the closed-object list.
    void DeleteIfClosed(const CAbstractObj* obj);
    // Deletes the object wherever it is (an object whose open failed).
    void Delete(const CAbstractObj* obj);
    // Deletes the oldest closed object, if any.
    void DeleteOldestClosed();

    size_t ClosedCount() const;
    bool IsListed(const void* handle) const;
    // Waits until the object behind handle has been released (its valid flag
    // cleared) or has left the table; false when timeoutMs passed first.
    bool WaitReleased(const void* handle, int timeoutMs) const;

private:
    ObjectTable() = default;
    void EraseLocked(const CAbstractObj* obj);

    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::unordered_map<const void*, std::shared_ptr<CAbstractObj>> m_live;
    std::deque<const CAbstractObj*> m_closed;
};

}  // namespace tarvik
