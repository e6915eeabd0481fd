#include "control/Layout.h"

#include "control/Accessibility.h"

#include "entry/FieldTable.h"
#include "entry/MaskedField.h"
#include "entry/PickListBox.h"
#include "entry/PickLists.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <string_view>
#include <vector>

namespace Layout {

int twipsToPixelsX(int twips, const QWidget *reference)
{
    return qRound(twips * reference->logicalDpiX() / 1440.0);
}

int twipsToPixelsY(int twips, const QWidget *reference)
{
    return qRound(twips * reference->logicalDpiY() / 1440.0);
}

QRect twipsRect(int left, int top, int width, int height, const QWidget *reference)
{
    return QRect(twipsToPixelsX(left, reference), twipsToPixelsY(top, reference), twipsToPixelsX(width, reference),
                 twipsToPixelsY(height, reference));
}

namespace {

QColor color(const Rgb &rgb)
{
    return QColor(rgb.r, rgb.g, rgb.b);
}

// The layout's sizes were made for MS Sans Serif. Liberation Sans has Arial's metrics, narrow
// enough that every caption fits its box; where it is not installed the platform's sans-serif
// stands in, and fitText() narrows a widget's letters until its text fits.
QString designFamily()
{
    static const QString preferred = QStringLiteral("Liberation Sans");
    return QFontDatabase::hasFamily(preferred) ? preferred
                                               : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

QFont designFont(double points, bool bold)
{
    QFont font(designFamily());
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// Disabled fields the trainee must still read (the stored registration): dark grey on the
// disabled field's light background, well above 4.5:1, yet unlike the black of a live field.
const QColor kDisabledFieldText(80, 80, 80);

// The entry field of the form that `item` places, from the field table; nullptr for any other
// item (the number field included).
const FieldSpec *formField(const LayoutItem &item)
{
    const auto field = fieldByObjectName(QString::fromLatin1(item.objectName));
    return field ? &fieldSpec(*field) : nullptr;
}

// An item's caption in the language of the control's translation (the English source without
// one).
QString caption(const LayoutItem &item)
{
    if (!item.caption || !*item.caption)
        return QString();
    return QCoreApplication::translate("usrLogin", item.caption);
}

QWidget *create(const LayoutItem &item, QWidget *parent)
{
    switch (item.kind) {
    case WidgetKind::Panel:
        // A plain widget, not a QFrame: over AT-SPI a QFrame is a "frame", the role of a
        // top-level window, and screen readers drop every focus event inside an inactive one.
        return new QWidget(parent);
    case WidgetKind::Command:
        return new QPushButton(caption(item), parent);
    case WidgetKind::Label: {
        auto *label = new QLabel(caption(item), parent);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment((item.align == Align::Center ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
        label->setWordWrap(item.wordWrap);
        if (item.border)
            label->setFrameStyle(QFrame::Box | QFrame::Plain);
        return label;
    }
    case WidgetKind::TextBox: {
        auto *edit = new TextBox(parent);
        if (const FieldSpec *spec = formField(item); spec && spec->maxLength > 0)
            edit->setMaxLength(spec->maxLength);
        return edit;
    }
    case WidgetKind::Masked: {
        const FieldSpec *spec = formField(item);
        return new MaskedField(QString::fromLatin1(spec ? spec->mask : item.mask), parent);
    }
    case WidgetKind::PickList: {
        const FieldSpec *spec = formField(item);
        Q_ASSERT(spec && spec->list);
        return new PickListBox(pickListEntries(*spec->list), parent);
    }
    case WidgetKind::ScrollBar: {
        auto *bar = new QScrollBar(Qt::Vertical, parent);
        bar->setRange(0, kScrollMaximum);
        bar->setSingleStep(kScrollSmallStep);
        bar->setPageStep(kScrollPageStep);
        return bar;
    }
    }
    return nullptr;
}

void style(QWidget *widget, const LayoutItem &item)
{
    QPalette palette = widget->palette();
    if (item.foreground) {
        palette.setColor(QPalette::WindowText, color(*item.foreground));
        palette.setColor(QPalette::Text, color(*item.foreground));
    }
    if (item.background && !item.transparent)
        palette.setColor(QPalette::Window, color(*item.background));
    // Panels hide what lies behind them, in the platform's panel colour unless one is given.
    if ((item.background && !item.transparent) || item.kind == WidgetKind::Panel)
        widget->setAutoFillBackground(true);
    widget->setPalette(palette);
    if (item.kind == WidgetKind::TextBox || item.kind == WidgetKind::Masked || item.kind == WidgetKind::PickList) {
        palette.setColor(QPalette::Disabled, QPalette::Text, kDisabledFieldText);
        palette.setColor(QPalette::Disabled, QPalette::ButtonText, kDisabledFieldText);
        widget->setPalette(palette);
    }
    if (item.fontPoints > 0)
        widget->setFont(designFont(item.fontPoints, item.bold));
}

// Whether a caption fits the widget in its current font.
bool textFits(const QWidget *widget)
{
    if (auto *label = qobject_cast<const QLabel *>(widget)) {
        const QRect box = label->contentsRect();
        if (label->wordWrap())
            return label->heightForWidth(box.width()) <= box.height();
        return label->fontMetrics().horizontalAdvance(label->text()) <= box.width();
    }
    if (auto *button = qobject_cast<const QPushButton *>(widget)) {
        const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        return button->fontMetrics().horizontalAdvance(button->text()) + 2 * margin <= button->width();
    }
    return true;
}

// Narrows the letters of a caption that does not fit its box, in steps, down to 60 %.
void fitText(QWidget *widget)
{
    QFont font = widget->font();
    for (int stretch = 96; stretch >= 60 && !textFits(widget); stretch -= 4) {
        font.setStretch(stretch);
        widget->setFont(font);
    }
}

// A label keeps its box beside its field (growing to the left would run into the edge of the
// form or a neighbour): only a font taller than the box makes it grow, downwards.
void fitToText(QLabel *label)
{
    if (label->text().isEmpty() || label->wordWrap())
        return;
    const QSize hint = label->sizeHint();
    QRect r = label->geometry();
    if (hint.height() > r.height())
        r.setHeight(hint.height());
    label->setGeometry(r);
}

// Where Tab reaches a widget: each screen in its reading order. The registration form's
// fields come in the order of the Enter chain, which reads the form row by row, and the
// bottom bar's commands after them; everything else keeps the order of its tab index.
std::pair<int, int> readingPosition(const LayoutItem &item)
{
    if (const auto field = fieldByObjectName(QString::fromLatin1(item.objectName)))
        return {1, static_cast<int>(*field)};
    if (item.parent && std::string_view(item.parent) == "Picture1")
        return {2, item.tabIndex};
    return {0, item.tabIndex};
}

bool takesFocus(WidgetKind kind)
{
    return kind == WidgetKind::Command || kind == WidgetKind::TextBox || kind == WidgetKind::Masked
        || kind == WidgetKind::PickList;
}

}  // namespace

void build(QWidget *surface)
{
    Accessibility::listInReadingOrder(surface);
    surface->setFont(designFont(8.25, false));
    QPalette palette = surface->palette();
    palette.setColor(QPalette::Window, color(kSurfaceBackground));
    surface->setPalette(palette);
    surface->setAutoFillBackground(true);
    surface->setFixedSize(twipsToPixelsX(kSurfaceWidthTwips, surface), twipsToPixelsY(kSurfaceHeightTwips, surface));

    // Tab follows the order in which widgets are made (Qt 6.4's setTabOrder() misplaces a
    // widget that precedes its new neighbour in the chain): the containers first, then the
    // widgets that take the focus in reading order, then the rest.
    const auto table = layoutTable();
    std::vector<const LayoutItem *> creation;
    for (const LayoutItem &item : table)
        creation.push_back(&item);
    const auto rank = [](const LayoutItem *item) {
        if (item->kind == WidgetKind::Panel)
            return std::pair{0, std::pair{0, 0}};
        if (takesFocus(item->kind))
            return std::pair{1, readingPosition(*item)};
        return std::pair{2, std::pair{0, 0}};
    };
    std::stable_sort(creation.begin(), creation.end(),
                     [&rank](const LayoutItem *a, const LayoutItem *b) { return rank(a) < rank(b); });

    QHash<QString, QWidget *> made;
    for (const LayoutItem *item : creation) {
        QWidget *parent = item->parent ? made.value(QString::fromLatin1(item->parent)) : surface;
        Q_ASSERT(parent);
        QWidget *widget = create(*item, parent);
        if (item->kind == WidgetKind::Panel)
            Accessibility::listInReadingOrder(widget);
        widget->setObjectName(QString::fromLatin1(item->objectName));
        widget->setGeometry(twipsRect(item->left, item->top, item->width, item->height, widget));
        style(widget, *item);
        if (item->kind == WidgetKind::Label)
            fitToText(static_cast<QLabel *>(widget));
        fitText(widget);
        widget->setEnabled(item->enabled);
        widget->setVisible(item->visible);
        made.insert(widget->objectName(), widget);
    }
    // The table lists each container front to back: raising from the back leaves the first
    // item on top.
    for (auto it = table.rbegin(); it != table.rend(); ++it)
        made.value(QString::fromLatin1(it->objectName))->raise();
}

}  // namespace Layout
