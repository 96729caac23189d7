// The module state of the gate SDK: one instance per process, made when the
// library is loaded and torn down when it is unloaded. It owns the settings,
// the application's callbacks, the live session lists and the listener.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "OmbrixApi.h"
#include "OmbrixApi/ClientObj.h"
#include "OmbrixApi/Listener.h"
#include "OmbrixApi/LiveRegistry.h"
#include "OmbrixApi/LogonSession.h"
#include "multicast/MultiCommand.h"
#include "platform/thread.h"

namespace ombrix {

inline constexpr uint32_t kDefaultReplyWaitMs = 3000;
inline constexpr uint32_t kDefaultHeartbeatMs = 20000;

class COmbrixApiApp {
 public:
  static COmbrixApiApp& instance();

  COmbrixApiApp();
  ~COmbrixApiApp();
  COmbrixApiApp(const COmbrixApiApp&) = delete;
  COmbrixApiApp& operator=(const COmbrixApiApp&) = delete;

  // OMBRIX_Init / OMBRIX_UnInit. Init answers whether discovery started.
  int init(uint16_t port, DeviceStatusCallback status, DeviceEventCallback event,
           const char* localAddress);
  void uninit();
  // OMBRIX_SearchAllServer: 2 without a discovery object, else 1.
  int search_all_server(uint32_t timeoutMs, OMBRIX_SearchServerCallback callback);

  // Called by the listener for each accepted connection; takes `fd`.
  void admit(int fd, uint32_t peerAddress);
  // A receive thread hands itself in here as it ends; joined later.
  void retire(std::unique_ptr<platform::Thread> thread);
  // Joins the threads that have ended.
  void reap_retired();

  LiveRegistry<CClientObj> clients;
  LiveRegistry<CLogonSession> logons;

  std::atomic<uint32_t> replyWaitMs{kDefaultReplyWaitMs};
  std::atomic<uint32_t> heartbeatMs{kDefaultHeartbeatMs};
  std::atomic<int32_t> shuttingDown{0};

  std::atomic<DeviceStatusCallback> statusCallback{nullptr};
  std::atomic<DeviceEventCallback> eventCallback{nullptr};
  std::atomic<OMBRIX_FileMessageCallback> fileMessageCallback{nullptr};
  std::atomic<OMBRIX_SearchCallback> searchCallback{nullptr};
  std::atomic<OMBRIX_GroupCallback> groupCallback{nullptr};
  std::atomic<OMBRIX_RecFileDataCallback> recFileDataCallback{nullptr};
  std::atomic<OMBRIX_RecFileSearchCallback> recFileSearchCallback{nullptr};
  std::atomic<OMBRIX_AutomatedTestResultCallback> testResultCallback{nullptr};

 private:
  // Stops every connected-in session; returns those it stopped.
  std::vector<std::shared_ptr<CClientObj>> stop_sessions();
  void wait_sessions_gone(const std::vector<std::shared_ptr<CClientObj>>& sessions);
  int start_discovery(const char* localAddress);
  void stop_discovery();
  void join_retired(bool all);

  std::mutex lifecycleMutex_;  // init, uninit and teardown one at a time
  std::unique_ptr<CListener> listener_;

  // Searches take their own reference, so a search that overlaps an
  // uninit never uses a destroyed object.
  std::mutex discoveryMutex_;
  std::shared_ptr<multicast::CMultiCommand> discovery_;
  // One stopped from inside its own search callback, whose search thread
  // the next init or uninit joins.
  std::shared_ptr<multicast::CMultiCommand> retiredDiscovery_;

  std::mutex retiredMutex_;
  std::vector<std::unique_ptr<platform::Thread>> retired_;
};

}  // namespace ombrix
