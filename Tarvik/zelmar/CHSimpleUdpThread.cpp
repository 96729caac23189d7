/*
 * Each Run drains the session's socket once. A drain failure returns the session's OnReceiveError
 * result, otherwise OnIdle's false gives -1; start and end events pass straight to the session.
 */
#include "Tarvik/zelmar/CHSimpleUdpThread.h"

#include "Tarvik/zelmar/CHSimpleUdpSession.h"

namespace ZELMAR {

CHSimpleUdpThread::~CHSimpleUdpThread() { Stop(); }

int CHSimpleUdpThread::Run()
{
    if (int rc = m_session->GetTransmitter().ReceiveDrain())
        return m_session->OnReceiveError(rc);
    return m_session->OnIdle() ? 0 : -1;
}

void CHSimpleUdpThread::OnThreadStart(uint32_t threadId) { m_session->OnThreadStart(threadId); }
void CHSimpleUdpThread::OnThreadEnd(uint32_t threadId, int endCode) { m_session->OnThreadEnd(threadId, endCode); }

}  // namespace ZELMAR
