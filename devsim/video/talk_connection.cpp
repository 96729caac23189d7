// Talk and broadcast connections (both open with connection type 2; the
// object value tells a broadcast client). A talk client's audio comes back
// to it as it came, so a test sees the same bytes both ways; a broadcast
// client's audio is only journaled, like everything a client sends.
#include <algorithm>

#include "devsim/video/connection_kinds.h"
#include "devsim/video/credentials.h"
#include "devsim/video/open_reply.h"
#include "devsim/video/server_connection.h"
#include "devsim/video/talk_block.h"
#include "protocol/comm_head.h"

namespace devsim::video {
namespace {

constexpr std::int32_t BROADCAST_CLIENT = 1;
constexpr std::int32_t CMD_TALK_DATA = 3;
constexpr std::int32_t OWN_AUDIO_LOW = 17, OWN_AUDIO_HIGH = 79;
constexpr std::size_t RAW_LEAD = 28, RAW_PAYLOAD = 92;

bool sends_raw_packets(std::int32_t audio_type) { return audio_type < OWN_AUDIO_LOW || audio_type > OWN_AUDIO_HIGH; }

// Bare talk packets: a 28-byte lead that is no COMM_HEAD (its first value has
// the top bit set, so it never reads as the magic) and 92 bytes of audio; the
// last one is filled up with A-law silence.
std::vector<std::uint8_t> raw_talk_packets(const std::vector<std::uint8_t>& audio, std::uint32_t& number) {
    constexpr std::uint8_t ALAW_SILENCE = 0xD5;
    std::vector<std::uint8_t> out;
    for (std::size_t at = 0; at < audio.size(); at += RAW_PAYLOAD) {
        std::uint8_t lead[RAW_LEAD] = {};
        protocol::comm_head_detail::store_le32(lead, static_cast<std::int32_t>(0x80000000u | ++number));
        protocol::comm_head_detail::store_le32(lead + 24, static_cast<std::int32_t>(RAW_PAYLOAD));
        out.insert(out.end(), lead, lead + RAW_LEAD);
        const std::size_t n = std::min(RAW_PAYLOAD, audio.size() - at);
        out.insert(out.end(), audio.begin() + static_cast<std::ptrdiff_t>(at),
                   audio.begin() + static_cast<std::ptrdiff_t>(at + n));
        out.insert(out.end(), RAW_PAYLOAD - n, ALAW_SILENCE);
    }
    return out;
}

bool echo(ServerConnection& connection, const WireMessage& audio, std::uint32_t& raw_number) {
    if (!sends_raw_packets(connection.context().config.talk_picture.talk_audio_type))
        return connection.send(make_wire_message(CMD_TALK_DATA, audio.payload));
    return connection.send_raw(raw_talk_packets(audio.payload, raw_number), 0);
}

}  // namespace

OpenOutcome serve_talk(ServerConnection& connection, const OpenRequest& request) {
    const ServerContext& context = connection.context();
    const VideoServerConfig& config = context.config;
    const bool broadcast = request.object == BROADCAST_CLIENT;
    const std::string who = "connection " + std::to_string(connection.id()) + ": " +
                            (broadcast ? "broadcast client" : "talk") + " of \"" + request.user_name + "\" (" +
                            (request.scrambled ? "scrambled" : "plain") + ")";
    const std::int32_t result =
        broadcast && config.talk_picture.refuse_broadcast ? RESULT_REFUSED : judge_credentials(config, request);
    if (result != 0) return refuse_open(connection, who, result);
    const auto block = encode_talk_block(config, context.parameters.server_name());
    if (!connection.send(make_wire_message(CMD_OPEN_REPLY, {block.begin(), block.end()}))) return OpenOutcome::ended;
    context.say(who + " accepted");

    std::uint32_t raw_number = 0;
    WireMessage m;
    while (connection.read_message(m)) {
        if (!broadcast && m.head.command == CMD_TALK_DATA && !echo(connection, m, raw_number)) break;
    }
    context.say("connection " + std::to_string(connection.id()) + ": talk connection ended");
    return OpenOutcome::ended;
}

}  // namespace devsim::video
