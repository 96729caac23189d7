/*
 * Runs the receive loop of one accepted connection and reports its start and end to the owning
 * session, bracketing them with SourceThreadStarted and SourceThreadEnded.
 */
#include "Tarvik/zelmar/CHTcpServerThread.h"

#include "Tarvik/zelmar/CHTcpServerSession.h"
#include "Tarvik/zelmar/CHTcpSource.h"

namespace ZELMAR {

CHTcpServerThread::~CHTcpServerThread() { Stop(); }

int CHTcpServerThread::Run() { return ReceiveAndIdle(*m_source, m_session->GetParams().receiveWaitMs); }

void CHTcpServerThread::OnThreadStart(uint32_t threadId)
{
    m_session->SourceThreadStarted();
    m_session->OnSourceThreadStart(m_address, threadId);
}

void CHTcpServerThread::OnThreadEnd(uint32_t threadId, int endCode)
{
    // Disconnecting may recycle the source, so nothing of it is read afterwards.
    const CHIPAddress address = m_address;
    CHTcpServerSession* session = m_session;
    // A 0 code means the loop left on a stop request, so only a failing step or a forced stop
    // disconnects the source here.
    if (endCode != 0)
        session->DisconnectSourceOf(m_source, address, endCode);
    session->OnSourceThreadEnd(address, threadId, endCode);
    session->SourceThreadEnded();
}

}  // namespace ZELMAR
