// Failure switches of the simulated gate: what goes wrong with the next
// messages it sends.
#pragma once

#include <mutex>

namespace devsim::gate {

// On the connected-in session:
//   no_reply        requests get no answer (pushes and heartbeats still go out);
//   wrong_marks     the message goes out with a wrong end mark;
//   short_payload   the header announces the whole payload, half of it goes
//                   out, then the gate says nothing more on that connection;
//   silence         nothing goes out at all, not even heartbeat answers;
//   disconnect_mid_message  part of the message goes out, then the gate
//                   closes the connection.
// On a per-request connection the reply is treated the same way: no_reply
// closes without answering, silence keeps the connection open without a word
// until the SDK closes it, short_payload closes after half the payload,
// disconnect_mid_message closes after half the reply header.
enum class GateFault { none, no_reply, wrong_marks, short_payload, silence, disconnect_mid_message };

class FaultSwitch {
public:
    // The fault hits the next `count` messages it applies to (-1: all, until
    // set again).
    void set(GateFault fault, int count = -1) {
        std::lock_guard lock(mutex_);
        fault_ = count == 0 ? GateFault::none : fault;
        count_ = count;
    }

    // Whether the gate is to say nothing at all; heartbeats ask only this.
    bool silenced() {
        std::lock_guard lock(mutex_);
        return fault_ == GateFault::silence;
    }

    // The fault for the message about to go out. no_reply concerns replies only.
    GateFault take(bool is_reply) {
        std::lock_guard lock(mutex_);
        if (fault_ == GateFault::none || (fault_ == GateFault::no_reply && !is_reply)) return GateFault::none;
        const GateFault f = fault_;
        if (count_ > 0 && --count_ == 0) fault_ = GateFault::none;
        return f;
    }

private:
    std::mutex mutex_;
    GateFault fault_ = GateFault::none;
    int count_ = -1;
};

}  // namespace devsim::gate
