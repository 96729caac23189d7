/*
 * Builds the answer to an opening request and sends it on a connection. open_answer makes the
 * message for any command; the other two wrap it with CMD_OPEN_REPLY for a server connection.
 */
#include "devsim/video/open_reply.h"

#include "devsim/video/credentials.h"
#include "devsim/video/device_info_block.h"
#include "devsim/video/server_connection.h"

namespace devsim::video {

WireMessage open_answer(const ServerContext& context, std::int32_t command, std::int32_t result) {
    // A refusal has an empty body and zero params; only the result is set.
    if (result != 0) return make_wire_message(command, {}, 0, 0, 0, result);
    const VideoServerConfig& config = context.config;
    const auto block = encode_device_info_block(config.device, context.parameters.server_name());
    return make_wire_message(command, {block.begin(), block.end()}, config.logon_param1, config.session_value,
                             config.logon_param3);
}

OpenOutcome refuse_open(ServerConnection& connection, const std::string& who, std::int32_t result) {
    connection.context().say(who + " refused with " + std::to_string(result));
    // refused means the answer went out and the connection stays open; ended means the send
    // failed.
    return connection.send(open_answer(connection.context(), CMD_OPEN_REPLY, result)) ? OpenOutcome::refused
                                                                                        : OpenOutcome::ended;
}

bool accept_with_device_block(ServerConnection& connection) {
    return connection.send(open_answer(connection.context(), CMD_OPEN_REPLY, 0));
}

}  // namespace devsim::video
