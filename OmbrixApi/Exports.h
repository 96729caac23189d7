// Shared by the export files: no exception crosses an export, and every
// handle is looked up among the live sessions, connected-in first.
#pragma once

#include <memory>
#include <new>

#include "OmbrixApi.h"
#include "OmbrixApi/OmbrixApiApp.h"

namespace ombrix {

// A looked-up handle: at most one of the two is set, and each holds its
// session alive until the export returns.
struct Session {
  std::shared_ptr<CClientObj> client;
  std::shared_ptr<CLogonSession> logon;
  explicit operator bool() const { return client || logon; }
};

inline Session find_session(OMBRIX_HANDLE handle) {
  COmbrixApiApp& app = COmbrixApiApp::instance();
  Session s;
  if (handle == nullptr) return s;
  s.client = app.clients.find(handle);
  if (!s.client) s.logon = app.logons.find(handle);
  return s;
}

template <class F>
int guarded(F&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return OMBRIX_RET_NO_MEMORY;
  } catch (...) {
    return OMBRIX_RET_ERROR;
  }
}

}  // namespace ombrix
