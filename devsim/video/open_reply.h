// The two answers to an opening request that every checked kind gives: a
// refusal, or an acceptance carrying the device information block.
#pragma once

#include <cstdint>
#include <string>

#include "devsim/video/connection_kinds.h"

namespace devsim::video {

// Sends the refusal; the client may then try again on this connection.
OpenOutcome refuse_open(ServerConnection& connection, const std::string& who, std::int32_t result);
// Sends the acceptance with the block and the logon's three reply values;
// false when it did not go out.
bool accept_with_device_block(ServerConnection& connection);

}  // namespace devsim::video
