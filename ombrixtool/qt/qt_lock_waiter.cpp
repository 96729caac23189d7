#include "ombrixtool/qt/qt_lock_waiter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

namespace {

const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

QtLockWaiter::QtLockWaiter(GuiDispatcher& dispatcher) : m_dispatcher(dispatcher) {}

bool QtLockWaiter::IsUiThread() { return QThread::currentThread() == thread(); }

void QtLockWaiter::WaitUntil(const std::function<bool()>& tryAcquire) {
    while (!tryAcquire()) {
        // Returns once something arrived: queued work (run by the
        // dispatcher's own event) or the wake-up of an unlock.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    }
    m_dispatcher.Drain();
}

void QtLockWaiter::Wake() { QCoreApplication::postEvent(this, new QEvent(kWakeEvent)); }

bool QtLockWaiter::event(QEvent* e) {
    if (e->type() == kWakeEvent)
        return true;  // only here to end the wait in processEvents
    return QObject::event(e);
}
