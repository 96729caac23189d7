#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "Tarvik/zelmar/CHMutex.h"
#include "platform/event.h"
#include "platform/thread.h"

namespace ZELMAR {

// Worker thread with a cooperative stop: Run is called step by step and the
// stop request is only looked at between steps, so every step must return in
// bounded time or wait on the thread's wake signal, which a stop request
// sets. A thread that does not end within three stop waits is abandoned
// (never killed) and its owner gets the end notification with
// ERR_THREAD_FORCED in its place.
class CHThread {
public:
    CHThread();
    CHThread(const CHThread&) = delete;
    CHThread& operator=(const CHThread&) = delete;
    virtual ~CHThread();

    // One step; 0 repeats it, anything else ends the thread with that code.
    virtual int Run();
    virtual void OnThreadStart(uint32_t threadId);
    virtual void OnThreadEnd(uint32_t threadId, int endCode);

    // 0, ERR_THREAD_CREATE or ERR_THREAD_RUNNING. A suspended thread waits
    // until Resume, so its owner can finish registering it first.
    int Start(bool suspended);
    // 1 if the thread was suspended, 0 if it was already going, -1 if it is
    // not running.
    int Resume();
    // 0 or ERR_THREAD_NOT_RUNNING. Waits the stop wait T, then 2 x T more.
    // Called on the thread itself it only posts the request.
    int Stop();
    void RequestStop();
    // Waits for a thread that has left its step loop to finish its end
    // notification; nothing on the thread itself.
    void Join();
    bool IsRunning();
    bool IsStopRequested();

    void SetStopWait(uint32_t ms) { m_stopWaitMs.store(ms, std::memory_order_relaxed); }
    uint32_t GetStopWait() const { return m_stopWaitMs.load(std::memory_order_relaxed); }
    uint32_t GetThreadId() const { return m_threadId.load(std::memory_order_relaxed); }
    bool IsCurrentThread() const;

    // What an endpoint's NextIdleDelayMs returns when it has no timed idle
    // work: its idle hook then runs only after received data.
    static constexpr int kNoIdleDeadline = -1;

protected:
    // The step of every receive thread. An idle connection sleeps until bytes
    // arrive, a stop is requested or the endpoint's own idle work is due, so
    // thousands of quiet connections cost nothing between events. Arriving
    // bytes get one receive step (which keeps the quiet-line rule of the
    // receive wait); then the idle hook runs unless a stop came in meanwhile.
    template <class Endpoint>
    int ReceiveAndIdle(Endpoint& endpoint, int waitMs)
    {
        if (IsStopRequested())
            return 0;
        switch (WaitForWork(endpoint.GetSocket(), endpoint.NextIdleDelayMs())) {
        case Work::stop:
            return 0;
        case Work::idle:
            break;
        case Work::data:
            if (int rc = endpoint.ReceiveStep(waitMs))
                return rc;
            break;
        }
        if (!IsStopRequested())
            endpoint.OnIdle();
        return 0;
    }

    enum class Work { data, idle, stop };
    // Waits for the socket to turn readable (data: also a hang-up or fault,
    // which the receive step reports), a stop request, or idleDelayMs to pass
    // (kNoIdleDeadline: no limit). Without a usable wake signal, or with no
    // socket, it answers data at once, and the receive step's own bounded
    // wait paces the thread as before.
    Work WaitForWork(int socket, int idleDelayMs);
    // Set by every stop request until the next Start; a step may poll it
    // beside its own descriptors.
    const platform::StopSignal& WakeSignal() const { return m_wake; }

    // Whether the destructor stops a running thread; every framework thread
    // does, and a thread object without it is abandoned if still running.
    bool m_stopOnDestroy = true;

private:
    // Shared with the running thread, which may outlive this object when it is
    // abandoned; tells it whether it may still call back into the object.
    struct RunControl {
        std::mutex lock;
        bool abandoned = false;
        bool ending = false;
    };

    static void Body(CHThread* self, std::shared_ptr<RunControl> control);
    void ReleaseHandle();

    bool m_stopRequested = false;  // guarded by m_stopLock
    platform::StopSignal m_wake;   // set with m_stopRequested
    bool m_running = false;        // guarded by m_stateLock
    bool m_started = false;
    std::atomic<uint32_t> m_threadId{0};
    std::atomic<uint32_t> m_stopWaitMs{1000};
    platform::Thread m_handle;
    std::shared_ptr<RunControl> m_control;
    CHMutex m_stateLock;
    CHMutex m_stopLock;
    // Serialises whole Start and Stop calls: only one caller may wait on the
    // handle at a time.
    std::mutex m_controlCall;
};

}  // namespace ZELMAR
