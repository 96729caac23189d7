/*
 * Refuses on a wrong user name or password, or scrambled credentials when refuse_scrambled is set;
 * otherwise 0.
 */
#include "devsim/video/credentials.h"

namespace devsim::video {

std::int32_t judge_credentials(const VideoServerConfig& config, const OpenRequest& request) {
    if (request.user_name != config.user_name || request.password != config.password) return RESULT_REFUSED;
    if (request.scrambled && config.refuse_scrambled) return RESULT_REFUSED;
    return 0;
}

}  // namespace devsim::video
