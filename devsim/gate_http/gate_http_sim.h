#pragma once
// A simulated gate's HTTP interface on libevent's evhttp: POST
// "/action/GetSysParam", "/action/SearchControlNum", "/action/SearchCaptureNum",
// "/action/SearchControl" and "/action/SearchCapture" with JSON bodies and
// Basic authorisation, answering from a GateDataset. Failure switches make it
// misbehave the ways real gates and networks do. It runs its own event loop
// thread; Stop() (or the destructor) ends it and every pending answer.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "devsim/gate_http/gate_dataset.h"

namespace devsim::gate_http {

enum class FaultKind {
    fail,           // "Result" = "Fail" with "Detail" = detail
    otherResult,    // "Result" = detail (anything but "Fail")
    wrongOperator,  // "operator" = detail
    malformedJson,  // a body that is not JSON
    emptyBody,      // status 200 and no body
    noAnswer,       // the request is held until the simulator stops
    slowAnswer,     // the answer leaves after delayMs
    hold,           // the answer leaves when ReleaseHeld() is called
    oversized,      // a valid answer padded to oversizeBytes
    shortPage,      // the page announces extraRecords more records than it holds
    closeConnection,  // the connection is closed without an answer
    fewerRecords,   // the page holds (and announces) extraRecords fewer records than it has
    emptyPage,      // the page holds and announces no record, whatever the count said
    badPicture,     // every "SnapPicinfo" of the page is cut to invalid Base64
};

struct FaultRule {
    std::string op;     // operator it applies to; empty: every operator
    int nth = 0;        // 0: every request of op; n: only the n-th one (from 1)
    FaultKind kind = FaultKind::fail;
    std::string detail = "Simulated failure";
    int delayMs = 0;
    std::size_t oversizeBytes = 65u * 1024 * 1024;
    int extraRecords = 1;
};

struct GateSimConfig {
    std::string host = "127.0.0.1";  // numeric address to listen on
    std::uint16_t port = 0;          // 0: any free port (see Port())
    std::string userName = "admin";
    std::string password = "123456";
    std::vector<FaultRule> faults;
};

// One request as it arrived.
struct SimRequest {
    std::string method;
    std::string uri;
    std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
    std::string body;
    std::string op;  // the operator of the path, empty for other paths
};

class GateHttpSim {
public:
    GateHttpSim(GateSimConfig config, GateDataset dataset);
    ~GateHttpSim();
    GateHttpSim(const GateHttpSim&) = delete;
    GateHttpSim& operator=(const GateHttpSim&) = delete;

    // Binds and starts serving; false with a reason.
    bool Start(std::string* error = nullptr);
    void Stop();
    std::uint16_t Port() const { return m_port; }
    // "host:port" as the tool's device list takes it ("[::1]:port" for IPv6).
    std::string Address() const;

    // Switches may change while serving.
    void SetFaults(std::vector<FaultRule> faults);
    // Sends the answers that FaultKind::hold keeps back.
    void ReleaseHeld();

    std::vector<SimRequest> Requests() const;
    // Waits until at least n requests arrived (or timeoutMs passed).
    bool WaitForRequests(std::size_t n, int timeoutMs) const;
    // Waits until n answers are kept back by FaultKind::hold.
    bool WaitForHeld(std::size_t n, int timeoutMs) const;

    const GateDataset& Dataset() const { return m_dataset; }

    struct Loop;  // the event loop's side, private to the implementation

private:
    friend struct Loop;
    GateSimConfig m_config;
    GateDataset m_dataset;
    std::uint16_t m_port = 0;
    std::unique_ptr<Loop> m_loop;
    std::thread m_thread;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<SimRequest> m_requests;
    std::vector<FaultRule> m_faults;
    std::size_t m_heldCount = 0;
};

}  // namespace devsim::gate_http
