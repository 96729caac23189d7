// The 284-byte device information block a successful logon reply carries.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "devsim/video/video_config.h"

namespace devsim::video {

inline constexpr std::size_t DEVICE_INFO_BLOCK_SIZE = 284;
inline constexpr std::size_t SERVER_NAME_FIELD_SIZE = 128;

// Fills the block from `identity`, with `server_name` in place of the
// identity's own (it changes at run time); a name too long for its field is
// cut so the field keeps its terminating zero.
std::array<std::uint8_t, DEVICE_INFO_BLOCK_SIZE> encode_device_info_block(const DeviceIdentity& identity,
                                                                          std::string_view server_name);

}  // namespace devsim::video
