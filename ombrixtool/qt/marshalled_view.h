#pragma once
// The view that the tool's logic holds for a window whose widgets live on the
// GUI thread. Calls from the GUI thread go straight through; calls from
// workers are queued to the GUI thread in order: those without an answer
// return at once, the others wait for theirs. Once the window is gone
// (Detach), every call returns a neutral answer: empty texts, no rows, a
// refused question.

#include <atomic>

#include "ombrixtool/core/wnd_view.h"
#include "ombrixtool/qt/gui_dispatcher.h"

class MarshalledView : public CWndView {
public:
    MarshalledView(CWndView& target, GuiDispatcher& dispatcher);

    // GUI thread: the window closed; later calls reach nothing.
    void Detach();

    void SetWindowText(const std::string& text) override;
    void SetIcon() override;
    void AddAboutMenuItem(const std::string& text) override;
    void CenterWindow() override;
    void GetClientSize(int& width, int& height) override;
    void EndDialog(int result) override;

    void SetItemText(int id, const std::string& text) override;
    std::string GetItemText(int id) override;
    void EnableItem(int id, bool enable) override;
    bool IsItemEnabled(int id) override;
    void ShowItem(int id, bool show) override;
    ViewRect GetItemRect(int id) override;
    void MoveItem(int id, const ViewRect& rect) override;
    void LimitText(int id, int chars) override;

    void ComboAddString(int id, const std::string& text) override;
    void ComboSetCurSel(int id, int index) override;
    int ComboGetCurSel(int id) override;

    void ListSetExtendedStyle(int id, unsigned style) override;
    void ListInsertColumn(int id, int column, const std::string& title, int width) override;
    int ListGetItemCount(int id) override;
    int ListInsertItem(int id, int row, const std::string& text) override;
    void ListSetItemText(int id, int row, int column, const std::string& text) override;
    std::string ListGetItemText(int id, int row, int column) override;
    void ListDeleteAllItems(int id) override;
    bool ListGetCheck(int id, int row) override;
    void ListSetCheck(int id, int row, bool checked) override;
    void ListSetItemData(int id, int row, std::intptr_t data) override;
    std::intptr_t ListGetItemData(int id, int row) override;
    void ListEnsureVisible(int id, int row) override;

    void SetDateTime(int id, const std::tm& value) override;
    std::tm GetDateTime(int id) override;

    int MessageBox(const std::string& text, const std::string& caption, unsigned style,
                   const MessageBoxButtonTexts& buttons) override;
    int DoModal(CToolDialog& dialog) override;
    bool BrowseForFolder(const std::string& title, std::string& folder) override;

private:
    // Queues op(target) without waiting.
    template <typename Op>
    void Send(Op op);
    // Runs op(target) on the GUI thread and returns its answer, or fallback
    // when the window is gone.
    template <typename R, typename Op>
    R Ask(R fallback, Op op);

    std::atomic<CWndView*> m_target;
    GuiDispatcher& m_dispatcher;
};
