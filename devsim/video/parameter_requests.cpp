#include "devsim/video/parameter_requests.h"

#include "devsim/video/server_connection.h"

namespace devsim::video {

void answer_parameter_request(ServerConnection& connection, const WireMessage& request) {
    ParameterStore& store = connection.context().parameters;
    const std::int32_t command = request.head.command;
    const std::int32_t type = command - CMD_PARAMETER_BASE;
    const ParameterBehaviour behaviour = store.behaviour(type);
    if (behaviour.silent) return;
    // On type 0 param3 is the block index, so a lone answer says block 0: an
    // echoed caller value outside 0..10 would read as a broken block.
    const std::int32_t param3 = behaviour.reply_param3.value_or(type == 0 ? 0 : request.head.param3);
    // A refusing server keeps its value and answers with the result alone.
    if (behaviour.result != 0) {
        connection.send(make_wire_message(command, {}, 0, 0, param3, behaviour.result));
        return;
    }
    if (request.payload.empty()) {
        connection.send(parameter_read_answer(type, store.get(type), param3));
        return;
    }
    store.apply_write(type, request.payload);
    connection.send(make_wire_message(command, {}, 0, 0, param3));
}

}  // namespace devsim::video
