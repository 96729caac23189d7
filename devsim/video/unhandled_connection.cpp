// Connection kinds the simulator does not serve yet (live video, talk,
// records, pictures): the opening request is accepted, so a client gets as
// far as its first request, and whatever it sends is journaled unanswered.
#include "devsim/video/connection_kinds.h"
#include "devsim/video/server_connection.h"

namespace devsim::video {

OpenOutcome serve_unhandled_kind(ServerConnection& connection, const OpenRequest& request) {
    connection.context().say("connection " + std::to_string(connection.id()) + ": type " +
                             std::to_string(request.type) + " opened (not served)");
    if (!connection.send(make_wire_message(0))) return OpenOutcome::ended;
    WireMessage m;
    while (connection.read_message(m)) {
    }
    return OpenOutcome::ended;
}

}  // namespace devsim::video
