#pragma once
// Whether a window shows every caption whole. The templates were drawn for
// one font and the catalogue's English; a translation or another font that
// needs more room than a control has is clipped or elided on screen, and no
// other test would notice.

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSize>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QWidget>

#include <algorithm>

namespace caption_fit {

// What the text of a button needs: its advance plus the style's margin and
// frame on both sides. sizeHint() would also carry the style's minimum
// button width (80 pixels in Fusion), which a short caption does not need.
inline int ButtonNeeds(const QPushButton& button) {
    const QStyle* style = button.style();
    const int text = button.fontMetrics().size(Qt::TextShowMnemonic, button.text()).width();
    return text + 2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, &button) +
           2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &button);
}

// A drop list shows whichever entry is chosen, so the widest must fit.
inline int DropListNeeds(const QComboBox& combo, QString& widestText) {
    int widest = 0;
    for (int i = 0; i < combo.count(); ++i) {
        const int advance = combo.fontMetrics().horizontalAdvance(combo.itemText(i));
        if (advance > widest) {
            widest = advance;
            widestText = combo.itemText(i);
        }
    }
    QStyleOptionComboBox option;
    option.initFrom(&combo);
    return combo.style()
        ->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(widest, combo.fontMetrics().height()), &combo)
        .width();
}

// The room a caption needs; 0 where a dimension is not checked (a button's
// height is the template's, a wrapping label's width is whatever it wraps to).
struct Need {
    QString text;
    QSize needs;
};

// False when the widget has no caption of its own to check.
inline bool Measure(const QWidget& w, Need& need) {
    if (const auto* button = qobject_cast<const QPushButton*>(&w)) {
        need = {button->text(), QSize(ButtonNeeds(*button), 0)};
    } else if (const auto* box = qobject_cast<const QCheckBox*>(&w)) {
        need = {box->text(), box->sizeHint()};
    } else if (const auto* group = qobject_cast<const QGroupBox*>(&w)) {
        need = {group->title(), QSize(group->minimumSizeHint().width(), 0)};
    } else if (const auto* label = qobject_cast<const QLabel*>(&w)) {
        if (label->wordWrap())
            need = {label->text(), QSize(0, label->heightForWidth(label->width()))};
        else
            need = {label->text(), label->sizeHint()};
    } else if (const auto* combo = qobject_cast<const QComboBox*>(&w)) {
        need.needs = QSize(DropListNeeds(*combo, need.text), 0);
    } else {
        return false;
    }
    return !need.text.isEmpty();
}

// One line per caption that does not fit, naming the control (its id is its
// object name), the text and the pixels it needs and has.
inline QStringList Unfit(const QWidget& window) {
    QStringList out;
    for (const QWidget* w : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        Need need;
        if (!w->isVisibleTo(&window) || !Measure(*w, need))
            continue;
        if (need.needs.width() <= w->width() && need.needs.height() <= w->height())
            continue;
        out << QString("%1 %2 \"%3\" needs %4x%5 px, has %6x%7")
                   .arg(w->metaObject()->className(), w->objectName(), need.text)
                   .arg(need.needs.width())
                   .arg(need.needs.height())
                   .arg(w->width())
                   .arg(w->height());
    }
    return out;
}

}  // namespace caption_fit
