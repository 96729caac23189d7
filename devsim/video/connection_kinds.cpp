#include "devsim/video/connection_kinds.h"

namespace devsim::video {

KindHandler handler_for(std::int32_t connection_type) {
    switch (connection_type) {
        case CONNECTION_LOGON: return serve_logon;
        case CONNECTION_LIVE_VIDEO: return serve_live_video;
        default: return serve_unhandled_kind;
    }
}

}  // namespace devsim::video
