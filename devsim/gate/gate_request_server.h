// The simulated gate's per-request service: every connection carries one
// REQUEST_HEADER_S with the user name and password, its payload, and the
// gate's reply (or a whole list transfer, or a firmware file). A thread per
// connection, so a slow transfer never holds up other requests; stop() ends
// and joins them all.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

#include "devsim/gate/gate_commands.h"
#include "devsim/gate/gate_config.h"
#include "devsim/gate/gate_fault.h"
#include "devsim/gate/gate_journal.h"
#include "platform/event.h"
#include "platform/socket.h"
#include "platform/thread.h"

namespace devsim::gate {

class GateRequestServer {
public:
    GateRequestServer(const GateDeviceConfig& config, GateStore& store, GateCommands& commands,
                      Journal<ReceivedRequest>& journal, FaultSwitch& faults);
    ~GateRequestServer();
    GateRequestServer(const GateRequestServer&) = delete;
    GateRequestServer& operator=(const GateRequestServer&) = delete;

    // Listens on the configured address; false when that fails or it already runs.
    bool start();
    void stop();
    std::uint16_t port() const { return port_; }
    // Requests whose credentials did not match.
    std::size_t refused() const { return refused_; }

private:
    struct Connection {
        platform::Thread thread;
        platform::Socket socket;
    };

    void accept_loop();
    void reap_finished();
    void serve(int fd);
    void answer_unauthorised(int fd, std::uint32_t command);
    void reply(int fd, std::uint32_t command, const GateReply& reply);
    void send_list(int fd);
    void take_list(int fd);

    const GateDeviceConfig& config_;
    GateStore& store_;
    GateCommands& commands_;
    Journal<ReceivedRequest>& journal_;
    FaultSwitch& faults_;

    platform::StopSignal stop_;
    platform::Socket listener_;
    platform::Thread accept_thread_;
    std::atomic<std::uint16_t> port_{0};
    std::atomic<std::size_t> refused_{0};
    std::mutex connections_mutex_;
    std::list<std::unique_ptr<Connection>> connections_;
};

}  // namespace devsim::gate
