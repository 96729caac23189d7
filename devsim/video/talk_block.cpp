#include "devsim/video/talk_block.h"

#include <algorithm>

#include "protocol/comm_head.h"

namespace devsim::video {
namespace {

constexpr std::size_t NAME_AT = 4, NAME_FIELD = 128;

void put(std::uint8_t* block, std::size_t offset, std::int32_t value) {
    protocol::comm_head_detail::store_le32(block + offset, value);
}

}  // namespace

std::array<std::uint8_t, TALK_BLOCK_SIZE> encode_talk_block(const VideoServerConfig& config,
                                                            std::string_view server_name) {
    std::array<std::uint8_t, TALK_BLOCK_SIZE> block{};
    std::uint8_t* b = block.data();
    put(b, 0, config.device.value0);
    std::copy_n(server_name.data(), std::min(server_name.size(), NAME_FIELD - 1), b + NAME_AT);
    const TalkPictureSettings& talk = config.talk_picture;
    put(b, 132, talk.talk_audio_type);
    put(b, 136, talk.broadcast_audio_format);
    put(b, 140, talk.talk_block_value);
    put(b, 144, config.device.device_type);
    put(b, 148, config.device.server_id);
    return block;
}

}  // namespace devsim::video
