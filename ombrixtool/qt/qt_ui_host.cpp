/*
 * Open builds the Qt window from the dialog's template, wraps it in a MarshalledView, attaches the
 * dialog to that view and gives a main dialog's window lock the GUI-thread waiter. Close undoes
 * these steps before the widgets are destroyed.
 */
#include "ombrixtool/qt/qt_ui_host.h"

#include "ombrixtool/core/ombrixtooldlg.h"
#include "ombrixtool/qt/dialog_templates.h"
#include "ombrixtool/qt/gui_dispatcher.h"
#include "ombrixtool/qt/marshalled_view.h"
#include "ombrixtool/qt/qt_lock_waiter.h"
#include "ombrixtool/qt/qt_wnd_view.h"

QtUiHost::QtUiHost()
    : m_dispatcher(std::make_unique<GuiDispatcher>()), m_waiter(std::make_unique<QtLockWaiter>(*m_dispatcher)) {}

QtUiHost::~QtUiHost() { Close(); }

QtWndView* QtUiHost::Open(CToolDialog& dialog) {
    const DialogTemplate* layout = FindDialogTemplate(dialog.TemplateId());
    // Only one window at a time: a second Open while one exists returns null and leaves the first
    // untouched.
    if (layout == nullptr || m_window)
        return nullptr;
    m_dialog = &dialog;
    m_window = std::make_unique<QtWndView>(*layout, nullptr);
    m_view = std::make_unique<MarshalledView>(*m_window, *m_dispatcher);
    if (auto* main = dynamic_cast<COmbrixToolDlg*>(&dialog))
        main->WindowLock().SetWaiter(m_waiter.get());
    m_window->Bind(&dialog);
    dialog.Attach(m_view.get());
    dialog.OnInitDialog();
    m_window->show();
    return m_window.get();
}

int QtUiHost::RunModal(CToolDialog& dialog) {
    if (Open(dialog) == nullptr)
        return IDCANCEL;
    const int result = m_window->exec();
    Close();
    // exec returns 0 for a rejected window, and that is reported as IDCANCEL.
    return result == 0 ? IDCANCEL : result;
}

void QtUiHost::Close() {
    if (!m_window)
        return;
    m_dispatcher->Shutdown();
    m_view->Detach();
    if (auto* main = dynamic_cast<COmbrixToolDlg*>(m_dialog))
        main->WindowLock().SetWaiter(nullptr);
    m_window->Bind(nullptr);
    m_window.reset();
}
