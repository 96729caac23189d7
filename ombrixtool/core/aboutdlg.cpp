/*
 * The About box shows the tool's fixed English name, version line and description, labels the OK
 * button, and closes with IDOK when that button is pressed; other commands are ignored.
 */
#include "ombrixtool/core/aboutdlg.h"

CAboutDlg::CAboutDlg() : CToolDialog(IDD_ABOUTBOX) {}

std::string CAboutDlg::MenuText() { return "&About OmbrixTool..."; }

bool CAboutDlg::OnInitDialog() {
    CWndView& wnd = *View();
    wnd.SetWindowText("About OmbrixTool");
    wnd.SetItemText(IDC_ABOUT_STATIC_NAME, "OmbrixTool, Version 1.11 (2020-08-07)");
    wnd.SetItemText(IDC_ABOUT_STATIC_TEXT, "Management tool for face-recognition access gates");
    wnd.SetItemText(IDOK, "OK");
    return true;
}

void CAboutDlg::OnCommand(int id) {
    if (id == IDOK)
        EndDialog(IDOK);
}
