// One job at a time on a thread of its own, so that a list transfer's file
// work overlaps its network work instead of taking turns with it.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

#include "platform/thread.h"

namespace ombrix {

class BackgroundJob {
 public:
  BackgroundJob();
  ~BackgroundJob();  // waits for the job under way, then ends the thread
  BackgroundJob(const BackgroundJob&) = delete;
  BackgroundJob& operator=(const BackgroundJob&) = delete;

  // Waits for the previous job, then starts this one. Without a thread (the
  // system refused one) the job runs at once on the caller.
  void run(std::function<void()> job);
  // Waits until no job is under way.
  void wait();

 private:
  void loop();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> job_;
  bool busy_ = false;
  bool quit_ = false;
  bool threaded_ = false;
  platform::Thread thread_;
};

}  // namespace ombrix
