// Whether the server takes the credentials of an opening request: the same
// rule for every kind of connection.
#pragma once

#include <cstdint>

#include "devsim/video/open_request.h"
#include "devsim/video/video_config.h"

namespace devsim::video {

inline constexpr std::int32_t RESULT_REFUSED = 2;

// 0 to accept, else the result of the refusal.
std::int32_t judge_credentials(const VideoServerConfig& config, const OpenRequest& request);

}  // namespace devsim::video
