/*
 * Wraps a CWndView so any thread may call it. Each setter is copied into a lambda and posted
 * through the GuiDispatcher, and each getter runs through Call and waits for its value. The target
 * pointer is atomic and checked when each lambda runs on the GUI thread, so after Detach queued
 * operations do nothing and questions get their fallback. Because Post and Call share one queue, a
 * getter sees every setter queued before it.
 */
#include "ombrixtool/qt/marshalled_view.h"

#include "ombrixtool/core/resource.h"

MarshalledView::MarshalledView(CWndView& target, GuiDispatcher& dispatcher)
    : m_target(&target), m_dispatcher(dispatcher) {}

// Operations already queued still run, but they see null and do nothing.
void MarshalledView::Detach() { m_target.store(nullptr); }

template <typename Op>
void MarshalledView::Send(Op op) {
    // op is moved into the task, and mutable lets it be called as non-const on the GUI thread.
    m_dispatcher.Post([this, op = std::move(op)]() mutable {
        if (CWndView* target = m_target.load())
            op(*target);
    });
}

template <typename R, typename Op>
R MarshalledView::Ask(R fallback, Op op) {
    // Starts at the fallback. It stays so when the dispatcher is shut down and Call returns false,
    // or when the target was detached.
    R answer = fallback;
    // Capturing by reference is allowed because Call does not return until the lambda has run or
    // been dropped.
    m_dispatcher.Call([&] {
        if (CWndView* target = m_target.load())
            answer = op(*target);
    });
    return answer;
}

void MarshalledView::SetWindowText(const std::string& text) {
    Send([text](CWndView& v) { v.SetWindowText(text); });
}
void MarshalledView::SetIcon() {
    Send([](CWndView& v) { v.SetIcon(); });
}
void MarshalledView::AddAboutMenuItem(const std::string& text) {
    Send([text](CWndView& v) { v.AddAboutMenuItem(text); });
}
void MarshalledView::CenterWindow() {
    Send([](CWndView& v) { v.CenterWindow(); });
}
void MarshalledView::GetClientSize(int& width, int& height) {
    // A closed window reports a client size of 0 by 0.
    const auto size = Ask(std::pair<int, int>{0, 0}, [](CWndView& v) {
        std::pair<int, int> s;
        v.GetClientSize(s.first, s.second);
        return s;
    });
    width = size.first;
    height = size.second;
}
void MarshalledView::EndDialog(int result) {
    Send([result](CWndView& v) { v.EndDialog(result); });
}

void MarshalledView::SetItemText(int id, const std::string& text) {
    Send([id, text](CWndView& v) { v.SetItemText(id, text); });
}
std::string MarshalledView::GetItemText(int id) {
    return Ask(std::string(), [id](CWndView& v) { return v.GetItemText(id); });
}
void MarshalledView::EnableItem(int id, bool enable) {
    Send([id, enable](CWndView& v) { v.EnableItem(id, enable); });
}
bool MarshalledView::IsItemEnabled(int id) {
    return Ask(false, [id](CWndView& v) { return v.IsItemEnabled(id); });
}
void MarshalledView::ShowItem(int id, bool show) {
    Send([id, show](CWndView& v) { v.ShowItem(id, show); });
}
ViewRect MarshalledView::GetItemRect(int id) {
    return Ask(ViewRect{}, [id](CWndView& v) { return v.GetItemRect(id); });
}
void MarshalledView::MoveItem(int id, const ViewRect& rect) {
    Send([id, rect](CWndView& v) { v.MoveItem(id, rect); });
}
void MarshalledView::LimitText(int id, int chars) {
    Send([id, chars](CWndView& v) { v.LimitText(id, chars); });
}

void MarshalledView::ComboAddString(int id, const std::string& text) {
    Send([id, text](CWndView& v) { v.ComboAddString(id, text); });
}
void MarshalledView::ComboSetCurSel(int id, int index) {
    Send([id, index](CWndView& v) { v.ComboSetCurSel(id, index); });
}
int MarshalledView::ComboGetCurSel(int id) {
    // -1 matches the view's own answer for no selection.
    return Ask(-1, [id](CWndView& v) { return v.ComboGetCurSel(id); });
}

void MarshalledView::ListSetExtendedStyle(int id, unsigned style) {
    Send([id, style](CWndView& v) { v.ListSetExtendedStyle(id, style); });
}
void MarshalledView::ListInsertColumn(int id, int column, const std::string& title, int width) {
    Send([id, column, title, width](CWndView& v) { v.ListInsertColumn(id, column, title, width); });
}
int MarshalledView::ListGetItemCount(int id) {
    // 0 rows, so loops such as ListRowsWithText do nothing for a closed window.
    return Ask(0, [id](CWndView& v) { return v.ListGetItemCount(id); });
}
int MarshalledView::ListInsertItem(int id, int row, const std::string& text) {
    // Callers go on with the index they asked for; the insert itself need
    // not be waited for, as later calls queue behind it.
    Send([id, row, text](CWndView& v) { v.ListInsertItem(id, row, text); });
    // The front end's own index is not used; row is returned even if the target is detached.
    return row;
}
void MarshalledView::ListSetItemText(int id, int row, int column, const std::string& text) {
    Send([id, row, column, text](CWndView& v) { v.ListSetItemText(id, row, column, text); });
}
std::string MarshalledView::ListGetItemText(int id, int row, int column) {
    return Ask(std::string(), [id, row, column](CWndView& v) { return v.ListGetItemText(id, row, column); });
}
void MarshalledView::ListDeleteAllItems(int id) {
    Send([id](CWndView& v) { v.ListDeleteAllItems(id); });
}
bool MarshalledView::ListGetCheck(int id, int row) {
    return Ask(false, [id, row](CWndView& v) { return v.ListGetCheck(id, row); });
}
void MarshalledView::ListSetCheck(int id, int row, bool checked) {
    Send([id, row, checked](CWndView& v) { v.ListSetCheck(id, row, checked); });
}
void MarshalledView::ListSetItemData(int id, int row, std::intptr_t data) {
    Send([id, row, data](CWndView& v) { v.ListSetItemData(id, row, data); });
}
std::intptr_t MarshalledView::ListGetItemData(int id, int row) {
    // -1 is the item data reported for a closed window.
    return Ask(std::intptr_t{-1}, [id, row](CWndView& v) { return v.ListGetItemData(id, row); });
}
void MarshalledView::ListEnsureVisible(int id, int row) {
    Send([id, row](CWndView& v) { v.ListEnsureVisible(id, row); });
}

void MarshalledView::SetDateTime(int id, const std::tm& value) {
    Send([id, value](CWndView& v) { v.SetDateTime(id, value); });
}
std::tm MarshalledView::GetDateTime(int id) {
    // A zero-filled tm when nothing answered.
    return Ask(std::tm{}, [id](CWndView& v) { return v.GetDateTime(id); });
}

int MarshalledView::MessageBox(const std::string& text, const std::string& caption, unsigned style,
                               const MessageBoxButtonTexts& buttons) {
    // Nobody can answer a box of a closed window: a question counts as refused.
    const int unanswered = (style & MB_YESNO) != 0 ? IDNO : IDOK;
    // The text, caption and buttons are read by reference; Ask waits, so they stay alive until the
    // box is done.
    return Ask(unanswered, [&](CWndView& v) { return v.MessageBox(text, caption, style, buttons); });
}
int MarshalledView::DoModal(CToolDialog& dialog) {
    // IDCANCEL when the window is gone, as if the dialog were dismissed.
    return Ask(static_cast<int>(IDCANCEL), [&](CWndView& v) { return v.DoModal(dialog); });
}
bool MarshalledView::BrowseForFolder(const std::string& title, std::string& folder) {
    // The view writes into a copy, so folder keeps its value when the operator cancels or the
    // window is gone.
    std::string chosen = folder;
    const bool ok = Ask(false, [&](CWndView& v) { return v.BrowseForFolder(title, chosen); });
    if (ok)
        folder = chosen;
    return ok;
}
