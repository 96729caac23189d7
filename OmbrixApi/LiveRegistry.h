// The live objects behind the handles given to the application. A handle is
// the address of an object; it is honoured only while the object is listed
// here, and a successful lookup hands out a hold (a shared_ptr) that keeps the
// object alive until the export returns, even if the session ends meanwhile.
// A stale or foreign handle therefore finds nothing and never touches freed
// memory.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace ombrix {

template <class T>
class LiveRegistry {
 public:
  std::shared_ptr<T> find(const void* handle) const {
    std::lock_guard lock(mutex_);
    auto it = items_.find(handle);
    return it == items_.end() ? nullptr : it->second;
  }

  // Adds obj unless `refuse` (called under the lock with every listed object)
  // says no; the check and the insertion are one step.
  bool add_unless(std::shared_ptr<T> obj, const std::function<bool(const T&)>& refuse) {
    std::lock_guard lock(mutex_);
    if (refuse)
      for (auto& [handle, item] : items_)
        if (refuse(*item)) return false;
    const void* key = obj.get();
    items_.emplace(key, std::move(obj));
    return true;
  }
  void add(std::shared_ptr<T> obj) { add_unless(std::move(obj), nullptr); }

  // The removed object, or null when it was not listed.
  std::shared_ptr<T> remove(const void* handle) {
    std::shared_ptr<T> out;
    {
      std::lock_guard lock(mutex_);
      auto it = items_.find(handle);
      if (it == items_.end()) return nullptr;
      out = std::move(it->second);
      items_.erase(it);
      // Under the lock: a waiter that sees the list empty (or the object
      // gone) may destroy the registry at once, and must not find this
      // thread still inside it.
      emptied_.notify_all();
    }
    return out;
  }

  std::vector<std::shared_ptr<T>> snapshot() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<T>> out;
    out.reserve(items_.size());
    for (auto& [handle, item] : items_) out.push_back(item);
    return out;
  }

  std::vector<std::shared_ptr<T>> take_all() {
    std::vector<std::shared_ptr<T>> out;
    {
      std::lock_guard lock(mutex_);
      for (auto& [handle, item] : items_) out.push_back(std::move(item));
      items_.clear();
      emptied_.notify_all();
    }
    return out;
  }

  // Waits until no object is listed (objects leave on their own).
  void wait_empty() const {
    std::unique_lock lock(mutex_);
    emptied_.wait(lock, [&] { return items_.empty(); });
  }

  // Waits until the object behind `handle` has left the list.
  void wait_gone(const void* handle) const {
    std::unique_lock lock(mutex_);
    emptied_.wait(lock, [&] { return items_.find(handle) == items_.end(); });
  }

  size_t size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable emptied_;
  std::unordered_map<const void*, std::shared_ptr<T>> items_;
};

}  // namespace ombrix
