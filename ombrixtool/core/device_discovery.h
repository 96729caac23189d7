#pragma once
// "Search Device": probes the range the operator gives, adds every gate that
// answers and is not listed yet, and rewrites config.ini's device section
// from the list once every worker has ended. A monitor thread waits for the
// workers and then gives the buttons back.

#include <atomic>
#include <cstdint>
#include <string>

#include "ombrixtool/core/probe_discovery.h"
#include "ombrixtool/core/worker_threads.h"

class CGateWorkHost;
class CBusyHolds;

// The status at the end (section "Tips"): every gate that answered counts,
// also one that was listed already, so that a search of known gates does not
// read as if none had answered.
constexpr const char* FOUND_GATES_TIP = "Search finish, %d device(s) found";

class CDeviceDiscovery {
public:
    // The monitor looks at the workers at least this often.
    static constexpr int kMonitorPeriodMs = 2000;

    CDeviceDiscovery(CGateWorkHost& host, CBusyHolds& holds) : m_host(host), m_holds(holds) {}
    ~CDeviceDiscovery();

    void OnSearchDevice();  // window thread

    // Tests and front ends that probe another port, or probe differently.
    void SetProbePort(std::uint16_t port) { m_port = port; }
    void SetProbeFunction(CProbeSweep::ProbeFunction probe) { m_probe = std::move(probe); }

    // Waits until the workers and the monitor have ended.
    void Join();
    // Workers take no further address; the monitor ends without touching
    // the window or config.ini.
    void Abort() {
        m_aborted = true;
        m_sweep.Abort();
    }

private:
    void Found(const std::string& address);
    void Monitor();

    CGateWorkHost& m_host;
    CBusyHolds& m_holds;
    std::uint16_t m_port = PROBE_DEFAULT_PORT;
    CProbeSweep::ProbeFunction m_probe;

    std::string m_defaultUser;
    std::string m_defaultPassword;
    std::atomic<bool> m_busyHeld{false};
    std::atomic<bool> m_aborted{false};
    std::atomic<int> m_found{0};  // gates that answered in this discovery
    CProbeSweep m_sweep;
    // A monitor that has given the buttons back may still be writing
    // config.ini when the next discovery starts; the window thread never
    // waits for it.
    CWorkerThreads m_monitors;
};
