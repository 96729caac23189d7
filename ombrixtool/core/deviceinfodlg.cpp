/*
 * Runs the dialog that adds or edits one gate. OnInitDialog fills the labels and the type list
 * from the language texts and, in edit mode, fills the fields from the record given to the
 * constructor. OnOK checks the three fields, cuts them to the record's sizes and ends the dialog
 * with IDOK. OnOK rebuilds the record from scratch, so after IDOK the record has identifier 0 and
 * entry 0 even when editing.
 */
#include "ombrixtool/core/deviceinfodlg.h"

#include <initializer_list>

#include "ombrixtool/core/language.h"
#include "ombrixtool/core/mymessagebox.h"

namespace {

constexpr const char* kSection = "Device Info";

const char* const kDeviceTypes[] = {"General Integration Machine", "4-way snapshot comparison server",
                                    "9-way snapshot comparison server", "Door Access Machine"};

std::string Text(const char* section, const char* key) { return CLanguage::Instance().Text(section, key); }

std::string CutTo(std::string text, std::size_t max) {
    if (text.size() > max)
        text.resize(max);
    return text;
}

}  // namespace

CDeviceInfoDlg::CDeviceInfoDlg(int mode, const DeviceRecord& record)
    : CToolDialog(IDD_DEVICEINFO_DIALOG), m_mode(mode), m_record(mode == DEVICE_DLG_EDIT ? record : DeviceRecord{}) {}

bool CDeviceInfoDlg::OnInitDialog() {
    CWndView& wnd = *View();
    wnd.SetWindowText(Text(kSection, "Device Information"));
    wnd.SetItemText(IDC_DEVINFO_STATIC_IP, Text(kSection, "IP Address"));
    wnd.SetItemText(IDC_DEVINFO_STATIC_USER, Text(kSection, "User Name"));
    wnd.SetItemText(IDC_DEVINFO_STATIC_PASSWORD, Text(kSection, "Password"));
    wnd.SetItemText(IDC_DEVINFO_STATIC_TYPE, Text(kSection, "Device Type"));
    wnd.SetItemText(IDC_DEVINFO_BTN_OK, Text("Tips", "OK"));
    // kEditLimit of 30 stays within every field's maximum (59, 31, 31), so text typed into the
    // controls fits the record.
    for (int id : {IDC_DEVINFO_EDIT_IP, IDC_DEVINFO_EDIT_USER, IDC_DEVINFO_EDIT_PASSWORD})
        wnd.LimitText(id, kEditLimit);
    for (const char* key : kDeviceTypes)
        wnd.ComboAddString(IDC_DEVINFO_COMBO_TYPE, Text(kSection, key));
    // Type 0 is selected first because add mode sets no type of its own.
    wnd.ComboSetCurSel(IDC_DEVINFO_COMBO_TYPE, 0);
    if (m_mode == DEVICE_DLG_EDIT) {
        wnd.SetItemText(IDC_DEVINFO_EDIT_IP, m_record.address);
        wnd.SetItemText(IDC_DEVINFO_EDIT_USER, m_record.userName);
        wnd.SetItemText(IDC_DEVINFO_EDIT_PASSWORD, m_record.password);
        wnd.ComboSetCurSel(IDC_DEVINFO_COMBO_TYPE, m_record.deviceType);
    }
    return true;
}

void CDeviceInfoDlg::OnCommand(int id) {
    if (id == IDC_DEVINFO_BTN_OK)
        OnOK();
}

void CDeviceInfoDlg::ShowTip(const char* key) {
    CMyMessageBox::Instance().Show(*View(), Text("Tips", key), Text("Tips", "Tips"), MB_OK);
}

void CDeviceInfoDlg::OnOK() {
    CWndView& wnd = *View();
    const std::string address = wnd.GetItemText(IDC_DEVINFO_EDIT_IP);
    const std::string userName = wnd.GetItemText(IDC_DEVINFO_EDIT_USER);
    const std::string password = wnd.GetItemText(IDC_DEVINFO_EDIT_PASSWORD);
    // The checks run in field order and stop at the first empty field, so each press shows at most
    // one tip.
    if (address.empty()) {
        ShowTip("IP address cannot be empty");
        return;
    }
    if (userName.empty()) {
        ShowTip("User name cannot be empty");
        return;
    }
    if (password.empty()) {
        ShowTip("Password cannot be empty");
        return;
    }
    // Blanks stay: the gate's address and credentials are taken as typed.
    m_record = DeviceRecord{};
    // CutTo counts bytes: a 70-byte address keeps its first 59.
    m_record.address = CutTo(address, DEVICE_ADDRESS_MAX);
    m_record.userName = CutTo(userName, DEVICE_USERNAME_MAX);
    m_record.password = CutTo(password, DEVICE_PASSWORD_MAX);
    const int type = wnd.ComboGetCurSel(IDC_DEVINFO_COMBO_TYPE);
    // A negative or too-large selection falls back to type 0, so the uint8_t cast never wraps. The
    // 4 is the number of entries in kDeviceTypes.
    m_record.deviceType = static_cast<std::uint8_t>(type >= 0 && type < 4 ? type : 0);
    EndDialog(IDOK);
}
