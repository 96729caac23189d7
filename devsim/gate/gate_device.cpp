/*
 * Ties one simulated gate together: the device owns the store, the command answerer, the two
 * journals and the two fault switches, and hands references to them to the connected-in session
 * and the per-request server, so both transports answer from and record into one shared state.
 * Most methods forward straight to the session, the server or the command answerer. Pushes wrap
 * their payload in a comm header whose length is the payload size and go out through the session
 * as push messages.
 */
#include "devsim/gate/gate_device.h"

#include "devsim/gate/gate_request_server.h"
#include "devsim/gate/gate_session.h"

namespace devsim::gate {

namespace w = protocol::gate;

// The session and server get config_, the member, not the moved-from parameter; passing config_,
// store_ and commands_ by reference relies on those members being declared, and so built, before
// session_ and server_.
GateDevice::GateDevice(GateDeviceConfig config)
    : config_(std::move(config)),
      commands_(store_),
      session_(std::make_unique<GateSession>(config_, store_, commands_, messages_, session_faults_)),
      server_(std::make_unique<GateRequestServer>(config_, store_, commands_, requests_, request_faults_)) {}

// Stopping here ends the session and server threads before the members they reference are
// destroyed.
GateDevice::~GateDevice() { stop(); }

bool GateDevice::connect() { return session_->start(); }
bool GateDevice::connected() const { return session_->connected(); }
bool GateDevice::wait_connected(int timeout_ms) const { return session_->wait_connected(timeout_ms); }
std::optional<std::uint16_t> GateDevice::wait_logon_answer(int timeout_ms) const {
    return session_->wait_logon_answer(timeout_ms);
}
void GateDevice::disconnect() { session_->disconnect(); }
bool GateDevice::wait_disconnected(int timeout_ms) const { return session_->wait_disconnected(timeout_ms); }
std::size_t GateDevice::connections() const { return session_->connections(); }
ConnectAttempts GateDevice::connect_attempts() const { return session_->connect_attempts(); }

bool GateDevice::push_event(std::uint32_t type, std::span<const std::uint8_t> body) {
    // The payload is a 4-byte type word followed by the body, so a 20-byte body gives a 24-byte
    // payload and a header length of 24.
    std::vector<std::uint8_t> payload(4);
    w::store_u32(payload.data(), type);
    payload.insert(payload.end(), body.begin(), body.end());
    return send_message(w::make_comm_header(w::CMD_EVENT_PUSH, static_cast<std::int32_t>(payload.size())), payload);
}

bool GateDevice::push_event_record(const GateEvent& event) {
    std::vector<std::uint8_t> body;
    append_event(body, event);
    return push_event(w::EVENT_PUSH_RECORD, body);
}

bool GateDevice::push_test_report(const w::TestReport& report, std::span<const std::uint8_t> data) {
    // The report's fixed bytes come first, with the attached data right after them.
    std::vector<std::uint8_t> payload(report.bytes.begin(), report.bytes.end());
    payload.insert(payload.end(), data.begin(), data.end());
    return send_message(
        w::make_comm_header(w::CMD_AUTOMATED_TEST_RESULT, static_cast<std::int32_t>(payload.size())), payload);
}

bool GateDevice::send_message(const w::COMM_HEADER_S& header, std::span<const std::uint8_t> payload) {
    return session_->send(header, payload, GateSession::Kind::push);
}

bool GateDevice::send_raw(std::span<const std::uint8_t> bytes) { return session_->send_raw(bytes); }

bool GateDevice::serve() { return server_->start(); }
std::uint16_t GateDevice::serve_port() const { return server_->port(); }
std::size_t GateDevice::refused_requests() const { return server_->refused(); }

void GateDevice::stop() {
    // The session is stopped before the request server.
    session_->stop();
    server_->stop();
}

void GateDevice::queue_search_page(std::vector<std::uint8_t> payload) {
    commands_.queue_search_page(std::move(payload));
}
void GateDevice::set_responder(std::uint16_t command, GateResponder responder) {
    commands_.set_responder(command, std::move(responder));
}
void GateDevice::set_session_fault(GateFault fault, int count) { session_faults_.set(fault, count); }
void GateDevice::set_request_fault(GateFault fault, int count) { request_faults_.set(fault, count); }

std::optional<ReceivedMessage> GateDevice::wait_message(std::uint16_t command, int timeout_ms) {
    // Matches on the header command alone; the journal removes and returns the oldest match.
    return messages_.take([command](const ReceivedMessage& m) { return m.header.command == command; }, timeout_ms);
}

std::optional<ReceivedRequest> GateDevice::wait_request(std::uint32_t command, int timeout_ms) {
    return requests_.take([command](const ReceivedRequest& r) { return r.header.command == command; }, timeout_ms);
}

std::vector<ReceivedMessage> GateDevice::messages() const { return messages_.snapshot(); }
std::vector<ReceivedRequest> GateDevice::requests() const { return requests_.snapshot(); }

}  // namespace devsim::gate
