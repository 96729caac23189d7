#include "OmbrixApi/TalkService.h"

#include <arpa/inet.h>

#include "OmbrixApi/OmbrixApiApp.h"
#include "platform/socket.h"
#include "protocol/gate_wire.h"

namespace ombrix {

namespace g = protocol::gate;

TalkService& TalkService::instance() {
  // The module state is made first, so that it outlives the talk side whose
  // ended threads it joins.
  COmbrixApiApp::instance();
  static TalkService service;
  return service;
}

TalkService::~TalkService() {
  // Nothing calls back into an application that may be half gone.
  status_ = nullptr;
  data_ = nullptr;
  uninit();
  talks.wait_empty();
}

void TalkService::set_config(int32_t v1, int32_t v2, int32_t v3, int32_t v4) {
  audio_[0] = v1;
  audio_[1] = v2;
  audio_[2] = v3;
  audio_[3] = v4;
}

TalkSettings TalkService::settings() const {
  TalkSettings s;
  s.status = status_.load();
  s.data = data_.load();
  std::array<uint32_t, 4> v;
  bool all = true;
  for (size_t i = 0; i < v.size(); ++i) {
    v[i] = static_cast<uint32_t>(audio_[i].load());
    all = all && v[i] != 0;
  }
  // Values are taken only as a whole set; a set with a gap is no setting.
  s.audio = all ? v : g::TALK_DEFAULT_VALUES;
  return s;
}

void TalkService::init(const char* localAddress, uint16_t port, OMBRIX_TalkStatusCallback status,
                       OMBRIX_TalkDataCallback data) {
  std::lock_guard lock(lifecycleMutex_);
  status_ = status;
  data_ = data;
  shuttingDown_ = 0;
  if (port < 100) port = OMBRIX_DEFAULT_TALK_PORT;
  // A second init moves the listener rather than leaving two to fight.
  listener_.reset();
  auto listener = std::make_unique<CListener>(
      localAddress ? localAddress : "", port, [this](int fd, uint32_t peer) { admit(fd, peer); },
      [] { COmbrixApiApp::instance().reap_retired(); });
  if (listener->start()) listener_ = std::move(listener);
}

void TalkService::uninit() {
  std::lock_guard lock(lifecycleMutex_);
  shuttingDown_ = 1;
  listener_.reset();
  auto all = talks.snapshot();
  for (auto& t : all) t->stop();
  for (auto& t : all)
    if (!t->on_own_thread()) t->wait_exit(-1);
  COmbrixApiApp::instance().reap_retired();
}

void TalkService::admit(int fd, uint32_t peerNetworkOrder) {
  platform::Socket sock(fd);
  // A connection that gets no talk object is closed at once.
  if (shuttingDown_.load() != 0) return;
  platform::set_nonblocking(fd, true);
  platform::set_no_delay(fd, true);
  const uint32_t peer = ntohl(peerNetworkOrder);
  auto talk = std::make_shared<CTalkObj>(sock.release(), peer);
  auto thread = std::make_unique<platform::Thread>();
  if (!thread->start([this, talk] { run(talk); }, true)) return;
  // One conversation per gate; a gate that calls again while its last
  // conversation is still reporting its end is welcome.
  if (!talks.add_unless(talk, [peer](const CTalkObj& other) { return other.peer() == peer && !other.ended(); }))
    return;
  platform::Thread* t = thread.get();
  talk->adopt_thread(std::move(thread));
  t->resume();
}

void TalkService::run(const std::shared_ptr<CTalkObj>& talk) {
  talk->converse([this] { return settings(); });
  if (OMBRIX_TalkStatusCallback cb = status_.load()) cb(OMBRIX_TALK_ENDED, talk->handle(), talk->peer_text().c_str());
  // Handed in for joining before leaving the list, so whoever sees the list
  // empty finds every thread it has to join.
  if (auto thread = talk->release_thread()) COmbrixApiApp::instance().retire(std::move(thread));
  talks.remove(talk.get());
}

}  // namespace ombrix
