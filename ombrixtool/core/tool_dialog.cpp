/*
 * Keeps the template id and the attached view. DoModal defers to the owner's view, and EndDialog
 * does nothing when no view is attached.
 */
#include "ombrixtool/core/tool_dialog.h"

CToolDialog::CToolDialog(int templateId) : m_templateId(templateId) {}

CToolDialog::~CToolDialog() = default;

int CToolDialog::DoModal(CWndView& owner) { return owner.DoModal(*this); }

void CToolDialog::Attach(CWndView* view) { m_view.store(view); }

void CToolDialog::EndDialog(int result) {
    if (CWndView* view = View())
        view->EndDialog(result);
}
