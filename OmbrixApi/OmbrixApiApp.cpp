#include "OmbrixApi/OmbrixApiApp.h"

#include <netinet/in.h>
#include <unistd.h>

#include "platform/address.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/debug_log.h"
#include "platform/socket.h"

namespace ombrix {

COmbrixApiApp& COmbrixApiApp::instance() {
  // Made on first use rather than at load: then it is destroyed, when the
  // library is unloaded, before the platform layer's own statics, which its
  // teardown and the sessions it stops still use.
  static COmbrixApiApp app;
  return app;
}

COmbrixApiApp::COmbrixApiApp() {
  // The platform layer keeps some state in statics made on first use. Made
  // now, they outlive this object, so the teardown below can still use them.
  platform::debug_enabled(platform::DebugSource::Ombrix);
  platform::system_codeset();
  platform::tick_ms();
}

COmbrixApiApp::~COmbrixApiApp() {
  // The application may be half gone by now (its own statics destroyed
  // before ours), so nothing calls back into it from here on.
  statusCallback = nullptr;
  eventCallback = nullptr;
  fileMessageCallback = nullptr;
  searchCallback = nullptr;
  groupCallback = nullptr;
  recFileDataCallback = nullptr;
  recFileSearchCallback = nullptr;
  testResultCallback = nullptr;
  uninit();
  // Every session has left the list only after handing its thread in.
  clients.wait_empty();
  join_retired(true);
  logons.take_all();
}

int COmbrixApiApp::init(uint16_t port, DeviceStatusCallback status, DeviceEventCallback event,
                        const char* localAddress) {
  std::lock_guard lock(lifecycleMutex_);
  shuttingDown = 0;
  statusCallback = status;
  eventCallback = event;
  if (port < 100) port = OMBRIX_DEFAULT_PORT;
  // A second init without an uninit moves the listener to the new settings
  // instead of leaving two listeners to fight over the port.
  listener_.reset();
  auto listener = std::make_unique<CListener>(
      localAddress ? localAddress : "", port, [this](int fd, uint32_t peer) { admit(fd, peer); },
      [this] { reap_retired(); });
  if (listener->start()) listener_ = std::move(listener);
  return start_discovery(localAddress);
}

void COmbrixApiApp::uninit() {
  std::vector<std::shared_ptr<CClientObj>> stopped;
  {
    std::lock_guard lock(lifecycleMutex_);
    shuttingDown = 1;
    // The listener goes first, so that no session can be admitted behind the
    // back of the stop below.
    listener_.reset();
    stopped = stop_sessions();
    // Under the lock, so that an init running meanwhile keeps the discovery
    // object it makes.
    stop_discovery();
  }
  // Waited for outside the lock: a session's last status callback may itself
  // call OMBRIX_Init or OMBRIX_UnInit.
  wait_sessions_gone(stopped);
  reap_retired();
}

int COmbrixApiApp::start_discovery(const char* localAddress) {
  // A second init replaces the discovery object rather than leaving two
  // sets of group sockets and threads behind.
  stop_discovery();
  multicast::MultiCommandConfig config;
  uint32_t local = 0;
  // An address text that is not a dotted IPv4 address binds to any address,
  // as a missing one does.
  if (localAddress != nullptr && platform::parse_ipv4(localAddress, &local)) config.local_address = local;
  std::shared_ptr<multicast::CMultiCommand> discovery = multicast::CMultiCommand::create(config);
  if (!discovery) return 0;
  const int started = discovery->start();
  std::lock_guard lock(discoveryMutex_);
  discovery_ = std::move(discovery);
  return started;
}

void COmbrixApiApp::stop_discovery() {
  std::shared_ptr<multicast::CMultiCommand> discovery;
  std::shared_ptr<multicast::CMultiCommand> retired;
  {
    std::lock_guard lock(discoveryMutex_);
    discovery.swap(discovery_);
    retired.swap(retiredDiscovery_);
  }
  // Stopped outside the lock: a search callback that is running may itself
  // call into the library. Stopping again joins the search thread of an
  // object that was stopped from inside its own callback.
  if (retired) retired->stop();
  if (!discovery) return;
  discovery->stop();
  // From inside its own search callback the object cannot wait for its
  // search thread; it is kept until the next init or uninit joins it.
  if (discovery->on_search_thread()) {
    std::lock_guard lock(discoveryMutex_);
    retiredDiscovery_ = std::move(discovery);
  }
}

int COmbrixApiApp::search_all_server(uint32_t timeoutMs, OMBRIX_SearchServerCallback callback) {
  std::shared_ptr<multicast::CMultiCommand> discovery;
  {
    std::lock_guard lock(discoveryMutex_);
    discovery = discovery_;
  }
  if (!discovery) return OMBRIX_RET_ERROR;
  multicast::CMultiCommand::SearchCallback deliver;
  if (callback != nullptr) {
    deliver = [callback](const multicast::FoundDevice& d) {
      callback(d.kind, d.text, d.sender, d.key, d.value114, d.value116, d.address120, d.address124,
               d.address128, d.address132, d.value136, d.value140, d.count, d.value17);
    };
  }
  // A zero argument or a search already running starts nothing and is
  // still answered with 1.
  (void)discovery->search_all_server(timeoutMs, std::move(deliver));
  return OMBRIX_RET_SUCCESS;
}

std::vector<std::shared_ptr<CClientObj>> COmbrixApiApp::stop_sessions() {
  auto sessions = clients.snapshot();
  for (auto& s : sessions) s->stop();
  return sessions;
}

void COmbrixApiApp::wait_sessions_gone(const std::vector<std::shared_ptr<CClientObj>>& sessions) {
  // A session leaves the list only after its disconnect callback has
  // returned, so once all are gone the application hears from none of them
  // again. From inside a callback (on a thread of the library) only the end
  // of each receive loop is awaited: a session's end waits for its transfer
  // workers, and two callbacks that uninitialise at once must not wait for
  // each other.
  const bool fromCallback = platform::Thread::current_is_module_thread();
  for (auto& s : sessions) {
    if (s->on_receive_thread()) continue;
    if (fromCallback)
      s->wait_exit(-1);
    else
      clients.wait_gone(s.get());
  }
}

void COmbrixApiApp::admit(int fd, uint32_t peerAddress) {
  platform::Socket sock(fd);
  // A connection that gets no session is closed at once.
  if (shuttingDown.load() != 0) return;
  platform::set_nonblocking(fd, true);
  platform::set_no_delay(fd, true);

  auto session = std::make_shared<CClientObj>(sock.release(), peerAddress);
  auto thread = std::make_unique<platform::Thread>();
  if (!thread->start([session] { session->receive_loop(); }, true)) return;
  // A gate that comes back while its old session is still reporting its end
  // is welcome: only a connection that is still open counts.
  const bool added = clients.add_unless(session, [peerAddress](const CClientObj& other) {
    return other.peer_address() == peerAddress && !other.closed();
  });
  // A refused session's thread is let go from its gate without running.
  if (!added) return;
  platform::Thread* t = thread.get();
  session->adopt_thread(std::move(thread));
  t->resume();
}

void COmbrixApiApp::retire(std::unique_ptr<platform::Thread> thread) {
  std::lock_guard lock(retiredMutex_);
  retired_.push_back(std::move(thread));
}

void COmbrixApiApp::reap_retired() { join_retired(false); }

void COmbrixApiApp::join_retired(bool all) {
  std::vector<std::unique_ptr<platform::Thread>> ended;
  {
    std::lock_guard lock(retiredMutex_);
    for (auto it = retired_.begin(); it != retired_.end();) {
      if (all || !(*it)->running()) {
        ended.push_back(std::move(*it));
        it = retired_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& t : ended)
    if (!t->is_current()) t->join();
  // Destroying a Thread of the calling thread detaches it; that one is at
  // its very end anyway.
}

}  // namespace ombrix
