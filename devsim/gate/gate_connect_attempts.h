// How connecting in to the SDK has gone, for a program that must tell its
// user when the SDK cannot be reached.
#pragma once

#include <cstddef>
#include <string>

namespace devsim::gate {

struct ConnectAttempts {
    std::size_t failure_streaks = 0;  // runs of failed connects; a connect that works ends a run
    std::size_t failed_in_a_row = 0;  // failed connects since the last one that worked
    std::string last_failure;         // why the last connect failed
};

}  // namespace devsim::gate
