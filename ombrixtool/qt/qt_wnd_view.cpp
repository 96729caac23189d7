/*
 * Builds a QDialog from a dialog template, with one Qt widget per control placed at its
 * dialog-unit box and kept under its id. CWndView calls look the id up and act only when the
 * widget is of the expected kind. Clicks, edits, header clicks, Enter, Escape, resizes and the
 * about entry go to the bound CToolDialog, and are dropped while none is bound. List views map
 * onto QTableWidget, with check state and per-row data kept on each row's column-0 item. Nested
 * modal windows are built the same way and run on the stack.
 */
#include "ombrixtool/qt/qt_wnd_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QShortcut>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTimeEdit>

#include "ombrixtool/qt/qt_text.h"

namespace {

// Converts the template box to pixels, using the X factor for x and width and the Y factor for y
// and height.
QRect PixelRect(const ControlTemplate& c) {
    return QRect(DialogUnitsToPixelsX(c.x), DialogUnitsToPixelsY(c.y), DialogUnitsToPixelsX(c.width),
                 DialogUnitsToPixelsY(c.height));
}

// A gate under a face frame, in the tool's blue: drawn, so no file has to ship.
QIcon ToolIcon() {
    // Draws the same picture at 16, 32 and 48 pixels. Every coordinate is on a 16-unit grid scaled
    // by s, so at 32 pixels s is 2 and the frame spans from 1 to 31.
    QIcon icon;
    for (int size : {16, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal s = size / 16.0;
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x1f, 0x5f, 0xa8));
        p.drawRoundedRect(QRectF(0.5 * s, 0.5 * s, 15 * s, 15 * s), 3 * s, 3 * s);
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(5 * s, 2.5 * s, 6 * s, 6 * s));
        p.drawRoundedRect(QRectF(3.5 * s, 9.5 * s, 9 * s, 4.5 * s), 2 * s, 2 * s);
        icon.addPixmap(pixmap);
    }
    return icon;
}

// Fills only the calendar and clock fields. tm_year counts from 1900 and tm_mon from 0, so a year
// Y is stored as Y-1900 and months 1..12 as 0..11.
std::tm ToTm(const QDateTime& value) {
    std::tm out{};
    out.tm_year = value.date().year() - 1900;
    out.tm_mon = value.date().month() - 1;
    out.tm_mday = value.date().day();
    out.tm_hour = value.time().hour();
    out.tm_min = value.time().minute();
    out.tm_sec = value.time().second();
    // -1 tells mktime that the daylight-saving state is unknown.
    out.tm_isdst = -1;
    return out;
}

}  // namespace

// The context-help button is always removed. A resizable template gets min/max buttons, a size
// grip and its template size as the minimum; any other template is fixed at that size.
QtWndView::QtWndView(const DialogTemplate& layout, QWidget* parent) : QDialog(parent) {
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    const QSize size(DialogUnitsToPixelsX(layout.width), DialogUnitsToPixelsY(layout.height));
    if (layout.resizable) {
        setWindowFlag(Qt::WindowMinMaxButtonsHint, true);
        setMinimumSize(size);
        resize(size);
        setSizeGripEnabled(true);
    } else {
        setFixedSize(size);
    }
    Build(layout);
    // Alt+Space opens the system menu, as on the desktop the tool came from.
    auto* systemMenu = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this);
    // The menu opens at the window's top-left corner, mapped to screen coordinates.
    connect(systemMenu, &QShortcut::activated, this, [this] { ShowSystemMenu(mapToGlobal(QPoint(0, 0))); });
}

QtWndView::~QtWndView() = default;

// A duplicate id replaces the earlier map entry, so only the last widget with that id can be
// reached by id, though both stay on screen as children of the dialog.
void QtWndView::Build(const DialogTemplate& layout) {
    for (const ControlTemplate& control : layout.controls) {
        QWidget* widget = MakeControl(control);
        // The object name is the id as decimal text, so findChild can locate a control by its id.
        widget->setObjectName(QString::number(control.id));
        widget->setGeometry(PixelRect(control));
        m_controls[control.id] = widget;
    }
}

QWidget* QtWndView::MakeControl(const ControlTemplate& c) {
    const int id = c.id;
    // The id is captured by value and m_dialog is read at click time, so a click after
    // Bind(nullptr) does nothing.
    auto command = [this, id] {
        if (m_dialog != nullptr)
            m_dialog->OnCommand(id);
    };
    switch (c.kind) {
    case ControlKind::Button: {
        auto* button = new QPushButton(this);
        // Enter is the window's (see keyPressEvent), not the focused button's default.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, command);
        return button;
    }
    case ControlKind::CheckBox: {
        auto* box = new QCheckBox(this);
        // clicked fires for operator clicks but not for setChecked, so a check change made through
        // code sends no command.
        connect(box, &QCheckBox::clicked, this, command);
        return box;
    }
    case ControlKind::Label:
        return new QLabel(this);
    case ControlKind::RedLabel: {
        auto* label = new QLabel(this);
        QPalette palette = label->palette();
        // Pure red text, top-left aligned and word-wrapped, so a long message flows down inside
        // its template box.
        palette.setColor(QPalette::WindowText, QColor(255, 0, 0));
        label->setPalette(palette);
        label->setAutoFillBackground(false);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return label;
    }
    case ControlKind::GroupBox:
        return new QGroupBox(this);
    case ControlKind::Edit:
    case ControlKind::DigitsEdit:
    case ControlKind::PasswordEdit: {
        auto* edit = new QLineEdit(this);
        // The validator admits an empty string or any run of 0-9, so signs, spaces and separators
        // are refused as they are typed.
        if (c.kind == ControlKind::DigitsEdit)
            edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
        if (c.kind == ControlKind::PasswordEdit)
            edit->setEchoMode(QLineEdit::Password);
        // textChanged fires for setText as well as for typing, which is why SetItemText skips an
        // unchanged text.
        connect(edit, &QLineEdit::textChanged, this, [this, id] {
            if (m_dialog != nullptr)
                m_dialog->OnEditChange(id);
        });
        return edit;
    }
    case ControlKind::DropList:
        return new QComboBox(this);
    case ControlKind::ListView: {
        // No grid, no in-place editing, extended selection, no row header, and rows one text line
        // plus 6 pixels high. ListSetExtendedStyle can switch the grid and full-row selection
        // later.
        auto* list = new QTableWidget(this);
        list->setShowGrid(false);
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        list->setWordWrap(false);
        list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        list->verticalHeader()->hide();
        list->verticalHeader()->setDefaultSectionSize(list->fontMetrics().height() + 6);
        QHeaderView* header = list->horizontalHeader();
        header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        header->setSectionsClickable(true);
        header->setHighlightSections(false);
        header->setStretchLastSection(false);
        // A header click reports the clicked column's index to the dialog; nothing here sorts the
        // table.
        connect(header, &QHeaderView::sectionClicked, this, [this, id](int column) {
            if (m_dialog != nullptr)
                m_dialog->OnColumnClick(id, column);
        });
        return list;
    }
    case ControlKind::DatePicker: {
        auto* date = new QDateEdit(this);
        date->setDisplayFormat("yyyy-MM-dd");
        date->setCalendarPopup(true);
        return date;
    }
    case ControlKind::TimePicker: {
        auto* time = new QTimeEdit(this);
        time->setDisplayFormat("HH:mm:ss");
        return time;
    }
    }
    // Reached only for a kind not listed above: a plain empty widget keeps the id mapped, but no
    // typed call acts on it.
    return new QWidget(this);
}

QWidget* QtWndView::Control(int id) const {
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

// Null both for an unknown id and for a widget that is not a table, so every list call does
// nothing on a wrong id.
QTableWidget* QtWndView::List(int id) const { return qobject_cast<QTableWidget*>(Control(id)); }

// An out-of-range row or column gives null rather than growing the table. A cell in an existing
// row that has no item gets a fresh enabled, selectable item, so setters can write to cells that
// were never filled.
QTableWidgetItem* QtWndView::Cell(int id, int row, int column) {
    QTableWidget* list = List(id);
    if (list == nullptr || row < 0 || row >= list->rowCount() || column < 0 || column >= list->columnCount())
        return nullptr;
    QTableWidgetItem* item = list->item(row, column);
    if (item == nullptr) {
        item = new QTableWidgetItem;
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        list->setItem(row, column, item);
    }
    return item;
}

// ---------------------------------------------------------------- window

void QtWndView::SetWindowText(const std::string& text) { setWindowTitle(ToQString(text)); }

void QtWndView::SetIcon() { setWindowIcon(ToolIcon()); }

// Only stores the text; the menu entry is built each time the menu opens, and an empty text keeps
// the menu from opening at all.
void QtWndView::AddAboutMenuItem(const std::string& text) { m_aboutText = ToQString(text); }

void QtWndView::ShowSystemMenu(const QPoint& at) {
    if (m_aboutText.isEmpty())
        return;
    QMenu menu(this);
    menu.addSeparator();
    menu.addAction(m_aboutText, this, [this] {
        if (m_dialog != nullptr)
            m_dialog->OnAbout();
    });
    menu.exec(at);
}

// Group boxes count as background, so a right-click inside a frame but off any control still opens
// the menu.
void QtWndView::contextMenuEvent(QContextMenuEvent* event) {
    // Only the window's own background; controls keep their menus.
    if (childAt(event->pos()) == nullptr || qobject_cast<QGroupBox*>(childAt(event->pos())) != nullptr)
        ShowSystemMenu(event->globalPos());
}

void QtWndView::CenterWindow() {
    // Centres on the parent's geometry when there is one; otherwise on the available area of the
    // window's screen.
    const QRect area = parentWidget() != nullptr ? parentWidget()->geometry() : screen()->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
}

// Reports the dialog's inner size in pixels, the same values that resizeEvent passes to OnSize.
void QtWndView::GetClientSize(int& width, int& height) {
    width = this->width();
    height = this->height();
}

// done makes exec return result; RunModal and DoModal turn a 0 into IDCANCEL, so ending with 0
// reads as cancelled.
void QtWndView::EndDialog(int result) { done(result); }

void QtWndView::keyPressEvent(QKeyEvent* event) {
    // Keypad Enter carries KeypadModifier, so it still counts as plain. Return with any modifier,
    // or keypad Enter with another modifier, falls through to QDialog.
    const bool plain = event->modifiers() == Qt::NoModifier ||
                       (event->modifiers() == Qt::KeypadModifier && event->key() == Qt::Key_Enter);
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // A focused button takes Enter as a press; anywhere else it confirms
        // the window.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button != nullptr && button->isEnabled())
            button->click();
        else if (m_dialog != nullptr)
            m_dialog->OnOK();
        // Plain Enter never reaches QDialog's own default-button handling.
        return;
    }
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Going through reject means Escape and the close box both end up in OnCancel.
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

// With a dialog bound, closing is left to OnCancel; QDialog::reject runs only when no dialog is
// bound.
void QtWndView::reject() {
    if (m_dialog != nullptr)
        m_dialog->OnCancel();
    else
        QDialog::reject();
}

void QtWndView::resizeEvent(QResizeEvent* event) {
    // The base handler runs first, so width() and height() already hold the new size when OnSize
    // is called.
    QDialog::resizeEvent(event);
    if (m_dialog != nullptr)
        m_dialog->OnSize(width(), height());
}

// ---------------------------------------------------------------- controls

void QtWndView::SetItemText(int id, const std::string& text) {
    // The text is converted from the system code page once; an unknown id or a widget of another
    // kind ignores it.
    const QString value = ToQString(text);
    QWidget* w = Control(id);
    // An unchanged edit is left alone, so no textChanged reaches OnEditChange.
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        if (edit->text() != value)
            edit->setText(value);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        button->setText(value);
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
        label->setText(value);
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
        group->setTitle(value);
    }
}

// A combo reports its current entry's text, which is empty with no selection. A list view, a
// picker or an unknown id yields an empty string.
std::string QtWndView::GetItemText(int id) {
    QWidget* w = Control(id);
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return FromQString(edit->text());
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return FromQString(button->text());
    if (auto* label = qobject_cast<QLabel*>(w))
        return FromQString(label->text());
    if (auto* group = qobject_cast<QGroupBox*>(w))
        return FromQString(group->title());
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return FromQString(combo->currentText());
    return {};
}

void QtWndView::EnableItem(int id, bool enable) {
    if (QWidget* w = Control(id))
        w->setEnabled(enable);
}

bool QtWndView::IsItemEnabled(int id) {
    QWidget* w = Control(id);
    return w != nullptr && w->isEnabled();
}

void QtWndView::ShowItem(int id, bool show) {
    if (QWidget* w = Control(id))
        w->setHidden(!show);
}

ViewRect QtWndView::GetItemRect(int id) {
    QWidget* w = Control(id);
    // An unknown id gives a value-initialized ViewRect.
    if (w == nullptr)
        return {};
    const QRect r = w->geometry();
    return {r.x(), r.y(), r.width(), r.height()};
}

void QtWndView::MoveItem(int id, const ViewRect& rect) {
    // Negative sizes are clamped to zero. The position is used as given, in the dialog's pixel
    // frame, the same frame GetItemRect reports.
    if (QWidget* w = Control(id))
        w->setGeometry(rect.left, rect.top, std::max(rect.width, 0), std::max(rect.height, 0));
}

void QtWndView::LimitText(int id, int chars) {
    // Only edits take a limit; any other kind of control ignores the call.
    if (auto* edit = qobject_cast<QLineEdit*>(Control(id)))
        edit->setMaxLength(chars);
}

void QtWndView::ComboAddString(int id, const std::string& text) {
    if (auto* combo = qobject_cast<QComboBox*>(Control(id)))
        combo->addItem(ToQString(text));
}

void QtWndView::ComboSetCurSel(int id, int index) {
    // An index out of range clears the selection instead of keeping the old one: with three
    // entries, both 3 and -5 give no selection.
    if (auto* combo = qobject_cast<QComboBox*>(Control(id)))
        combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

int QtWndView::ComboGetCurSel(int id) {
    auto* combo = qobject_cast<QComboBox*>(Control(id));
    // -1 means either no selection or no combo under that id.
    return combo != nullptr ? combo->currentIndex() : -1;
}

// ---------------------------------------------------------------- list views

void QtWndView::ListSetExtendedStyle(int id, unsigned style) {
    QTableWidget* list = List(id);
    if (list == nullptr)
        return;
    // The style is kept per id because ListInsertItem reads its check-box bit for each new row;
    // rows inserted before this call keep their old flags.
    m_listStyles[id] = style;
    list->setShowGrid((style & LVS_EX_GRIDLINES) != 0);
    // Full-row selection selects whole rows; otherwise single cells are selected.
    list->setSelectionBehavior((style & LVS_EX_FULLROWSELECT) != 0 ? QAbstractItemView::SelectRows
                                                                    : QAbstractItemView::SelectItems);
}

void QtWndView::ListInsertColumn(int id, int column, const std::string& title, int width) {
    QTableWidget* list = List(id);
    if (list == nullptr)
        return;
    // The position is clamped to 0..columnCount, so on a two-column table any column above 2
    // appends and a negative one prepends.
    column = std::clamp(column, 0, list->columnCount());
    list->insertColumn(column);
    auto* header = new QTableWidgetItem(ToQString(title));
    header->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    list->setHorizontalHeaderItem(column, header);
    list->setColumnWidth(column, width);
}

int QtWndView::ListGetItemCount(int id) {
    QTableWidget* list = List(id);
    return list != nullptr ? list->rowCount() : 0;
}

// The row is clamped the same way, and the clamped row is returned: with 5 rows, row 99 appends at
// 5 and 5 is returned.
int QtWndView::ListInsertItem(int id, int row, const std::string& text) {
    QTableWidget* list = List(id);
    if (list == nullptr)
        return -1;
    row = std::clamp(row, 0, list->rowCount());
    list->insertRow(row);
    auto* item = new QTableWidgetItem(ToQString(text));
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // m_listStyles[id] inserts 0 for a list that was never styled, so its rows get no check box.
    if ((m_listStyles[id] & LVS_EX_CHECKBOXES) != 0)
        flags |= Qt::ItemIsUserCheckable;
    item->setFlags(flags);
    if ((m_listStyles[id] & LVS_EX_CHECKBOXES) != 0)
        item->setCheckState(Qt::Unchecked);
    // Every new row starts with data 0, so ListGetItemData reads 0, not -1, for a row whose data
    // was never set.
    item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(0));
    // Only column 0 gets an item here; other cells get theirs through Cell when first written.
    list->setItem(row, 0, item);
    return row;
}

void QtWndView::ListSetItemText(int id, int row, int column, const std::string& text) {
    // Goes through Cell, so out-of-range cells are ignored and empty cells are created.
    if (QTableWidgetItem* item = Cell(id, row, column))
        item->setText(ToQString(text));
}

std::string QtWndView::ListGetItemText(int id, int row, int column) {
    QTableWidget* list = List(id);
    if (list == nullptr)
        return {};
    // Reads without creating anything: item returns null for out-of-range or never-filled cells,
    // and both give an empty string.
    QTableWidgetItem* item = list->item(row, column);
    return item != nullptr ? FromQString(item->text()) : std::string();
}

void QtWndView::ListDeleteAllItems(int id) {
    // Removes every row and its items but keeps the columns and their headers.
    if (QTableWidget* list = List(id))
        list->setRowCount(0);
}

// The check lives on column 0; a missing list or item reads as unchecked.
bool QtWndView::ListGetCheck(int id, int row) {
    QTableWidget* list = List(id);
    QTableWidgetItem* item = list != nullptr ? list->item(row, 0) : nullptr;
    return item != nullptr && item->checkState() == Qt::Checked;
}

void QtWndView::ListSetCheck(int id, int row, bool checked) {
    // Writes to column 0's item, creating it if the cell was empty; an out-of-range row is
    // ignored.
    if (QTableWidgetItem* item = Cell(id, row, 0))
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void QtWndView::ListSetItemData(int id, int row, std::intptr_t data) {
    // qlonglong is 64 bits, which holds an intptr_t on 32- and 64-bit targets.
    if (QTableWidgetItem* item = Cell(id, row, 0))
        item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(data));
}

std::intptr_t QtWndView::ListGetItemData(int id, int row) {
    QTableWidget* list = List(id);
    QTableWidgetItem* item = list != nullptr ? list->item(row, 0) : nullptr;
    // -1 comes only from a missing list or a missing column-0 item; a row made by ListInsertItem
    // always has data.
    return item != nullptr ? static_cast<std::intptr_t>(item->data(Qt::UserRole).toLongLong()) : -1;
}

void QtWndView::ListEnsureVisible(int id, int row) {
    QTableWidget* list = List(id);
    // The row is range-checked first, so Cell cannot return null here.
    if (list != nullptr && row >= 0 && row < list->rowCount())
        list->scrollToItem(Cell(id, row, 0));
}

// ---------------------------------------------------------------- pickers

void QtWndView::SetDateTime(int id, const std::tm& value) {
    // A time picker takes only the clock fields and a date picker only the calendar fields, with
    // tm_year and tm_mon shifted back from their 1900 and 0 bases.
    if (auto* time = qobject_cast<QTimeEdit*>(Control(id)))
        time->setTime(QTime(value.tm_hour, value.tm_min, value.tm_sec));
    else if (auto* date = qobject_cast<QDateEdit*>(Control(id)))
        date->setDate(QDate(value.tm_year + 1900, value.tm_mon + 1, value.tm_mday));
}

std::tm QtWndView::GetDateTime(int id) {
    // Both pickers derive from QDateTimeEdit, so one cast serves both; the half a picker does not
    // show comes from its stored date-time.
    auto* edit = qobject_cast<QDateTimeEdit*>(Control(id));
    return edit != nullptr ? ToTm(edit->dateTime()) : std::tm{};
}

// ---------------------------------------------------------------- modal windows

int QtWndView::MessageBox(const std::string& text, const std::string& caption, unsigned style,
                          const MessageBoxButtonTexts& buttons) {
    // Only the question-icon and yes/no bits of style are read; every other bit is ignored.
    QMessageBox box(this);
    box.setObjectName("messageBox");
    box.setWindowTitle(ToQString(caption));
    box.setText(ToQString(text));
    box.setIcon((style & MB_ICONQUESTION) != 0 ? QMessageBox::Question : QMessageBox::NoIcon);
    // An empty label keeps Qt's standard text for that button.
    auto caption_of = [](QAbstractButton* button, const std::string& label) {
        if (!label.empty())
            button->setText(ToQString(label));
    };
    QAbstractButton* yes = nullptr;
    QAbstractButton* no = nullptr;
    if ((style & MB_YESNO) != 0) {
        yes = box.addButton(QMessageBox::Yes);
        no = box.addButton(QMessageBox::No);
        caption_of(yes, buttons.yes);
        caption_of(no, buttons.no);
        // Yes answers Enter; No answers Escape and the close box.
        box.setDefaultButton(static_cast<QPushButton*>(yes));
        box.setEscapeButton(no);
    } else {
        caption_of(box.addButton(QMessageBox::Ok), buttons.ok);
    }
    box.exec();
    QAbstractButton* pressed = box.clickedButton();
    // With yes/no buttons, anything but Yes yields IDNO, including a close without a click; an
    // OK-only box always yields IDOK.
    if (yes != nullptr)
        return pressed == yes ? IDYES : IDNO;
    return IDOK;
}

int QtWndView::DoModal(CToolDialog& dialog) {
    const DialogTemplate* layout = FindDialogTemplate(dialog.TemplateId());
    if (layout == nullptr)
        return IDCANCEL;
    // The nested window is parented to this one, so CenterWindow centres it over this window; it
    // lives on the stack until exec returns.
    QtWndView window(*layout, this);
    window.Bind(&dialog);
    // The dialog is attached to the widget view itself, not a marshalled one, so its calls must
    // come from the GUI thread.
    dialog.Attach(&window);
    dialog.OnInitDialog();
    const int result = window.exec();
    // Detaching and unbinding before the window is destroyed at the end of scope leaves neither
    // side holding a pointer to it.
    dialog.Attach(nullptr);
    window.Bind(nullptr);
    // A window closed by other means than the dialog's own ending counts as
    // cancelled.
    return result == QDialog::Rejected ? IDCANCEL : result;
}

bool QtWndView::BrowseForFolder(const std::string& title, std::string& folder) {
    // An empty folder starts the chooser on the desktop; otherwise it starts at the given folder.
    const QString start = folder.empty() ? QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)
                                         : ToQString(folder);
    const QString chosen = QFileDialog::getExistingDirectory(this, ToQString(title), start,
                                                             QFileDialog::ShowDirsOnly);
    // Cancelling gives an empty path, and folder is then left unchanged.
    if (chosen.isEmpty())
        return false;
    folder = FromQString(chosen);
    return true;
}
