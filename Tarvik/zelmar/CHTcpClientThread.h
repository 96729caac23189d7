/*
 * Declares the receive thread of a client session, which keeps a pointer to its session and
 * forwards its run step and start and end notifications to it.
 */
#pragma once

#include "Tarvik/zelmar/CHThread.h"

namespace ZELMAR {

class CHTcpClientSession;

// Receive thread of an outgoing connection.
class CHTcpClientThread : public CHThread {
public:
    explicit CHTcpClientThread(CHTcpClientSession* session) : m_session(session) {}
    ~CHTcpClientThread() override;

    int Run() override;
    void OnThreadStart(uint32_t threadId) override;
    void OnThreadEnd(uint32_t threadId, int endCode) override;

private:
    CHTcpClientSession* m_session;
};

}  // namespace ZELMAR
