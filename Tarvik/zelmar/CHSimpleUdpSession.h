#pragma once

#include <cstdint>
#include <mutex>

#include "Tarvik/zelmar/CHPool.h"
#include "Tarvik/zelmar/CHSimpleUdpTransmitter.h"
#include "Tarvik/zelmar/CHUdpRecord.h"
#include "Tarvik/zelmar/CHUdpSessionParams.h"
#include "Tarvik/zelmar/CHUdpTransParams.h"

namespace ZELMAR {

class CHSimpleUdpThread;

// A transmitter with a receive thread. The derived class consumes the queue
// (PopReceived) in OnIdle, on the receive thread.
class CHSimpleUdpSession {
public:
    explicit CHSimpleUdpSession(int ipVersion = 4);
    CHSimpleUdpSession(const CHSimpleUdpSession&) = delete;
    CHSimpleUdpSession& operator=(const CHSimpleUdpSession&) = delete;
    virtual ~CHSimpleUdpSession();

    virtual void OnThreadStart(uint32_t threadId);
    virtual void OnThreadEnd(uint32_t threadId, int code);
    // A drain failed; a non-zero result ends the thread with it.
    virtual int OnReceiveError(int code);
    // After every drain; false ends the thread with -1.
    virtual bool OnIdle();

    // 0, ERR_UDP_OPEN or a transmitter or thread code. transParams may be null.
    int Create(const CHUdpSessionParams& sessionParams, const CHUdpTransParams* transParams);
    // On the receive thread itself the thread is only told to stop.
    void Close();

    bool IsOpen() const { return m_open.load(std::memory_order_acquire); }
    int GetIPVersion() const { return m_ipVersion; }
    const CHUdpSessionParams& GetParams() const { return m_params; }
    CHSimpleUdpTransmitter& GetTransmitter() { return m_transmitter; }
    CHPool<CHUdpRecord>& GetRecordPool() { return m_recordPool; }

private:
    const int m_ipVersion;
    std::atomic<bool> m_open{false};
    CHUdpSessionParams m_params;
    CHPool<CHUdpRecord> m_recordPool;  // outlives the transmitter that fills it
    CHSimpleUdpTransmitter m_transmitter;
    std::mutex m_threadLock;
    CHSimpleUdpThread* m_thread = nullptr;
};

}  // namespace ZELMAR
