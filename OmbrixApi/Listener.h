// The TCP listener that gates connect to. It admits every connection that is
// pending after each wait before it pauses, so that a crowd of gates
// reconnecting after a restart is served in seconds, not at two a second.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/event.h"
#include "platform/thread.h"

namespace ombrix {

class CListener {
 public:
  // admit takes ownership of the descriptor; peer is IPv4 in network order.
  using Admit = std::function<void(int fd, uint32_t peerAddress)>;
  // Called after every wait, to let the owner tidy up on this thread.
  using Idle = std::function<void()>;

  // An empty localAddress listens on every local address.
  CListener(std::string localAddress, uint16_t port, Admit admit, Idle idle);
  ~CListener();  // stops and joins
  CListener(const CListener&) = delete;
  CListener& operator=(const CListener&) = delete;

  bool start();
  void stop();
  // The port actually bound (0 until the socket listens).
  uint16_t bound_port() const { return boundPort_.load(); }

 private:
  void run();
  void serve(int listenFd);

  const std::string localAddress_;
  const uint16_t port_;
  const Admit admit_;
  const Idle idle_;
  platform::StopSignal stop_;
  std::atomic<uint16_t> boundPort_{0};
  platform::Thread thread_;
};

}  // namespace ombrix
