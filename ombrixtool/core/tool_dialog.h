#pragma once
// Base of every window of the tool: the logic half of a dialog. The front end
// builds the controls of TemplateId(), attaches its view, calls
// OnInitDialog() and then forwards what the operator does.

#include <atomic>

#include "ombrixtool/core/resource.h"
#include "ombrixtool/core/wnd_view.h"

class CToolDialog {
public:
    explicit CToolDialog(int templateId);
    virtual ~CToolDialog();

    CToolDialog(const CToolDialog&) = delete;
    CToolDialog& operator=(const CToolDialog&) = delete;

    int TemplateId() const { return m_templateId; }

    // Runs this dialog modally, owned by the window of `owner`.
    int DoModal(CWndView& owner);

    // The front end attaches its view before OnInitDialog and detaches it
    // after the window has closed.
    void Attach(CWndView* view);
    CWndView* View() const { return m_view.load(); }

    virtual bool OnInitDialog() { return true; }
    // Enter, wherever the focus is (unless a button has it).
    virtual void OnOK() { EndDialog(IDOK); }
    // Escape and the close box.
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    // A button or check box was clicked.
    virtual void OnCommand(int /*id*/) {}
    // The text of an edit changed, by the operator or by the program.
    virtual void OnEditChange(int /*id*/) {}
    virtual void OnColumnClick(int /*listId*/, int /*column*/) {}
    // The client area has a new size.
    virtual void OnSize(int /*width*/, int /*height*/) {}
    // The about entry of the system menu was chosen.
    virtual void OnAbout() {}

protected:
    void EndDialog(int result);

private:
    const int m_templateId;
    // Workers read the main window's view while the window thread may attach
    // or detach it.
    std::atomic<CWndView*> m_view{nullptr};
};
