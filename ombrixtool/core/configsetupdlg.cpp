/*
 * Shows language, Excel operation type and card number mode as three lists preselected from the
 * constructor's values, and on OK reads the selections back for the getters. A list position is
 * the stored value.
 */
#include "ombrixtool/core/configsetupdlg.h"

#include <initializer_list>

#include "ombrixtool/core/language.h"

namespace {

constexpr const char* kSection = "Config Setup";

std::string Text(const char* key) { return CLanguage::Instance().Text(kSection, key); }

// Fills a list; a value outside it (a language of -1) selects nothing, so
// confirming without a choice stores the value unchanged.
void FillList(CWndView& wnd, int id, std::initializer_list<const char*> keys, int value) {
    for (const char* key : keys)
        wnd.ComboAddString(id, Text(key));
    // A value outside the list, such as -1 or an index past the end, leaves the list without a
    // selection.
    wnd.ComboSetCurSel(id, value >= 0 && value < static_cast<int>(keys.size()) ? value : -1);
}

}  // namespace

CConfigSetupDlg::CConfigSetupDlg(int language, int excelOperationType, int cardNumType)
    : CToolDialog(IDD_CONFIGSETUP_DIALOG),
      m_language(language),
      m_excelOperationType(excelOperationType),
      m_cardNumType(cardNumType) {}

bool CConfigSetupDlg::OnInitDialog() {
    CWndView& wnd = *View();
    wnd.SetWindowText(Text("Config setup"));
    wnd.SetItemText(IDC_CONFIG_STATIC_LANGUAGE, Text("Language"));
    wnd.SetItemText(IDC_CONFIG_STATIC_EXCEL, Text("Excel operation type"));
    wnd.SetItemText(IDC_CONFIG_STATIC_CARDNUM, Text("CardNum Mode"));
    wnd.SetItemText(IDC_CONFIG_STATIC_REBOOT, Text("Need to reboot this software if change language"));
    wnd.SetItemText(IDC_CONFIG_BTN_OK, Text("Ok"));
    // A language never chosen shows the one in use; confirming it unchanged
    // keeps the choice to the system (see OnOK).
    m_shownLanguage = m_language >= 0 ? m_language : CLanguage::Instance().LanguageId();
    FillList(wnd, IDC_CONFIG_COMBO_LANGUAGE, {"English", "Simplified Chinese", "Traditional Chinese", "Japanese"},
             m_shownLanguage);
    // The Excel types keep the order of these keys, so index 0 is "ADBC type".
    FillList(wnd, IDC_CONFIG_COMBO_EXCEL, {"ADBC type", "ADO8 type", "ADO12 type", "XML type"}, m_excelOperationType);
    FillList(wnd, IDC_CONFIG_COMBO_CARDNUM, {"Decimal", "Hexadecimal"}, m_cardNumType);
    return true;
}

void CConfigSetupDlg::OnCommand(int id) {
    if (id == IDC_CONFIG_BTN_OK)
        OnOK();
}

void CConfigSetupDlg::OnOK() {
    CWndView& wnd = *View();
    const int language = wnd.ComboGetCurSel(IDC_CONFIG_COMBO_LANGUAGE);
    // Example: a language of -1 with the language in use shown as 2 stays -1 when 2 is confirmed
    // and becomes 0 when 0 is picked. A language chosen before always takes the selection.
    if (m_language >= 0 || language != m_shownLanguage)
        m_language = language;
    // A list left without a selection gives -1 here, and -1 is stored as it is.
    m_excelOperationType = wnd.ComboGetCurSel(IDC_CONFIG_COMBO_EXCEL);
    m_cardNumType = wnd.ComboGetCurSel(IDC_CONFIG_COMBO_CARDNUM);
    EndDialog(IDOK);
}
