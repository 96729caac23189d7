// The record connection: one connection type serves both record searches and
// record files, so the requests that follow the opening decide which. Its
// opening always carries scrambled credentials; its answer's param1 is the
// session value the client sends back with every request.
#include "devsim/video/connection_kinds.h"
#include "devsim/video/credentials.h"
#include "devsim/video/open_reply.h"
#include "devsim/video/record_catalogue.h"
#include "devsim/video/record_file.h"
#include "devsim/video/record_search.h"
#include "devsim/video/server_connection.h"

namespace devsim::video {
void serve_record_requests(ServerConnection& connection, const std::string& who) {
    const ServerContext& context = connection.context();
    RecordCatalogue catalogue;
    if (!context.config.recording_stream.empty()) {
        if (auto loaded = RecordCatalogue::load(context.config.recording_stream)) catalogue = std::move(*loaded);
        else context.say(who + ": no recordings in " + context.config.recording_stream);
    }
    RecordFileService file(connection, catalogue);
    WireMessage m;
    while (connection.read_message(m)) {
        if (is_search(m.head.command)) {
            if (!connection.send(answer_search(catalogue, m))) break;
        } else if (!file.handle(m)) {
            break;
        }
    }
    context.say(who + " ended");
}

OpenOutcome serve_record(ServerConnection& connection, const OpenRequest& request) {
    const ServerContext& context = connection.context();
    const VideoServerConfig& config = context.config;
    const std::string who = "connection " + std::to_string(connection.id()) + ": record connection";
    if (const std::int32_t refused = judge_credentials(config, request); refused != 0)
        return refuse_open(connection, who, refused);
    if (!connection.send(make_wire_message(CMD_OPEN_REPLY, {}, config.session_value))) return OpenOutcome::ended;
    context.say(who + " opened");
    serve_record_requests(connection, who);
    return OpenOutcome::ended;
}

}  // namespace devsim::video
