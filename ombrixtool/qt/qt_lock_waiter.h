#pragma once
// How the GUI thread takes the main window's lock: never by blocking. While
// a worker holds the lock, the GUI thread keeps running what workers queued
// for it, above all a message box the holder waits on, but lets no input of
// the operator in; once it has the lock it first applies what the worker
// queued before letting go, so it sees the rows and texts that worker made.

#include <QObject>

#include "ombrixtool/core/window_lock.h"
#include "ombrixtool/qt/gui_dispatcher.h"

class QtLockWaiter : public QObject, public CLockWaiter {
    Q_OBJECT
public:
    explicit QtLockWaiter(GuiDispatcher& dispatcher);

    bool IsUiThread() override;
    void WaitUntil(const std::function<bool()>& tryAcquire) override;
    void Wake() override;

protected:
    bool event(QEvent* e) override;

private:
    GuiDispatcher& m_dispatcher;
};
