#pragma once
// The tool's message box: the platform's box, with its buttons captioned from
// the text catalogue so that a Chinese operator never sees English "Yes"/"No".

#include <string>

#include "ombrixtool/core/wnd_view.h"

class CMyMessageBox {
public:
    // The process-wide box, created on first use.
    static CMyMessageBox& Instance();

    virtual ~CMyMessageBox();

    CMyMessageBox(const CMyMessageBox&) = delete;
    CMyMessageBox& operator=(const CMyMessageBox&) = delete;

    // Shows text with caption in a box owned by owner's window and returns the
    // button pressed (IDOK, IDYES, IDNO). style is MB_OK or
    // MB_YESNO | MB_ICONQUESTION. Safe from any thread: the owner's view takes
    // the box to the thread that draws it.
    int Show(CWndView& owner, const std::string& text, const std::string& caption, unsigned style);

    // The button captions of the selected language, in the system code page.
    static MessageBoxButtonTexts ButtonTexts();

private:
    CMyMessageBox() = default;
};
