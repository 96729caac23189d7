/*
 * Runs jobs one at a time on a worker thread. run waits until busy_ clears, stores the job and
 * sets busy_; loop moves the job out, runs it without the lock and then clears busy_. The
 * destructor waits for that job to finish before loop returns.
 */
#include "OmbrixApi/BackgroundJob.h"

namespace ombrix {

BackgroundJob::BackgroundJob() { threaded_ = thread_.start([this] { loop(); }, false); }

BackgroundJob::~BackgroundJob() {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !busy_; });
    quit_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void BackgroundJob::run(std::function<void()> job) {
  if (!threaded_) {
    job();
    return;
  }
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !busy_; });
  job_ = std::move(job);
  busy_ = true;
  changed_.notify_all();
}

void BackgroundJob::wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !busy_; });
}

void BackgroundJob::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return busy_ || quit_; });
    if (busy_) {
      std::function<void()> job = std::move(job_);
      // The mutex is released while the job runs, so run and wait block on changed_ and not on the
      // mutex.
      lock.unlock();
      job();
      lock.lock();
      busy_ = false;
      changed_.notify_all();
    } else {
      return;
    }
  }
}

}  // namespace ombrix
