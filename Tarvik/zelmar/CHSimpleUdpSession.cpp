#include "Tarvik/zelmar/CHSimpleUdpSession.h"

#include <new>

#include "Tarvik/zelmar/CHSimpleUdpThread.h"
#include "Tarvik/zelmar/ErrorCodes.h"

namespace ZELMAR {

CHSimpleUdpSession::CHSimpleUdpSession(int ipVersion)
    : m_ipVersion(ipVersion == 6 ? 6 : 4), m_transmitter(m_ipVersion, &m_recordPool)
{
}

CHSimpleUdpSession::~CHSimpleUdpSession()
{
    Close();
    std::lock_guard<std::mutex> guard(m_threadLock);
    delete m_thread;  // left by a close on its own thread, or null
    m_thread = nullptr;
}

void CHSimpleUdpSession::OnThreadStart(uint32_t) {}
void CHSimpleUdpSession::OnThreadEnd(uint32_t, int) {}
int CHSimpleUdpSession::OnReceiveError(int) { return 0; }
bool CHSimpleUdpSession::OnIdle() { return true; }

int CHSimpleUdpSession::Create(const CHUdpSessionParams& sessionParams, const CHUdpTransParams* transParams)
{
    if (IsOpen())
        return ERR_UDP_OPEN;
    m_params = sessionParams;
    if (int rc = m_recordPool.Open(m_params.poolLockCS != 0))
        return rc;
    if (int rc = m_transmitter.Init(m_params.transmitterLockCS != 0))
        return rc;
    if (int rc = m_transmitter.Create(transParams)) {
        m_transmitter.Close();
        m_transmitter.ClearInit();  // so that a later Create can initialise again
        return rc;
    }
    CHSimpleUdpThread* thread = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_threadLock);
        if (!m_thread)
            m_thread = new (std::nothrow) CHSimpleUdpThread(this);
        thread = m_thread;
    }
    if (!thread) {
        m_transmitter.Close();
        m_transmitter.ClearInit();
        return ERR_NO_MEMORY;
    }
    // A thread left by a close on its own thread finishes first.
    thread->Stop();
    thread->Join();
    thread->SetStopWait(m_params.threadStopWaitMs);
    if (int rc = thread->Start(true)) {
        m_transmitter.Close();
        m_transmitter.ClearInit();
        std::lock_guard<std::mutex> guard(m_threadLock);
        delete m_thread;
        m_thread = nullptr;
        return rc;
    }
    m_open.store(true, std::memory_order_release);
    thread->Resume();
    return 0;
}

void CHSimpleUdpSession::Close()
{
    if (!m_open.exchange(false, std::memory_order_acq_rel)) {
        // Closed on its own thread, which may still be reporting: an owner
        // that closes before it destroys itself must not race that report.
        CHSimpleUdpThread* leftover;
        {
            std::lock_guard<std::mutex> guard(m_threadLock);
            leftover = m_thread;
        }
        if (leftover && !leftover->IsCurrentThread())
            leftover->Join();
        return;
    }
    CHSimpleUdpThread* thread = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_threadLock);
        if (m_thread && m_thread->IsCurrentThread())
            m_thread->RequestStop();
        else
            std::swap(thread, m_thread);
    }
    if (thread) {
        thread->Stop();
        delete thread;
    }
    m_transmitter.Close();
    m_transmitter.ClearInit();
}

}  // namespace ZELMAR
