#pragma once

#include "Tarvik/zelmar/CHIPAddress.h"
#include "Tarvik/zelmar/CHThread.h"

namespace ZELMAR {

class CHTcpServerSession;
class CHTcpSource;

// Receive thread of one accepted connection. It keeps its own copy of the
// peer address so that its end notification can still name the connection
// after the source has been recycled.
class CHTcpServerThread : public CHThread {
public:
    CHTcpServerThread(CHTcpSource* source, CHTcpServerSession* session) : m_source(source), m_session(session) {}
    ~CHTcpServerThread() override;

    void SetAddress(const CHIPAddress& address) { m_address = address; }

    int Run() override;
    void OnThreadStart(uint32_t threadId) override;
    void OnThreadEnd(uint32_t threadId, int endCode) override;

private:
    CHTcpSource* m_source;
    CHTcpServerSession* m_session;
    CHIPAddress m_address;
};

}  // namespace ZELMAR
