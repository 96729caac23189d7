#pragma once
// "Log In": every checked gate is asked once (GetSysParam, on a worker
// thread), and only a gate that answered and took the credentials joins the
// logged-in list. Its row says "Login successful" or why not, so that an
// installer never reads a wrong password or a dead address as a success.

#include <atomic>
#include <functional>
#include <vector>

#include "ombrixtool/core/device_record.h"
#include "ombrixtool/core/gate_operations.h"

class CGateWorkHost;
class CBusyHolds;
class CWorkerThreads;

class CGateLogin {
public:
    using Exchange = std::function<DeviceIdOutcome(const GateTarget&)>;

    CGateLogin(CGateWorkHost& host, CBusyHolds& holds, CWorkerThreads& threads)
        : m_host(host), m_holds(holds), m_threads(threads) {}

    // Window thread: asks the gates of these records in row order.
    void LogIn(std::vector<DeviceRecord> records);
    // Replaces the GetSysParam exchange (tests that must not reach a network).
    void SetExchange(Exchange exchange) { m_exchange = std::move(exchange); }

private:
    void Run(const std::vector<DeviceRecord>& records);

    CGateWorkHost& m_host;
    CBusyHolds& m_holds;
    CWorkerThreads& m_threads;
    Exchange m_exchange = [](const GateTarget& target) { return FetchDeviceId(target); };
    std::atomic<bool> m_busyHeld{false};
};
