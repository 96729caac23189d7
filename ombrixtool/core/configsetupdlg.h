#pragma once
// Edits the three stored settings: language, Excel operation type and card
// number mode. The language takes effect at the next start.

#include "ombrixtool/core/tool_dialog.h"

class CConfigSetupDlg : public CToolDialog {
public:
    CConfigSetupDlg(int language, int excelOperationType, int cardNumType);

    // After IDOK: the selected entries, -1 for a list left without selection.
    int Language() const { return m_language; }
    int ExcelOperationType() const { return m_excelOperationType; }
    int CardNumType() const { return m_cardNumType; }

    bool OnInitDialog() override;
    void OnOK() override;
    void OnCommand(int id) override;

private:
    int m_language;
    int m_shownLanguage = -1;
    int m_excelOperationType;
    int m_cardNumType;
};
