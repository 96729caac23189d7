// One intercom connection that a gate opened to the talk listener. The gate
// first sends a 112-byte opening request; once the application accepts, both
// sides exchange audio frames, each a COMM_HEAD with command 3 and the
// audio as payload. Its address is the talk handle of the application.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "OmbrixApi.h"
#include "OmbrixApi/TransferIo.h"
#include "platform/event.h"
#include "platform/thread.h"

namespace ombrix {

// What a talk connection asks of the application, read when it is needed.
struct TalkSettings {
  OMBRIX_TalkStatusCallback status = nullptr;
  OMBRIX_TalkDataCallback data = nullptr;
  // The four audio values in OMBRIX_SetTalkConfig's order.
  std::array<uint32_t, 4> audio{};
};

struct TalkTiming {
  int startPauseMs = 500;
  int pollMs = 3000;
  TransferTiming io;
};

class CTalkObj {
 public:
  // Takes ownership of fd; peer is the gate's IPv4 address in host order.
  CTalkObj(int fd, uint32_t peer);
  virtual ~CTalkObj();
  CTalkObj(const CTalkObj&) = delete;
  CTalkObj& operator=(const CTalkObj&) = delete;

  OMBRIX_HANDLE handle() { return this; }
  uint32_t peer() const { return peer_; }
  const std::string& peer_text() const { return peerText_; }

  // The conversation: opening, then audio, until the connection or a stop
  // ends it. Closes the socket and sets the exit event on the way out.
  void converse(const std::function<TalkSettings()>& settings, const TalkTiming& timing = {});

  // One audio frame to the gate. 1 sent, 83 the connection did not take it.
  int send_audio(const void* data, size_t length);

  // Ends the conversation; returns at once.
  void stop();
  bool wait_exit(int timeout_ms);
  // True once the conversation is over, while its end is still reported.
  bool ended() const { return exit_.is_set(); }
  bool on_own_thread() const;

  void adopt_thread(std::unique_ptr<platform::Thread> thread) { thread_ = std::move(thread); }
  std::unique_ptr<platform::Thread> release_thread() { return std::move(thread_); }

 private:
  enum class Step { go_on, stay, end };
  Step open(const TalkSettings& settings, const TalkTiming& timing);
  Step take_frame(const TalkSettings& settings, const TalkTiming& timing);
  bool send_frame(const uint8_t* head, const uint8_t* payload, size_t length);
  void close_socket();

  const uint32_t peer_;
  const std::string peerText_;
  std::atomic<bool> stop_{false};
  std::atomic<uint32_t> threadId_{0};
  platform::StopSignal stopSignal_;
  platform::Event exit_{platform::Event::Reset::manual};
  std::unique_ptr<platform::Thread> thread_;

  // Closed only by the conversation, and only while no frame is being sent.
  std::mutex sendMutex_;
  std::mutex fdMutex_;
  int fd_;

  // Frames up to this size need no allocation.
  static constexpr size_t kFrameBuffer = 66560;
  std::unique_ptr<uint8_t[]> small_;
  std::unique_ptr<uint8_t[]> big_;
  size_t bigCapacity_ = 0;
};

}  // namespace ombrix
