#pragma once
// One window of the tool drawn with Qt Widgets: the controls of its template,
// reached by id, with the operator's actions passed on to the window's logic.
// GUI thread only; other threads go through MarshalledView.

#include <QDialog>
#include <QString>

#include <map>

#include "ombrixtool/core/tool_dialog.h"
#include "ombrixtool/core/wnd_view.h"
#include "ombrixtool/qt/dialog_templates.h"

class QTableWidget;
class QTableWidgetItem;

class QtWndView : public QDialog, public CWndView {
    Q_OBJECT
public:
    QtWndView(const DialogTemplate& layout, QWidget* parent);
    ~QtWndView() override;

    // Every click, key and size change goes to dialog from now on (null: nowhere).
    void Bind(CToolDialog* dialog) { m_dialog = dialog; }
    QWidget* Control(int id) const;
    // Opens the system menu (the about entry) at a point of the window.
    void ShowSystemMenu(const QPoint& at);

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

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

public slots:
    // Escape and the close box: the window's logic decides.
    void reject() override;

private:
    void Build(const DialogTemplate& layout);
    QWidget* MakeControl(const ControlTemplate& control);
    QTableWidget* List(int id) const;
    // The cell's item, made on first use.
    QTableWidgetItem* Cell(int id, int row, int column);

    CToolDialog* m_dialog = nullptr;
    std::map<int, QWidget*> m_controls;
    std::map<int, unsigned> m_listStyles;
    QString m_aboutText;
};
