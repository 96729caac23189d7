// Workers and the window thread: control operations of workers reach the
// widgets in order, a worker's message box under the window lock never
// deadlocks the window, and a closed window never leaves a worker waiting.

#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "ombrixtool/core/mymessagebox.h"
#include "ombrixtool/core/ombrixtooldlg.h"
#include "../offline_login.h"
#include "ombrixtool/qt/qt_ui_host.h"
#include "ombrixtool/qt/qt_wnd_view.h"
#include "qt_test_support.h"
#include "../tool_window_fixture.h"

namespace {

class WorkerThreads : public ::testing::Test {
protected:
    void SetUp() override {
        folder.WriteConfig(DevInfo({{"10.0.0.1", "u1", "p1"}, {"10.0.0.2", "u2", "p2"}}));
        window = host.Open(dlg);
        ASSERT_NE(window, nullptr);
        AcceptEveryLogin(dlg);
        devices = qobject_cast<QTableWidget*>(window->Control(IDC_LIST_DEVICE));
    }

    // The probe catalogue answers "<section>/<key>", so relabelled buttons show.
    TempToolFolder folder;
    COmbrixToolDlg dlg{ToolOptions{folder.Path(), folder.Path()}};
    QtUiHost host;
    QtWndView* window = nullptr;
    QTableWidget* devices = nullptr;
};

TEST_F(WorkerThreads, WorkerBoxUnderTheLockAndAWindowActionNeedingItBothComplete) {
    std::mutex m;
    std::condition_variable cv;
    bool holding = false;
    int answer = 0;
    std::thread worker([&] {
        std::lock_guard<CWindowLock> hold(dlg.WindowLock());
        {
            std::lock_guard<std::mutex> g(m);
            holding = true;
            cv.notify_all();
        }
        answer = CMyMessageBox::Instance().Show(*dlg.View(), "from a worker", "Tips", MB_YESNO | MB_ICONQUESTION);
        dlg.AppendDevice(DeviceRecord{"10.0.0.3", "u3", "p3"});  // still holding the lock
    });
    {
        std::unique_lock<std::mutex> g(m);
        cv.wait(g, [&] { return holding; });
    }

    QStringList boxButtons;
    WhenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), "from a worker");
        for (QAbstractButton* b : box->buttons())
            boxButtons << b->text();
        box->button(QMessageBox::Yes)->click();
    });
    // Log In needs the lock the worker holds while it waits for its box.
    devices->item(1, 0)->setCheckState(Qt::Checked);
    qobject_cast<QPushButton*>(window->Control(IDC_BTN_LOGIN))->click();

    worker.join();
    // The login worker reaches the window through this thread: serve it
    // until the gate is in and the last button of the busy set is back, so
    // that the join below waits for nothing that needs this thread.
    QWidget* last = window->Control(COmbrixToolDlg::BusySet().back());
    const bool settled = PumpUntil([&] { return dlg.IsLoggedIn("10.0.0.2") && last->isEnabled(); });
    EXPECT_TRUE(settled);
    if (!settled)
        host.Close();  // lets a worker still waiting for this thread go
    dlg.GateWork().JoinWorkers();
    EXPECT_EQ(answer, IDYES);
    boxButtons.sort();
    EXPECT_EQ(boxButtons, (QStringList{"Main Interface/NO", "Main Interface/YES"}));
    EXPECT_TRUE(dlg.IsLoggedIn("10.0.0.2"));
    EXPECT_EQ(devices->item(1, 2)->text(), "Tips/Login successful");
    // The row the worker appended before letting go of the lock is there.
    ASSERT_EQ(devices->rowCount(), 3);
    EXPECT_EQ(devices->item(2, 1)->text(), "10.0.0.3");
}

TEST_F(WorkerThreads, WorkerRowsArriveInOrderAndAClosedWindowReleasesWorkers) {
    constexpr int kRows = 200;
    std::thread worker([&] {
        for (int i = 0; i < kRows; ++i)
            dlg.AppendDevice(DeviceRecord{"10.1.0." + std::to_string(i), "u", "p"});
    });
    // The window thread keeps drawing while the worker appends.
    while (devices->rowCount() < 2 + kRows)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    worker.join();
    for (int i = 0; i < kRows; ++i) {
        ASSERT_EQ(devices->item(2 + i, 1)->text().toStdString(), "10.1.0." + std::to_string(i));
        ASSERT_EQ(devices->item(2 + i, 0)->text().toInt(), 3 + i);
    }

    host.Close();
    std::thread late([&] {
        // Nobody is left to answer: a question counts as refused, lists are empty.
        EXPECT_EQ(CMyMessageBox::Instance().Show(*dlg.View(), "late", "Tips", MB_YESNO | MB_ICONQUESTION), IDNO);
        EXPECT_EQ(dlg.View()->ListGetItemCount(IDC_LIST_DEVICE), 0);
        std::vector<int> rows;
        EXPECT_FALSE(dlg.CollectCheckedRows(rows));
    });
    late.join();
}

}  // namespace
