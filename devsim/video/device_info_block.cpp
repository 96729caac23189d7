/*
 * Lays the device information block out as little-endian 32-bit values over a zeroed array:
 * identity values at fixed offsets, the server name from 4, seven values per channel from 156 and
 * the IPv6 group copied from 268.
 */
#include "devsim/video/device_info_block.h"

#include <algorithm>

#include "protocol/comm_head.h"

namespace devsim::video {
namespace {

void put(std::uint8_t* block, std::size_t offset, std::int32_t value) {
    protocol::comm_head_detail::store_le32(block + offset, value);
}

}  // namespace

std::array<std::uint8_t, DEVICE_INFO_BLOCK_SIZE> encode_device_info_block(const DeviceIdentity& identity,
                                                                          std::string_view server_name) {
    std::array<std::uint8_t, DEVICE_INFO_BLOCK_SIZE> block{};
    std::uint8_t* b = block.data();
    put(b, 0, identity.value0);
    // The name field runs from 4 to 131; a 200-character name is cut to 127 bytes, so byte 131
    // stays zero.
    const std::size_t name_size = std::min(server_name.size(), SERVER_NAME_FIELD_SIZE - 1);
    std::copy_n(server_name.data(), name_size, b + 4);
    put(b, 132, identity.server_id);
    put(b, 136, identity.value136);
    put(b, 140, identity.device_type);
    put(b, 144, identity.value144);
    put(b, 148, identity.multicast_group);
    put(b, 152, identity.multicast_base_port);
    // Each channel takes seven values, 28 bytes, so the room from 156 up to 268 holds four
    // channels.
    std::size_t at = 156;
    for (const ChannelMedia& c : identity.channels) {
        for (std::int32_t v : {c.video_format, c.height, c.width, c.audio_format, c.audio_channels, c.audio_bits,
                               c.audio_sample_rate}) {
            put(b, at, v);
            at += 4;
        }
    }
    std::copy(identity.multicast_group_v6.begin(), identity.multicast_group_v6.end(), b + 268);
    return block;
}

}  // namespace devsim::video
