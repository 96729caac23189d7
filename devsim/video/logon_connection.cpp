// The logon connection: credentials, the device information block, and then
// the parameter requests of the logged-on client. Pushed events reach the
// client on this connection too, sent from the test's thread.
#include "devsim/video/connection_kinds.h"
#include "devsim/video/device_info_block.h"
#include "devsim/video/credentials.h"
#include "devsim/video/open_reply.h"
#include "devsim/video/parameter_requests.h"
#include "devsim/video/server_connection.h"
#include "devsim/video/update_receiver.h"

namespace devsim::video {
namespace {

std::int32_t judge(const VideoServerConfig& config, const OpenRequest& request) {
    if (config.logon_result != 0) return config.logon_result;
    return judge_credentials(config, request);
}

// Everything that comes is journaled and nothing is answered.
OpenOutcome ignore_everything(ServerConnection& connection) {
    WireMessage m;
    while (connection.read_message(m)) {
    }
    return OpenOutcome::ended;
}

}  // namespace

OpenOutcome serve_logon(ServerConnection& connection, const OpenRequest& request) {
    const ServerContext& context = connection.context();
    const VideoServerConfig& config = context.config;
    const std::string who = "connection " + std::to_string(connection.id()) + ": logon of \"" + request.user_name +
                            "\" (" + (request.scrambled ? "scrambled" : "plain") + ")";
    if (config.never_answer_logon) {
        context.say(who + " left unanswered");
        return ignore_everything(connection);
    }
    const std::int32_t result = judge(config, request);
    // The client may try again in plain text on this same connection.
    if (result != 0) return refuse_open(connection, who, result);
    if (!accept_with_device_block(connection)) return OpenOutcome::ended;
    context.say(who + " accepted");
    return serve_logged_on(connection);
}

OpenOutcome serve_logged_on(ServerConnection& connection) {
    const ServerContext& context = connection.context();
    // Counted only once the reply is out, so an event pushed by a test that
    // waited for the logon can never overtake it.
    connection.mark_logged_on();
    context.journal.logon_accepted();

    UpdateReceiver update(context.config.session_value);
    WireMessage m;
    while (connection.read_message(m)) {
        if (m.head.command >= CMD_PARAMETER_BASE) answer_parameter_request(connection, m);
        if (m.head.command == CMD_UPDATE) serve_update_message(connection, update, m);
        // Anything else is only journaled until its kind of request has a service.
    }
    context.say("connection " + std::to_string(connection.id()) + ": logon connection ended");
    return OpenOutcome::ended;
}

}  // namespace devsim::video
