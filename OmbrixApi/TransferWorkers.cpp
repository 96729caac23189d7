#include "OmbrixApi/TransferWorkers.h"

#include "OmbrixApi/OmbrixApiApp.h"

namespace ombrix {

TransferWorkers& TransferWorkers::instance() {
  // The module state is made first, so that it outlives the workers, which
  // report through its callbacks until they are stopped.
  COmbrixApiApp::instance();
  static TransferWorkers workers;
  return workers;
}

TransferWorkers::~TransferWorkers() {
  std::list<std::unique_ptr<Worker>> all;
  {
    std::lock_guard lock(mutex_);
    unloading_ = true;
    all.swap(workers_);
  }
  for (auto& w : all) w->stop.request();
  for (auto& w : all)
    if (!w->thread.is_current()) w->thread.join();
}

bool TransferWorkers::may_call_back() const {
  std::lock_guard lock(mutex_);
  return !unloading_;
}

void TransferWorkers::reap_locked(std::list<std::unique_ptr<Worker>>& ended) {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (!(*it)->thread.running()) {
      ended.push_back(std::move(*it));
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

bool TransferWorkers::start(const void* owner, WorkKind kind, Body body) {
  std::list<std::unique_ptr<Worker>> ended;
  bool started = false;
  {
    std::lock_guard lock(mutex_);
    reap_locked(ended);
    bool busy = unloading_;
    for (auto& w : workers_)
      if (w->owner == owner && w->kind == kind) busy = true;
    if (!busy) {
      auto w = std::make_unique<Worker>();
      w->owner = owner;
      w->kind = kind;
      Worker* raw = w.get();
      // Listed before it runs, so a stop that comes at once still finds it.
      started = raw->thread.start([raw, body = std::move(body)] { body(raw->stop); }, true);
      if (started) {
        workers_.push_back(std::move(w));
        raw->thread.resume();
      }
    }
  }
  // Ended threads are joined outside the lock; they have returned already.
  ended.clear();
  return started;
}

bool TransferWorkers::running(const void* owner, WorkKind kind) {
  std::lock_guard lock(mutex_);
  for (auto& w : workers_)
    if (w->owner == owner && w->kind == kind && w->thread.running()) return true;
  return false;
}

void TransferWorkers::stop_owner(const void* owner) {
  std::list<std::unique_ptr<Worker>> mine;
  {
    std::lock_guard lock(mutex_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      Worker& w = **it;
      if (w.owner == owner && w.thread.is_current()) {
        // A worker that ends its own session cannot wait for itself: it is
        // told to stop and stays listed until it has ended.
        w.stop.request();
        ++it;
      } else if (w.owner == owner) {
        mine.push_back(std::move(*it));
        it = workers_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& w : mine) w->stop.request();
  for (auto& w : mine) w->thread.join();
}

}  // namespace ombrix
