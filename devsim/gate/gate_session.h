// The simulated gate's connected-in session: it connects to the SDK listener,
// logs on, answers every request and heartbeat, streams playback to the SDK
// and pushes whatever the test asks for. One thread per session (plus one
// while a playback stream runs); stop() ends and joins them all.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "devsim/gate/gate_commands.h"
#include "devsim/gate/gate_config.h"
#include "devsim/gate/gate_connect_attempts.h"
#include "devsim/gate/gate_fault.h"
#include "devsim/gate/gate_journal.h"
#include "platform/event.h"
#include "platform/thread.h"

namespace devsim::gate {

class GateSession {
public:
    GateSession(const GateDeviceConfig& config, GateStore& store, GateCommands& commands,
                Journal<ReceivedMessage>& journal, FaultSwitch& faults);
    ~GateSession();
    GateSession(const GateSession&) = delete;
    GateSession& operator=(const GateSession&) = delete;

    // Starts connecting; false when already started or no thread could be made.
    bool start();
    // Ends the connection and every thread; returns when they are joined.
    void stop();
    // Ends the current connection (as a gate that drops off) without reconnecting.
    void disconnect();

    bool connected() const;
    bool wait_connected(int timeout_ms) const;
    bool wait_disconnected(int timeout_ms) const;
    // The result word of the SDK's answer to CMD_LOGON on the current connection.
    std::optional<std::uint16_t> wait_logon_answer(int timeout_ms) const;
    // Connections made so far (reconnects count).
    std::size_t connections() const;
    ConnectAttempts connect_attempts() const;

    enum class Kind { reply, push, heartbeat };
    // Sends one message, applying the fault switch; false when it did not go
    // out whole (no connection, a failed send, or a fault held it back).
    bool send(const protocol::gate::COMM_HEADER_S& header, std::span<const std::uint8_t> payload,
              Kind kind = Kind::push);
    // Sends bytes exactly as given, bypassing the fault switch.
    bool send_raw(std::span<const std::uint8_t> bytes);

private:
    void run();
    bool open_connection();
    void serve_connection();
    void close_connection();
    void handle(const ReceivedMessage& message);
    void send_list_export();
    void start_playback(std::uint32_t mode);
    void stop_playback();
    void run_playback(std::uint32_t mode);

    const GateDeviceConfig& config_;
    GateStore& store_;
    GateCommands& commands_;
    Journal<ReceivedMessage>& journal_;
    FaultSwitch& faults_;

    platform::StopSignal stop_;
    platform::Thread thread_;
    std::atomic<bool> started_{false};
    std::atomic<bool> disconnect_requested_{false};

    // Guards fd_ and every write to it; the session thread and test threads send.
    mutable std::mutex send_mutex_;
    int fd_ = -1;
    bool silent_ = false;  // after a short payload or under the silence fault
    std::uint32_t last_send_tick_ = 0;

    mutable std::mutex state_mutex_;
    mutable std::condition_variable state_cv_;
    bool connected_ = false;
    std::optional<std::uint16_t> logon_answer_;
    std::size_t connections_ = 0;
    ConnectAttempts attempts_;

    // The session thread (on CMD_PLAYBACK_STOP) and stop() both end the
    // stream; one at a time, since a thread may be joined only once.
    std::mutex playback_mutex_;
    platform::StopSignal playback_stop_;
    platform::Thread playback_thread_;
};

}  // namespace devsim::gate
