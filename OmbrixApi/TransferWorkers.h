// The long-running helpers of the sessions: list-transfer workers, upgrade
// threads and playback receivers. Each runs on a thread of its own under a
// key (its session and its kind), so "one at a time per session" is one
// lookup, and each gets a stop signal that its waits watch, so a session
// that ends, an uninit and the library's unload can end them all promptly.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <mutex>

#include "platform/event.h"
#include "platform/thread.h"

namespace ombrix {

enum class WorkKind { list_transfer, upgrade, playback };

class TransferWorkers {
 public:
  using Body = std::function<void(const platform::StopSignal& stop)>;

  // Made on first use, after the module state, so it is torn down before it.
  static TransferWorkers& instance();

  TransferWorkers() = default;
  ~TransferWorkers();  // stops and joins every worker
  TransferWorkers(const TransferWorkers&) = delete;
  TransferWorkers& operator=(const TransferWorkers&) = delete;

  // Runs body on a new thread under (owner, kind); false when a worker of
  // that key is still running or no thread could be made.
  bool start(const void* owner, WorkKind kind, Body body);
  bool running(const void* owner, WorkKind kind);
  // Stops every worker of owner and waits for them (never for the calling
  // thread itself, which ends on its own).
  void stop_owner(const void* owner);

  // False once the library is being unloaded: workers then stay silent,
  // since the application may already be half gone.
  bool may_call_back() const;

 private:
  struct Worker {
    const void* owner;
    WorkKind kind;
    platform::StopSignal stop;
    platform::Thread thread;
  };
  void reap_locked(std::list<std::unique_ptr<Worker>>& ended);

  mutable std::mutex mutex_;
  std::list<std::unique_ptr<Worker>> workers_;
  bool unloading_ = false;
};

}  // namespace ombrix
