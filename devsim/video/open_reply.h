// The two answers to an opening request that every checked kind gives: a
// refusal, or an acceptance carrying the device information block.
#pragma once

#include <cstdint>
#include <string>

#include "devsim/video/connection_kinds.h"
#include "devsim/video/server_context.h"
#include "devsim/video/wire_message.h"

namespace devsim::video {

// The answer itself, for any carrier: result 0 is the acceptance, anything
// else the refusal with that result.
WireMessage open_answer(const ServerContext& context, std::int32_t command, std::int32_t result);
// Sends the refusal; the client may then try again on this connection.
OpenOutcome refuse_open(ServerConnection& connection, const std::string& who, std::int32_t result);
// Sends the acceptance with the block and the logon's three reply values;
// false when it did not go out.
bool accept_with_device_block(ServerConnection& connection);

}  // namespace devsim::video
