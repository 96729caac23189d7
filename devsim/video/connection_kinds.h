// The handlers of the connection kinds an opening request can ask for. Each
// kind lives in a file of its own; this table is where a new one joins.
#pragma once

#include <cstdint>

#include "devsim/video/open_request.h"

namespace devsim::video {

class ServerConnection;

enum class OpenOutcome {
    refused,  // the client may send another opening request on this connection
    ended,    // the connection is done
};

// Answers the opening request and serves the connection for as long as it
// lasts. Runs on the connection's thread.
using KindHandler = OpenOutcome (*)(ServerConnection& connection, const OpenRequest& request);

KindHandler handler_for(std::int32_t connection_type);

// The kinds.
OpenOutcome serve_logon(ServerConnection& connection, const OpenRequest& request);
OpenOutcome serve_live_video(ServerConnection& connection, const OpenRequest& request);
OpenOutcome serve_unhandled_kind(ServerConnection& connection, const OpenRequest& request);

}  // namespace devsim::video
