// A simulated face-recognition gate that speaks the gate TCP protocol for
// real: it connects in to an SDK listener and logs on, answers every command
// from a store of persons, events, parameters, snapshots, door passwords and
// groups, pushes events, search results and test reports on demand, and
// serves per-request connections on a port of its own. Failure switches make
// it misbehave in the ways real gates do.
//
// Typical test use:
//   devsim::gate::GateDeviceConfig cfg;
//   cfg.sdk_port = 6666;
//   devsim::gate::GateDevice gate(cfg);
//   gate.store().seed_persons(3, 1000);
//   gate.connect();                       // connects in and logs on
//   gate.wait_logon_answer(5000);         // RET_SUCCESS once the SDK accepted it
//   ... OMBRIX_DelPerson(handle, 2, 1) ...
//   auto msg = gate.wait_message(protocol::gate::CMD_DEL_PERSON_FLAGGED, 1000);
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "devsim/gate/gate_commands.h"
#include "devsim/gate/gate_config.h"
#include "devsim/gate/gate_connect_attempts.h"
#include "devsim/gate/gate_fault.h"
#include "devsim/gate/gate_journal.h"
#include "devsim/gate/gate_records.h"
#include "devsim/gate/gate_store.h"

namespace devsim::gate {

class GateSession;
class GateRequestServer;

class GateDevice {
public:
    explicit GateDevice(GateDeviceConfig config = {});
    ~GateDevice();  // stop()
    GateDevice(const GateDevice&) = delete;
    GateDevice& operator=(const GateDevice&) = delete;

    const GateDeviceConfig& config() const { return config_; }
    GateStore& store() { return store_; }

    // --- Connected-in session -------------------------------------------
    // Starts connecting to the SDK listener (and logging on) in the
    // background; false when already started.
    bool connect();
    bool connected() const;
    bool wait_connected(int timeout_ms) const;
    // The SDK's answer to the logon on the current connection (RET_SUCCESS or
    // RET_ERROR); nothing when none came in time.
    std::optional<std::uint16_t> wait_logon_answer(int timeout_ms) const;
    // Drops the connection the way a gate that goes away does.
    void disconnect();
    bool wait_disconnected(int timeout_ms) const;
    std::size_t connections() const;
    ConnectAttempts connect_attempts() const;

    // Pushes to the SDK. Each returns false when the message did not go out whole.
    bool push_event(std::uint32_t type, std::span<const std::uint8_t> body);  // type word, then body
    bool push_event_record(const GateEvent& event);                             // type 0
    bool push_test_report(const protocol::gate::TestReport& report, std::span<const std::uint8_t> data);
    bool send_message(const protocol::gate::COMM_HEADER_S& header, std::span<const std::uint8_t> payload);
    bool send_raw(std::span<const std::uint8_t> bytes);  // exactly these bytes, no fault applied

    // --- Per-request connections ------------------------------------------
    // Starts listening; false when the address cannot be bound.
    bool serve();
    std::uint16_t serve_port() const;
    std::size_t refused_requests() const;  // wrong user name or password

    // Ends the session, the service and every thread they started.
    void stop();

    // --- What the gate answers --------------------------------------------
    void queue_search_page(std::vector<std::uint8_t> payload);
    void set_responder(std::uint16_t command, GateResponder responder);
    void set_session_fault(GateFault fault, int count = -1);
    void set_request_fault(GateFault fault, int count = -1);

    // --- What the SDK sent ------------------------------------------------
    // Removes and returns the oldest message (request) with this command,
    // waiting up to timeout_ms for one.
    std::optional<ReceivedMessage> wait_message(std::uint16_t command, int timeout_ms);
    std::optional<ReceivedRequest> wait_request(std::uint32_t command, int timeout_ms);
    std::vector<ReceivedMessage> messages() const;
    std::vector<ReceivedRequest> requests() const;

private:
    const GateDeviceConfig config_;
    GateStore store_;
    GateCommands commands_;
    Journal<ReceivedMessage> messages_;
    Journal<ReceivedRequest> requests_;
    FaultSwitch session_faults_;
    FaultSwitch request_faults_;
    std::unique_ptr<GateSession> session_;
    std::unique_ptr<GateRequestServer> server_;
};

}  // namespace devsim::gate
