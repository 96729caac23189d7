// Whether an opening request's credentials let the client in: the same rule
// for every kind of connection that checks them.
#pragma once

#include <cstdint>

#include "devsim/video/open_request.h"
#include "devsim/video/video_config.h"

namespace devsim::video {

inline constexpr std::int32_t CMD_OPEN_REPLY = 0;
inline constexpr std::int32_t RESULT_REFUSED = 2;

// 0 to let the client in, RESULT_REFUSED for a wrong user name or password,
// or right ones that came scrambled to a server that wants them plain.
std::int32_t judge_credentials(const VideoServerConfig& config, const OpenRequest& request);

}  // namespace devsim::video
