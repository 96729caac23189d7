// The main window's start-up, its fields and the rules that are not about the
// device list.

#include <gtest/gtest.h>

#include <filesystem>

#include "ombrixtool/core/language.h"
#include "platform/codepage.h"
#include "tool_window_fixture.h"

namespace {

using Strings = std::vector<std::string>;

// Every test here works through the view, dlg, folder and ui members it inherits from
// ToolWindowTest; the class adds nothing of its own.
class MainWindow : public ToolWindowTest {};

TEST_F(MainWindow, StartUpFillsTheWindowFromTheCatalogue) {
    Start(DevInfo({{"10.0.0.1", "u", "p"}}));

    EXPECT_EQ(view.title, "OmbrixTool--V1.11-20200807");
    EXPECT_TRUE(view.hasIcon);
    EXPECT_FALSE(view.aboutMenuText.empty());
    EXPECT_TRUE(view.centered);
    EXPECT_EQ(COmbrixToolDlg::MainWindow(), dlg.get());
    // Start-up is expected to create defaultLog inside the fixture's folder; the next test relies
    // on it failing there.
    EXPECT_TRUE(std::filesystem::is_directory(folder.File("defaultLog")));

    // Each expected text is the catalogue's section/key path as the test catalogue yields it, so a
    // match proves which key each control reads; the search status is expected to start empty.
    const std::pair<int, const char*> captions[] = {
        {IDC_BTN_ADD_DEVICE, "Main Interface/Add Device"},
        {IDC_BTN_SELECT_ALL_RECORD, "Main Interface/Select All"},
        {IDC_GROUP_EXPORTING, "Main Interface/Exporting"},
        {IDC_STATIC_CARD_NO, "Main Interface/Card No."},
        {IDC_CHECK_WITH_PIC, "Main Interface/With Pic"},
        {IDC_BTN_IMPORT_STOP, "Main Interface/Stop"},
        {IDC_STATIC_NOTE, "Tips/Note2_2"},
        {IDC_STATIC_TOTAL, "Tips/Total:0"},
        {IDC_STATIC_SEARCH_STATUS, ""},
    };
    for (const auto& [id, text] : captions)
        EXPECT_EQ(view.GetItemText(id), text) << id;

    // Both lists must carry all three extended styles at once, so a missing flag changes the whole
    // value.
    const unsigned style = LVS_EX_CHECKBOXES | LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT;
    EXPECT_EQ(view[IDC_LIST_DEVICE].listStyle, style);
    EXPECT_EQ(view[IDC_LIST_RECORD].listStyle, style);
    // Each pair is a column's title key and its width; order matters because the vector is
    // compared whole.
    const std::vector<std::pair<std::string, int>> deviceColumns = {{"Device List/Serial Number", 40},
                                                                     {"Device List/Device Address", 190},
                                                                     {"Device List/Status", 115},
                                                                     {"Device List/Result", 75}};
    EXPECT_EQ(view[IDC_LIST_DEVICE].columns, deviceColumns);
    const auto& recordColumns = view[IDC_LIST_RECORD].columns;
    // The record list must have exactly 14 columns; only three are checked, and the last one has
    // an empty title and width 100.
    ASSERT_EQ(recordColumns.size(), 14u);
    EXPECT_EQ(recordColumns[3], (std::pair<std::string, int>{"Compare Record List/Create Time", 135}));
    EXPECT_EQ(recordColumns[12], (std::pair<std::string, int>{"Compare Record List/Temperature", 80}));
    EXPECT_EQ(recordColumns[13], (std::pair<std::string, int>{"", 100}));

    // Combo defaults: type at its first item, sex at "All" (index 2), channel at "All" (index 4)
    // and disabled.
    EXPECT_EQ(view[IDC_COMBO_TYPE].items.size(), 3u);
    EXPECT_EQ(view[IDC_COMBO_TYPE].selection, 0);
    EXPECT_EQ(view[IDC_COMBO_SEX].items,
              (Strings{"Main Interface/Male", "Main Interface/Female", "Main Interface/All"}));
    EXPECT_EQ(view[IDC_COMBO_SEX].selection, 2);
    EXPECT_EQ(view[IDC_COMBO_CHANNEL].items.at(4), "Main Interface/All");
    EXPECT_EQ(view[IDC_COMBO_CHANNEL].selection, 4);
    EXPECT_FALSE(view[IDC_COMBO_CHANNEL].enabled);
    EXPECT_EQ(view.GetItemText(IDC_EDIT_AGE_FROM), "0");
    EXPECT_EQ(view.GetItemText(IDC_EDIT_AGE_TO), "100");
    // The upper age field takes at most 3 characters, just enough for its default of "100".
    EXPECT_EQ(view[IDC_EDIT_AGE_TO].limit, 3);
    EXPECT_EQ(view.GetItemText(IDC_EDIT_CARD_NO), "0");
    // The time pickers cover a whole day, 00:00:00 to 23:59:59; the two date pickers only need to
    // show the same day of the month.
    const std::tm start = view.GetDateTime(IDC_TIME_START);
    const std::tm end = view.GetDateTime(IDC_TIME_END);
    EXPECT_EQ((std::vector<int>{start.tm_hour, start.tm_min, start.tm_sec, end.tm_hour, end.tm_min, end.tm_sec}),
              (std::vector<int>{0, 0, 0, 23, 59, 59}));
    EXPECT_EQ(view.GetDateTime(IDC_DATE_START).tm_mday, view.GetDateTime(IDC_DATE_END).tm_mday);
    // After a full start this list is hidden; the next test expects it still visible when start-up
    // stops early.
    EXPECT_FALSE(view[IDC_LIST_UNUSED].visible);

    // These nine name-list, import and export buttons start disabled, while every member of
    // BusySet starts enabled.
    for (int id : {IDC_BTN_ADD_NAMELIST, IDC_BTN_EDIT_NAMELIST, IDC_BTN_DELETE_NAMELIST, IDC_BTN_LIST_SEARCH,
                   IDC_BTN_EXCEL_IMPORT, IDC_BTN_PIC_IMPORT, IDC_BTN_IMPORT_START, IDC_BTN_IMPORT_STOP,
                   IDC_BTN_LIST_EXPORT})
        EXPECT_FALSE(view[id].enabled) << id;
    for (int id : COmbrixToolDlg::BusySet())
        EXPECT_TRUE(view[id].enabled) << id;
    EXPECT_EQ(Addresses(), Strings{"10.0.0.1"});
}

// The first start, over an existing log folder, must succeed; then dlg, controls, title and
// centring are reset by hand so only the second start's effects are seen.
TEST_F(MainWindow, WithoutItsLogFolderTheWindowComesUpWithCaptionsOnly) {
    std::filesystem::create_directory(folder.File("defaultLog"));
    Start(DevInfo({{"10.0.0.1", "u", "p"}}));  // an existing log folder is fine
    EXPECT_EQ(Addresses().size(), 1u);
    dlg.reset();
    view.controls.clear();
    view.title.clear();
    view.centered = false;

    // A regular file named blocked means no folder can be created beneath it, so StartIn on that
    // path cannot make its defaultLog folder.
    folder.Write("blocked", "a file, so no folder can be made below it");

    // Expected: title and login caption are set, but columns, rows and combo items stay empty, the
    // unused list stays visible and the window is not centred, so start-up stops after the
    // captions.
    StartIn(folder.File("blocked"));
    EXPECT_EQ(view.title, "OmbrixTool--V1.11-20200807");
    EXPECT_EQ(view.GetItemText(IDC_BTN_LOGIN), "Main Interface/Log In");
    EXPECT_TRUE(view[IDC_LIST_DEVICE].columns.empty());
    EXPECT_TRUE(view[IDC_LIST_DEVICE].rows.empty());
    EXPECT_TRUE(view[IDC_COMBO_SEX].items.empty());
    EXPECT_TRUE(view[IDC_LIST_UNUSED].visible);
    EXPECT_FALSE(view.centered);
}

TEST_F(MainWindow, LanguageSettingPicksTheCatalogueAtStartUp) {
    // -1 follows the system: a Simplified Chinese system with code page 936.
    folder.Write("Language/OmbrixTool.ini", "[LANGUAGE]\nLanguage=-1\n0=Probe\n1=ProbeZh\n");
    // Both overrides are cleared right after Start so later tests see the real locale; since the
    // codeset reports UTF-8, the Chinese choice here rests on the locale name, and the "zh:"
    // prefix marks text from the ProbeZh catalogue.
    platform::set_locale_name_override("zh_CN.GBK");
    platform::set_system_codeset_override("UTF-8");
    Start();
    platform::set_locale_name_override(nullptr);
    platform::set_system_codeset_override(nullptr);
    EXPECT_EQ(view.GetItemText(IDC_BTN_LOGIN), "zh:Main Interface/Log In");
    EXPECT_EQ(CLanguage::Instance().LanguageId(), LANGUAGE_SIMPLIFIED_CHINESE);
}

// Counts every disabled control after disabling the busy set: 25 means the 15 busy-set controls
// plus the 9 name-list buttons and the channel combo that were already disabled at start.
TEST_F(MainWindow, BusySetSwitchesExactlyItsFifteenControls) {
    Start();
    dlg->SetBusySetEnabled(false);
    int disabled = 0;
    for (const auto& [id, control] : view.controls)
        disabled += control.enabled ? 0 : 1;
    // 15 of the busy set, 9 name-list controls and the channel filter.
    EXPECT_EQ(disabled, 15 + 9 + 1);
    EXPECT_FALSE(view[IDC_BTN_STOP].enabled);
    EXPECT_FALSE(view[IDC_CHECK_WITH_PIC].enabled);
    // Re-enabling turns the whole busy set back on but must leave list export, which is outside
    // the set, disabled.
    dlg->SetBusySetEnabled(true);
    for (int id : COmbrixToolDlg::BusySet())
        EXPECT_TRUE(view[id].enabled) << id;
    EXPECT_FALSE(view[IDC_BTN_LIST_EXPORT].enabled);
}

// Pairs of typed text and shown text: decimal or hex values above 4294967295 are replaced by
// 4294967295, "-1" is shown as 4294967295, while "-5", "0777", "12ab" and the empty text stay as
// typed.
TEST_F(MainWindow, CardNumberFieldIsClampedToThirtyTwoBits) {
    Start();
    const std::pair<const char*, const char*> cases[] = {
        {"4294967296", "4294967295"},
        {"99999999999999999999999", "4294967295"},
        {"0x100000000", "4294967295"},
        {"0xFFFFFFFF", "4294967295"},  // the largest value itself, written out
        {"-1", "4294967295"},          // wraps to the largest value
        {"4294967295", "4294967295"},
        {"4294967294", "4294967294"},
        {"0777", "0777"},
        {"-5", "-5"},
        {"12ab", "12ab"},
        {"", ""},
    };
    for (const auto& [typed, shown] : cases) {
        view.Type(IDC_EDIT_CARD_NO, typed);
        EXPECT_EQ(view.GetItemText(IDC_EDIT_CARD_NO), shown) << typed;
    }
}

TEST_F(MainWindow, ResizingKeepsTheRecordListAndMovesItsNeighbours) {
    Start();
    // Record list placed at left 300, top 250; its size of 10 by 10 is expected to be replaced.
    view[IDC_LIST_RECORD].rect = {300, 250, 10, 10};
    // With a 1200 by 800 client area the list keeps its corner and grows to width 1200-300-10 =
    // 890 and height 800-250-40 = 510.
    dlg->OnSize(1200, 800);
    EXPECT_EQ((std::vector<int>{view[IDC_LIST_RECORD].rect.left, view[IDC_LIST_RECORD].rect.top,
                                view[IDC_LIST_RECORD].rect.width, view[IDC_LIST_RECORD].rect.height}),
              (std::vector<int>{300, 250, 1200 - 300 - 10, 800 - 250 - 40}));
    const auto rectOf = [&](int id) {
        const ViewRect r = view[id].rect;
        return std::vector<int>{r.left, r.top, r.width, r.height};
    };
    // Neighbours follow the new size: select-all at top 772 (800-28), total at left 385 (300+80+5)
    // and top 777, note at top 765 with height 30.
    EXPECT_EQ(rectOf(IDC_BTN_SELECT_ALL_RECORD), (std::vector<int>{300, 772, 80, 25}));
    EXPECT_EQ(rectOf(IDC_STATIC_TOTAL), (std::vector<int>{385, 777, 100, 25}));
    EXPECT_EQ(rectOf(IDC_STATIC_NOTE), (std::vector<int>{10, 765, 290, 30}));
}

TEST_F(MainWindow, SettingsDialogStoresItsChoicesAndKeepsAnUnchosenLanguage) {
    // Stored settings: Language -1 (follow the system), Excel operation 3, card number type 1;
    // with an English locale the language in use is English.
    folder.Write("Language/OmbrixTool.ini", "[LANGUAGE]\nLanguage=-1\nExcelOperationType=3\nCardNumType=1\n0=Probe\n");
    platform::set_locale_name_override("en_US.UTF-8");
    Start();
    platform::set_locale_name_override(nullptr);

    // Each queued script runs when the next dialog opens and drives it through its own view; only
    // card number type is changed here, so Language must stay stored as -1 rather than the English
    // shown.
    ui.dialogScripts.push_back([](CToolDialog&, FakeWndView& w) {
        EXPECT_EQ(w.title, "Config Setup/Config setup");
        EXPECT_EQ(w.ComboGetCurSel(IDC_CONFIG_COMBO_LANGUAGE), LANGUAGE_ENGLISH);  // the one in use
        EXPECT_EQ(w.ComboGetCurSel(IDC_CONFIG_COMBO_EXCEL), 3);
        EXPECT_EQ(w.ComboGetCurSel(IDC_CONFIG_COMBO_CARDNUM), 1);
        w.Select(IDC_CONFIG_COMBO_CARDNUM, 0);
        w.Click(IDC_CONFIG_BTN_OK);
    });
    // Opening the settings dialog runs the first queued script; the three stored settings are then
    // read back from the ini file.
    view.Click(IDC_BTN_CONFIG_SETUP);
    EXPECT_EQ(folder.Setting("Language"), "-1");
    EXPECT_EQ(folder.Setting("ExcelOperationType"), "3");
    EXPECT_EQ(folder.Setting("CardNumType"), "0");

    // Enter confirms as the button does; the next opening shows what was stored.
    ui.dialogScripts.push_back([](CToolDialog& d, FakeWndView& w) {
        EXPECT_EQ(w.ComboGetCurSel(IDC_CONFIG_COMBO_CARDNUM), 0);
        w.Select(IDC_CONFIG_COMBO_LANGUAGE, 3);
        d.OnOK();
    });
    // The new language is stored at once but the login caption keeps its current text in this run.
    view.Click(IDC_BTN_CONFIG_SETUP);
    EXPECT_EQ(folder.Setting("Language"), "3");
    EXPECT_EQ(view.GetItemText(IDC_BTN_LOGIN), "Main Interface/Log In");  // applies at the next start

    // Escape stores nothing.
    ui.dialogScripts.push_back([](CToolDialog& d, FakeWndView& w) {
        w.Select(IDC_CONFIG_COMBO_LANGUAGE, 1);
        // Cancelling after changing the language must leave the stored value at 3.
        d.OnCancel();
    });
    view.Click(IDC_BTN_CONFIG_SETUP);
    EXPECT_EQ(folder.Setting("Language"), "3");
}

// The about command runs only the about box and leaves the window open; OK and Cancel on the main
// window each set its end result to IDOK or IDCANCEL.
TEST_F(MainWindow, EnterAndEscapeCloseTheWindowAndAboutOpensItsBox) {
    Start();
    view.dialog->OnAbout();
    EXPECT_EQ(ui.dialogsRun, std::vector<int>{IDD_ABOUTBOX});
    EXPECT_FALSE(view.endResult.has_value());
    dlg->OnOK();
    EXPECT_EQ(view.endResult, IDOK);
    dlg->OnCancel();
    EXPECT_EQ(view.endResult, IDCANCEL);
}

}  // namespace
