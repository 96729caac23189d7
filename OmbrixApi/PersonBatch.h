// The queue of a batched person import. Persons are gathered, record and
// picture back to back as the gate takes them, and go out as one command-35
// message when the next would not fit or the batch is full. The buffers are
// made on first use, so a session that never imports costs nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "OmbrixApi.h"

namespace ombrix {

class PersonBatch {
 public:
  // Sends the queued bytes as one batch; the gate's result (or a transport
  // failure code). `sent`, when given, says whether the batch went out whole.
  using Send = std::function<int(const uint8_t* batch, size_t length, bool* sent)>;

  // limit: the most a batch may hold; a batch that reaches it goes out at
  // once.
  explicit PersonBatch(size_t limit) : limit_(limit) {}

  // Queues one person; the result of the last batch sent, or 1. -2 for a
  // picture that does not fit the staging buffer with its record.
  int add(const OMBRIX_PERSON_RECORD& person, const void* picture, const Send& send);

  // Sends what is queued. keepOn tells, from the result, whether the batch
  // stays queued for another try. Returns 1 when nothing was queued.
  int flush(const Send& send, const std::function<bool(int result, bool sent)>& keepOn);

  size_t queued() const {
    std::lock_guard lock(mutex_);
    return queued_;
  }

 private:
  int send_locked(const Send& send, bool* sent);

  const size_t limit_;
  mutable std::mutex mutex_;
  std::unique_ptr<uint8_t[]> batch_;
  std::unique_ptr<uint8_t[]> staging_;
  size_t queued_ = 0;
};

}  // namespace ombrix
