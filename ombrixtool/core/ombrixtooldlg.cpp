/*
 * Runs the tool's main window. At start-up it locates the settings and config files, selects the
 * catalogue language, captions every control and loads the device list from the config file. The
 * device list control and m_devices are kept in step under m_lock. Each row's item data holds the
 * index of its record in m_devices, and logged-in devices are tracked by address in m_loggedIn.
 * Device buttons edit the config file and then reload the list. Searches, exports, device
 * discovery and log-in go to a CGateWork made on first use. SetLoginResult takes m_lock and
 * returns early once the view is gone.
 */
#include "ombrixtool/core/ombrixtooldlg.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <mutex>

#include "ombrixtool/core/aboutdlg.h"
#include "ombrixtool/core/busy_holds.h"
#include "ombrixtool/core/card_number.h"
#include "ombrixtool/core/configsetupdlg.h"
#include "ombrixtool/core/device_sort.h"
#include "ombrixtool/core/deviceinfodlg.h"
#include "ombrixtool/core/gate_work.h"
#include "ombrixtool/core/language.h"
#include "ombrixtool/core/mymessagebox.h"
#include "ombrixtool/core/tool_locations.h"
#include "platform/clock.h"
#include "platform/program_dir.h"

namespace {

constexpr const char* kMain = "Main Interface";
constexpr const char* kTips = "Tips";

// Pairs a control id with its key in the catalogue.
struct Caption {
    int id;
    const char* key;
};

// Captions replaced at start-up, all of section "Main Interface".
constexpr Caption kMainCaptions[] = {
    {IDC_BTN_ADD_DEVICE, "Add Device"},
    {IDC_BTN_EDIT_DEVICE, "Edit Device"},
    {IDC_BTN_DELETE_DEVICE, "Delete Device"},
    {IDC_BTN_REFRESH_DEVICE, "Refresh Device List"},
    {IDC_BTN_SELECT_ALL_DEVICE, "Select All"},
    {IDC_BTN_SEARCH_DEVICE, "Search Device"},
    {IDC_BTN_CONFIG_SETUP, "Config setup"},
    {IDC_BTN_LOGIN, "Log In"},
    {IDC_BTN_LOGOUT, "Log Out"},
    {IDC_BTN_RECORD_SEARCH, "Record Search"},
    {IDC_BTN_STOP, "Stop"},
    {IDC_BTN_RECORD_EXPORT, "Record Export"},
    {IDC_BTN_SNAP_EXPORT, "Snap Export"},
    {IDC_CHECK_WITH_PIC, "With Pic"},
    {IDC_BTN_SELECT_ALL_RECORD, "Select All"},
    {IDC_BTN_ADD_NAMELIST, "Add Name List"},
    {IDC_BTN_EDIT_NAMELIST, "Edit Name List"},
    {IDC_BTN_DELETE_NAMELIST, "Delete Name List"},
    {IDC_BTN_LIST_SEARCH, "List Search"},
    {IDC_BTN_EXCEL_IMPORT, "Excel Import"},
    {IDC_BTN_PIC_IMPORT, "Pic Import"},
    {IDC_BTN_IMPORT_START, "Start"},
    {IDC_BTN_IMPORT_STOP, "Stop"},
    {IDC_BTN_LIST_EXPORT, "List Export"},
    {IDC_GROUP_LIST_OPERATION, "List Operation"},
    {IDC_GROUP_SEARCH, "Search"},
    {IDC_GROUP_IMPORTING, "Importing"},
    {IDC_GROUP_EXPORTING, "Exporting"},
    {IDC_STATIC_START_TIME, "Start Time"},
    {IDC_STATIC_END_TIME, "End Time"},
    {IDC_STATIC_TYPE, "Type"},
    {IDC_STATIC_SEX, "Sex"},
    {IDC_STATIC_NAME, "Name"},
    {IDC_STATIC_AGE, "Age"},
    {IDC_STATIC_CARD_NO, "Card No."},
    {IDC_STATIC_CHANNEL, "Channel"},
};

// The name-list controls: shown, but the tool has no name-list function.
constexpr int kNameListControls[] = {
    IDC_BTN_ADD_NAMELIST,  IDC_BTN_EDIT_NAMELIST, IDC_BTN_DELETE_NAMELIST, IDC_BTN_LIST_SEARCH, IDC_BTN_EXCEL_IMPORT,
    IDC_BTN_PIC_IMPORT,    IDC_BTN_IMPORT_START,  IDC_BTN_IMPORT_STOP,     IDC_BTN_LIST_EXPORT,
};

// A list column: its catalogue key (null for an untitled column) and the width passed to
// ListInsertColumn.
struct Column {
    const char* key;
    int width;
};

// The address column holds an address with its port, IPv6 ones too
// ("[fd00:a8c0:6400:c8::1]:65535"); the four together fit the list without
// scrolling sideways, so that the export progress in "Result" is in sight.
constexpr Column kDeviceListColumns[] = {
    {"Serial Number", 40}, {"Device Address", 190}, {"Status", 115}, {"Result", 75}};

// The last entry has no key, so CreateListColumns gives that column an empty title.
constexpr Column kRecordListColumns[] = {
    {"Serial Number", 60}, {"List Type", 60},  {"Name", 60},      {"Create Time", 135},    {"Similarity", 60},
    {"Auth Type", 150},    {"Sex", 40},        {"ID No.", 100},   {"Telephone", 100},      {"Address", 100},
    {"MJCardNo", 80},      {"RF Card Number", 80}, {"Temperature", 80}, {nullptr, 100},
};

// For example, with the catalogue's "Total" text being "Total", TotalText(12) gives "Total:12".
std::string TotalText(int total) { return COmbrixToolDlg::Text(kTips, "Total") + ":" + std::to_string(total); }

// Today's local date with only the time of day replaced. Today(23, 59, 59), for example, is the
// last second of today.
std::tm Today(int hour, int minute, int second) {
    std::tm value = platform::local_time_now();
    value.tm_hour = hour;
    value.tm_min = minute;
    value.tm_sec = second;
    return value;
}

}  // namespace

// Stored at the end of OnInitDialog's captioning. The destructor clears it only if it still points
// at that window.
std::atomic<COmbrixToolDlg*> COmbrixToolDlg::s_mainWindow{nullptr};

COmbrixToolDlg::COmbrixToolDlg(ToolOptions options)
    : CToolDialog(IDD_OMBRIXTOOL_DIALOG),
      m_options(std::move(options)),
      m_pictureText(kPictureBufferSize, 0),
      m_pictureData(kPictureBufferSize, 0) {}

COmbrixToolDlg::~COmbrixToolDlg() {
    COmbrixToolDlg* self = this;
    // compare_exchange_strong leaves the pointer alone if it no longer holds this window.
    s_mainWindow.compare_exchange_strong(self, nullptr);
}

// Null before any OnInitDialog has run and after that window is destroyed.
COmbrixToolDlg* COmbrixToolDlg::MainWindow() { return s_mainWindow.load(); }

const std::vector<int>& COmbrixToolDlg::BusySet() { return CBusyHolds::Controls(); }

std::string COmbrixToolDlg::Text(const char* section, const char* key) { return CLanguage::Instance().Text(section, key); }

void COmbrixToolDlg::ShowTip(const char* key) {
    CMyMessageBox::Instance().Show(Wnd(), Text(kTips, key), Text(kTips, "Tips"), MB_OK);
}

bool COmbrixToolDlg::ConfirmTip(const char* key) {
    // Any answer other than IDNO counts as a yes.
    return CMyMessageBox::Instance().Show(Wnd(), Text(kTips, key), Text(kTips, "Tips"), MB_YESNO | MB_ICONQUESTION) !=
           IDNO;
}

// ---------------------------------------------------------------- start-up

bool COmbrixToolDlg::OnInitDialog() {
    // OnSize ignores every size until this flag is set and a view exists.
    m_recordListReady = true;

    // The order matters. The paths come first, and the settings file supplies the language
    // setting. SelectLanguage must run before SetCaptions and any Text call, because until then
    // the catalogue has no file and every text comes back empty.
    m_paths = LocateToolFiles(m_options.configDir, platform::program_dir());
    m_settings = ToolSettings::Read(m_paths.settingsFile);
    CLanguage::Instance().SelectLanguage(m_settings.language, m_paths.languageFolder);

    CWndView& wnd = Wnd();
    wnd.SetWindowText(kWindowTitle);
    SetCaptions();
    // The name-list controls stay visible but disabled, since OnCommand gives them no action.
    for (int id : kNameListControls)
        wnd.EnableItem(id, false);
    wnd.AddAboutMenuItem(CAboutDlg::MenuText());
    wnd.SetIcon();
    // MainWindow returns null until this point.
    s_mainWindow.store(this);

    // The folder has always been made at start-up, and an installation that
    // cannot make it has always come up without its lists.
    if (!CreateLogFolder())
        return true;

    CreateListColumns();
    InitFilterFields();
    wnd.ShowItem(IDC_LIST_UNUSED, false);
    LoadDeviceList();
    wnd.CenterWindow();
    return true;
}

bool COmbrixToolDlg::CreateLogFolder() const {
    const std::string path =
        m_options.workingDir.empty() ? std::string("defaultLog") : m_options.workingDir + "/defaultLog";
    // The folder is made in workingDir, or in the current directory when workingDir is empty. A
    // folder that already exists counts as success through EEXIST; any other mkdir error gives
    // false.
    return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

void COmbrixToolDlg::SetCaptions() {
    CWndView& wnd = Wnd();
    // A key missing from the language file gives an empty caption.
    for (const Caption& caption : kMainCaptions)
        wnd.SetItemText(caption.id, Text(kMain, caption.key));
    wnd.SetItemText(IDC_STATIC_NOTE, Text(kTips, "Note2_2"));
    wnd.SetItemText(IDC_STATIC_TOTAL, TotalText(0));
}

void COmbrixToolDlg::CreateListColumns() {
    CWndView& wnd = Wnd();
    // Both lists get checkboxes, grid lines and whole-row selection.
    const unsigned style = LVS_EX_CHECKBOXES | LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT;
    wnd.ListSetExtendedStyle(IDC_LIST_DEVICE, style);
    int column = 0;
    for (const Column& c : kDeviceListColumns)
        wnd.ListInsertColumn(IDC_LIST_DEVICE, column++, Text("Device List", c.key), c.width);
    wnd.ListSetExtendedStyle(IDC_LIST_RECORD, style);
    column = 0;
    for (const Column& c : kRecordListColumns)
        wnd.ListInsertColumn(IDC_LIST_RECORD, column++, c.key ? Text("Compare Record List", c.key) : "", c.width);
}

void COmbrixToolDlg::InitFilterFields() {
    CWndView& wnd = Wnd();
    // Start fields default to 00:00:00 and end fields to 23:59:59 of today, so the default filter
    // covers the whole current day.
    wnd.SetDateTime(IDC_DATE_START, Today(0, 0, 0));
    wnd.SetDateTime(IDC_TIME_START, Today(0, 0, 0));
    wnd.SetDateTime(IDC_DATE_END, Today(23, 59, 59));
    wnd.SetDateTime(IDC_TIME_END, Today(23, 59, 59));

    for (const char* key : {"All(all)", "Whitelist(Grant)", "Blacklist(Deny)"})
        wnd.ComboAddString(IDC_COMBO_TYPE, Text(kMain, key));
    // Each selection indexes the strings just added: type 0 is "All(all)", sex 2 is "All" and
    // channel 4 is "All". The channel combo then stays disabled.
    wnd.ComboSetCurSel(IDC_COMBO_TYPE, 0);
    for (const char* key : {"Male", "Female", "All"})
        wnd.ComboAddString(IDC_COMBO_SEX, Text(kMain, key));
    wnd.ComboSetCurSel(IDC_COMBO_SEX, 2);
    for (const char* key : {"Channel 1", "Channel 2", "Channel 3", "Channel 4", "All"})
        wnd.ComboAddString(IDC_COMBO_CHANNEL, Text(kMain, key));
    wnd.ComboSetCurSel(IDC_COMBO_CHANNEL, 4);
    wnd.EnableItem(IDC_COMBO_CHANNEL, false);

    wnd.SetItemText(IDC_EDIT_NAME, "");
    // Ages take at most three characters and default to the range 0 to 100.
    wnd.LimitText(IDC_EDIT_AGE_FROM, 3);
    wnd.LimitText(IDC_EDIT_AGE_TO, 3);
    wnd.SetItemText(IDC_EDIT_AGE_FROM, "0");
    wnd.SetItemText(IDC_EDIT_AGE_TO, "100");
    wnd.SetItemText(IDC_EDIT_CARD_NO, "0");
}

// ---------------------------------------------------------------- events

void COmbrixToolDlg::OnCommand(int id) {
    switch (id) {
    case IDC_BTN_ADD_DEVICE: OnAddDevice(); break;
    case IDC_BTN_EDIT_DEVICE: OnEditDevice(); break;
    case IDC_BTN_DELETE_DEVICE: OnDeleteDevice(); break;
    case IDC_BTN_REFRESH_DEVICE: OnRefreshDeviceList(); break;
    case IDC_BTN_SELECT_ALL_DEVICE: OnSelectAllDevices(); break;
    case IDC_BTN_SELECT_ALL_RECORD: OnSelectAllRecords(); break;
    case IDC_BTN_LOGIN: OnLogIn(); break;
    case IDC_BTN_LOGOUT: OnLogOut(); break;
    case IDC_BTN_CONFIG_SETUP: OnConfigSetup(); break;
    case IDC_BTN_RECORD_SEARCH: OnRecordSearch(); break;
    case IDC_BTN_STOP: OnStopSearch(); break;
    case IDC_BTN_RECORD_EXPORT: OnRecordExport(); break;
    case IDC_BTN_SNAP_EXPORT: OnSnapExport(); break;
    case IDC_BTN_SEARCH_DEVICE: OnSearchDevice(); break;
    default: break;  // the name-list controls and "With Pic" have no action
    }
}

void COmbrixToolDlg::OnEditChange(int id) {
    if (id != IDC_EDIT_CARD_NO)
        return;
    // Only the card number field reacts to edits. The field is rewritten only when ClampCardNumber
    // returns a value.
    if (auto clamped = ClampCardNumber(Wnd().GetItemText(IDC_EDIT_CARD_NO)))
        Wnd().SetItemText(IDC_EDIT_CARD_NO, *clamped);
}

void COmbrixToolDlg::OnSize(int width, int height) {
    // Sizes that arrive before OnInitDialog, or while there is no view, are ignored.
    if (!m_recordListReady || View() == nullptr)
        return;
    CWndView& wnd = Wnd();
    const ViewRect list = wnd.GetItemRect(IDC_LIST_RECORD);
    // The record list keeps its top-left corner and fills the window minus margins of 10 on the
    // right and 40 at the bottom. For example, a 1000 by 600 window with the list at (300, 100)
    // gives a list 690 wide and 460 high.
    wnd.MoveItem(IDC_LIST_RECORD, {list.left, list.top, width - list.left - 10, height - list.top - 40});
    // Wide enough for "Select All" and "Withdraw" in every language.
    wnd.MoveItem(IDC_BTN_SELECT_ALL_RECORD, {list.left, height - 28, 80, 25});
    // The total label sits 85 to the right of the list's left edge, beside the select-all button.
    // The note fills the strip to the left of the list.
    wnd.MoveItem(IDC_STATIC_TOTAL, {list.left + 85, height - 23, 100, 25});
    wnd.MoveItem(IDC_STATIC_NOTE, {10, height - 35, list.left - 10, 30});
}

void COmbrixToolDlg::OnAbout() {
    CAboutDlg about;
    about.DoModal(Wnd());
}

// ---------------------------------------------------------------- device list

std::vector<DeviceRecord> COmbrixToolDlg::DeviceList() {
    // Returns a copy, so the caller can use it after the lock is released.
    std::lock_guard<CWindowLock> hold(m_lock);
    return m_devices;
}

std::vector<DeviceRecord> COmbrixToolDlg::LoggedInList() {
    std::lock_guard<CWindowLock> hold(m_lock);
    return m_loggedIn;
}

void COmbrixToolDlg::LoadDeviceList() {
    // The file is read before m_lock is taken. The nested guards in AppendDevice and
    // AppendDeviceRow take the same lock again on this thread.
    const std::vector<DeviceRecord> records = CDeviceConfigFile(m_paths.configFile).Load();
    std::lock_guard<CWindowLock> hold(m_lock);
    // Rows and m_devices are cleared together and then refilled record by record. After a reload,
    // each row's item data therefore equals its record's index in m_devices.
    Wnd().ListDeleteAllItems(IDC_LIST_DEVICE);
    m_devices.clear();
    for (const DeviceRecord& record : records)
        AppendDevice(record);
}

void COmbrixToolDlg::AppendDevice(const DeviceRecord& record) {
    std::lock_guard<CWindowLock> hold(m_lock);
    m_devices.push_back(record);
    AppendDeviceRow(record.address);
}

void COmbrixToolDlg::AppendDeviceRow(const std::string& address) {
    std::lock_guard<CWindowLock> hold(m_lock);
    CWndView& wnd = Wnd();
    // The new row goes at the end and is numbered from 1 in column 0. Its item data is the row
    // index, which matches m_devices only while rows are added after a clear.
    const int row = wnd.ListGetItemCount(IDC_LIST_DEVICE);
    wnd.ListInsertItem(IDC_LIST_DEVICE, row, std::to_string(row + 1));
    wnd.ListSetItemText(IDC_LIST_DEVICE, row, 1, address);
    // The status comes from m_loggedIn, which a reload does not clear, so a refresh keeps log-in
    // status visible.
    if (IsLoggedIn(address))
        wnd.ListSetItemText(IDC_LIST_DEVICE, row, 2, Text(kTips, "Login successful"));
    wnd.ListSetItemData(IDC_LIST_DEVICE, row, row);
}

bool COmbrixToolDlg::IsLoggedIn(const std::string& address) {
    std::lock_guard<CWindowLock> hold(m_lock);
    return std::any_of(m_loggedIn.begin(), m_loggedIn.end(),
                       [&](const DeviceRecord& r) { return r.address == address; });
}

// Appends the indices of checked rows and returns whether any were added. Entries already in rows
// are kept and do not count.
bool COmbrixToolDlg::CollectCheckedRows(std::vector<int>& rows) {
    std::lock_guard<CWindowLock> hold(m_lock);
    CWndView& wnd = Wnd();
    const std::size_t before = rows.size();
    const int count = wnd.ListGetItemCount(IDC_LIST_DEVICE);
    for (int row = 0; row < count; ++row) {
        if (wnd.ListGetCheck(IDC_LIST_DEVICE, row))
            rows.push_back(row);
    }
    return rows.size() > before;
}

bool COmbrixToolDlg::ExactlyOneChecked(int& row) {
    std::vector<int> rows;
    CollectCheckedRows(rows);
    // Zero checked rows gives false, and so do two or more.
    if (rows.size() != 1)
        return false;
    row = rows.front();
    return true;
}

std::string COmbrixToolDlg::FirstCheckedAddress() {
    std::vector<int> rows;
    if (!CollectCheckedRows(rows))
        return {};
    // Column 1 holds the address. With several rows checked, only the first row's address is
    // returned.
    return Wnd().ListGetItemText(IDC_LIST_DEVICE, rows.front(), 1);
}

void COmbrixToolDlg::ClearLoggedInList() {
    std::lock_guard<CWindowLock> hold(m_lock);
    m_loggedIn.clear();
}

void COmbrixToolDlg::SetLoggedInDeviceId(const std::string& address, std::int32_t deviceId) {
    std::lock_guard<CWindowLock> hold(m_lock);
    // Only the first matching entry is updated. An address that is not logged in is ignored.
    for (DeviceRecord& record : m_loggedIn) {
        if (record.address == address) {
            record.deviceId = deviceId;
            return;
        }
    }
}

void COmbrixToolDlg::SetBusySetEnabled(bool enable) { CBusyHolds::SetEnabled(Wnd(), enable); }

// The item data is tried first as an index into m_devices, and is accepted only if that record's
// address matches the row's. Otherwise the first record with the same address is used, and null is
// returned when none has it. The pointer is into m_devices and is valid only until the vector
// changes, so callers copy the record while holding m_lock.
const DeviceRecord* COmbrixToolDlg::RecordOfRow(int row) {
    CWndView& wnd = Wnd();
    const std::string address = wnd.ListGetItemText(IDC_LIST_DEVICE, row, 1);
    const std::intptr_t data = wnd.ListGetItemData(IDC_LIST_DEVICE, row);
    if (data >= 0 && static_cast<std::size_t>(data) < m_devices.size() &&
        m_devices[static_cast<std::size_t>(data)].address == address)
        return &m_devices[static_cast<std::size_t>(data)];
    for (const DeviceRecord& record : m_devices) {
        if (record.address == address)
            return &record;
    }
    return nullptr;
}

int COmbrixToolDlg::NextEntry(const CDeviceConfigFile& file) const {
    // The next entry is one past the larger of the file's Count (a negative Count counts as 0) and
    // the highest entry in m_devices. For example, Count 5 with entries up to 7 gives 8.
    int last = std::max(file.ReadCount(), 0);
    for (const DeviceRecord& record : m_devices)
        last = std::max(last, record.entry);
    return last + 1;
}

// Rebuilds the device section from the list rows, in their current order. Each record carries the
// row's address plus the user name and password of the matching record, if one is found. With
// skipChecked, checked rows are left out; this is how OnDeleteDevice removes devices.
void COmbrixToolDlg::WriteDeviceSectionFromRows(bool skipChecked) {
    std::vector<DeviceRecord> records;
    {
        std::lock_guard<CWindowLock> hold(m_lock);
        CWndView& wnd = Wnd();
        const int count = wnd.ListGetItemCount(IDC_LIST_DEVICE);
        for (int row = 0; row < count; ++row) {
            if (skipChecked && wnd.ListGetCheck(IDC_LIST_DEVICE, row))
                continue;
            DeviceRecord entry;
            entry.address = wnd.ListGetItemText(IDC_LIST_DEVICE, row, 1);
            if (const DeviceRecord* record = RecordOfRow(row)) {
                entry.userName = record->userName;
                entry.password = record->password;
            }
            records.push_back(std::move(entry));
        }
    }
    // The file is rewritten after m_lock has been released.
    CDeviceConfigFile(m_paths.configFile).Rewrite(records);
}

void COmbrixToolDlg::ResetDeviceSelectAll() {
    m_deviceSelectAll = false;
    Wnd().SetItemText(IDC_BTN_SELECT_ALL_DEVICE, Text(kMain, "Select All"));
}

// ---------------------------------------------------------------- buttons

void COmbrixToolDlg::OnAddDevice() {
    CDeviceInfoDlg dialog(DEVICE_DLG_ADD);
    if (dialog.DoModal(Wnd()) != IDOK)
        return;
    DeviceRecord record = dialog.Record();

    bool duplicate = false;
    {
        std::lock_guard<CWindowLock> hold(m_lock);
        // The duplicate check and the append happen under one hold of m_lock, so two adds of the
        // same address cannot both pass the check.
        duplicate = !ListRowsWithText(Wnd(), IDC_LIST_DEVICE, 1, record.address).empty();
        if (!duplicate) {
            // After the file's last entry, not after the last row: entries
            // skipped at load keep their place and "Count" never shrinks.
            CDeviceConfigFile file(m_paths.configFile);
            record.entry = NextEntry(file);
            AppendDevice(record);
            file.WriteEntry(record.entry, record);
            // Count is raised to the new entry, so the file's count covers it.
            file.WriteCount(record.entry);
        }
    }
    // The tip is shown after the lock is released, so m_lock is not held while the box waits for
    // the operator.
    if (duplicate)
        ShowTip("The same IP address already exist");
}

void COmbrixToolDlg::OnEditDevice() {
    std::vector<int> rows;
    if (!CollectCheckedRows(rows)) {
        ShowTip("Please check device");
        return;
    }
    // Editing needs exactly one checked row.
    if (rows.size() > 1) {
        ShowTip("Only one device can be edited");
        return;
    }
    DeviceRecord current;
    {
        std::lock_guard<CWindowLock> hold(m_lock);
        const DeviceRecord* record = RecordOfRow(rows.front());
        // A row that matches no record is left as it is, with no tip.
        if (record == nullptr)
            return;
        current = *record;
    }
    CDeviceInfoDlg dialog(DEVICE_DLG_EDIT, current);
    if (dialog.DoModal(Wnd()) != IDOK)
        return;

    // The entry the row was loaded from, whatever its position now.
    CDeviceConfigFile file(m_paths.configFile);
    // A record loaded from the file carries its entry number. One without an entry (0 or less) is
    // written as a new entry after the last one, and Count is raised to it.
    if (current.entry > 0) {
        file.WriteEntry(current.entry, dialog.Record());
    } else {
        std::lock_guard<CWindowLock> hold(m_lock);
        const int entry = NextEntry(file);
        file.WriteEntry(entry, dialog.Record());
        file.WriteCount(entry);
    }
    // The whole list is then reloaded from the file, and every device is dropped from m_loggedIn,
    // not only the edited one.
    ResetDeviceSelectAll();
    ClearLoggedInList();
    LoadDeviceList();
}

void COmbrixToolDlg::OnDeleteDevice() {
    std::vector<int> rows;
    if (!CollectCheckedRows(rows)) {
        ShowTip("Please check device");
        return;
    }
    if (!ConfirmTip("Are you sure you want to delete the device?"))
        return;
    // Deletion rewrites the file from the unchecked rows only, after the operator confirms.
    WriteDeviceSectionFromRows(true);
    ResetDeviceSelectAll();
    ClearLoggedInList();
    LoadDeviceList();
}

void COmbrixToolDlg::OnRefreshDeviceList() {
    ResetDeviceSelectAll();
    LoadDeviceList();
}

void COmbrixToolDlg::ToggleSelectAll(int listId, int buttonId, bool& flag) {
    CWndView& wnd = Wnd();
    const int count = wnd.ListGetItemCount(listId);
    // An empty list leaves both the flag and the caption unchanged.
    if (count == 0)
        return;
    // Each click flips the state. The first click checks every row and captions the button
    // "Withdraw"; the next one unchecks them all.
    flag = !flag;
    wnd.SetItemText(buttonId, Text(kMain, flag ? "Withdraw" : "Select All"));
    for (int row = 0; row < count; ++row)
        wnd.ListSetCheck(listId, row, flag);
}

void COmbrixToolDlg::OnSelectAllDevices() { ToggleSelectAll(IDC_LIST_DEVICE, IDC_BTN_SELECT_ALL_DEVICE, m_deviceSelectAll); }

void COmbrixToolDlg::ResetRecordSelectAll() {
    m_recordSelectAll = false;
    Wnd().SetItemText(IDC_BTN_SELECT_ALL_RECORD, Text(kMain, "Select All"));
}

void COmbrixToolDlg::OnSelectAllRecords() { ToggleSelectAll(IDC_LIST_RECORD, IDC_BTN_SELECT_ALL_RECORD, m_recordSelectAll); }

// Clears the status and result columns of every checked row. If no row is checked, shows a tip and
// returns false instead.
bool COmbrixToolDlg::TakeCheckedRows(std::vector<int>& rows) {
    if (!CollectCheckedRows(rows)) {
        ShowTip("Please check device");
        return false;
    }
    for (int row : rows) {
        Wnd().ListSetItemText(IDC_LIST_DEVICE, row, 2, "");
        Wnd().ListSetItemText(IDC_LIST_DEVICE, row, 3, "");
    }
    return true;
}

void COmbrixToolDlg::OnLogIn() {
    std::vector<DeviceRecord> records;
    {
        std::lock_guard<CWindowLock> hold(m_lock);
        std::vector<int> rows;
        if (!TakeCheckedRows(rows))
            return;
        CWndView& wnd = Wnd();
        for (int row : rows) {
            const DeviceRecord* record = RecordOfRow(row);
            // A row whose record is not found is skipped and keeps its cleared status.
            if (record == nullptr)
                continue;
            wnd.ListSetItemText(IDC_LIST_DEVICE, row, 2, Text(kTips, "Logging in"));
            records.push_back(*record);
        }
    }
    // StartLogIn runs after the lock is released and receives copies of the records.
    if (!records.empty())
        StartLogIn(std::move(records));
}

void COmbrixToolDlg::SetLoginResult(const DeviceRecord& record, bool loggedIn, const std::string& status) {
    std::lock_guard<CWindowLock> hold(m_lock);
    // A failed log-in removes every m_loggedIn entry with that address. A successful one adds the
    // record only if its address is not already there.
    if (!loggedIn)
        std::erase_if(m_loggedIn, [&](const DeviceRecord& r) { return r.address == record.address; });
    else if (!IsLoggedIn(record.address))
        m_loggedIn.push_back(record);
    CWndView* view = View();
    if (view == nullptr)
        return;
    // The status goes to every row that shows the address, so it still reaches a row that sorting
    // has moved.
    for (int row : ListRowsWithText(*view, IDC_LIST_DEVICE, 1, record.address))
        view->ListSetItemText(IDC_LIST_DEVICE, row, 2, status);
}

// Log-out only changes local state here: the address leaves m_loggedIn and its row shows "Log
// Out".
void COmbrixToolDlg::OnLogOut() {
    std::lock_guard<CWindowLock> hold(m_lock);
    std::vector<int> rows;
    if (!TakeCheckedRows(rows))
        return;
    CWndView& wnd = Wnd();
    for (int row : rows) {
        const std::string address = wnd.ListGetItemText(IDC_LIST_DEVICE, row, 1);
        std::erase_if(m_loggedIn, [&](const DeviceRecord& r) { return r.address == address; });
        wnd.ListSetItemText(IDC_LIST_DEVICE, row, 2, Text(kTips, "Log Out"));
    }
}

void COmbrixToolDlg::OnConfigSetup() {
    // The dialog starts from the current settings. On OK the three values are stored and written
    // to the settings file. The catalogue language is not reselected here; SelectLanguage runs
    // only in OnInitDialog.
    CConfigSetupDlg dialog(m_settings.language, m_settings.excelOperationType, m_settings.cardNumType);
    if (dialog.DoModal(Wnd()) != IDOK)
        return;
    m_settings.language = dialog.Language();
    m_settings.excelOperationType = dialog.ExcelOperationType();
    m_settings.cardNumType = dialog.CardNumType();
    m_settings.Write(m_paths.settingsFile);
}

// ---------------------------------------------------------------- work on worker threads

CGateWork& COmbrixToolDlg::GateWork() {
    // Made on first use and shared from then on. Every work button and every log-in goes to this
    // same object.
    if (!m_gateWork)
        m_gateWork = std::make_shared<CGateWork>(*this);
    return *m_gateWork;
}

void COmbrixToolDlg::OnRecordSearch() { GateWork().OnRecordSearch(); }
void COmbrixToolDlg::OnStopSearch() { GateWork().OnStopSearch(); }
void COmbrixToolDlg::OnRecordExport() { GateWork().OnRecordExport(); }
void COmbrixToolDlg::OnSnapExport() { GateWork().OnSnapExport(); }
void COmbrixToolDlg::OnSearchDevice() { GateWork().OnSearchDevice(); }
void COmbrixToolDlg::StartLogIn(std::vector<DeviceRecord> records) { GateWork().LogIn(std::move(records)); }

// ---------------------------------------------------------------- sorting

void COmbrixToolDlg::OnColumnClick(int listId, int column) {
    // Only in-range columns of the device list sort. Clicking the same column again reverses the
    // order, and a new column starts ascending.
    if (listId != IDC_LIST_DEVICE || column < 0 || column >= kDeviceColumns)
        return;
    if (column == m_sortColumn) {
        m_sortAscending = !m_sortAscending;
    } else {
        m_sortColumn = column;
        m_sortAscending = true;
    }
    SortDeviceList();
}

void COmbrixToolDlg::SortDeviceList() {
    // A snapshot of one row: all its cells, its check state and its item data. The snapshots are
    // sorted and then written back in place.
    struct Row {
        std::string cells[kDeviceColumns];
        bool checked = false;
        std::intptr_t data = 0;
    };
    std::lock_guard<CWindowLock> hold(m_lock);
    CWndView& wnd = Wnd();
    const int count = wnd.ListGetItemCount(IDC_LIST_DEVICE);
    std::vector<Row> rows(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Row& row = rows[static_cast<std::size_t>(i)];
        for (int c = 0; c < kDeviceColumns; ++c)
            row.cells[c] = wnd.ListGetItemText(IDC_LIST_DEVICE, i, c);
        row.checked = wnd.ListGetCheck(IDC_LIST_DEVICE, i);
        row.data = wnd.ListGetItemData(IDC_LIST_DEVICE, i);
    }
    const int column = m_sortColumn;
    const bool ascending = m_sortAscending;
    // stable_sort keeps equal rows in their current order. So sorting by status after sorting by
    // address keeps the addresses ordered within each status.
    std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
        const int order = CompareDeviceCells(column, a.cells[column], b.cells[column]);
        return ascending ? order < 0 : order > 0;
    });
    for (int i = 0; i < count; ++i) {
        const Row& row = rows[static_cast<std::size_t>(i)];
        // Column 0 is renumbered 1 to n instead of moving with its row. The item data moves with
        // the row, so RecordOfRow can still find the record by index.
        wnd.ListSetItemText(IDC_LIST_DEVICE, i, 0, std::to_string(i + 1));
        for (int c = 1; c < kDeviceColumns; ++c)
            wnd.ListSetItemText(IDC_LIST_DEVICE, i, c, row.cells[c]);
        wnd.ListSetCheck(IDC_LIST_DEVICE, i, row.checked);
        wnd.ListSetItemData(IDC_LIST_DEVICE, i, row.data);
    }
}
