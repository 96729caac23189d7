// Shared by the end-to-end tests of libOmbrixApi.so: a recorder behind the
// plain C callbacks, and a fixture that starts the SDK and connects
// simulated gates to it. Everything runs on loopback inside the test's own
// network namespace.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "OmbrixApi.h"
#include "devsim/gate/gate_device.h"

namespace gate_sdk_test {

namespace g = protocol::gate;
using devsim::gate::GateDevice;
using devsim::gate::GateDeviceConfig;

struct StatusEvent {
  int kind;
  OMBRIX_HANDLE handle;
  OMBRIX_LOGON_RECORD logon;
};

struct PushEvent {
  OMBRIX_HANDLE handle;
  std::vector<uint8_t> record;  // the whole pushed payload
  std::vector<uint8_t> data;
  bool dataWasNull;
};

struct SearchResult {
  OMBRIX_HANDLE handle;
  int type;
  std::vector<uint8_t> record;
};

// What the callbacks saw, with waits for it.
class Recorder {
 public:
  void clear() {
    std::lock_guard lock(mutex_);
    statuses_.clear();
    pushes_.clear();
    searches_.clear();
    messages_.clear();
    groups_.clear();
    reports_.clear();
  }

  template <class F>
  auto locked(F&& f) {
    std::lock_guard lock(mutex_);
    return f();
  }
  template <class F>
  void change(F&& f) {
    {
      std::lock_guard lock(mutex_);
      f();
    }
    cv_.notify_all();
  }
  // Waits until pred (called under the lock) holds.
  template <class P>
  bool wait(P&& pred, int timeout_ms) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), pred);
  }

  // The handle of the first logon seen after `from` status events.
  OMBRIX_HANDLE wait_logon(size_t from = 0, int timeout_ms = 5000) {
    OMBRIX_HANDLE h = nullptr;
    wait([&] {
      for (size_t i = from; i < statuses_.size(); ++i)
        if (statuses_[i].kind == OMBRIX_DEVICE_LOGON) {
          h = statuses_[i].handle;
          return true;
        }
      return false;
    }, timeout_ms);
    return h;
  }
  bool wait_disconnect(OMBRIX_HANDLE h, int timeout_ms) {
    return wait([&] {
      for (auto& s : statuses_)
        if (s.kind == OMBRIX_DEVICE_DISCONNECTED && s.handle == h) return true;
      return false;
    }, timeout_ms);
  }

  std::vector<StatusEvent> statuses_;
  std::vector<PushEvent> pushes_;
  std::vector<SearchResult> searches_;
  std::vector<std::vector<int>> messages_;  // file messages: handle dropped, {message, a, b}
  std::vector<std::vector<uint8_t>> groups_;
  std::vector<std::pair<OMBRIX_TEST_REPORT, std::vector<uint8_t>>> reports_;

  // Answer of the status callback to a logon.
  std::atomic<int> logonAnswer{0};
  // Run on the receive thread inside the kind-1 callback.
  std::function<void(OMBRIX_HANDLE)> onLogon;
  // Run inside the disconnect callback, before it is recorded.
  std::function<void(OMBRIX_HANDLE)> onDisconnect;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
};

inline Recorder& recorder() {
  static Recorder r;
  return r;
}

inline int OMBRIX_CALL on_status(int kind, OMBRIX_HANDLE h, const OMBRIX_LOGON_RECORD* logon) {
  Recorder& r = recorder();
  if (kind == OMBRIX_DEVICE_LOGON && r.onLogon) r.onLogon(h);
  if (kind == OMBRIX_DEVICE_DISCONNECTED && r.onDisconnect) r.onDisconnect(h);
  r.change([&] { r.statuses_.push_back({kind, h, logon ? *logon : OMBRIX_LOGON_RECORD{}}); });
  return r.logonAnswer.load();
}

inline void OMBRIX_CALL on_event(OMBRIX_HANDLE h, const void* record, const void* data, int32_t length) {
  Recorder& r = recorder();
  // The whole push reaches the application: the record runs up to where the
  // data starts (or is the whole payload when there is none).
  const uint8_t* rec = static_cast<const uint8_t*>(record);
  const uint8_t* d = static_cast<const uint8_t*>(data);
  PushEvent e{h, {}, {}, data == nullptr};
  if (d != nullptr) {
    e.record.assign(rec, d);
    e.data.assign(d, d + length);
  }
  r.change([&] { r.pushes_.push_back(std::move(e)); });
}

inline void OMBRIX_CALL on_search(OMBRIX_HANDLE h, int type, const void* data, int32_t length) {
  Recorder& r = recorder();
  const uint8_t* p = static_cast<const uint8_t*>(data);
  r.change([&] { r.searches_.push_back({h, type, std::vector<uint8_t>(p, p + length)}); });
}

inline void OMBRIX_CALL on_file_message(OMBRIX_HANDLE, int message, int32_t a, int32_t b) {
  Recorder& r = recorder();
  r.change([&] { r.messages_.push_back({message, a, b}); });
}

inline void OMBRIX_CALL on_group(OMBRIX_HANDLE, const void* data, int32_t length) {
  Recorder& r = recorder();
  const uint8_t* p = static_cast<const uint8_t*>(data);
  r.change([&] { r.groups_.emplace_back(p, p + length); });
}

inline void OMBRIX_CALL on_test_report(const OMBRIX_TEST_REPORT* report, const void* data) {
  Recorder& r = recorder();
  const uint8_t* p = static_cast<const uint8_t*>(data);
  r.change([&] { r.reports_.emplace_back(*report, std::vector<uint8_t>(p, p + report->dataLength)); });
}

// Whether something on this network namespace listens on TCP `port`.
inline bool is_listening(uint16_t port) {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    auto colon = local.find(':');
    if (colon == std::string::npos) continue;
    if (state == "0A" && std::stoul(local.substr(colon + 1), nullptr, 16) == port) return true;
  }
  return false;
}

inline bool wait_listening(uint16_t port, bool listening = true, int timeout_ms = 5000) {
  for (int waited = 0; waited < timeout_ms; waited += 10) {
    if (is_listening(port) == listening) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Where the library's log lines go; set before anything logs.
inline std::string debug_log_path() {
  static const std::string path = [] {
    std::string p = ::testing::TempDir() + "ombrix_api_log_" + std::to_string(::getpid()) + ".txt";
    std::remove(p.c_str());
    ::setenv("OMBRIX_DEBUG", p.c_str(), 1);
    return p;
  }();
  return path;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class GateSdkTest : public ::testing::Test {
 protected:
  static constexpr uint16_t kPort = 7310;

  void SetUp() override {
    debug_log_path();
    recorder().clear();
    recorder().logonAnswer = 0;
    recorder().onLogon = nullptr;
    recorder().onDisconnect = nullptr;
    OMBRIX_SetSearchCallbak(&on_search);
    OMBRIX_FileMsgCallback(&on_file_message);
    OMBRIX_SetGetGroupCBK(&on_group);
    OMBRIX_SetAutomatedTestResultCBK(&on_test_report);
    OMBRIX_Init(kPort, &on_status, &on_event, "127.0.0.1");
    ASSERT_TRUE(wait_listening(kPort));
  }

  void TearDown() override {
    // The reply wait and heartbeat are process-wide and outlive UnInit.
    if (lastHandle_ != nullptr) OMBRIX_SetWaitTimeAndHeartbeatTime(lastHandle_, 3000, 20000);
    gates_.clear();
    OMBRIX_UnInit();
    recorder().onLogon = nullptr;
    recorder().onDisconnect = nullptr;
  }

  static GateDeviceConfig gate_config(const char* source = "127.0.0.1") {
    GateDeviceConfig c;
    c.sdk_host = "127.0.0.1";
    c.sdk_port = kPort;
    c.source_host = source;
    return c;
  }

  // A simulated gate, connected and logged on; its session handle in *h.
  GateDevice& connect_gate(OMBRIX_HANDLE* h, GateDeviceConfig config = gate_config()) {
    const size_t seen = recorder().locked([] { return recorder().statuses_.size(); });
    gates_.push_back(std::make_unique<GateDevice>(config));
    GateDevice& gate = *gates_.back();
    EXPECT_TRUE(gate.connect());
    *h = recorder().wait_logon(seen);
    EXPECT_NE(*h, nullptr);
    EXPECT_EQ(gate.wait_logon_answer(5000), std::optional<uint16_t>(g::RET_SUCCESS));
    lastHandle_ = *h;
    return gate;
  }

  // Waits until a session's handle is no longer honoured: the session
  // leaves the list once its end has been reported.
  static bool wait_handle_gone(OMBRIX_HANDLE h, int timeout_ms = 5000) {
    for (int waited = 0; waited < timeout_ms; waited += 5) {
      // Sends nothing on an ended session; 2 once the handle is unknown.
      if (OMBRIX_StopSearch(h, 0) == 2) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  std::vector<std::unique_ptr<GateDevice>> gates_;
  OMBRIX_HANDLE lastHandle_ = nullptr;
};

}  // namespace gate_sdk_test
