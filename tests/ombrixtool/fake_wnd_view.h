/*
 * Implements CWndView over plain data: each control's state sits in a map keyed by id and is
 * created empty on first access, so an untouched control reads as defaults. Operator actions call
 * straight into the CToolDialog held in dialog, which must be set before Click or ClickHeader.
 * Message boxes and modal windows go through one FakeUi shared by every window of a test. Each box
 * is recorded and takes the next queued answer, and each DoModal builds a child FakeWndView on the
 * same FakeUi, initialises the dialog and runs the next queued script. Answers and scripts must be
 * queued before the action that uses them.
 */
#pragma once
// A window without a screen: keeps every control's state by id, records the
// message boxes shown, and answers modal windows from a script, so that tests
// drive the tool's windows the way an operator would.

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ombrixtool/core/resource.h"
#include "ombrixtool/core/tool_dialog.h"
#include "ombrixtool/core/wnd_view.h"

// data stays -1 for a row whose item data was never set.
struct FakeRow {
    std::vector<std::string> cells;
    bool checked = false;
    std::intptr_t data = -1;
};

// Every member has a default, so an id met for the first time reads as an empty, enabled, visible
// control with no selection (-1) and no text limit (0).
struct FakeControl {
    std::string text;
    bool enabled = true;
    bool visible = true;
    int limit = 0;
    ViewRect rect;
    std::vector<std::string> items;  // drop list entries
    int selection = -1;
    unsigned listStyle = 0;
    std::vector<std::pair<std::string, int>> columns;  // title, width
    std::vector<FakeRow> rows;
    // Empty until SetDateTime; GetDateTime then gives an all-zero tm.
    std::optional<std::tm> time;
};

struct FakeBox {
    std::string text;
    std::string caption;
    unsigned style = 0;
    MessageBoxButtonTexts buttons;
};

class FakeWndView;

// What every window of one test shares: the boxes shown, the answers to give.
struct FakeUi {
    using DialogScript = std::function<void(CToolDialog&, FakeWndView&)>;

    std::vector<FakeBox> boxes;
    std::deque<int> boxAnswers;              // default: IDOK, or IDYES for a question
    std::deque<DialogScript> dialogScripts;  // one per DoModal; default: cancel
    std::vector<int> dialogsRun;             // template ids, in order

    // Only the texts, in the order shown, for comparing with an expected list.
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const FakeBox& box : boxes)
            texts.push_back(box.text);
        return texts;
    }
};

class FakeWndView : public CWndView {
public:
    explicit FakeWndView(FakeUi& ui) : m_ui(ui) {}

    // The window's logic, which receives the operator's actions.
    CToolDialog* dialog = nullptr;
    std::map<int, FakeControl> controls;
    std::string title;
    bool hasIcon = false;
    std::string aboutMenuText;
    bool centered = false;
    // A fixed client size for GetClientSize; tests can set other values.
    int clientWidth = 953;
    int clientHeight = 627;
    // Empty until EndDialog; DoModal uses it to tell an ended window from one it must cancel.
    std::optional<int> endResult;
    // Edits whose changes reach the dialog, as an edit's change notice does.
    std::set<int> notifyingEdits;

    FakeControl& operator[](int id) { return controls[id]; }
    FakeUi& Ui() { return m_ui; }

    // ------------------------------------------------ the operator's actions
    void Click(int id) { dialog->OnCommand(id); }
    // Goes through SetItemText so an edit listed in notifyingEdits reports the change.
    void Type(int id, const std::string& text) { SetItemText(id, text); }
    // Unlike ComboSetCurSel, stores the index without a range check.
    void Select(int id, int index) { controls[id].selection = index; }
    void CheckRow(int listId, int row, bool checked = true) {
        // at() throws std::out_of_range for a row that does not exist.
        controls[listId].rows.at(static_cast<std::size_t>(row)).checked = checked;
    }
    void ClickHeader(int listId, int column) { dialog->OnColumnClick(listId, column); }
    std::string Cell(int listId, int row, int column) { return ListGetItemText(listId, row, column); }
    std::vector<std::string> Column(int listId, int column) {
        std::vector<std::string> cells;
        for (int row = 0; row < ListGetItemCount(listId); ++row)
            cells.push_back(ListGetItemText(listId, row, column));
        return cells;
    }

    // ------------------------------------------------ CWndView
    void SetWindowText(const std::string& text) override { title = text; }
    void SetIcon() override { hasIcon = true; }
    void AddAboutMenuItem(const std::string& text) override { aboutMenuText = text; }
    void CenterWindow() override { centered = true; }
    void GetClientSize(int& width, int& height) override {
        width = clientWidth;
        height = clientHeight;
    }
    void EndDialog(int result) override { endResult = result; }

    void SetItemText(int id, const std::string& text) override {
        controls[id].text = text;
        // The depth limit of 8 stops endless recursion when the dialog's change handler writes to
        // a notifying edit itself; deeper writes store the text without a notice.
        if (notifyingEdits.count(id) != 0 && dialog != nullptr && m_notifyDepth < 8) {
            ++m_notifyDepth;
            dialog->OnEditChange(id);
            --m_notifyDepth;
        }
    }
    std::string GetItemText(int id) override { return controls[id].text; }
    void EnableItem(int id, bool enable) override { controls[id].enabled = enable; }
    bool IsItemEnabled(int id) override { return controls[id].enabled; }
    void ShowItem(int id, bool show) override { controls[id].visible = show; }
    ViewRect GetItemRect(int id) override { return controls[id].rect; }
    void MoveItem(int id, const ViewRect& rect) override { controls[id].rect = rect; }
    void LimitText(int id, int chars) override { controls[id].limit = chars; }

    void ComboAddString(int id, const std::string& text) override { controls[id].items.push_back(text); }
    void ComboSetCurSel(int id, int index) override {
        FakeControl& c = controls[id];
        // An index outside the items clears the selection: with 3 items, 3 or -2 gives -1.
        c.selection = index >= 0 && index < static_cast<int>(c.items.size()) ? index : -1;
    }
    int ComboGetCurSel(int id) override { return controls[id].selection; }

    void ListSetExtendedStyle(int id, unsigned style) override { controls[id].listStyle = style; }
    void ListInsertColumn(int id, int column, const std::string& title, int width) override {
        auto& columns = controls[id].columns;
        columns.insert(columns.begin() + column, {title, width});
    }
    int ListGetItemCount(int id) override { return static_cast<int>(controls[id].rows.size()); }
    int ListInsertItem(int id, int row, const std::string& text) override {
        auto& rows = controls[id].rows;
        // The row is held within [0, count]: with 2 rows, 5 appends at 2 and -1 inserts at 0; the
        // index used is returned, and the new row holds only its first cell.
        row = std::min(std::max(row, 0), static_cast<int>(rows.size()));
        FakeRow added;
        added.cells = {text};
        rows.insert(rows.begin() + row, added);
        return row;
    }
    void ListSetItemText(int id, int row, int column, const std::string& text) override {
        auto& cells = RowAt(id, row).cells;
        // Setting a cell past the row's end adds empty cells up to it.
        if (cells.size() <= static_cast<std::size_t>(column))
            cells.resize(static_cast<std::size_t>(column) + 1);
        cells[static_cast<std::size_t>(column)] = text;
    }
    std::string ListGetItemText(int id, int row, int column) override {
        const auto& cells = RowAt(id, row).cells;
        // A cell never set reads as empty; a missing row throws through RowAt.
        return static_cast<std::size_t>(column) < cells.size() ? cells[static_cast<std::size_t>(column)] : "";
    }
    void ListDeleteAllItems(int id) override { controls[id].rows.clear(); }
    bool ListGetCheck(int id, int row) override { return RowAt(id, row).checked; }
    void ListSetCheck(int id, int row, bool checked) override { RowAt(id, row).checked = checked; }
    void ListSetItemData(int id, int row, std::intptr_t data) override { RowAt(id, row).data = data; }
    std::intptr_t ListGetItemData(int id, int row) override { return RowAt(id, row).data; }
    void ListEnsureVisible(int, int) override {}

    void SetDateTime(int id, const std::tm& value) override { controls[id].time = value; }
    std::tm GetDateTime(int id) override { return controls[id].time.value_or(std::tm{}); }

    int MessageBox(const std::string& text, const std::string& caption, unsigned style,
                   const MessageBoxButtonTexts& buttons) override {
        m_ui.boxes.push_back({text, caption, style, buttons});
        if (!m_ui.boxAnswers.empty()) {
            const int answer = m_ui.boxAnswers.front();
            m_ui.boxAnswers.pop_front();
            return answer;
        }
        // With no answer queued, a box with Yes/No buttons gets IDYES and any other box IDOK.
        return (style & MB_YESNO) != 0 ? IDYES : IDOK;
    }

    int DoModal(CToolDialog& child) override {
        // Recorded before the dialog runs, so a cancelled dialog still counts.
        m_ui.dialogsRun.push_back(child.TemplateId());
        // The child window lives only for this call; detaching below keeps the dialog from holding
        // it afterwards.
        FakeWndView window(m_ui);
        window.dialog = &child;
        child.Attach(&window);
        child.OnInitDialog();
        if (!m_ui.dialogScripts.empty()) {
            // Taken off the queue before it runs, so a dialog opened from within the script takes
            // the next script.
            FakeUi::DialogScript script = std::move(m_ui.dialogScripts.front());
            m_ui.dialogScripts.pop_front();
            script(child, window);
        }
        // A script that never ended the window, or no script at all, is cancelled like a closed
        // window; IDCANCEL is returned even if OnCancel does not end it.
        if (!window.endResult)
            child.OnCancel();
        child.Attach(nullptr);
        return window.endResult.value_or(IDCANCEL);
    }

    // Always reports the folder dialog as cancelled.
    bool BrowseForFolder(const std::string&, std::string&) override { return false; }

private:
    FakeRow& RowAt(int id, int row) { return controls[id].rows.at(static_cast<std::size_t>(row)); }

    FakeUi& m_ui;
    // Current depth of nested change notices in SetItemText.
    int m_notifyDepth = 0;
};
