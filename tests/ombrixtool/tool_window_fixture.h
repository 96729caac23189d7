/*
 * Runs the main window over a fake view inside a temporary tool folder, so window tests start from
 * a known config.ini. Start writes the given config text, if any, and hands over to StartIn.
 * StartIn creates the dialog with the folder as its config folder and the given working folder,
 * attaches the view, runs OnInitDialog, and makes every login succeed. The helpers then drive the
 * window through the view: clicking Log In and joining the gate workers, reading device-list
 * columns, checking rows, and queueing answers for the next device dialog. DevInfo builds the
 * config.ini text the tests start from.
 */
#pragma once
// The main window on a fake screen, in a throw-away program folder.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_wnd_view.h"
#include "ombrixtool/core/deviceinfodlg.h"
#include "offline_login.h"
#include "ombrixtool/core/ombrixtooldlg.h"
#include "tool_folder.h"

class ToolWindowTest : public ::testing::Test {
protected:
    TempToolFolder folder;
    FakeUi ui;
    FakeWndView view{ui};
    std::unique_ptr<COmbrixToolDlg> dlg;

    void Start(const std::string& config = "") {
        // An empty string writes nothing, so the folder keeps whatever config.ini it already has,
        // or none.
        if (!config.empty())
            folder.WriteConfig(config);
        StartIn(folder.Path());
    }
    void StartIn(const std::string& workingDir) {
        dlg = std::make_unique<COmbrixToolDlg>(ToolOptions{folder.Path(), workingDir});
        view.dialog = dlg.get();
        // Only the card-number edit reports typing to the dialog, and the record list gets a fixed
        // rectangle on the fake screen.
        view.notifyingEdits = {IDC_EDIT_CARD_NO};
        view[IDC_LIST_RECORD].rect = {300, 250, 600, 300};
        dlg->Attach(&view);
        dlg->OnInitDialog();
        AcceptEveryLogin(*dlg);
    }

    // Log In, and wait until every checked gate was asked.
    void LogIn() {
        view.Click(IDC_BTN_LOGIN);
        // Joining the workers makes every gate's answer land before the test reads the status
        // column or LoggedIn.
        dlg->GateWork().JoinWorkers();
    }

    std::vector<std::string> Addresses() { return view.Column(IDC_LIST_DEVICE, 1); }
    std::vector<std::string> Status() { return view.Column(IDC_LIST_DEVICE, 2); }
    void Check(std::initializer_list<int> rows) {
        for (int row : rows)
            view.CheckRow(IDC_LIST_DEVICE, row);
    }
    std::vector<std::string> LoggedIn() {
        std::vector<std::string> addresses;
        for (const DeviceRecord& r : dlg->LoggedInList())
            addresses.push_back(r.address);
        return addresses;
    }

    // The next device dialog gets these fields and is confirmed with its OK button.
    void AnswerDeviceDialog(const std::string& address, const std::string& user, const std::string& password,
                            int type = 0) {
        // Captured by value because the script runs later, when the dialog opens, after this
        // call's arguments are gone.
        ui.dialogScripts.push_back([=](CToolDialog&, FakeWndView& w) {
            w.Type(IDC_DEVINFO_EDIT_IP, address);
            w.Type(IDC_DEVINFO_EDIT_USER, user);
            w.Type(IDC_DEVINFO_EDIT_PASSWORD, password);
            w.Select(IDC_DEVINFO_COMBO_TYPE, type);
            w.Click(IDC_DEVINFO_BTN_OK);
        });
    }
};

// config.ini text listing (address, user, password) entries 1..n.
inline std::string DevInfo(const std::vector<std::vector<std::string>>& entries, int count = -1) {
    // With count left at -1, Count is the number of entries; a given count lets Count disagree
    // with the entries. For example, two entries give "Count=2" and keys DEVICEIP1 to PASSWORD2.
    std::string text = "[DEVINFO]\nCount=" + std::to_string(count < 0 ? static_cast<int>(entries.size()) : count) + "\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        text += "DEVICEIP" + n + "=" + entries[i][0] + "\n";
        text += "USERNAME" + n + "=" + entries[i][1] + "\n";
        text += "PASSWORD" + n + "=" + entries[i][2] + "\n";
    }
    return text;
}
