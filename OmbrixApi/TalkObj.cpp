/*
 * Runs one intercom conversation on a socket it owns. converse waits for data and reads the
 * opening through open until the application accepts; after that, take_frame reads audio frames
 * and passes them to the data callback. Meanwhile send_audio may write frames from other threads.
 * stop sets the flag and the signal and shuts the socket down so that pending waits and sends
 * return. Only converse closes the socket, after freeing its buffers, and then sets the exit event
 * that wait_exit waits for.
 */
#include "OmbrixApi/TalkObj.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <vector>

#include "multicast/scramble.h"
#include "platform/address.h"
#include "platform/socket.h"
#include "protocol/comm_head.h"
#include "protocol/gate_wire.h"

namespace ombrix {

namespace g = protocol::gate;

namespace {

constexpr int32_t kCmdOpen = 0;
constexpr int32_t kCmdAudio = 3;
constexpr int32_t kAccepted = 0;
constexpr int32_t kRefused = 2;
// No audio frame comes near this; a larger announcement is a broken peer.
constexpr int32_t kMaxFrame = 8 << 20;
// Windows' keep-alive defaults, which the gates were tuned against.
constexpr int kKeepAliveIdleMs = 7200000;
// 7200000 ms is two hours idle before the first probe, then probes one second apart.
constexpr int kKeepAliveIntervalMs = 1000;

}  // namespace

CTalkObj::CTalkObj(int fd, uint32_t peer) : peer_(peer), peerText_(platform::format_ipv4(peer)), fd_(fd) {}

CTalkObj::~CTalkObj() { close_socket(); }

// A zero id means converse has not yet started on any thread, so no caller counts as its own
// thread.
bool CTalkObj::on_own_thread() const {
  const uint32_t id = threadId_.load();
  return id != 0 && id == platform::current_thread_id();
}

void CTalkObj::stop() {
  stop_ = true;
  stopSignal_.request();
  std::lock_guard lock(fdMutex_);
  // Closing would not wake the conversation; a shutdown ends its wait and
  // any send under way.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

bool CTalkObj::wait_exit(int timeout_ms) { return exit_.wait(timeout_ms); }

// Taking sendMutex_ first waits out any frame being sent, so the descriptor is not closed under
// send_frame.
void CTalkObj::close_socket() {
  std::lock_guard sending(sendMutex_);
  std::lock_guard lock(fdMutex_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Head and payload are copied into one buffer so that a frame goes out in a single send_block
// under sendMutex_. Without a stop signal, that send is bounded only by the default timing.
bool CTalkObj::send_frame(const uint8_t* head, const uint8_t* payload, size_t length) {
  std::vector<uint8_t> frame(protocol::COMM_HEAD_SIZE + length);
  std::memcpy(frame.data(), head, protocol::COMM_HEAD_SIZE);
  if (length > 0) std::memcpy(frame.data() + protocol::COMM_HEAD_SIZE, payload, length);
  std::lock_guard lock(sendMutex_);
  if (fd_ < 0) return false;
  return send_block(fd_, frame.data(), frame.size(), nullptr, TransferTiming{});
}

int CTalkObj::send_audio(const void* data, size_t length) {
  protocol::COMM_HEAD h;
  h.command = kCmdAudio;
  h.length = static_cast<int32_t>(length);
  const auto head = protocol::encode_comm_head(h);
  return send_frame(head.data(), static_cast<const uint8_t*>(data), length) ? OMBRIX_RET_SUCCESS
                                                                            : OMBRIX_RET_SEND_FAILED;
}

void CTalkObj::converse(const std::function<TalkSettings()>& settings, const TalkTiming& timing) {
  threadId_ = platform::current_thread_id();
  platform::set_keepalive(fd_, kKeepAliveIdleMs, kKeepAliveIntervalMs);
  stopSignal_.wait(timing.startPauseMs);
  bool talking = false;
  while (!stop_) {
    const platform::WaitResult w = platform::wait_socket_or_stop(fd_, POLLIN, stopSignal_, timing.pollMs);
    if (w == platform::WaitResult::stopped || w == platform::WaitResult::failed) break;
    if (w == platform::WaitResult::timed_out) continue;  // a quiet line is still a line
    // Until an opening is accepted, each readable event goes to open; Step::stay leaves talking
    // false.
    const Step step = talking ? take_frame(settings(), timing) : open(settings(), timing);
    if (step == Step::end) break;
    if (step == Step::go_on) talking = true;
  }
  // The buffers are freed before the exit event is set, so anyone released by wait_exit finds none
  // still held.
  small_.reset();
  big_.reset();
  bigCapacity_ = 0;
  close_socket();
  exit_.set();
}

CTalkObj::Step CTalkObj::open(const TalkSettings& settings, const TalkTiming& timing) {
  uint8_t request[g::TALK_OPENING_SIZE];
  // The opening must arrive whole and begin with the COMM_HEAD magic and the talk connection type.
  // Anything else is drained and ends the conversation.
  const ssize_t got = recv_block(fd_, request, sizeof request, &stopSignal_, timing.io);
  if (got != static_cast<ssize_t>(sizeof request) || g::load_i32(request) != protocol::COMM_HEAD_MAGIC ||
      g::load_i32(request + 4) != g::TALK_CONNECTION_TYPE) {
    platform::drain(fd_, kFrameBuffer);
    return Step::end;
  }
  // The texts are the gate's; they are only made readable here.
  for (const g::TextField& f : g::TALK_OPENING_TEXTS)
    multicast::scramble_text(reinterpret_cast<char*>(request + f.offset), f.size, multicast::kScrambleKeyOld);
  // Without anybody to ask, the gate is left waiting for an answer.
  if (settings.status == nullptr) return Step::stay;
  // Only a status callback return of exactly 1 accepts; any other value refuses.
  const bool accepted = settings.status(OMBRIX_TALK_REQUEST, handle(), peerText_.c_str()) == 1;

  protocol::COMM_HEAD h;
  h.command = kCmdOpen;
  h.result = accepted ? kAccepted : kRefused;
  h.length = static_cast<int32_t>(g::TALK_ANSWER_SIZE);
  const auto head = protocol::encode_comm_head(h);
  if (!accepted) {
    send_frame(head.data(), nullptr, 0);
    return Step::end;
  }
  const auto answer = g::encode_talk_answer(settings.audio);
  return send_frame(head.data(), answer.data(), answer.size()) ? Step::go_on : Step::end;
}

CTalkObj::Step CTalkObj::take_frame(const TalkSettings& settings, const TalkTiming& timing) {
  uint8_t head[protocol::COMM_HEAD_SIZE];
  const ssize_t got = recv_block(fd_, head, sizeof head, &stopSignal_, timing.io);
  const protocol::COMM_HEAD h = protocol::decode_comm_head(head);
  if (got != static_cast<ssize_t>(sizeof head) || !protocol::comm_head_magic_ok(h.magic) || h.length > kMaxFrame) {
    platform::drain(fd_, kFrameBuffer);
    return Step::end;
  }
  if (h.length == 0) {
    // An empty audio frame reaches the application as its header.
    if (h.command == kCmdAudio && settings.data != nullptr)
      settings.data(handle(), head, static_cast<int32_t>(sizeof head), 0);
    return Step::go_on;
  }
  // A negative length reads no payload and keeps the conversation going.
  if (h.length < 0) return Step::go_on;

  const size_t length = static_cast<size_t>(h.length);
  uint8_t* buffer;
  if (length <= kFrameBuffer) {
    if (!small_) small_.reset(new (std::nothrow) uint8_t[kFrameBuffer]);
    buffer = small_.get();
  } else {
    // The big buffer only grows, with 128 bytes spare. A failed allocation sets its capacity to
    // zero, so the next large frame tries again, and the null buffer ends this one.
    if (bigCapacity_ < length) {
      big_.reset(new (std::nothrow) uint8_t[length + 128]);
      bigCapacity_ = big_ ? length + 128 : 0;
    }
    buffer = big_.get();
  }
  if (buffer == nullptr || recv_block(fd_, buffer, length, &stopSignal_, timing.io) != static_cast<ssize_t>(length)) {
    platform::drain(fd_, kFrameBuffer);
    return Step::end;
  }
  if (h.command == kCmdAudio && settings.data != nullptr)
    settings.data(handle(), buffer, static_cast<int32_t>(length), 0);
  return Step::go_on;
}

}  // namespace ombrix
