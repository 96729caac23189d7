/*
 * Packs person records, each followed by its picture, into one buffer of limit_ bytes that is made
 * on first use and guarded by a mutex. The buffer is handed to the caller's Send when the next
 * entry would overflow it or when it fills exactly. flush sends whatever remains and lets the
 * caller decide whether it stays queued.
 */
#include "OmbrixApi/PersonBatch.h"

#include <cstring>

#include "OmbrixApi/TextFields.h"
#include "protocol/gate_wire.h"

namespace ombrix {

namespace g = protocol::gate;

namespace {
// Record and picture are put together here before they join the batch.
constexpr size_t kStagingSize = 0x100000;
}  // namespace

int PersonBatch::send_locked(const Send& send, bool* sent) {
  return send(batch_.get(), queued_, sent);
}

int PersonBatch::add(const OMBRIX_PERSON_RECORD& person, const void* picture, const Send& send) {
  const size_t pictureLength = person.pictureLength;
  // Entry is record plus picture. With a 1000-byte limit, 800 bytes queued and a 300-byte entry,
  // the batch goes out first and the entry then starts a new one.
  const size_t entry = g::PersonRecord::SIZE + static_cast<size_t>(pictureLength);
  // Cutting the picture would import a person the gate cannot match.
  if (pictureLength > kStagingSize - g::PersonRecord::SIZE || entry > limit_)
    return OMBRIX_RET_PICTURE_TOO_LONG;
  if (picture == nullptr && pictureLength > 0) return OMBRIX_RET_ERROR;

  std::lock_guard lock(mutex_);
  if (!batch_) batch_.reset(new uint8_t[limit_]);
  if (!staging_) staging_.reset(new uint8_t[kStagingSize]);

  int result = OMBRIX_RET_SUCCESS;
  // The queue is emptied whatever the send returned, so after this the entry always fits and
  // starts at offset 0.
  if (queued_ + entry > limit_) {
    result = send_locked(send, nullptr);
    queued_ = 0;
  }
  std::memcpy(staging_.get(), &person, g::PersonRecord::SIZE);
  // Texts are converted in the staging copy, so the caller's record is left as it was.
  convert_fields(staging_.get(), g::PersonRecord::SIZE, g::PersonRecord::TEXTS, TextDirection::to_utf8);
  if (pictureLength > 0) std::memcpy(staging_.get() + g::PersonRecord::SIZE, picture, pictureLength);
  std::memcpy(batch_.get() + queued_, staging_.get(), entry);
  queued_ += entry;

  if (queued_ >= limit_) {
    result = send_locked(send, nullptr);
    queued_ = 0;
  }
  return result;
}

int PersonBatch::flush(const Send& send, const std::function<bool(int result, bool sent)>& keepOn) {
  std::lock_guard lock(mutex_);
  if (queued_ == 0) return OMBRIX_RET_SUCCESS;
  bool sent = false;
  const int result = send_locked(send, &sent);
  // Only a false from keepOn drops the batch; a true keeps it for the next flush.
  if (!keepOn(result, sent)) queued_ = 0;
  return result;
}

}  // namespace ombrix
