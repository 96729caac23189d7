// A live channel over TCP: an accepted opening request of type 1 gets the
// device information block, then the live source's media packets.
#include "devsim/video/connection_kinds.h"
#include "devsim/video/credentials.h"
#include "devsim/video/live_stream.h"
#include "devsim/video/open_reply.h"
#include "devsim/video/server_connection.h"

namespace devsim::video {

OpenOutcome serve_live_video(ServerConnection& connection, const OpenRequest& request) {
    const ServerContext& context = connection.context();
    const VideoServerConfig& config = context.config;
    const std::string who = "connection " + std::to_string(connection.id()) + ": live channel " +
                            std::to_string(request.object);
    const std::int32_t result = judge_credentials(config, request);
    if (result != 0)
        return refuse_open(connection, who, result);
    if (!accept_with_device_block(connection))
        return OpenOutcome::ended;
    context.say(who + " streaming");
    std::vector<std::uint8_t> bytes;
    const bool whole = stream_live(config.live, context.stop, [&](const auto& packets) {
        bytes.clear();
        for (const auto& p : packets) bytes.insert(bytes.end(), p.begin(), p.end());
        return connection.send_raw(bytes, 0);
    });
    if (whole) {
        // The source is out; the client closes when it is done.
        WireMessage m;
        while (connection.read_message(m)) {
        }
    }
    context.say(who + " ended");
    return OpenOutcome::ended;
}

}  // namespace devsim::video
