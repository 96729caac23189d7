#pragma once
// The small box behind the "About" entry of the main window's system menu.

#include <string>

#include "ombrixtool/core/tool_dialog.h"

class CAboutDlg : public CToolDialog {
public:
    CAboutDlg();

    // The text of the system menu entry.
    static std::string MenuText();

    bool OnInitDialog() override;
    void OnCommand(int id) override;
};
