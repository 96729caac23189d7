// Exports of the intercom: the talk listener, its settings and the audio
// the application sends to a gate.
#include "OmbrixApi/Exports.h"
#include "OmbrixApi/TalkService.h"

using namespace ombrix;

extern "C" {

// The settings go to the single TalkService, not to any talk handle.
OMBRIX_API int OMBRIX_CALL OMBRIX_SetTalkConfig(int32_t value1, int32_t value2, int32_t value3, int32_t value4) {
  return guarded([&] {
    TalkService::instance().set_config(value1, value2, value3, value4);
    return OMBRIX_RET_SUCCESS;
  });
}

OMBRIX_API int OMBRIX_CALL OMBRIX_TalkInit(const char* localAddress, uint16_t port,
                                           OMBRIX_TalkStatusCallback statusCallback,
                                           OMBRIX_TalkDataCallback dataCallback) {
  return guarded([&] {
    TalkService::instance().init(localAddress, port, statusCallback, dataCallback);
    return OMBRIX_RET_SUCCESS;
  });
}

OMBRIX_API int OMBRIX_CALL OMBRIX_SendTalkData(OMBRIX_HANDLE talk, const void* data, int32_t length) {
  return guarded([&] {
    // Talk handles are looked up in the TalkService table, not the session tables. An unknown
    // handle, a negative length, or null data with a positive length gives OMBRIX_RET_ERROR.
    std::shared_ptr<CTalkObj> t = TalkService::instance().talks.find(talk);
    if (!t || length < 0 || (data == nullptr && length > 0)) return OMBRIX_RET_ERROR;
    return t->send_audio(data, static_cast<size_t>(length));
  });
}

OMBRIX_API int OMBRIX_CALL OMBRIX_StopTalk(OMBRIX_HANDLE talk) {
  return guarded([&] {
    std::shared_ptr<CTalkObj> t = TalkService::instance().talks.find(talk);
    // An unknown handle gives OMBRIX_RET_ERROR. Otherwise the result is success once stop returns.
    if (!t) return OMBRIX_RET_ERROR;
    t->stop();
    return OMBRIX_RET_SUCCESS;
  });
}

OMBRIX_API int OMBRIX_CALL OMBRIX_TalkUnInit(void) {
  return guarded([&] {
    TalkService::instance().uninit();
    // Always 2: applications have only ever been told that.
    return OMBRIX_RET_ERROR;
  });
}

}  // extern "C"
