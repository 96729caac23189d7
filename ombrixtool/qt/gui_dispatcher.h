#pragma once
// Carries work from any thread to the GUI thread, where Qt widgets live.
// Everything queued runs in the order it was queued; the GUI thread's own
// calls run at once. A caller that needs an answer waits for its turn;
// Shutdown() releases every waiting caller and refuses new work, so no thread
// waits forever on a window that is gone.

#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class GuiDispatcher : public QObject {
    Q_OBJECT
public:
    // Made on the GUI thread.
    GuiDispatcher();
    ~GuiDispatcher() override;

    bool OnGuiThread() const;

    // Queues fn and returns at once (GUI thread: runs it). Dropped after
    // Shutdown().
    void Post(std::function<void()> fn);
    // Runs fn on the GUI thread after everything queued before it and waits
    // for it; on the GUI thread itself fn runs at once. False when fn never
    // ran because the dispatcher was shut down.
    bool Call(std::function<void()> fn);
    // GUI thread: runs everything queued so far.
    void Drain();
    // GUI thread: drops what is queued and releases its callers; later work
    // is refused.
    void Shutdown();

protected:
    bool event(QEvent* e) override;

private:
    struct Completion {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        bool ran = false;
    };
    struct Task {
        std::function<void()> fn;
        std::shared_ptr<Completion> completion;  // null for Post
    };

    // False after Shutdown.
    bool Enqueue(Task task);
    static void Finish(Completion& completion, bool ran);

    std::mutex m_mutex;
    std::deque<Task> m_queue;
    bool m_shutDown = false;
    bool m_wakePending = false;
};
