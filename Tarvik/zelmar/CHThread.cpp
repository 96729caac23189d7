#include "Tarvik/zelmar/CHThread.h"

#include <poll.h>

#include <algorithm>
#include <climits>

#include "Tarvik/zelmar/CHMutexAutoLock.h"
#include "Tarvik/zelmar/ErrorCodes.h"

namespace ZELMAR {

CHThread::CHThread()
{
    m_stateLock.Create(true);
    m_stopLock.Create(true);
}

CHThread::~CHThread()
{
    if (m_stopOnDestroy)
        Stop();
    std::lock_guard<std::mutex> call(m_controlCall);
    if (m_control && IsRunning()) {
        std::lock_guard<std::mutex> guard(m_control->lock);
        m_control->abandoned = true;
    }
    ReleaseHandle();
}

int CHThread::Run() { return 0; }
void CHThread::OnThreadStart(uint32_t) {}
void CHThread::OnThreadEnd(uint32_t, int) {}

bool CHThread::IsCurrentThread() const { return GetThreadId() == platform::current_thread_id(); }

// Lets go of the thread of an earlier run. It has left its step loop, so a
// join waits at most for its end notification; on its own thread (a restart
// or delete from inside that notification) it can only be detached.
void CHThread::ReleaseHandle()
{
    if (!m_handle.attached())
        return;
    bool abandoned = false;
    if (m_control) {
        std::lock_guard<std::mutex> guard(m_control->lock);
        abandoned = m_control->abandoned;
    }
    if (abandoned || IsCurrentThread())
        m_handle.detach();
    else
        m_handle.join(-1);
}

int CHThread::Start(bool suspended)
{
    std::lock_guard<std::mutex> call(m_controlCall);
    CHMutexAutoLock state(&m_stateLock);
    state.Lock();
    if (m_running)
        return ERR_THREAD_RUNNING;
    ReleaseHandle();
    auto control = std::make_shared<RunControl>();
    if (!m_handle.start([this, control] { Body(this, control); }, true))
        return ERR_THREAD_CREATE;
    m_control = std::move(control);
    m_threadId.store(m_handle.id(), std::memory_order_relaxed);
    m_started = true;
    {
        CHMutexAutoLock stop(&m_stopLock);
        stop.Lock();
        m_stopRequested = false;
        m_wake.clear();
    }
    m_running = true;
    if (!suspended)
        m_handle.resume();
    return 0;
}

void CHThread::Join()
{
    if (IsCurrentThread())
        return;
    std::lock_guard<std::mutex> call(m_controlCall);
    ReleaseHandle();
}

int CHThread::Resume()
{
    if (!IsRunning())
        return -1;
    return m_handle.resume();
}

void CHThread::RequestStop()
{
    CHMutexAutoLock stop(&m_stopLock);
    stop.Lock();
    m_stopRequested = true;
    m_wake.request();
}

CHThread::Work CHThread::WaitForWork(int socket, int idleDelayMs)
{
    if (socket < 0 || !m_wake.valid())
        return Work::data;
    switch (platform::wait_socket_or_stop(socket, POLLIN, m_wake, idleDelayMs < 0 ? -1 : idleDelayMs)) {
    case platform::WaitResult::stopped:
        return Work::stop;
    case platform::WaitResult::timed_out:
        return Work::idle;
    case platform::WaitResult::ready:
    case platform::WaitResult::failed:
        break;
    }
    return Work::data;
}

bool CHThread::IsStopRequested()
{
    CHMutexAutoLock stop(&m_stopLock);
    stop.Lock();
    return m_stopRequested;
}

bool CHThread::IsRunning()
{
    CHMutexAutoLock state(&m_stateLock);
    state.Lock();
    return m_running;
}

int CHThread::Stop()
{
    if (!IsRunning()) {
        // It may have ended on its own a moment ago and still be delivering its
        // end notification; the caller may be about to destroy what that uses.
        Join();
        return ERR_THREAD_NOT_RUNNING;
    }
    RequestStop();
    if (IsCurrentThread())
        return 0;  // the loop ends after this step
    std::lock_guard<std::mutex> call(m_controlCall);
    if (!IsRunning()) {
        ReleaseHandle();  // it ended on the request already
        return 0;
    }
    // A thread still held at its start gate must be let go to see the request;
    // it then ends without running a single step.
    m_handle.resume();
    const int wait = static_cast<int>(std::min<uint32_t>(GetStopWait(), INT_MAX / 2));
    if (m_handle.join(wait) || m_handle.join(2 * wait)) {
        CHMutexAutoLock state(&m_stateLock);
        state.Lock();
        m_running = false;
        return 0;
    }
    {
        std::unique_lock<std::mutex> guard(m_control->lock);
        if (m_control->ending) {
            // It is already delivering its own end notification; a second one
            // with the forced code would contradict it.
            guard.unlock();
            m_handle.join(-1);
            return 0;
        }
        m_control->abandoned = true;
    }
    m_handle.detach();
    {
        CHMutexAutoLock state(&m_stateLock);
        state.Lock();
        m_running = false;
    }
    OnThreadEnd(GetThreadId(), ERR_THREAD_FORCED);
    return 0;
}

void CHThread::Body(CHThread* self, std::shared_ptr<RunControl> control)
{
    auto mayCallBack = [&control] {
        std::lock_guard<std::mutex> guard(control->lock);
        return !control->abandoned;
    };
    const uint32_t id = platform::current_thread_id();
    // Stopped before it got going (e.g. the owner failed to register it): no
    // notifications for a thread that never ran.
    if (self->IsStopRequested()) {
        CHMutexAutoLock state(&self->m_stateLock);
        state.Lock();
        self->m_running = false;
        return;
    }
    self->OnThreadStart(id);
    int endCode = 0;
    while (mayCallBack() && !self->IsStopRequested()) {
        endCode = self->Run();
        if (endCode != 0)
            break;
    }
    {
        std::lock_guard<std::mutex> guard(control->lock);
        if (control->abandoned)
            return;  // the owner has moved on and already got ERR_THREAD_FORCED
        control->ending = true;
    }
    {
        CHMutexAutoLock state(&self->m_stateLock);
        state.Lock();
        self->m_running = false;
    }
    self->OnThreadEnd(id, endCode);
}

}  // namespace ZELMAR
