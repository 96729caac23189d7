// The device list and its config.ini: what each button writes, and which rows
// and logged-in marks follow.

#include <gtest/gtest.h>

#include <filesystem>

#include "tool_window_fixture.h"

namespace fs = std::filesystem;

namespace {

using Strings = std::vector<std::string>;

// The fixture adds nothing; the suite runs on ToolWindowTest as it is.
class DeviceRegistry : public ToolWindowTest {};

TEST_F(DeviceRegistry, LoadKeepsCompleteEntriesThatFitAndNumbersTheRows) {
    // An address of 59 characters still fits a record and loads whole; one of 60 is refused rather
    // than cut.
    const std::string address59(59, 'a');
    const std::string address60(60, 'b');
    // With Count given as 5, the sixth entry lies past it and is never read.
    Start(DevInfo({{"10.0.0.1", "admin", "p1"},
                   {"10.0.0.2", "admin", ""},  // no password: no row
                   {"10.0.0.3", "admin", "p3"},
                   {address60, "admin", "p4"},  // does not fit a record: refused, not cut
                   {address59, "admin", "p5"},
                   {"10.0.0.6", "admin", "p6"}},  // past "Count"
                  5));
    EXPECT_EQ(Addresses(), (Strings{"10.0.0.1", "10.0.0.3", address59}));
    // Rows are numbered from 1 in the first column, and each row's item data is its index in the
    // loaded list, here 0 to 2 since nothing is sorted yet.
    EXPECT_EQ(view.Column(IDC_LIST_DEVICE, 0), (Strings{"1", "2", "3"}));
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(view[IDC_LIST_DEVICE].rows[row].data, row);
}

TEST_F(DeviceRegistry, MissingFileGivesEmptyListAndAddWritesEntryOne) {
    Start();
    EXPECT_TRUE(Addresses().empty());

    AnswerDeviceDialog("192.168.1.20", "admin", "secret", 2);
    view.Click(IDC_BTN_ADD_DEVICE);

    EXPECT_EQ(Addresses(), Strings{"192.168.1.20"});
    EXPECT_EQ(folder.Config("Count"), "1");
    EXPECT_EQ(folder.Config("DEVICEIP1"), "192.168.1.20");
    EXPECT_EQ(folder.Config("USERNAME1"), "admin");
    EXPECT_EQ(folder.Config("PASSWORD1"), "secret");
    // The type lives in memory only.
    EXPECT_EQ(dlg->DeviceList().at(0).deviceType, 2);
    EXPECT_EQ(folder.ConfigText().find("Type"), std::string::npos);
    // It holds passwords: its owner's alone.
    EXPECT_EQ(fs::status(folder.ConfigFile()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(DeviceRegistry, AddGoesAfterTheFilesLastEntrySoSkippedEntriesSurvive) {
    Start(DevInfo({{"10.0.0.1", "admin", "p1"}, {"10.0.0.2", "admin", ""}, {"10.0.0.3", "admin", "p3"}}));
    // Entry 2 has no password, so only entries 1 and 3 show.
    ASSERT_EQ(Addresses().size(), 2u);

    AnswerDeviceDialog("10.0.0.4", "root", "p4");
    view.Click(IDC_BTN_ADD_DEVICE);

    // The new entry is numbered after the file's last entry, 3, not after the two rows shown, so
    // entry 2 is neither overwritten nor dropped.
    EXPECT_EQ(folder.Config("Count"), "4");
    EXPECT_EQ(folder.Config("DEVICEIP3"), "10.0.0.3");
    EXPECT_EQ(folder.Config("DEVICEIP2"), "10.0.0.2");  // the incomplete entry is left as it was
    EXPECT_EQ(folder.Config("DEVICEIP4"), "10.0.0.4");
    EXPECT_EQ(folder.Config("USERNAME4"), "root");
    // A file that others could read becomes private at the first write.
    EXPECT_EQ(fs::status(folder.ConfigFile()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // Reloading shows the same rows as before the reload.
    view.Click(IDC_BTN_REFRESH_DEVICE);
    // Entry 2 is still skipped on reload, and the added entry follows entry 3.
    EXPECT_EQ(Addresses(), (Strings{"10.0.0.1", "10.0.0.3", "10.0.0.4"}));
}

TEST_F(DeviceRegistry, AddOfAListedAddressIsRefusedAndChangesNothing) {
    Start(DevInfo({{"10.0.0.1", "admin", "p1"}}));
    const std::string before = folder.ConfigText();

    AnswerDeviceDialog("10.0.0.1", "other", "other");
    view.Click(IDC_BTN_ADD_DEVICE);

    EXPECT_EQ(ui.BoxTexts(), Strings{"Tips/The same IP address already exist"});
    EXPECT_EQ(ui.boxes.at(0).caption, "Tips/Tips");
    EXPECT_EQ(folder.ConfigText(), before);
    EXPECT_EQ(Addresses(), Strings{"10.0.0.1"});

    // A cancelled dialog writes nothing either.
    view.Click(IDC_BTN_ADD_DEVICE);
    // The second click had no script queued, so the fake cancelled the dialog and the file stayed
    // as it was.
    EXPECT_EQ(folder.ConfigText(), before);
}

TEST_F(DeviceRegistry, OperationsOnCheckedRowsReportWhatIsMissing) {
    Start(DevInfo({{"10.0.0.1", "admin", "p1"}, {"10.0.0.2", "admin", "p2"}}));
    const std::string before = folder.ConfigText();
    // With nothing checked, each of these four buttons raises the same box and does nothing else.
    for (int button : {IDC_BTN_EDIT_DEVICE, IDC_BTN_DELETE_DEVICE, IDC_BTN_LOGIN, IDC_BTN_LOGOUT}) {
        ui.boxes.clear();
        view.Click(button);
        EXPECT_EQ(ui.BoxTexts(), Strings{"Tips/Please check device"}) << button;
    }
    // Edit takes exactly one checked row; with two it refuses before any dialog opens.
    Check({0, 1});
    ui.boxes.clear();
    view.Click(IDC_BTN_EDIT_DEVICE);
    EXPECT_EQ(ui.BoxTexts(), Strings{"Tips/Only one device can be edited"});
    EXPECT_TRUE(ui.dialogsRun.empty());
    EXPECT_EQ(folder.ConfigText(), before);
}

TEST_F(DeviceRegistry, EditWritesTheEntryTheRowCameFromAfterSkipsAndSorting) {
    // Entry 2 has no user name and is skipped, so the file's entries 1 and 3 become rows 0 and 1.
    Start(DevInfo({{"10.0.0.9", "u1", "p1"}, {"10.0.0.5", "", "p2"}, {"10.0.0.10", "u3", "p3"}}));
    view.ClickHeader(IDC_LIST_DEVICE, 1);  // 10.0.0.9, 10.0.0.10
    view.ClickHeader(IDC_LIST_DEVICE, 1);  // 10.0.0.10, 10.0.0.9
    ASSERT_EQ(Addresses(), (Strings{"10.0.0.10", "10.0.0.9"}));
    Check({1});
    LogIn();
    view.Click(IDC_BTN_SELECT_ALL_DEVICE);  // now "Withdraw"
    view.CheckRow(IDC_LIST_DEVICE, 0, false);

    // The dialog opens on the row's own record.
    ui.dialogScripts.push_back([](CToolDialog&, FakeWndView& w) {
        // Entry 1's values, although the row is second on screen and entry 2 was skipped; the type
        // combo starts at index 0.
        EXPECT_EQ(w.GetItemText(IDC_DEVINFO_EDIT_IP), "10.0.0.9");
        EXPECT_EQ(w.GetItemText(IDC_DEVINFO_EDIT_USER), "u1");
        EXPECT_EQ(w.GetItemText(IDC_DEVINFO_EDIT_PASSWORD), "p1");
        EXPECT_EQ(w.ComboGetCurSel(IDC_DEVINFO_COMBO_TYPE), 0);
        w.Type(IDC_DEVINFO_EDIT_IP, "10.0.0.99");
        w.Type(IDC_DEVINFO_EDIT_PASSWORD, "new");
        w.Click(IDC_DEVINFO_BTN_OK);
    });
    view.Click(IDC_BTN_EDIT_DEVICE);

    // Only entry 1 changes: the user name stays as it was, and entries 2 and 3 and Count are
    // untouched.
    EXPECT_EQ(folder.Config("DEVICEIP1"), "10.0.0.99");
    EXPECT_EQ(folder.Config("USERNAME1"), "u1");
    EXPECT_EQ(folder.Config("PASSWORD1"), "new");
    EXPECT_EQ(folder.Config("DEVICEIP2"), "10.0.0.5");
    EXPECT_EQ(folder.Config("DEVICEIP3"), "10.0.0.10");
    EXPECT_EQ(folder.Config("Count"), "3");
    // Reloaded in file order, without logged-in marks, select-all reset.
    EXPECT_EQ(Addresses(), (Strings{"10.0.0.99", "10.0.0.10"}));
    EXPECT_TRUE(LoggedIn().empty());
    EXPECT_EQ(Status(), (Strings{"", ""}));
    // The select-all flag is reset with the reload, so the caption reads Select All again although
    // it read Withdraw before.
    EXPECT_EQ(view.GetItemText(IDC_BTN_SELECT_ALL_DEVICE), "Main Interface/Select All");
}

TEST_F(DeviceRegistry, DeleteRewritesTheRemainingRowsAsConsecutiveEntries) {
    Start(DevInfo({{"10.0.0.1", "u1", "p1"},
                   {"10.0.0.2", "u2", "p2"},
                   {"10.0.0.3", "u3", "p3"},
                   {"10.0.0.4", "u4", "p4"},
                   {"10.0.0.5", "u5", "p5"}}));
    Check({0});
    LogIn();
    view.CheckRow(IDC_LIST_DEVICE, 0, false);
    Check({1, 3});
    view.Click(IDC_BTN_DELETE_DEVICE);

    ASSERT_EQ(ui.boxes.size(), 1u);
    // No answer is queued, so the yes/no question gets the fake's default IDYES and the delete
    // goes ahead.
    EXPECT_EQ(ui.boxes[0].text, "Tips/Are you sure you want to delete the device?");
    EXPECT_EQ(ui.boxes[0].style, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(folder.Config("Count"), "3");
    // The three remaining rows are written as entries 1 to 3 in row order, each with its own
    // account.
    const Strings expected[] = {{"10.0.0.1", "u1", "p1"}, {"10.0.0.3", "u3", "p3"}, {"10.0.0.5", "u5", "p5"}};
    for (int i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i + 1);
        EXPECT_EQ((Strings{folder.Config("DEVICEIP" + n), folder.Config("USERNAME" + n), folder.Config("PASSWORD" + n)}),
                  expected[i]);
    }
    // Entries 4 and 5 lose their keys; the three names checked stand for them.
    for (const char* gone : {"DEVICEIP4", "USERNAME4", "PASSWORD5"})
        EXPECT_EQ(folder.Config(gone), "") << gone;
    EXPECT_EQ(Addresses(), (Strings{"10.0.0.1", "10.0.0.3", "10.0.0.5"}));
    EXPECT_TRUE(LoggedIn().empty());
}

TEST_F(DeviceRegistry, DeleteLeavesNoStaleEntryBehindAndKeepsOtherKeys) {
    folder.WriteConfig(DevInfo({{"10.0.0.1", "u1", "p1"}, {"10.0.0.2", "u2", ""}, {"10.0.0.3", "u3", "p3"}}) +
                       "Comment=kept\nDEVICEIP9=stale\n");
    Start();
    Check({0});
    view.Click(IDC_BTN_DELETE_DEVICE);
    // Unlike Add, Delete rewrites from the rows: the skipped entry 2 and the stray DEVICEIP9 go,
    // while Comment, a key outside the entries, stays.
    EXPECT_EQ(folder.Config("Count"), "1");
    EXPECT_EQ(folder.Config("DEVICEIP1"), "10.0.0.3");
    for (const char* gone : {"DEVICEIP2", "USERNAME2", "DEVICEIP3", "PASSWORD3", "DEVICEIP9"})
        EXPECT_EQ(folder.Config(gone), "") << gone;
    EXPECT_EQ(folder.Config("Comment"), "kept");
}

TEST_F(DeviceRegistry, DeleteAnsweredNoChangesNothing) {
    Start(DevInfo({{"10.0.0.1", "u1", "p1"}, {"10.0.0.2", "u2", "p2"}}));
    const std::string before = folder.ConfigText();
    Check({0});
    LogIn();
    // IDNO answers the delete question, so the file, the rows and the login all stay.
    ui.boxAnswers.push_back(IDNO);
    view.Click(IDC_BTN_DELETE_DEVICE);
    EXPECT_EQ(folder.ConfigText(), before);
    EXPECT_EQ(Addresses().size(), 2u);
    EXPECT_EQ(LoggedIn(), Strings{"10.0.0.1"});
}

TEST_F(DeviceRegistry, LogInAndOutKeepOneCopyPerAddressAndRefreshShowsMarksAgain) {
    Start(DevInfo({{"10.0.0.1", "u1", "p1"}, {"10.0.0.2", "u2", "p2"}, {"10.0.0.3", "u3", "p3"}}));
    Check({0, 2});
    LogIn();
    // The second LogIn adds no copies: the list holds one record per address, with its password,
    // in row order.
    LogIn();
    EXPECT_EQ(LoggedIn(), (Strings{"10.0.0.1", "10.0.0.3"}));
    EXPECT_EQ(dlg->LoggedInList().at(1).password, "p3");
    EXPECT_EQ(Status(), (Strings{"Tips/Login successful", "", "Tips/Login successful"}));
    EXPECT_TRUE(dlg->IsLoggedIn("10.0.0.3"));
    EXPECT_FALSE(dlg->IsLoggedIn("10.0.0.30"));

    // Column 3 is set by hand to a progress text; Refresh blanks it but shows the login marks
    // again.
    view.ListSetItemText(IDC_LIST_DEVICE, 0, 3, "3/10");  // an export's progress
    view.Click(IDC_BTN_REFRESH_DEVICE);
    EXPECT_EQ(Status(), (Strings{"Tips/Login successful", "", "Tips/Login successful"}));
    EXPECT_EQ(view.Column(IDC_LIST_DEVICE, 3), (Strings{"", "", ""}));

    Check({0});
    view.Click(IDC_BTN_LOGOUT);
    EXPECT_EQ(LoggedIn(), Strings{"10.0.0.3"});
    EXPECT_EQ(Status(), (Strings{"Tips/Log Out", "", "Tips/Login successful"}));
}

TEST_F(DeviceRegistry, LogOutRemovesEveryCopyOfTheAddress) {
    // Two entries with one address can come from the file or from Edit.
    Start(DevInfo({{"10.0.0.1", "u1", "p1"}, {"10.0.0.1", "u2", "p2"}}));
    Check({0});
    LogIn();
    view.CheckRow(IDC_LIST_DEVICE, 0, false);
    Check({1});
    LogIn();  // already logged in by address: no second copy
    EXPECT_EQ(LoggedIn(), Strings{"10.0.0.1"});
    // Logout with row 1 checked removes the address, so the copy logged in from row 0 goes too.
    view.Click(IDC_BTN_LOGOUT);
    EXPECT_TRUE(LoggedIn().empty());
}

TEST_F(DeviceRegistry, SelectAllTogglesEveryRowAndItsCaption) {
    Start();
    // On an empty list the caption stays Select All.
    view.Click(IDC_BTN_SELECT_ALL_DEVICE);
    EXPECT_EQ(view.GetItemText(IDC_BTN_SELECT_ALL_DEVICE), "Main Interface/Select All");

    folder.WriteConfig(DevInfo({{"10.0.0.1", "u", "p"}, {"10.0.0.2", "u", "p"}}));
    // The file is written after Start, so Refresh is what loads the two rows.
    view.Click(IDC_BTN_REFRESH_DEVICE);
    view.CheckRow(IDC_LIST_DEVICE, 1);
    // With one row already checked, Select All checks every row and its caption becomes Withdraw.
    view.Click(IDC_BTN_SELECT_ALL_DEVICE);
    EXPECT_EQ(view.GetItemText(IDC_BTN_SELECT_ALL_DEVICE), "Main Interface/Withdraw");
    EXPECT_TRUE(view.ListGetCheck(IDC_LIST_DEVICE, 0) && view.ListGetCheck(IDC_LIST_DEVICE, 1));
    view.Click(IDC_BTN_SELECT_ALL_DEVICE);
    EXPECT_EQ(view.GetItemText(IDC_BTN_SELECT_ALL_DEVICE), "Main Interface/Select All");
    EXPECT_FALSE(view.ListGetCheck(IDC_LIST_DEVICE, 0) || view.ListGetCheck(IDC_LIST_DEVICE, 1));

    // The record list has its own flag and button.
    view.Click(IDC_BTN_SELECT_ALL_RECORD);
    EXPECT_EQ(view.GetItemText(IDC_BTN_SELECT_ALL_RECORD), "Main Interface/Select All");
    view.ListInsertItem(IDC_LIST_RECORD, 0, "1");
    // The record list behaves the same: empty, it keeps Select All; with one row, it turns to
    // Withdraw.
    view.Click(IDC_BTN_SELECT_ALL_RECORD);
    EXPECT_EQ(view.GetItemText(IDC_BTN_SELECT_ALL_RECORD), "Main Interface/Withdraw");
    EXPECT_TRUE(view.ListGetCheck(IDC_LIST_RECORD, 0));
}

TEST_F(DeviceRegistry, SortingOrdersAddressesNumericallyOtherColumnsByteWise) {
    Start(DevInfo({{"10.0.0.10", "u", "p"},
                   {"gate.local", "u", "p"},
                   {"10.0.0.9", "u", "p"},
                   {"9.1.1.1", "u", "p"},
                   {"10.0.0.9:8080", "u", "p"},
                   {"10.0.0.2:9000", "u", "p"}}));
    Check({2});
    view.ClickHeader(IDC_LIST_DEVICE, 1);
    // By host, then port.
    EXPECT_EQ(Addresses(), (Strings{"9.1.1.1", "10.0.0.2:9000", "10.0.0.9", "10.0.0.9:8080", "10.0.0.10", "gate.local"}));
    Start(DevInfo({{"10.0.0.10", "u", "p"}, {"gate.local", "u", "p"}, {"10.0.0.9", "u", "p"}, {"9.1.1.1", "u", "p"}}));
    Check({2});
    view.ClickHeader(IDC_LIST_DEVICE, 1);
    EXPECT_EQ(Addresses(), (Strings{"9.1.1.1", "10.0.0.9", "10.0.0.10", "gate.local"}));
    EXPECT_EQ(view.Column(IDC_LIST_DEVICE, 0), (Strings{"1", "2", "3", "4"}));
    // Check marks and item data move with their rows.
    EXPECT_TRUE(view.ListGetCheck(IDC_LIST_DEVICE, 1));
    EXPECT_EQ(view[IDC_LIST_DEVICE].rows[1].data, 2);

    view.ClickHeader(IDC_LIST_DEVICE, 1);
    EXPECT_EQ(Addresses(), (Strings{"gate.local", "10.0.0.10", "10.0.0.9", "9.1.1.1"}));

    Check({3});
    LogIn();  // "9.1.1.1" and "10.0.0.9"
    // Every user name is "u"; the expected marks on rows 2 and 3 show that equal keys leave the
    // rows where they were.
    view.ClickHeader(IDC_LIST_DEVICE, 2);
    EXPECT_EQ(Status(), (Strings{"", "", "Tips/Login successful", "Tips/Login successful"}));
}

TEST_F(DeviceRegistry, SortingByRowNumberIsByteWise) {
    std::vector<std::vector<std::string>> entries;
    for (int i = 1; i <= 10; ++i)
        entries.push_back({"10.0.0." + std::to_string(i), "u", "p"});
    Start(DevInfo(entries));
    // Column 0 holds row numbers as text and compares them byte-wise.
    view.ClickHeader(IDC_LIST_DEVICE, 0);
    EXPECT_EQ(Addresses().at(1), "10.0.0.10");  // "10" sorts between "1" and "2"
}

}  // namespace
