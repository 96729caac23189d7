// Exports of record files and playback; connected-in sessions only.
#include "OmbrixApi/Exports.h"
#include "protocol/gate_wire.h"

using namespace ombrix;
namespace g = protocol::gate;

namespace {

template <class F>
int on_client(OMBRIX_HANDLE session, F&& body) {
  return guarded([&] {
    std::shared_ptr<CClientObj> c = COmbrixApiApp::instance().clients.find(session);
    return c ? body(*c) : OMBRIX_RET_ERROR;
  });
}

}  // namespace

extern "C" {

// The third argument is ignored. The request is sent as a PLAYBACK_REQUEST_SIZE block read
// straight from the caller's struct.
OMBRIX_API int OMBRIX_CALL OMBRIX_PlayBackByTime(OMBRIX_HANDLE session, const OMBRIX_PLAYBACK_REQUEST* request,
                                                 int32_t unused) {
  (void)unused;
  return on_client(session, [&](CClientObj& c) {
    if (request == nullptr) return OMBRIX_RET_ERROR;
    // The receiver that the gate's answer starts streams in this mode.
    c.transfers().playbackMode = request->mode;
    // The mode is stored before the request goes out, so it is already in place when the receive
    // thread handles the gate's acceptance.
    ClientRequest r;
    r.command = g::CMD_PLAYBACK_BY_TIME;
    r.payload = reinterpret_cast<const uint8_t*>(request);
    r.payloadLength = g::PLAYBACK_REQUEST_SIZE;
    return c.request(r);
  });
}

// The two values travel as the first and second parameters, with no payload.
OMBRIX_API int OMBRIX_CALL OMBRIX_PlayBackControl(OMBRIX_HANDLE session, int32_t value1, int32_t value2) {
  return on_client(session, [&](CClientObj& c) {
    ClientRequest r;
    r.command = g::CMD_PLAYBACK_CONTROL;
    r.param1 = value1;
    r.param2 = value2;
    return c.request(r);
  });
}

OMBRIX_API int OMBRIX_CALL OMBRIX_PlayBackStop(OMBRIX_HANDLE session) {
  return on_client(session, [&](CClientObj& c) {
    ClientRequest r;
    r.command = g::CMD_PLAYBACK_STOP;
    return c.request(r);
  });
}

// The request is a REC_FILE_SEARCH_REQUEST_SIZE block and the third argument is ignored. The
// listed entries arrive separately, through the record-file search callback.
OMBRIX_API int OMBRIX_CALL OMBRIX_SearchRecFile(OMBRIX_HANDLE session, const void* request, int32_t unused) {
  (void)unused;
  return on_client(session, [&](CClientObj& c) {
    if (request == nullptr) return OMBRIX_RET_ERROR;
    ClientRequest r;
    r.command = g::CMD_SEARCH_REC_FILE;
    r.payload = static_cast<const uint8_t*>(request);
    r.payloadLength = g::REC_FILE_SEARCH_REQUEST_SIZE;
    return c.request(r);
  });
}

}  // extern "C"
