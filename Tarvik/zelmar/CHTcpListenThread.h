#pragma once

#include "Tarvik/zelmar/CHThread.h"

namespace ZELMAR {

class CHTcpServerSession;

// Accepts connections for a server session. It sleeps in poll on the listening
// socket and the thread's wake signal, so Stop wakes it at once (closing a
// socket does not wake a blocked accept on Linux) and an idle server costs no
// wake-ups.
class CHTcpListenThread : public CHThread {
public:
    CHTcpListenThread(CHTcpServerSession* session, int listenSocket)
        : m_session(session), m_listenSocket(listenSocket) {}
    ~CHTcpListenThread() override;

    bool IsUsable() const { return WakeSignal().valid(); }
    // Wakes the thread and makes it end after its current step.
    void Wake();

    int Run() override;
    void OnThreadStart(uint32_t threadId) override;
    void OnThreadEnd(uint32_t threadId, int endCode) override;

private:
    CHTcpServerSession* m_session;
    int m_listenSocket;
};

}  // namespace ZELMAR
