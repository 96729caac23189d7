/*
 * Fills the 152-byte talk block at fixed little-endian offsets from the config and the server
 * name. Bytes it does not write stay zero.
 */
#include "devsim/video/talk_block.h"

#include <algorithm>

#include "protocol/comm_head.h"

namespace devsim::video {
namespace {

constexpr std::size_t NAME_AT = 4, NAME_FIELD = 128;

}  // namespace

std::array<std::uint8_t, TALK_BLOCK_SIZE> encode_talk_block(const VideoServerConfig& config,
                                                            std::string_view server_name) {
    std::array<std::uint8_t, TALK_BLOCK_SIZE> block{};
    using protocol::comm_head_detail::store_le32;
    std::uint8_t* b = block.data();
    store_le32(b + 0, config.device.value0);
    // At most 127 bytes are copied, so the last byte of the 128-byte field at 4 to 131 stays zero
    // and ends the name.
    std::copy_n(server_name.data(), std::min(server_name.size(), NAME_FIELD - 1), b + NAME_AT);
    const TalkPictureSettings& talk = config.talk_picture;
    store_le32(b + 132, talk.talk_audio_type);
    store_le32(b + 136, talk.broadcast_audio_format);
    store_le32(b + 140, talk.talk_block_value);
    store_le32(b + 144, config.device.device_type);
    store_le32(b + 148, config.device.server_id);
    return block;
}

}  // namespace devsim::video
