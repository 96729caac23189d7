#pragma once

#include "Tarvik/zelmar/CHThread.h"

namespace ZELMAR {

class CHSimpleUdpSession;

// Receive thread of a UDP session: drains the socket into the queue, then
// hands control to the session.
class CHSimpleUdpThread : public CHThread {
public:
    explicit CHSimpleUdpThread(CHSimpleUdpSession* session) : m_session(session) {}
    ~CHSimpleUdpThread() override;

    int Run() override;
    void OnThreadStart(uint32_t threadId) override;
    void OnThreadEnd(uint32_t threadId, int endCode) override;

private:
    CHSimpleUdpSession* m_session;
};

}  // namespace ZELMAR
