/*
 * Shows the owner's platform message box with Yes, No, OK and Cancel captions taken from the
 * catalogue and converted from UTF-8 to the system code page.
 */
#include "ombrixtool/core/mymessagebox.h"

#include "ombrixtool/core/language.h"
#include "ombrixtool/core/resource.h"
#include "platform/codepage.h"

CMyMessageBox& CMyMessageBox::Instance() {
    static CMyMessageBox box;
    return box;
}

CMyMessageBox::~CMyMessageBox() = default;

MessageBoxButtonTexts CMyMessageBox::ButtonTexts() {
    CLanguage& language = CLanguage::Instance();
    auto text = [&](int id) { return platform::utf8_to_system(language.MessageBoxButtonTextUtf8(id)); };
    // The captions are fetched again on every Show, so they follow whatever language was last
    // selected.
    return MessageBoxButtonTexts{text(IDYES), text(IDNO), text(IDOK), text(IDCANCEL)};
}

int CMyMessageBox::Show(CWndView& owner, const std::string& text, const std::string& caption, unsigned style) {
    return owner.MessageBox(text, caption, style, ButtonTexts());
}
