// The 152-byte talk block that the reply to a talk or broadcast opening
// request carries: the server's name and what it says about its audio.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "devsim/video/video_config.h"

namespace devsim::video {

inline constexpr std::size_t TALK_BLOCK_SIZE = 152;

std::array<std::uint8_t, TALK_BLOCK_SIZE> encode_talk_block(const VideoServerConfig& config,
                                                            std::string_view server_name);

}  // namespace devsim::video
