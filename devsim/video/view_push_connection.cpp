// View-push connections: a client opens a live-video connection whose object
// value is the size of the parameter block that follows the opening request,
// then sends its own frames in pieces behind media headers. The server
// journals the parameter block, every piece and every frame it reassembles.
#include "devsim/video/connection_kinds.h"
#include "devsim/video/credentials.h"
#include "devsim/video/open_reply.h"
#include "devsim/video/journal_entries.h"
#include "devsim/video/server_connection.h"
#include "devsim/video/view_push_assembly.h"

namespace devsim::video {
namespace {

void journal(ServerConnection& connection, std::int32_t entry, std::vector<std::uint8_t> payload,
             std::int32_t param1 = 0, std::int32_t param2 = 0, std::int32_t param3 = 0, std::int32_t result = 0) {
    WireMessage m = make_wire_message(entry, std::move(payload), param1, param2, param3, result);
    connection.context().journal.add_message({connection.id(), CONNECTION_LIVE_VIDEO, m.head, std::move(m.payload)});
}

std::int32_t lead_value(const MediaHeader& h) { return protocol::comm_head_detail::load_le32(h.lead.data()); }

// Pieces until the client goes; a header without the magic ends the
// connection, as the client's framing would be lost from there on.
void take_frames(ServerConnection& connection) {
    ViewPushAssembly assembly;
    std::vector<std::uint8_t> piece;
    for (;;) {
        std::array<std::uint8_t, MEDIA_HEADER_SIZE> head{};
        if (connection.read(head) != ReadStatus::ok) return;
        const MediaHeader h = decode_media_header(head.data());
        if (h.magic != protocol::COMM_HEAD_MAGIC || h.payload_size < 0 ||
            static_cast<std::size_t>(h.payload_size) > MEDIA_PIECE_SIZE) {
            connection.context().say("connection " + std::to_string(connection.id()) +
                                     ": bad media header, closing");
            return;
        }
        piece.assign(static_cast<std::size_t>(h.payload_size), 0);
        if (!piece.empty() && connection.read(piece) != ReadStatus::ok) return;
        journal(connection, JOURNAL_VIEW_PUSH_PIECE, piece, h.frame_number, h.piece_index, h.piece_count);
        const std::int32_t expected = assembly.expected_index();
        AssembledFrame frame;
        switch (assembly.take(h, piece.data(), frame)) {
            case ViewPushAssembly::Verdict::taken: break;
            case ViewPushAssembly::Verdict::completed:
                journal(connection, JOURNAL_VIEW_PUSH_FRAME, std::move(frame.bytes), frame.first.frame_number,
                        frame.first.piece_count, lead_value(frame.first));
                break;
            case ViewPushAssembly::Verdict::rejected:
                journal(connection, JOURNAL_VIEW_PUSH_BAD_PIECE, piece, h.frame_number, h.piece_index,
                        h.piece_count, expected);
                break;
        }
    }
}

}  // namespace

bool is_view_push(const OpenRequest& request) {
    return request.type == CONNECTION_LIVE_VIDEO && request.object == static_cast<std::int32_t>(VIEW_PUSH_PARAMETERS_SIZE);
}

OpenOutcome serve_view_push(ServerConnection& connection, const OpenRequest& request) {
    const ServerContext& context = connection.context();
    const VideoServerConfig& config = context.config;
    const std::string who = "connection " + std::to_string(connection.id()) + ": view push";
    std::vector<std::uint8_t> parameters(VIEW_PUSH_PARAMETERS_SIZE);
    if (connection.read(parameters) != ReadStatus::ok) return OpenOutcome::ended;
    const std::int32_t result = judge_credentials(config, request);
    if (result != 0) return refuse_open(connection, who, result);
    journal(connection, JOURNAL_VIEW_PUSH_PARAMETERS, std::move(parameters));
    if (!accept_with_device_block(connection)) return OpenOutcome::ended;
    context.say(who + " opened");
    take_frames(connection);
    context.say(who + " ended");
    return OpenOutcome::ended;
}

}  // namespace devsim::video
