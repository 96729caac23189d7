#include "Tarvik/zelmar/CHTcpClientThread.h"

#include "Tarvik/zelmar/CHTcpClientSession.h"

namespace ZELMAR {

CHTcpClientThread::~CHTcpClientThread() { Stop(); }

int CHTcpClientThread::Run() { return ReceiveAndIdle(*m_session, m_session->GetParams().receiveWaitMs); }

void CHTcpClientThread::OnThreadStart(uint32_t threadId) { m_session->OnThreadStart(threadId); }

// The session may delete itself (and this thread object) in its loss handling,
// so that call is the last thing here.
void CHTcpClientThread::OnThreadEnd(uint32_t threadId, int endCode) { m_session->HandleThreadEnd(threadId, endCode); }

}  // namespace ZELMAR
