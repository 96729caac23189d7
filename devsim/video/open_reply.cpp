#include "devsim/video/open_reply.h"

#include "devsim/video/credentials.h"
#include "devsim/video/device_info_block.h"
#include "devsim/video/server_connection.h"

namespace devsim::video {

OpenOutcome refuse_open(ServerConnection& connection, const std::string& who, std::int32_t result) {
    connection.context().say(who + " refused with " + std::to_string(result));
    return connection.send(make_wire_message(CMD_OPEN_REPLY, {}, 0, 0, 0, result)) ? OpenOutcome::refused
                                                                                     : OpenOutcome::ended;
}

bool accept_with_device_block(ServerConnection& connection) {
    const ServerContext& context = connection.context();
    const VideoServerConfig& config = context.config;
    const auto block = encode_device_info_block(config.device, context.parameters.server_name());
    return connection.send(make_wire_message(CMD_OPEN_REPLY, {block.begin(), block.end()}, config.logon_param1,
                                             config.session_value, config.logon_param3));
}

}  // namespace devsim::video
