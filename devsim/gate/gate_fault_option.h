// A failure switch as a command line gives it:
//   KIND[,on=session|request][,count=N]
// KIND names a GateFault (no-reply, wrong-marks, short-payload, silence,
// disconnect-mid-message); without on= it applies to the connected-in
// session and to per-request connections alike; without count= to every
// message until the program ends, with count=N to the next N only.
#pragma once

#include <optional>
#include <string_view>

#include "devsim/gate/gate_fault.h"

namespace devsim::gate {

struct FaultOption {
    GateFault fault = GateFault::none;
    bool session = true;
    bool request = true;
    int count = -1;  // as FaultSwitch::set takes it
};

// Nothing when the text is not such a switch.
std::optional<FaultOption> parse_fault_option(std::string_view text);

}  // namespace devsim::gate
