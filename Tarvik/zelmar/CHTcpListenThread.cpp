#include "Tarvik/zelmar/CHTcpListenThread.h"

#include <poll.h>

#include "Tarvik/zelmar/CHIPAddress.h"
#include "Tarvik/zelmar/CHTcpServerSession.h"
#include "platform/address.h"
#include "platform/socket.h"

namespace ZELMAR {

CHTcpListenThread::~CHTcpListenThread()
{
    Wake();
    Stop();
}

void CHTcpListenThread::Wake() { RequestStop(); }

int CHTcpListenThread::Run()
{
    platform::WaitResult ready = platform::wait_socket_or_stop(m_listenSocket, POLLIN, WakeSignal(), -1);
    if (ready != platform::WaitResult::ready)
        return 0;
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    int fd = platform::accept_connection(m_listenSocket, reinterpret_cast<sockaddr*>(&peer), &length);
    if (fd < 0) {
        // Out of descriptors and the like: the connection stays queued, so pause
        // instead of spinning on a listening socket that stays readable.
        WakeSignal().wait(m_session->GetParams().receiveWaitMs);
        return 0;
    }
    m_session->Accept(fd, CHIPAddress::FromSockaddr(reinterpret_cast<const sockaddr*>(&peer)));
    return 0;
}

void CHTcpListenThread::OnThreadStart(uint32_t threadId) { m_session->OnListenThreadStart(threadId); }
void CHTcpListenThread::OnThreadEnd(uint32_t threadId, int endCode) { m_session->OnListenThreadEnd(threadId, endCode); }

}  // namespace ZELMAR
