#include "platform/thread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>

namespace platform {

uint32_t current_thread_id() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

struct Thread::State {
  enum class Gate { closed, open, cancelled };

  std::mutex mutex;
  std::condition_variable cv;
  Gate gate = Gate::open;
  bool id_known = false;
  bool ended = false;
  uint32_t id = 0;
  std::function<void()> body;
};

namespace {

thread_local bool t_moduleThread = false;

void* thread_entry(void* arg) {
  t_moduleThread = true;
  auto* handoff = static_cast<std::shared_ptr<Thread::State>*>(arg);
  std::shared_ptr<Thread::State> state = std::move(*handoff);
  delete handoff;

  bool run;
  {
    std::unique_lock<std::mutex> lock(state->mutex);
    state->id = current_thread_id();
    state->id_known = true;
    state->cv.notify_all();
    state->cv.wait(lock, [&] { return state->gate != Thread::State::Gate::closed; });
    run = state->gate == Thread::State::Gate::open;
  }
  if (run) state->body();
  // What the body captured is released on its own thread, before it counts as ended.
  state->body = nullptr;
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->ended = true;
  }
  state->cv.notify_all();
  return nullptr;
}

}  // namespace

Thread::Thread() = default;

bool Thread::current_is_module_thread() { return t_moduleThread; }

Thread::~Thread() {
  if (!state_) return;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->gate == State::Gate::closed) state_->gate = State::Gate::cancelled;
  }
  state_->cv.notify_all();
  if (is_current()) {
    // Destroyed by its own body: nobody can join it, so let it go.
    detach();
    return;
  }
  join(-1);
}

bool Thread::start(std::function<void()> body, bool suspended, size_t stack_size) {
  if (state_) {
    bool ended;
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      ended = state_->ended;
    }
    // An earlier run that has ended is collected here, like a stale handle.
    if (!ended || !join(0)) {
      errno = EBUSY;
      return false;
    }
  }
  if (!body) {
    errno = EINVAL;
    return false;
  }

  auto state = std::make_shared<State>();
  state->body = std::move(body);
  state->gate = suspended ? State::Gate::closed : State::Gate::open;

  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) {
    errno = rc;
    return false;
  }
  if (stack_size < static_cast<size_t>(PTHREAD_STACK_MIN)) stack_size = PTHREAD_STACK_MIN;
  int rc = pthread_attr_setstacksize(&attr, stack_size);
  auto* handoff = new std::shared_ptr<State>(state);
  pthread_t handle{};
  if (rc == 0) rc = pthread_create(&handle, &attr, thread_entry, handoff);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete handoff;
    errno = rc;
    return false;
  }

  {
    // Callers expect the id at once, as thread creation hands it back on Windows.
    std::unique_lock<std::mutex> lock(state->mutex);
    state->cv.wait(lock, [&] { return state->id_known; });
    id_ = state->id;
  }
  handle_ = handle;
  state_ = std::move(state);
  return true;
}

int Thread::resume() {
  if (!state_) return -1;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->ended) return -1;
    if (state_->gate != State::Gate::closed) return 0;
    state_->gate = State::Gate::open;
  }
  state_->cv.notify_all();
  return 1;
}

bool Thread::join(int timeout_ms) {
  if (is_current()) return false;  // would wait on itself forever
  if (!state_) return true;
  {
    std::unique_lock<std::mutex> lock(state_->mutex);
    auto ended = [&] { return state_->ended; };
    if (timeout_ms < 0)
      state_->cv.wait(lock, ended);
    else if (!state_->cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), ended))
      return false;
  }
  // The body has returned; the thread is only unwinding its entry function.
  pthread_join(handle_, nullptr);
  state_.reset();
  id_ = 0;
  return true;
}

void Thread::detach() {
  if (!state_) return;
  {
    // A thread abandoned at its gate would wait there forever: let it end.
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->gate == State::Gate::closed) state_->gate = State::Gate::cancelled;
  }
  state_->cv.notify_all();
  pthread_detach(handle_);
  state_.reset();
  id_ = 0;
}

bool Thread::running() const {
  if (!state_) return false;
  std::lock_guard<std::mutex> lock(state_->mutex);
  return !state_->ended;
}

uint32_t Thread::id() const { return id_.load(); }

bool Thread::is_current() const {
  uint32_t id = id_.load();
  return id != 0 && id == current_thread_id();
}

}  // namespace platform
