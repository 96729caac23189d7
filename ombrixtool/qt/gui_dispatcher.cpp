/*
 * Implements the queue behind Post and Call. Enqueue appends under the mutex and posts a custom Qt
 * event only when no wake is pending. event() clears that mark and runs Drain on the GUI thread.
 * Call parks its caller on a Completion that Drain or Shutdown fills in.
 */
#include "ombrixtool/qt/gui_dispatcher.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

namespace {

const QEvent::Type kDrainEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

GuiDispatcher::GuiDispatcher() = default;

GuiDispatcher::~GuiDispatcher() { Shutdown(); }

bool GuiDispatcher::OnGuiThread() const { return QThread::currentThread() == thread(); }

bool GuiDispatcher::Enqueue(Task task) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        if (m_shutDown)
            return false;
        m_queue.push_back(std::move(task));
        // Only the first task after a drain posts an event; later ones ride on it, so a burst of
        // 100 Posts costs one event.
        wake = !m_wakePending;
        m_wakePending = true;
    }
    if (wake)
        QCoreApplication::postEvent(this, new QEvent(kDrainEvent));
    return true;
}

void GuiDispatcher::Post(std::function<void()> fn) {
    // The GUI thread's own calls need no queue: against other threads'
    // calls they have no order to keep.
    if (OnGuiThread()) {
        fn();
        return;
    }
    Enqueue(Task{std::move(fn), nullptr});
}

bool GuiDispatcher::Call(std::function<void()> fn) {
    if (OnGuiThread()) {
        fn();
        return true;
    }
    auto completion = std::make_shared<Completion>();
    if (!Enqueue(Task{std::move(fn), completion}))
        return false;
    std::unique_lock<std::mutex> hold(completion->mutex);
    // The Completion is shared with the queued task, so it outlives whichever of Drain or Shutdown
    // finishes it.
    completion->cv.wait(hold, [&] { return completion->done; });
    return completion->ran;
}

void GuiDispatcher::Finish(Completion& completion, bool ran) {
    std::lock_guard<std::mutex> hold(completion.mutex);
    completion.done = true;
    completion.ran = ran;
    completion.cv.notify_all();
}

void GuiDispatcher::Drain() {
    for (;;) {
        Task task;
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            if (m_queue.empty())
                return;
            task = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // A task may open a modal loop (a message box) that drains the
        // queue further; tasks still start in queue order. Its caller is
        // released however the task ends.
        struct Release {
            // Null for Post tasks, which have no caller to release.
            Completion* completion;
            ~Release() {
                if (completion != nullptr)
                    Finish(*completion, true);
            }
        } release{task.completion.get()};
        task.fn();
    }
}

void GuiDispatcher::Shutdown() {
    std::deque<Task> dropped;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_shutDown = true;
        dropped.swap(m_queue);
    }
    // Finish runs outside m_mutex; each dropped Call returns false to its caller.
    for (Task& task : dropped) {
        if (task.completion)
            Finish(*task.completion, false);
    }
}

bool GuiDispatcher::event(QEvent* e) {
    if (e->type() != kDrainEvent)
        return QObject::event(e);
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        // Cleared before draining, so a task queued while Drain runs posts a fresh event instead
        // of being missed.
        m_wakePending = false;
    }
    Drain();
    return true;
}
