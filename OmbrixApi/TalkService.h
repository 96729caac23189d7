// The talk side of the module: the listener that gates open intercom
// connections to, the live talk objects, the application's two talk
// callbacks and the audio values answered to every gate.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "OmbrixApi.h"
#include "OmbrixApi/Listener.h"
#include "OmbrixApi/LiveRegistry.h"
#include "OmbrixApi/TalkObj.h"

namespace ombrix {

class TalkService {
 public:
  // Made on first use, after the module state, so it is torn down before it.
  static TalkService& instance();

  TalkService() = default;
  ~TalkService();
  TalkService(const TalkService&) = delete;
  TalkService& operator=(const TalkService&) = delete;

  void set_config(int32_t v1, int32_t v2, int32_t v3, int32_t v4);
  // OMBRIX_TalkInit / OMBRIX_TalkUnInit.
  void init(const char* localAddress, uint16_t port, OMBRIX_TalkStatusCallback status,
            OMBRIX_TalkDataCallback data);
  void uninit();

  LiveRegistry<CTalkObj> talks;

 private:
  void admit(int fd, uint32_t peerNetworkOrder);
  void run(const std::shared_ptr<CTalkObj>& talk);
  TalkSettings settings() const;

  std::atomic<OMBRIX_TalkStatusCallback> status_{nullptr};
  std::atomic<OMBRIX_TalkDataCallback> data_{nullptr};
  std::atomic<int32_t> shuttingDown_{0};
  std::array<std::atomic<int32_t>, 4> audio_{};

  std::mutex lifecycleMutex_;
  std::unique_ptr<CListener> listener_;
};

}  // namespace ombrix
