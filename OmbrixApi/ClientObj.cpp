#include "OmbrixApi/ClientObj.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <new>

#include "OmbrixApi/GateLog.h"
#include "OmbrixApi/OmbrixApiApp.h"
#include "OmbrixApi/TransferWorkers.h"
#include "platform/clock.h"
#include "platform/socket.h"

namespace ombrix {

namespace g = protocol::gate;

namespace {

// A gate silent for longer than this is gone, whatever the heartbeat says.
constexpr uint32_t kSilenceLimitMs = 30000;
// Blocks wait this long for the socket to take them.
constexpr int kSendWritableWaitMs = 60000;
// Windows' keep-alive defaults, which the gates were tuned against.
constexpr int kKeepAliveIdleMs = 7200000;
constexpr int kKeepAliveIntervalMs = 1000;
// No gate message comes near this; a larger announcement is a broken or
// hostile peer, and reserving memory for it would be the damage.
constexpr size_t kMaxPayload = 256u << 20;

platform::RecvRetry receive_rule(const ReceiveTiming& t) {
  platform::RecvRetry r;
  r.wait_ms = t.recvWaitMs;
  r.retry_sleep_ms = t.retrySleepMs;
  return r;
}

}  // namespace

CClientObj::CClientObj(int fd, uint32_t peerAddress) : peer_(peerAddress), fd_(fd) {}

CClientObj::~CClientObj() {
  if (fd_ >= 0) ::close(fd_);
}

bool CClientObj::on_receive_thread() const {
  uint32_t id = receiveThreadId_.load();
  return id != 0 && id == platform::current_thread_id();
}

void CClientObj::stop() {
  stop_ = 1;
  {
    std::lock_guard lock(stateMutex_);
    stateChanged_.notify_all();  // ends the start pause at once
  }
  std::lock_guard lock(fdMutex_);
  // Closing would not wake the receive thread; a shutdown ends its poll and
  // any send under way.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

bool CClientObj::wait_exit(int timeout_ms) {
  std::unique_lock lock(stateMutex_);
  auto done = [&] { return exited_; };
  if (timeout_ms < 0) {
    stateChanged_.wait(lock, done);
    return true;
  }
  return stateChanged_.wait_for(lock, std::chrono::milliseconds(timeout_ms), done);
}

void CClientObj::pause_unless_stopped(int ms) {
  if (ms <= 0) return;
  std::unique_lock lock(stateMutex_);
  stateChanged_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stop_.load() != 0; });
}

// ---------------------------------------------------------------------------
// Receive loop

void CClientObj::receive_loop(const ReceiveTiming& timing) {
  receiveThreadId_ = platform::current_thread_id();
  platform::set_keepalive(fd_, kKeepAliveIdleMs, kKeepAliveIntervalMs);
  pause_unless_stopped(timing.startPauseMs);

  // Idle time counts from zero, not from the accept: a connection that says
  // nothing valid before the first poll expires is dropped there.
  uint32_t lastReceive = 0;
  while (!stop_) {
    int ready = platform::poll_one(fd_, POLLIN, timing.pollMs);
    if (ready < 0 || stop_) break;
    if (ready > 0) {
      if (!receive_message(timing, lastReceive)) break;
      continue;
    }
    uint32_t idle = platform::tick_ms() - lastReceive;
    if (idle > kSilenceLimitMs) break;
    if (idle >= COmbrixApiApp::instance().heartbeatMs.load() && !send_heartbeat()) break;
  }
  finish();
}

uint8_t* CClientObj::payload_buffer(size_t length) {
  if (length <= g::RECEIVE_BUFFER_SIZE) {
    if (!smallBuffer_) smallBuffer_.reset(new (std::nothrow) uint8_t[g::RECEIVE_BUFFER_SIZE]);
    return smallBuffer_.get();
  }
  if (bigCapacity_ < length) {
    bigBuffer_.reset();
    bigCapacity_ = 0;
    bigBuffer_.reset(new (std::nothrow) uint8_t[length + 128]);
    if (bigBuffer_) bigCapacity_ = length + 128;
  }
  return bigBuffer_.get();
}

bool CClientObj::receive_message(const ReceiveTiming& timing, uint32_t& lastReceive) {
  const platform::RecvRetry rule = receive_rule(timing);
  uint8_t raw[g::COMM_HEADER_SIZE];
  ssize_t got = platform::recv_exact(fd_, raw, sizeof raw, rule);
  g::COMM_HEADER_S h = g::decode_comm_header(raw);
  if (got != static_cast<ssize_t>(sizeof raw) || !h.marks_ok()) {
    if (!stop_) {
      gate_log("recv COMM_HEADER_S error");
      platform::drain(fd_, g::RECEIVE_BUFFER_SIZE);
    }
    return false;
  }
  lastReceive = platform::tick_ms();

  if (h.length < 0) return true;  // nothing follows; the message means nothing
  const size_t length = static_cast<size_t>(h.length);
  uint8_t* payload = nullptr;
  if (length > 0) {
    payload = length <= kMaxPayload ? payload_buffer(length) : nullptr;
    // Without a buffer the payload stays unread; the next header check then
    // fails and ends the session.
    if (payload == nullptr) return true;
    got = platform::recv_exact(fd_, payload, length, rule);
    if (got != static_cast<ssize_t>(length)) {
      if (!stop_) {
        gate_log("sec recv data error");
        platform::drain(fd_, g::RECEIVE_BUFFER_SIZE);
      }
      return false;
    }
  }
  // Once the session is told to stop, nothing more reaches the application.
  if (stop_) return false;
  if (h.command != g::CMD_HEARTBEAT) dispatch(h, payload, length);
  return true;
}

void CClientObj::finish() {
  smallBuffer_.reset();
  bigBuffer_.reset();
  bigCapacity_ = 0;
  {
    // A request stuck sending to a gate that stopped reading lets go now.
    std::lock_guard lock(fdMutex_);
    ::shutdown(fd_, SHUT_RDWR);
  }
  {
    std::lock_guard sending(sendMutex_);
    std::lock_guard lock(fdMutex_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  closed_ = true;
  {
    // A request still waiting returns the last result word.
    std::lock_guard lock(stateMutex_);
    exited_ = true;
    replySet_ = true;
    stateChanged_.notify_all();
  }
  // Playback, upgrade: nothing of this session outlives the handle.
  TransferWorkers::instance().stop_owner(this);
  COmbrixApiApp& app = COmbrixApiApp::instance();
  if (DeviceStatusCallback cb = app.statusCallback.load())
    cb(OMBRIX_DEVICE_DISCONNECTED, handle(), &logon_);
  // Hand the thread in before leaving the list: whoever sees the list empty
  // then finds every thread it has to join.
  if (thread_) app.retire(std::move(thread_));
  app.clients.remove(this);
}

// ---------------------------------------------------------------------------
// Sending

bool CClientObj::send_message(const g::COMM_HEADER_S& h, const uint8_t* p1, size_t n1,
                              const uint8_t* p2, size_t n2, size_t zeros) {
  static const uint8_t kZeros[4096] = {};
  platform::SendRetry rule;
  rule.writable_wait_ms = kSendWritableWaitMs;
  std::lock_guard lock(sendMutex_);
  if (fd_ < 0) return false;
  const auto header = g::encode_comm_header(h);
  if (platform::send_all(fd_, header.data(), header.size(), rule) != platform::SendStatus::ok)
    return false;
  if (n1 > 0 && platform::send_all(fd_, p1, n1, rule) != platform::SendStatus::ok) return false;
  if (n2 > 0 && platform::send_all(fd_, p2, n2, rule) != platform::SendStatus::ok) return false;
  while (zeros > 0) {
    size_t n = zeros < sizeof kZeros ? zeros : sizeof kZeros;
    if (platform::send_all(fd_, kZeros, n, rule) != platform::SendStatus::ok) return false;
    zeros -= n;
  }
  return true;
}

bool CClientObj::send_answer(uint16_t command, uint16_t result) {
  return send_message(g::make_comm_header(command, 0, result));
}

bool CClientObj::send_heartbeat() {
  // The heartbeat rule: partial sends continue, a full socket is retried
  // every millisecond for 200 ms, and nothing waits longer.
  const auto header = g::encode_comm_header(g::make_comm_header(g::CMD_HEARTBEAT));
  std::lock_guard lock(sendMutex_);
  if (fd_ < 0) return false;
  return platform::send_all(fd_, header.data(), header.size(), platform::SendRetry{}) ==
         platform::SendStatus::ok;
}

// ---------------------------------------------------------------------------
// Requests

void CClientObj::arm_reply(const ReplySlots& slots, int32_t searchType) {
  std::lock_guard lock(stateMutex_);
  slots_ = slots;
  keptSearchType_ = searchType;
}

int CClientObj::request(const ClientRequest& req) {
  if (on_receive_thread()) return OMBRIX_RET_TIMEOUT;
  std::lock_guard serial(requestMutex_);
  {
    std::lock_guard lock(stateMutex_);
    if (req.resetReply) replySet_ = false;
    slots_ = req.slots;
    replyLength_ = 0;
    if (req.keepSearchType) keptSearchType_ = req.searchType;
  }

  const size_t total = req.payloadLength + req.payload2Length + req.zeroFill;
  g::COMM_HEADER_S h = g::make_comm_header(req.command, static_cast<int32_t>(total));
  h.param1 = req.param1;
  h.param2 = req.param2;
  const bool sent =
      send_message(h, req.payload, req.payloadLength, req.payload2, req.payload2Length, req.zeroFill);
  if (req.sent != nullptr) *req.sent = sent;

  std::unique_lock lock(stateMutex_);
  int result = OMBRIX_RET_TIMEOUT;
  if (sent) {
    auto replied = [&] { return replySet_; };
    bool got = true;
    switch (req.wait) {
      case ReplyWait::none:
        got = false;
        result = OMBRIX_RET_SUCCESS;
        break;
      case ReplyWait::unlimited:
        stateChanged_.wait(lock, replied);
        break;
      case ReplyWait::reply_wait:
      case ReplyWait::fixed: {
        uint32_t ms = req.wait == ReplyWait::fixed ? static_cast<uint32_t>(req.fixedWaitMs)
                                                   : COmbrixApiApp::instance().replyWaitMs.load();
        got = stateChanged_.wait_for(lock, std::chrono::milliseconds(ms), replied);
        break;
      }
    }
    if (got) {
      replySet_ = false;  // the reply event resets itself when it releases a waiter
      result = resultWord_;
    }
  }
  slots_ = {};
  return result;
}

}  // namespace ombrix
