/*
 * Maps an opening request to the handler of its connection kind: the view push is tested first, as
 * it shares the live-video type, then the type chooses, with serve_unhandled_kind for any other.
 */
#include "devsim/video/connection_kinds.h"

namespace devsim::video {

KindHandler handler_for(std::int32_t connection_type) {
    switch (connection_type) {
        case CONNECTION_LOGON: return serve_logon;
        case CONNECTION_LIVE_VIDEO: return serve_live_video;
        case CONNECTION_TALK: return serve_talk;
        case CONNECTION_PICTURE: return serve_picture;
        case CONNECTION_RECORD: return serve_record;
        default: return serve_unhandled_kind;
    }
}

KindHandler handler_for(const OpenRequest& request) {
    if (is_view_push(request)) return serve_view_push;
    return handler_for(request.type);
}

}  // namespace devsim::video
