// Picture connections: each capture request is answered with the next of the
// configured pictures, cut into pieces behind media headers, less the pieces
// the configuration says are lost on the way.
#include <algorithm>

#include "devsim/video/connection_kinds.h"
#include "devsim/video/credentials.h"
#include "devsim/video/open_reply.h"
#include "devsim/video/media_header.h"
#include "devsim/video/server_connection.h"

namespace devsim::video {
namespace {

constexpr std::int32_t CMD_CAPTURE = 103, CMD_CAPTURE_EX = 110;
constexpr std::uint8_t KEY_FRAME_TYPE = 14;

// Cuts a picture into pieces of MEDIA_PIECE_SIZE bytes, each behind its encoded media header, and
// joins them into one byte string. Pieces whose index is in lost are left out, so the client sees
// gaps in the piece indices.
std::vector<std::uint8_t> picture_pieces(const std::vector<std::uint8_t>& picture, std::int32_t frame_number,
                                         const std::set<std::int32_t>& lost) {
    // Rounds up, so a picture two and a half pieces long gives 3, the last one half full; an empty
    // picture gives 0 and an empty result.
    const auto count = static_cast<std::int32_t>((picture.size() + MEDIA_PIECE_SIZE - 1) / MEDIA_PIECE_SIZE);
    std::vector<std::uint8_t> out;
    for (std::int32_t i = 0; i < count; ++i) {
        if (lost.count(i) != 0) continue;
        const std::size_t at = static_cast<std::size_t>(i) * MEDIA_PIECE_SIZE;
        // Only the last piece can be shorter than MEDIA_PIECE_SIZE.
        const std::size_t n = std::min(MEDIA_PIECE_SIZE, picture.size() - at);
        MediaHeader h;
        h.frame_number = frame_number;
        h.piece_index = i;
        // The count still includes lost pieces, so a receiver can tell the frame came incomplete.
        h.piece_count = count;
        h.lead[3] = KEY_FRAME_TYPE;
        h.payload_size = static_cast<std::int32_t>(n);
        std::uint8_t head[MEDIA_HEADER_SIZE];
        encode_media_header(h, head);
        out.insert(out.end(), head, head + MEDIA_HEADER_SIZE);
        out.insert(out.end(), picture.begin() + static_cast<std::ptrdiff_t>(at),
                   picture.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    return out;
}

}  // namespace

OpenOutcome serve_picture(ServerConnection& connection, const OpenRequest& request) {
    const ServerContext& context = connection.context();
    const VideoServerConfig& config = context.config;
    const std::string who = "connection " + std::to_string(connection.id()) + ": picture channel " +
                            std::to_string(request.object);
    // Credentials are judged before anything is sent; a non-zero result refuses the open with that
    // result.
    const std::int32_t result = judge_credentials(config, request);
    if (result != 0) return refuse_open(connection, who, result);
    if (!accept_with_device_block(connection)) return OpenOutcome::ended;
    context.say(who + " opened");

    const auto& pictures = config.talk_picture.pictures;
    // The first frame sent carries number 1, since the counter rises before the pieces are built.
    std::int32_t frame_number = 0;
    WireMessage m;
    while (connection.read_message(m)) {
        // Other commands get no answer at all, and neither does any capture when no pictures are
        // configured.
        if ((m.head.command != CMD_CAPTURE && m.head.command != CMD_CAPTURE_EX) || pictures.empty()) continue;
        // Pictures repeat in turn: with three configured, requests get pictures 0, 1, 2, 0 and
        // onward.
        const auto& picture = pictures[static_cast<std::size_t>(frame_number) % pictures.size()];
        ++frame_number;
        // A failed send ends the loop, just as a failed read does.
        if (!connection.send_raw(picture_pieces(picture, frame_number, config.talk_picture.lost_picture_pieces), 0))
            break;
    }
    context.say(who + " ended");
    return OpenOutcome::ended;
}

}  // namespace devsim::video
