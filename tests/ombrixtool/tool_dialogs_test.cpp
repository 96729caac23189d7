// The device and settings dialogs on their own.

#include <gtest/gtest.h>

#include "fake_wnd_view.h"
#include "ombrixtool/core/configsetupdlg.h"
#include "ombrixtool/core/deviceinfodlg.h"
#include "ombrixtool/core/language.h"
#include "tool_folder.h"

namespace {

// SetUp selects language 0 from the temporary folder, so every text a dialog shows reads
// "<section>/<key>". Dialogs open over owner, and ui records their message boxes and runs the
// queued scripts.
class ToolDialogs : public ::testing::Test {
protected:
    void SetUp() override { CLanguage::Instance().SelectLanguage(0, folder.File("Language")); }

    TempToolFolder folder;
    FakeUi ui;
    FakeWndView owner{ui};
};

// The fields are checked in order: address, then user, then password, and only the first empty one
// is reported. Blank or padded values count as filled and are stored exactly as typed, without
// trimming.
TEST_F(ToolDialogs, DeviceDialogRefusesEmptyFieldsInOrderAndTakesBlanksAsTyped) {
    struct Case {
        const char* address;
        const char* user;
        const char* password;
        const char* message;  // null: confirmed
    };
    const Case cases[] = {
        {"", "", "", "Tips/IP address cannot be empty"},
        {"10.0.0.1", "", "", "Tips/User name cannot be empty"},
        {"10.0.0.1", "admin", "", "Tips/Password cannot be empty"},
        {"   ", "admin", "pw", nullptr},
        {" 10.0.0.1 ", "a b", " x", nullptr},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so the size check counts only this case's box.
        ui.boxes.clear();
        CDeviceInfoDlg dialog(DEVICE_DLG_ADD);
        bool stayedOpen = false;
        // Runs when DoModal opens the dialog. It fills the fields, picks type 3 and presses OK. No
        // end result afterwards means OK refused to close the dialog.
        ui.dialogScripts.push_back([&](CToolDialog& d, FakeWndView& w) {
            w.Type(IDC_DEVINFO_EDIT_IP, c.address);
            w.Type(IDC_DEVINFO_EDIT_USER, c.user);
            w.Type(IDC_DEVINFO_EDIT_PASSWORD, c.password);
            w.Select(IDC_DEVINFO_COMBO_TYPE, 3);
            d.OnOK();  // Enter, wherever the focus is
            stayedOpen = !w.endResult.has_value();
        });
        const int result = dialog.DoModal(owner);
        if (c.message != nullptr) {
            EXPECT_TRUE(stayedOpen) << c.address;
            ASSERT_EQ(ui.boxes.size(), 1u);
            EXPECT_EQ(ui.boxes[0].text, c.message);
            EXPECT_EQ(ui.boxes[0].caption, "Tips/Tips");
            EXPECT_EQ(ui.boxes[0].style, MB_OK);
            // Once the script returns with the dialog still open, DoModal reports IDCANCEL.
            EXPECT_EQ(result, IDCANCEL);
        } else {
            EXPECT_EQ(result, IDOK);
            EXPECT_TRUE(ui.boxes.empty());
            EXPECT_EQ(dialog.Record().address, c.address);
            EXPECT_EQ(dialog.Record().userName, c.user);
            EXPECT_EQ(dialog.Record().password, c.password);
            EXPECT_EQ(dialog.Record().deviceType, 3);
        }
    }
}

// Edit mode fills the fields and the type from the given record. With the probe catalogue, the
// title and labels show which catalogue key each one got.
TEST_F(ToolDialogs, DeviceDialogShowsItsTextsLimitsAndTheEditedRecord) {
    DeviceRecord record;
    record.address = "10.1.2.3";
    record.userName = "admin";
    record.password = "pw";
    record.deviceId = 77;
    record.deviceType = 2;
    CDeviceInfoDlg dialog(DEVICE_DLG_EDIT, record);
    ui.dialogScripts.push_back([](CToolDialog&, FakeWndView& w) {
        EXPECT_EQ(w.title, "Device Info/Device Information");
        EXPECT_EQ(w.GetItemText(IDC_DEVINFO_STATIC_TYPE), "Device Info/Device Type");
        EXPECT_EQ(w.GetItemText(IDC_DEVINFO_BTN_OK), "Tips/OK");
        for (int id : {IDC_DEVINFO_EDIT_IP, IDC_DEVINFO_EDIT_USER, IDC_DEVINFO_EDIT_PASSWORD})
            EXPECT_EQ(w[id].limit, 30);
        EXPECT_EQ(w[IDC_DEVINFO_COMBO_TYPE].items.size(), 4u);
        EXPECT_EQ(w[IDC_DEVINFO_COMBO_TYPE].items[3], "Device Info/Door Access Machine");
        EXPECT_EQ(w.GetItemText(IDC_DEVINFO_EDIT_IP), "10.1.2.3");
        EXPECT_EQ(w.ComboGetCurSel(IDC_DEVINFO_COMBO_TYPE), 2);
        w.Click(IDC_DEVINFO_BTN_OK);
    });
    ASSERT_EQ(dialog.DoModal(owner), IDOK);
    EXPECT_EQ(dialog.Record().address, "10.1.2.3");
    EXPECT_EQ(dialog.Record().deviceId, 0);  // a confirmed record starts over
    EXPECT_EQ(dialog.Record().deviceType, 2);

    // Add mode starts empty with the first type.
    CDeviceInfoDlg add(DEVICE_DLG_ADD, record);
    // Add mode ignores the record it was given. The script presses nothing, so DoModal ends with
    // IDCANCEL.
    ui.dialogScripts.push_back([](CToolDialog&, FakeWndView& w) {
        EXPECT_EQ(w.GetItemText(IDC_DEVINFO_EDIT_IP), "");
        EXPECT_EQ(w.ComboGetCurSel(IDC_DEVINFO_COMBO_TYPE), 0);
    });
    EXPECT_EQ(add.DoModal(owner), IDCANCEL);
}

TEST_F(ToolDialogs, SettingsDialogSelectsStoredValuesAndReturnsTheSelection) {
    struct Case {
        int language, excel, card;       // given
        int shownLanguage, shownCard;    // selected on opening
        int storedLanguage;              // after OK
    };
    // In the second case the stored values select entries 2 and 1, and OK keeps language 2. In the
    // third, 7 and 5 match no entry, so nothing is selected and OK returns -1 for both.
    const Case cases[] = {
        // Never chosen: the language in use shows, and OK leaves the choice to the system.
        {-1, 0, 0, LANGUAGE_ENGLISH, 0, -1},
        {2, 3, 1, 2, 1, 2},
        {7, 0, 5, -1, -1, -1},  // values no entry stands for select nothing
    };
    for (const Case& c : cases) {
        CConfigSetupDlg dialog(c.language, c.excel, c.card);
        ui.dialogScripts.push_back([&](CToolDialog&, FakeWndView& w) {
            EXPECT_EQ(w.ComboGetCurSel(IDC_CONFIG_COMBO_LANGUAGE), c.shownLanguage);
            EXPECT_EQ(w.ComboGetCurSel(IDC_CONFIG_COMBO_CARDNUM), c.shownCard);
            EXPECT_EQ(w[IDC_CONFIG_COMBO_LANGUAGE].items.at(1), "Config Setup/Simplified Chinese");
            EXPECT_EQ(w[IDC_CONFIG_COMBO_EXCEL].items.size(), 4u);
            EXPECT_EQ(w.GetItemText(IDC_CONFIG_STATIC_REBOOT), "Config Setup/Need to reboot this software if change language");
            w.Click(IDC_CONFIG_BTN_OK);
        });
        ASSERT_EQ(dialog.DoModal(owner), IDOK);
        EXPECT_EQ(dialog.Language(), c.storedLanguage);
        EXPECT_EQ(dialog.ExcelOperationType(), c.excel);
        // The card type after OK is the combo's selection, so the unmatched 5 comes back as -1.
        // The Excel type is returned as given in every case.
        EXPECT_EQ(dialog.CardNumType(), c.shownCard);
    }
}

}  // namespace
