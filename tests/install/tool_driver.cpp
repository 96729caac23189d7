// Loaded into an installed OmbrixTool with LD_PRELOAD: once the main window
// is up it adds one device through the real Add Device dialog, reports the
// captions it went by on stdout, and closes the window, so that a script can
// check where the tool put its files. Any step that does not come within the
// time limit ends the program with status 3.

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "ombrixtool/core/resource.h"

namespace {

template <typename T>
T* Control(QWidget* window, int id) {
    return window->findChild<T*>(QString::number(id));
}

// Calls act with the first visible top-level window that has control id,
// polling, because the tool opens its windows when it is ready.
void WhenWindowWith(int id, std::function<void(QWidget*)> act) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, id, act = std::move(act)] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && Control<QWidget>(window, id) != nullptr) {
                timer->stop();
                timer->deleteLater();
                act(window);
                return;
            }
        }
    });
    timer->start(10);
}

void Fail(const char* step) {
    std::fprintf(stderr, "tool_driver: %s\n", step);
    std::fflush(stderr);
    std::_Exit(3);
}

void Drive() {
    auto* watchdog = new QTimer;
    watchdog->setSingleShot(true);
    QObject::connect(watchdog, &QTimer::timeout, [] { Fail("the tool did not get through Add Device in time"); });
    watchdog->start(30000);

    WhenWindowWith(IDC_BTN_ADD_DEVICE, [](QWidget* main) {
        auto* add = Control<QPushButton>(main, IDC_BTN_ADD_DEVICE);
        std::printf("main window: %s\n", qPrintable(main->windowTitle()));
        std::printf("add button: %s\n", qPrintable(add->text()));
        WhenWindowWith(IDC_DEVINFO_EDIT_IP, [](QWidget* dialog) {
            std::printf("device dialog: %s\n", qPrintable(dialog->windowTitle()));
            Control<QLineEdit>(dialog, IDC_DEVINFO_EDIT_IP)->setText("10.0.0.7");
            Control<QLineEdit>(dialog, IDC_DEVINFO_EDIT_USER)->setText("admin");
            Control<QLineEdit>(dialog, IDC_DEVINFO_EDIT_PASSWORD)->setText("pw");
            Control<QPushButton>(dialog, IDC_DEVINFO_BTN_OK)->click();
        });
        add->click();  // returns when the dialog has closed
        std::printf("added\n");
        std::fflush(stdout);
        QMetaObject::invokeMethod(main, [main] { qobject_cast<QDialog*>(main)->reject(); }, Qt::QueuedConnection);
    });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(Drive)
