// Parameter reads and writes on a logon connection, answered from the
// server's parameter store.
#pragma once

#include "devsim/video/message_splitting.h"
#include "devsim/video/wire_message.h"

namespace devsim::video {

class ServerConnection;

// `request` is a message with command 1000 + type: without payload a read,
// with payload a write of that payload.
void answer_parameter_request(ServerConnection& connection, const WireMessage& request);

}  // namespace devsim::video
