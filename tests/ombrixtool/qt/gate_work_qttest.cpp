// The gate work in the Qt window: a record search against a simulated gate
// with its rows and message arriving from the worker, and a discovery through
// the search dialog against a loopback listener.

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>

#include "../gate_sim_fixture.h"
#include "../loopback_listeners.h"
#include "../tool_window_fixture.h"
#include "ombrixtool/core/gate_work.h"
#include "ombrixtool/core/ombrixtooldlg.h"
#include "ombrixtool/core/search_device_dlg.h"
#include "ombrixtool/qt/qt_ui_host.h"
#include "ombrixtool/qt/qt_wnd_view.h"
#include "qt_test_support.h"

namespace {

// Acts on the next visible modal window of type T.
template <typename T>
void WhenModalOf(std::function<void(T*)> act) {
    // The timer has no parent and polls every 5 ms, so it keeps running inside the modal's own
    // event loop; it must be started before the click that opens the modal blocks.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, act = std::move(act)] {
        // Another modal of a different type gives null here and is ignored.
        T* modal = qobject_cast<T*>(QApplication::activeModalWidget());
        if (modal == nullptr || !modal->isVisible())
            return;
        timer->stop();
        // Fires once: the timer stops and deletes itself before acting, so nested handlers start
        // their own timers.
        timer->deleteLater();
        act(modal);
    });
    timer->start(5);
}

class GateWorkInQt : public ::testing::Test {
protected:
    // Catalogue 0 is English, so captions and messages compare as English texts.
    void Open(const std::string& config) {
        UseShippedCatalogue(folder, 0);
        folder.WriteConfig(config);
        window = host.Open(dlg);
        ASSERT_NE(window, nullptr);
        // The device list is a table whose rows are the configured gates.
        devices = qobject_cast<QTableWidget*>(window->Control(IDC_LIST_DEVICE));
    }
    QPushButton* Button(int id) const { return qobject_cast<QPushButton*>(window->Control(id)); }

    TempToolFolder folder;
    // Both tool folders are the temporary folder, so the config and catalogue written there are
    // what the dialog reads.
    COmbrixToolDlg dlg{ToolOptions{folder.Path(), folder.Path()}};
    QtUiHost host;
    QtWndView* window = nullptr;
    QTableWidget* devices = nullptr;
};

TEST_F(GateWorkInQt, RecordSearchFillsTheListAndEndsWithItsMessage) {
    auto sim = gate_sim::StartSim(130, 0);
    ASSERT_TRUE(sim);
    Open(DevInfo({{sim->Address(), "admin", "123456"}}));
    // Only checked devices take part in login and search.
    devices->item(0, 0)->setCheckState(Qt::Checked);
    Button(IDC_BTN_LOGIN)->click();
    // The gate is asked; only its answer logs it in.
    ASSERT_TRUE(PumpUntil([&] {
        return devices->item(0, 2)->text() == "Login successful" &&
               window->Control(COmbrixToolDlg::BusySet().back())->isEnabled();
    }));
    std::tm day{};
    ParseLocalTime("2020-08-07 00:00:00", day);
    // Start and end on the same day cover that whole day.
    window->SetDateTime(IDC_DATE_START, day);
    window->SetDateTime(IDC_DATE_END, day);

    QString message;
    // The handler must be set before the click, which blocks while the finish box is up; its first
    // button closes it.
    WhenModalOf<QMessageBox>([&](QMessageBox* box) {
        message = box->text();
        box->buttons().front()->click();
    });
    Button(IDC_BTN_RECORD_SEARCH)->click();
    // The message alone does not end the work; the re-enabled button shows the worker has let the
    // window go.
    ASSERT_TRUE(PumpUntil([&] { return !message.isEmpty() && Button(IDC_BTN_SEARCH_DEVICE)->isEnabled(); }));

    EXPECT_EQ(message, "Search finish");
    auto* records = qobject_cast<QTableWidget*>(window->Control(IDC_LIST_RECORD));
    EXPECT_EQ(records->rowCount(), 130);
    // Row 129 is the 130th record, and its first cell shows its number.
    EXPECT_EQ(records->item(129, 0)->text(), "130");
    EXPECT_EQ(qobject_cast<QLabel*>(window->Control(IDC_STATIC_TOTAL))->text(), "Total:130");
    // Workers are joined before the fixture tears the window down.
    dlg.GateWork().JoinWorkers();
}

TEST_F(GateWorkInQt, SearchDialogStartsADiscoveryThatAddsTheGateFound) {
    Listeners gate;
    ASSERT_TRUE(gate.Listen({"127.0.0.2"}));
    // One configured gate makes the found one arrive as the second row.
    Open(DevInfo({{"10.9.9.9", "a", "b"}}));
    // Probes go to the listener's port instead of the default one.
    dlg.GateWork().Discovery().SetProbePort(gate.port);

    WhenModalOf<QMessageBox>([](QMessageBox* question) {
        // The search dialog opens only after Yes, so its handler is set from within the
        // question's.
        WhenModalOf<QtWndView>([](QtWndView* dialog) {
            EXPECT_EQ(dialog->windowTitle(), "Device Search");
            // The dialog opens with its default start address, overwritten below.
            EXPECT_EQ(dialog->GetItemText(IDC_SEARCH_IP_BEGIN), "172.168.2.1");
            EXPECT_EQ(qobject_cast<QLineEdit*>(dialog->Control(IDC_SEARCH_EDIT_PASSWORD))->echoMode(),
                      QLineEdit::Password);
            dialog->SetItemText(IDC_SEARCH_IP_BEGIN, "127.0.0.1");
            dialog->SetItemText(IDC_SEARCH_IP_END, "127.0.0.3");
            // Two threads share the three addresses.
            dialog->SetItemText(IDC_SEARCH_EDIT_THREADS, "2");
            qobject_cast<QPushButton*>(dialog->Control(IDC_SEARCH_BTN_OK))->click();
        });
        question->button(QMessageBox::Yes)->click();
    });
    Button(IDC_BTN_SEARCH_DEVICE)->click();
    auto* status = qobject_cast<QLabel*>(window->Control(IDC_STATIC_SEARCH_STATUS));
    // The status text and the new row arrive separately, so both are awaited.
    ASSERT_TRUE(PumpUntil([&] { return status->text() == "Search finish, 1 device(s) found" && devices->rowCount() == 2; }));
    // The monitor reads the rows through this thread while it rewrites
    // config.ini, so the window keeps serving until the file is complete.
    ASSERT_TRUE(PumpUntil([&] { return folder.Config("PASSWORD2") == "hqtzv"; }));
    // Workers are joined before the config and list are checked.
    dlg.GateWork().JoinWorkers();

    EXPECT_EQ(devices->item(1, 1)->text(), "127.0.0.2");
    EXPECT_TRUE(Button(IDC_BTN_SEARCH_DEVICE)->isEnabled());
    // The count now includes the found gate, numbered 2 in the key names.
    EXPECT_EQ(folder.Config("Count"), "2");
    EXPECT_EQ(folder.Config("USERNAME2"), "admin");
    EXPECT_EQ(folder.Config("PASSWORD2"), "hqtzv");
}

}  // namespace
