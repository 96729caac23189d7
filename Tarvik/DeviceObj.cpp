/*
 * Implements the device record's slots and wait events. Each CsSlot holds at most one object under
 * its own recursive mutex. The wait flags and the offline flag share one mutex and condition
 * variable, so SetWait and SetOffline wake every WaitService caller, and each then checks its own
 * flag.
 */
#include "Tarvik/DeviceObj.h"

#include <chrono>

#include "Tarvik/RecordFields.h"

namespace tarvik {

namespace {
constexpr int kDeviceTypeOffset = 140;
}  // namespace

std::shared_ptr<CAbstractObj> CsSlot::Get()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_obj;
}

bool CsSlot::Attach(const std::shared_ptr<CAbstractObj>& obj)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_obj)
        return false;
    m_obj = obj;
    return true;
}

std::shared_ptr<CAbstractObj> CsSlot::Detach(const CAbstractObj* obj)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (obj && m_obj.get() != obj)
        return nullptr;
    return std::move(m_obj);
}

CDeviceObj::CDeviceObj() = default;
CDeviceObj::~CDeviceObj() = default;

// A little-endian 32-bit value at byte 140 of the block Block picks by family.
int32_t CDeviceObj::DeviceType() const { return LoadLe32(Block() + kDeviceTypeOffset); }

void CDeviceObj::ResetWait(int wait)
{
    std::lock_guard<std::mutex> guard(m_waitLock);
    m_waitSet[wait] = false;
}

void CDeviceObj::SetWait(int wait)
{
    std::lock_guard<std::mutex> guard(m_waitLock);
    m_waitSet[wait] = true;
    m_waitChanged.notify_all();
}

void CDeviceObj::SetOffline()
{
    std::lock_guard<std::mutex> guard(m_waitLock);
    m_offline = true;
    m_waitChanged.notify_all();
}

bool CDeviceObj::IsOffline()
{
    std::lock_guard<std::mutex> guard(m_waitLock);
    return m_offline;
}

bool CDeviceObj::WaitService(int wait, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_waitLock);
    // A negative timeout becomes zero, so the condition is checked once without waiting.
    m_waitChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                           [&] { return m_waitSet[wait] || m_offline; });
    // The service's flag decides: a device gone offline after its flag was set still gives true.
    return m_waitSet[wait];
}

std::vector<std::shared_ptr<CAbstractObj>> CDeviceObj::DetachAll()
{
    std::vector<std::shared_ptr<CAbstractObj>> taken;
    // Empty slots add nothing, so an all-empty record gives an empty vector.
    auto take = [&](CsSlot& slot) {
        if (std::shared_ptr<CAbstractObj> obj = slot.Detach())
            taken.push_back(std::move(obj));
    };
    take(m_logon);
    for (CsSlot& slot : m_mainStreams)
        take(slot);
    for (CsSlot& slot : m_subStreams)
        take(slot);
    take(m_talk);
    take(m_broadcast);
    take(m_recSearch);
    for (CsSlot& slot : m_files)
        take(slot);
    return taken;
}

bool CDeviceObj::ReserveFileSlot()
{
    // The lowest empty slot is kept: with slots 0 and 1 in use, slot 2.
    for (int i = 0; i < kCsFileSlots; ++i) {
        if (!m_files[i].Get()) {
            m_reservedFile.store(i);
            return true;
        }
    }
    // Cleared on failure, so ReservedFileSlot gives null rather than an earlier request's slot.
    m_reservedFile.store(-1);
    return false;
}

CsSlot* CDeviceObj::ReservedFileSlot()
{
    const int reserved = m_reservedFile.load();
    return reserved >= 0 ? &m_files[reserved] : nullptr;
}

void CDeviceObj::Detach(const CAbstractObj* obj)
{
    if (!obj)
        return;
    auto drop = [&](CsSlot& slot) { return slot.Detach(obj) != nullptr; };
    // The single slots are tried first, and the search stops at the first slot that held obj.
    if (drop(m_logon) || drop(m_talk) || drop(m_broadcast) || drop(m_recSearch))
        return;
    for (CsSlot& slot : m_mainStreams)
        if (drop(slot))
            return;
    for (CsSlot& slot : m_subStreams)
        if (drop(slot))
            return;
    for (CsSlot& slot : m_files)
        if (drop(slot))
            return;
}

}  // namespace tarvik
