#include "control/Layout.h"

#include "control/Accessibility.h"

#include "entry/FieldTable.h"
#include "entry/MaskedField.h"
#include "entry/PickListBox.h"
#include "entry/PickLists.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFontInfo>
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

namespace {

// The factor by which the surface enlarges the design for the host's text, kept on the surface.
const char *const kScaleProperty = "prjdaroLayoutScale";

double scaleOf(const QWidget *w)
{
    for (; w; w = w->parentWidget()) {
        const QVariant scale = w->property(kScaleProperty);
        if (scale.isValid())
            return scale.toDouble();
    }
    return 1.0;
}

}  // namespace

int twipsToPixelsX(int twips, const QWidget *reference)
{
    return qRound(twips * scaleOf(reference) * reference->logicalDpiX() / 1440.0);
}

int twipsToPixelsY(int twips, const QWidget *reference)
{
    return qRound(twips * scaleOf(reference) * reference->logicalDpiY() / 1440.0);
}

int pixelsToTwipsY(int pixels, const QWidget *reference)
{
    return qRound(pixels * 1440.0 / (scaleOf(reference) * reference->logicalDpiY()));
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

// The surface's font, for the items that name none.
constexpr double kDefaultPoints = 8.25;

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

// The control keeps the design's light panels whatever the host's palette, so it sets every
// colour it draws with, text and background alike: a host's dark or high-contrast palette would
// otherwise give it light text on its light panels. Every text here is 4.5:1 or more against
// what is behind it, in any style.
QPalette designPalette()
{
    const QColor black(0, 0, 0), white(255, 255, 255), panel = color(kSurfaceBackground);
    QPalette p;
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, panel);
        p.setColor(group, QPalette::WindowText, black);
        p.setColor(group, QPalette::Base, white);
        p.setColor(group, QPalette::AlternateBase, QColor(240, 240, 240));
        p.setColor(group, QPalette::Text, black);
        p.setColor(group, QPalette::PlaceholderText, QColor(96, 96, 96));
        p.setColor(group, QPalette::Button, panel);
        p.setColor(group, QPalette::ButtonText, black);
        p.setColor(group, QPalette::BrightText, white);
        p.setColor(group, QPalette::Light, white);
        p.setColor(group, QPalette::Midlight, QColor(240, 240, 240));
        p.setColor(group, QPalette::Mid, QColor(160, 160, 160));
        p.setColor(group, QPalette::Dark, QColor(128, 128, 128));
        p.setColor(group, QPalette::Shadow, QColor(64, 64, 64));
        p.setColor(group, QPalette::Highlight, QColor(0, 84, 147));
        p.setColor(group, QPalette::HighlightedText, white);
        p.setColor(group, QPalette::Link, QColor(0, 0, 238));
        p.setColor(group, QPalette::LinkVisited, QColor(85, 26, 139));
        p.setColor(group, QPalette::ToolTipBase, QColor(255, 255, 220));
        p.setColor(group, QPalette::ToolTipText, black);
    }
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, kDisabledFieldText);
    p.setColor(QPalette::Disabled, QPalette::Base, QColor(236, 236, 236));
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(96, 96, 96));
    return p;
}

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
    // Every widget holds the whole palette itself: under a style sheet Qt gives a widget the
    // application's colours for every role it does not set, whatever its parent's.
    QPalette palette = designPalette();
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
}

// The design's font for an item, enlarged by `scale`; items without one take the surface's.
void applyFont(QWidget *widget, const LayoutItem &item, double scale)
{
    widget->setFont(item.fontPoints > 0 ? designFont(item.fontPoints * scale, item.bold) : QFont());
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

// The design's font size of an item, in points.
double designPoints(const LayoutItem &item)
{
    return item.fontPoints > 0 ? item.fontPoints : kDefaultPoints;
}

bool showsText(const LayoutItem &item)
{
    return (item.kind == WidgetKind::Label && item.caption && *item.caption) || item.kind == WidgetKind::Command
        || item.kind == WidgetKind::TextBox || item.kind == WidgetKind::Masked || item.kind == WidgetKind::PickList;
}

// How much larger than the platform's own the font is that the host gives the control (its
// parent's, or the application's): the design's fonts and boxes grow by as much, never shrink.
double hostFontScale(const QWidget *surface)
{
    // The application's font counts as soon as it changes, before the parent has taken it.
    const QWidget *parent = surface->parentWidget();
    double given = QFontInfo(QApplication::font(surface)).pointSizeF();
    if (parent)
        given = std::max(given, QFontInfo(parent->font()).pointSizeF());
    const double platform = QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).pointSizeF();
    const double scale = platform > 0 ? given / platform : 1.0;
    return std::clamp(qRound(scale * 100) / 100.0, 1.0, 4.0);
}

// Sets every item's box (and, with `fonts`, its font) at the surface's scale.
void place(QWidget *surface, double fontScale, bool fonts)
{
    surface->setFixedSize(twipsToPixelsX(kSurfaceWidthTwips, surface), twipsToPixelsY(kSurfaceHeightTwips, surface));
    if (fonts)
        surface->setFont(designFont(kDefaultPoints * fontScale, false));
    const auto *bar = surface->findChild<QScrollBar *>(QStringLiteral("VScroll1"));
    for (const LayoutItem &item : layoutTable()) {
        auto *widget = surface->findChild<QWidget *>(QString::fromLatin1(item.objectName));
        if (!widget)
            continue;
        QRect box = twipsRect(item.left, item.top, item.width, item.height, widget);
        // The form stays where its scroll bar has put it.
        if (bar && bar->value() > 0 && std::string_view(item.objectName) == "pctInner")
            box.moveTop(twipsToPixelsY(-bar->value(), widget));
        widget->setGeometry(box);
        if (fonts)
            applyFont(widget, item, fontScale);
        if (item.kind == WidgetKind::Label)
            fitToText(static_cast<QLabel *>(widget));
        if (fonts)
            fitText(widget);
    }
}

// Follows the text the host gives the control. Its font (QApplication::setFont(), or the
// parent's) enlarges the design's fonts and boxes alike; a style sheet's font, which replaces
// the control's own, enlarges the boxes until each text has the room the design gave it.
class HostText : public QObject
{
public:
    explicit HostText(QWidget *surface) : QObject(surface), m_surface(surface) { surface->installEventFilter(this); }

    void adapt()
    {
        if (m_adapting)
            return;
        m_adapting = true;
        const double fontScale = hostFontScale(m_surface);
        const bool fontsChanged = fontScale != m_fontScale;
        if (fontsChanged) {
            m_fontScale = fontScale;
            m_surface->setProperty(kScaleProperty, fontScale);
            place(m_surface, fontScale, true);
        }
        // A style sheet's font comes with the polish.
        double sheet = 1.0;
        for (const LayoutItem &item : layoutTable()) {
            auto *widget = m_surface->findChild<QWidget *>(QString::fromLatin1(item.objectName));
            if (!widget || !showsText(item))
                continue;
            widget->ensurePolished();
            const double points = QFontInfo(widget->font()).pointSizeF();
            sheet = std::max(sheet, points / (designPoints(item) * fontScale));
        }
        const double geometry = qRound(fontScale * (sheet > 1.02 ? sheet : 1.0) * 100) / 100.0;
        if (fontsChanged || geometry != m_surface->property(kScaleProperty).toDouble()) {
            m_surface->setProperty(kScaleProperty, geometry);
            place(m_surface, fontScale, false);
        }
        m_adapting = false;
    }

    double fontScale() const { return m_fontScale; }
    void setFontScale(double scale) { m_fontScale = scale; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_surface) {
            switch (event->type()) {
            case QEvent::Polish:
            case QEvent::StyleChange:
            case QEvent::FontChange:
            case QEvent::ApplicationFontChange:
            case QEvent::ParentChange:
                adapt();
                break;
            default:
                break;
            }
        }
        return false;
    }

private:
    QWidget *m_surface;
    double m_fontScale = 1.0;
    bool m_adapting = false;
};

}  // namespace

void build(QWidget *surface)
{
    Accessibility::listInReadingOrder(surface);
    const double fontScale = hostFontScale(surface);
    surface->setProperty(kScaleProperty, fontScale);
    surface->setFont(designFont(kDefaultPoints * fontScale, false));
    surface->setPalette(designPalette());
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
        if (item->fontPoints > 0)
            applyFont(widget, *item, fontScale);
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
    (new HostText(surface))->setFontScale(fontScale);
}

}  // namespace Layout
