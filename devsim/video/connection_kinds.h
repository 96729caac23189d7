// The handlers of the connection kinds an opening request can ask for. Each
// kind lives in a file of its own; this table is where a new one joins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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
// The same, for kinds that share a connection type with another and differ
// in the request (a view push is a live-video request of its own).
KindHandler handler_for(const OpenRequest& request);

// A view push asks for a live-video connection whose object value is the
// size of the parameter block following the opening request.
inline constexpr std::size_t VIEW_PUSH_PARAMETERS_SIZE = 56;
bool is_view_push(const OpenRequest& request);

// The kinds.
OpenOutcome serve_logon(ServerConnection& connection, const OpenRequest& request);
OpenOutcome serve_live_video(ServerConnection& connection, const OpenRequest& request);
OpenOutcome serve_record(ServerConnection& connection, const OpenRequest& request);
// A logon whose credentials were accepted: parameter requests until the end.
OpenOutcome serve_logged_on(ServerConnection& connection);
// Record searches and files once the connection is open, until it ends;
// `who` names it in the log.
void serve_record_requests(ServerConnection& connection, const std::string& who);
OpenOutcome serve_unhandled_kind(ServerConnection& connection, const OpenRequest& request);
OpenOutcome serve_talk(ServerConnection& connection, const OpenRequest& request);
OpenOutcome serve_picture(ServerConnection& connection, const OpenRequest& request);
OpenOutcome serve_view_push(ServerConnection& connection, const OpenRequest& request);

}  // namespace devsim::video
