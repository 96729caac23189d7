#pragma once
// What the tool's logic asks of a window on screen. Every window of the tool
// (the main window and its dialogs) is one CToolDialog of the core plus one
// CWndView of the front end; the core reaches controls only by their ids
// through this interface, so it runs the same under the Qt front end and
// under the scripted fake of the tests.
//
// Texts crossing this interface are in the system code page, as the catalogue
// hands them out; a front end that draws Unicode converts at its edge.
//
// Any thread may call a view. A front end whose controls belong to one thread
// queues the calls of other threads to it, in order; the calls that return a
// value wait for their answer.

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

class CToolDialog;

struct ViewRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// Button captions a message box shows instead of its own; an empty text
// leaves that button as the box has it.
struct MessageBoxButtonTexts {
    std::string yes;
    std::string no;
    std::string ok;
    std::string cancel;
};

// List view looks, combined in ListSetExtendedStyle.
enum : unsigned {
    LVS_EX_GRIDLINES = 0x01,
    LVS_EX_CHECKBOXES = 0x04,
    LVS_EX_FULLROWSELECT = 0x20,
};

class CWndView {
public:
    virtual ~CWndView() = default;

    // The window itself.
    virtual void SetWindowText(const std::string& text) = 0;
    virtual void SetIcon() = 0;
    // Adds a separator and an entry with this text to the window's system
    // menu; choosing it calls the dialog's OnAbout.
    virtual void AddAboutMenuItem(const std::string& text) = 0;
    virtual void CenterWindow() = 0;
    virtual void GetClientSize(int& width, int& height) = 0;
    // Closes the window; its DoModal returns result.
    virtual void EndDialog(int result) = 0;

    // Any control.
    virtual void SetItemText(int id, const std::string& text) = 0;
    virtual std::string GetItemText(int id) = 0;
    virtual void EnableItem(int id, bool enable) = 0;
    virtual bool IsItemEnabled(int id) = 0;
    virtual void ShowItem(int id, bool show) = 0;
    virtual ViewRect GetItemRect(int id) = 0;  // client coordinates
    virtual void MoveItem(int id, const ViewRect& rect) = 0;
    // Edits: at most this many characters can be typed.
    virtual void LimitText(int id, int chars) = 0;

    // Drop lists.
    virtual void ComboAddString(int id, const std::string& text) = 0;
    virtual void ComboSetCurSel(int id, int index) = 0;  // -1: no selection
    virtual int ComboGetCurSel(int id) = 0;              // -1: no selection

    // List views. Rows and columns count from 0; new columns are left-aligned.
    virtual void ListSetExtendedStyle(int id, unsigned style) = 0;
    virtual void ListInsertColumn(int id, int column, const std::string& title, int width) = 0;
    virtual int ListGetItemCount(int id) = 0;
    // Inserts a row with the text of column 0 and returns its index.
    virtual int ListInsertItem(int id, int row, const std::string& text) = 0;
    virtual void ListSetItemText(int id, int row, int column, const std::string& text) = 0;
    virtual std::string ListGetItemText(int id, int row, int column) = 0;
    virtual void ListDeleteAllItems(int id) = 0;
    virtual bool ListGetCheck(int id, int row) = 0;
    virtual void ListSetCheck(int id, int row, bool checked) = 0;
    virtual void ListSetItemData(int id, int row, std::intptr_t data) = 0;
    virtual std::intptr_t ListGetItemData(int id, int row) = 0;
    virtual void ListEnsureVisible(int id, int row) = 0;

    // Date and time pickers: a date picker uses the date fields of the value,
    // a time picker the time of day.
    virtual void SetDateTime(int id, const std::tm& value) = 0;
    virtual std::tm GetDateTime(int id) = 0;

    // Modal windows owned by this one. MessageBox returns the button pressed
    // (IDOK, IDYES, IDNO); DoModal returns the result the dialog ended with;
    // BrowseForFolder starts in `folder` when it names one (else the
    // desktop) and returns false when the operator cancelled.
    virtual int MessageBox(const std::string& text, const std::string& caption, unsigned style,
                           const MessageBoxButtonTexts& buttons) = 0;
    virtual int DoModal(CToolDialog& dialog) = 0;
    virtual bool BrowseForFolder(const std::string& title, std::string& folder) = 0;
};

// The rows of list `listId` whose cell in `column` reads `text`, in row order
// (the device list's rows of one address, for example).
inline std::vector<int> ListRowsWithText(CWndView& view, int listId, int column, const std::string& text) {
    std::vector<int> rows;
    const int count = view.ListGetItemCount(listId);
    for (int row = 0; row < count; ++row) {
        if (view.ListGetItemText(listId, row, column) == text)
            rows.push_back(row);
    }
    return rows;
}

// Runs the first window of the program, which has no owner.
class CUiHost {
public:
    virtual ~CUiHost() = default;
    virtual int RunModal(CToolDialog& dialog) = 0;
};
