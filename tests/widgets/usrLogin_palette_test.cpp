// The control in someone else's window: every text it shows readable (4.5:1 or more, measured
// from renderings) under a light, a dark and a high-contrast host palette, in the Fusion and
// the Windows style; and every caption whole when the host enlarges its text with an
// application font or a style sheet. CTest runs this program again at scale 1.5 and 2.

#include "support/WidgetTestSupport.h"

#include "control/LayoutTable.h"
#include "entry/MaskedField.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

#include <cmath>

namespace {

// The number given to the stored sample row; reach() enters it for every screen of a registered
// trainee.
const QString kSample = QStringLiteral("123-45-6789");

// Relative luminance from 0 for black to 1 for white. Each channel is scaled to 0-1 and
// linearised: divided by 12.92 at or below 0.03928, otherwise offset and raised to the power 2.4.
// The channels are then weighted most towards green. Mid grey 128 gives about 0.216.
double luminance(QColor c)
{
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// The lighter luminance plus 0.05 over the darker plus 0.05, so argument order does not matter.
// White on black gives 1.05/0.05 = 21. White on grey 128 gives 1.05/0.266, about 3.95, which is
// below the 4.5 the test demands.
double contrast(QColor a, QColor b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The palettes hosts use. Light is the style's own.
QPalette hostPalette(const QString &name)
{
    // Starts from the style's standard palette. Any name other than dark or contrast returns it
    // unchanged, and roles not set below keep the style's values.
    QPalette p = QApplication::style()->standardPalette();
    if (name == QLatin1String("dark")) {
        // A common dark theme (Breeze Dark's colours).
        p.setColor(QPalette::Window, QColor(49, 54, 59));
        p.setColor(QPalette::WindowText, QColor(239, 240, 241));
        p.setColor(QPalette::Base, QColor(35, 38, 41));
        p.setColor(QPalette::AlternateBase, QColor(49, 54, 59));
        p.setColor(QPalette::Text, QColor(239, 240, 241));
        p.setColor(QPalette::Button, QColor(49, 54, 59));
        p.setColor(QPalette::ButtonText, QColor(239, 240, 241));
        p.setColor(QPalette::Highlight, QColor(61, 174, 233));
        p.setColor(QPalette::HighlightedText, QColor(252, 252, 252));
        p.setColor(QPalette::Light, QColor(64, 70, 76));
        p.setColor(QPalette::Mid, QColor(36, 40, 44));
        p.setColor(QPalette::Dark, QColor(26, 29, 31));
        // Disabled text gets its own grey, so greyed fields are also measured against the dark
        // window.
        for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            p.setColor(QPalette::Disabled, role, QColor(110, 113, 115));
    } else if (name == QLatin1String("contrast")) {
        // White and yellow on black, as a high-contrast desktop theme gives.
        for (const auto role : {QPalette::Window, QPalette::Base, QPalette::Button, QPalette::AlternateBase})
            p.setColor(role, Qt::black);
        for (const auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Light})
            p.setColor(role, Qt::white);
        p.setColor(QPalette::Text, Qt::yellow);
        p.setColor(QPalette::Highlight, Qt::cyan);
        p.setColor(QPalette::HighlightedText, Qt::black);
        // Disabled text is green on black here.
        for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            p.setColor(QPalette::Disabled, role, QColor(0, 255, 0));
    }
    return p;
}

// Goes to one of the control's screens.
void reach(ShownControl &s, const QString &screen)
{
    // Both number screens need no number and return early; every other name enters a number first.
    if (screen == QLatin1String("number, error")) {
        s.click(QStringLiteral("cmdOKSocial"));  // no number: the error line says so
        return;
    }
    if (screen == QLatin1String("number"))
        return;
    // Only new and form enter a number with no stored row, which leads to the new-trainee panel.
    // The other screens use kSample. Without a database, as for the store error, kSample leads to
    // the error panel instead.
    const bool known = !(screen == QLatin1String("new") || screen == QLatin1String("form"));
    s.enterNumber(known ? kSample : QStringLiteral("987-65-4321"));
    if (screen == QLatin1String("form"))
        s.click(QStringLiteral("cmdRegisterNew"));
    // The steps stack up: editing first views the record, then edits it.
    if (screen.startsWith(QLatin1String("viewing")) || screen == QLatin1String("editing"))
        s.click(QStringLiteral("cmdViewReg"));
    if (screen == QLatin1String("editing"))
        s.click(QStringLiteral("cmdEditRegistration"));
    if (screen == QLatin1String("viewing, end")) {
        auto *bar = s.child<QScrollBar>(QStringLiteral("VScroll1"));
        // viewing, end scrolls the form down to its last rows.
        bar->setValue(bar->maximum());
    }
    if (screen == QLatin1String("finished"))
        s.click(QStringLiteral("cmdGoAhead"));
    // Lets layout and repainting settle before the screen is measured.
    QApplication::processEvents();
}

// Where a widget draws its text, in its own coordinates; empty when it shows none.
QRect textRect(const QWidget *w)
{
    // Only labels, push buttons, combo boxes and line edits get a rectangle; any other widget gets
    // an empty one and is skipped by the callers.
    if (auto *label = qobject_cast<const QLabel *>(w)) {
        if (label->text().isEmpty())
            return {};
        const QRect box = label->contentsRect();
        // A wrapped label uses the full box width and the height its text needs, capped by the
        // box.
        if (label->wordWrap())
            return QRect(box.left(), box.top(), box.width(),
                         std::min(box.height(), label->heightForWidth(box.width())));
        const QFontMetrics fm = label->fontMetrics();
        const int width = std::min(box.width(), fm.horizontalAdvance(label->text()));
        // For a centred label with a box 200 wide and text 120 wide, left = box.left() + 40;
        // otherwise the text starts at the box's left edge.
        const int left = (label->alignment() & Qt::AlignHCenter) ? box.left() + (box.width() - width) / 2 : box.left();
        return QRect(left, box.top(), width, std::min(box.height(), fm.height()));
    }
    if (auto *button = qobject_cast<const QPushButton *>(w)) {
        const QFontMetrics fm = button->fontMetrics();
        // Button text is centred, and its width is capped 4 px short of each side.
        const QSize text(std::min(button->width() - 8, fm.horizontalAdvance(button->text())), fm.height());
        return QRect(QPoint((button->width() - text.width()) / 2, (button->height() - text.height()) / 2), text);
    }
    if (auto *combo = qobject_cast<const QComboBox *>(w))
        return combo->currentText().isEmpty() ? QRect() : combo->lineEdit()->geometry().adjusted(1, 1, -1, -1);
    if (auto *edit = qobject_cast<const QLineEdit *>(w)) {
        // The line edit inside a combo box is skipped, so the combo's text is not counted twice.
        if (edit->displayText().isEmpty() || qobject_cast<const QComboBox *>(w->parentWidget()))
            return {};
        const QFontMetrics fm = edit->fontMetrics();
        // Inset 2 px at each side, with the text vertically centred at one line's height.
        const QRect box = edit->contentsRect().adjusted(2, 0, -2, 0);
        const int width = std::min(box.width(), fm.horizontalAdvance(edit->displayText()));
        return QRect(box.left(), box.top() + (box.height() - fm.height()) / 2, width, fm.height());
    }
    return {};
}

// The two colours found in a rendering and their contrast; ratio stays 1 when no colour differs
// from the background.
struct Measure
{
    QColor text, background;
    double ratio = 1;
};

// The background is the most common colour of the text's box, the text the colour that stands
// out most from it.
Measure measure(const QImage &picture)
{
    // RGB32, so that each pixel is counted as one opaque QRgb value.
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    }
    Measure m;
    int most = -1;
    // On a tie, the colour met first in the hash's order wins.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            m.background = QColor(it.key());
        }
    }
    m.text = m.background;
    // The ratio starts at 1, so a box of one colour reports text equal to background with ratio 1,
    // and that fails the 4.5 check.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double ratio = contrast(QColor(it.key()), m.background);
        if (ratio > m.ratio) {
            m.ratio = ratio;
            m.text = QColor(it.key());
        }
    }
    return m;
}

// The part of the control the trainee sees: the form only inside its viewport, above the
// bottom bar and left of the scroll bar.
QRect visibleArea(const ShownControl &s, const QWidget *w)
{
    // Children of pctInner are confined to the rectangle from the origin to the scroll bar's x and
    // the bottom bar's y; every other widget may use the whole control.
    if (w->parentWidget()->objectName() != QLatin1String("pctInner"))
        return s.control->rect();
    return QRect(0, 0, s.child(QStringLiteral("VScroll1"))->x(), s.child(QStringLiteral("Picture1"))->y());
}

// Every text the trainee sees on the screen shown.
QList<QWidget *> shownTexts(const ShownControl &s)
{
    QList<QWidget *> texts;
    // Unnamed widgets, hidden ones, ones showing no text, and ones whose text lies outside their
    // visible area (such as form rows scrolled away) are all left out.
    for (QWidget *w : s.control->findChildren<QWidget *>()) {
        if (w->objectName().isEmpty() || !w->isVisibleTo(s.control))
            continue;
        const QRect text = textRect(w);
        if (text.isEmpty())
            continue;
        const QRect onControl(w->mapTo(s.control, text.topLeft()), text.size());
        if (visibleArea(s, w).contains(onControl))
            texts << w;
    }
    return texts;
}

// Why a widget's text does not fit its box at its font; empty when it does.
QString cut(const QWidget *w)
{
    // The first cast that matches decides which test applies, so each widget is judged by one rule
    // only.
    if (auto *label = qobject_cast<const QLabel *>(w)) {
        if (label->text().isEmpty())
            return {};
        const QRect box = label->contentsRect();
        const QFontMetrics fm = label->fontMetrics();
        // A wrapped label needs the height its text takes at the box width; an unwrapped one needs
        // its full advance and one line's ascent plus descent.
        const QSize needed = label->wordWrap() ? QSize(box.width(), label->heightForWidth(box.width()))
                                               : QSize(fm.horizontalAdvance(label->text()), fm.ascent() + fm.descent());
        if (needed.width() > box.width() || needed.height() > box.height())
            return QStringLiteral("\"%1\" needs %2x%3, has %4x%5")
                .arg(label->text())
                .arg(needed.width())
                .arg(needed.height())
                .arg(box.width())
                .arg(box.height());
        return {};
    }
    if (auto *button = qobject_cast<const QPushButton *>(w)) {
        const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        const QFontMetrics fm = button->fontMetrics();
        // The text advance plus the style's button margin on both sides must fit in the width, and
        // one line must fit in the height.
        const int needed = fm.horizontalAdvance(button->text()) + 2 * margin;
        if (needed > button->width() || fm.height() > button->height())
            return QStringLiteral("\"%1\" needs %2 px, has %3").arg(button->text()).arg(needed).arg(button->width());
        return {};
    }
    if (auto *masked = qobject_cast<const MaskedField *>(w)) {
        // A masked field must fit its whole design mask, not just its current text, inside its
        // contents minus 2 px at each side.
        const int needed = masked->fontMetrics().horizontalAdvance(masked->designMask());
        const int available = masked->contentsRect().width() - 2 * 2;
        return needed > available ? QStringLiteral("mask needs %1 px, has %2").arg(needed).arg(available) : QString();
    }
    // A plain line edit only needs one line's height; one inside a combo box is left to the combo.
    if (auto *edit = qobject_cast<const QLineEdit *>(w); edit && !qobject_cast<QComboBox *>(w->parentWidget())) {
        const int needed = edit->fontMetrics().height();
        return needed > edit->contentsRect().height()
            ? QStringLiteral("a line needs %1 px, has %2").arg(needed).arg(edit->contentsRect().height())
            : QString();
    }
    return {};
}

// A pixel of a panel that none of its visible children covers, in the panel's coordinates.
std::optional<QPoint> bareSpot(const QWidget *panel, const QRect &within)
{
    const QList<QWidget *> children = panel->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    // Scans every third pixel, starting 2 px inside the area. Each probe is a 5x5 square centred
    // on the point, so with the area at 0,0 the first probe covers 0-4 on both axes. The first
    // probe that no visible child touches is returned.
    for (int y = within.top() + 2; y < within.bottom(); y += 3) {
        for (int x = within.left() + 2; x < within.right(); x += 3) {
            const QRect probe(x - 2, y - 2, 5, 5);
            // The bottom bar's border is a label that shows the bar through it.
            if (std::none_of(children.cbegin(), children.cend(), [&](const QWidget *c) {
                    return c->isVisible() && c->objectName() != QLatin1String("Label8")
                        && c->geometry().intersects(probe);
                }))
                return QPoint(x, y);
        }
    }
    // With no bare spot the caller fails and names the panel.
    return std::nullopt;
}

}  // namespace

class PaletteTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs after each row and restores the style sheet, application font, Fusion style and its
    // palette, so no row inherits another's host settings.
    void cleanup();
    void textsReadable_data();
    void textsReadable();
    void captionsWhole_data();
    void captionsWhole();
};

void PaletteTest::cleanup()
{
    qApp->setStyleSheet(QString());
    QApplication::setFont(QFont());
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(QApplication::style()->standardPalette());
}

void PaletteTest::textsReadable_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("palette");
    QTest::addColumn<QString>("screen");
    // 2 styles by 4 palettes by 10 screens make 80 rows.
    for (const char *style : {"Fusion", "Windows"}) {
        for (const char *palette : {"light", "dark", "contrast", "dark, style sheet"}) {
            for (const char *screen : {"number", "number, error", "registered", "new", "form", "editing", "viewing",
                                       "viewing, end", "finished", "store error"}) {
                QTest::addRow("%s, %s, %s", style, palette, screen) << style << palette << screen;
            }
        }
    }
}

// Every caption, value, read-only value, command, message and red text of the screen, from a
// rendering of the control as shown in its host's window.
void PaletteTest::textsReadable()
{
    QFETCH(QString, style);
    QFETCH(QString, palette);
    QFETCH(QString, screen);
    QApplication::setStyle(QStyleFactory::create(style));
    // The part before the first comma picks the colours, so dark, style sheet uses the dark
    // palette and then adds the 12pt sheet.
    QApplication::setPalette(hostPalette(palette.section(QLatin1Char(','), 0, 0)));
    if (palette.endsWith(QLatin1String("style sheet")))
        qApp->setStyleSheet(QStringLiteral("QWidget { font-size: 12pt; }"));
    // The store error: no database where the setting points.
    TempStation station(screen != QLatin1String("store error"));
    if (screen != QLatin1String("store error")) {
        // The sample row also carries organisation, position and status values, so the
        // registration screens show filled fields.
        auto row = sampleRow(kSample, QStringLiteral("Jane"), QStringLiteral("Sample"));
        row[QStringLiteral("o_name")] = QStringLiteral("County Fire Department");
        row[QStringLiteral("cur_pos")] = QStringLiteral("173");
        row[QStringLiteral("stat")] = QStringLiteral("3");
        station.insertRow(row);
    }
    ShownControl s;
    // The store error is reached by entering the sample number, which then fails for lack of a
    // database.
    reach(s, screen == QLatin1String("store error") ? QStringLiteral("registered") : screen);

    const QList<QWidget *> texts = shownTexts(s);
    // At least two texts must be found, so a screen that never appeared cannot pass with nothing
    // measured.
    QVERIFY(texts.size() >= 2);
    QString weakest;
    double lowest = 100;
    for (QWidget *w : texts) {
        const QRect text = textRect(w);
        const QRect onControl(w->mapTo(s.control, text.topLeft()), text.size());
        // Each text is measured from a grab of the control, so the host's palette and style shape
        // the pixels, and only the text's own box is counted.
        const Measure m = measure(s.control->grab(onControl).toImage());
        QVERIFY2(m.ratio >= 4.5,
                 qPrintable(QStringLiteral("%1 (%2): %3 on %4 is %5:1")
                                .arg(w->objectName(), QString::fromLatin1(w->metaObject()->className()), m.text.name(),
                                     m.background.name())
                                .arg(m.ratio, 0, 'f', 2)));
        // Tracks the weakest text for the summary line.
        if (m.ratio < lowest) {
            lowest = m.ratio;
            weakest = w->objectName();
        }
    }
    // One summary line per row, reached only when every text passed.
    qInfo("%-8s %-9s %-14s %2lld texts, lowest %5.2f:1 (%s)", qPrintable(style), qPrintable(palette),
          qPrintable(screen), static_cast<long long>(texts.size()), lowest, qPrintable(weakest));
}

void PaletteTest::captionsWhole_data()
{
    QTest::addColumn<QString>("styleSheet");
    QTest::addColumn<double>("appFont");  // points; 0: the platform's; negative: set once the screen shows
    QTest::addColumn<QString>("screen");
    const QString sheet = QStringLiteral("QWidget { font-size: 12pt; }");
    // 7 screens by 5 host settings make 35 rows.
    for (const char *screen : {"number, error", "registered", "new", "form", "viewing", "viewing, end", "finished"}) {
        QTest::addRow("platform font, %s", screen) << QString() << 0.0 << screen;
        QTest::addRow("style sheet 12pt, %s", screen) << sheet << 0.0 << screen;
        QTest::addRow("application font 14pt, %s", screen) << QString() << 14.0 << screen;
        // The negative size is applied after reach(), so the control must adapt to a font change
        // while it is shown.
        QTest::addRow("application font 14pt, set once shown, %s", screen) << QString() << -14.0 << screen;
        QTest::addRow("style sheet 12pt and bold labels, %s", screen)
            << QStringLiteral("QWidget { font-size: 12pt; } QLabel { font-weight: bold; }") << 0.0 << screen;
    }
}

// The host's fonts reach the control, and its layout makes room for them: no caption cut, no
// text outside the control or its viewport, every panel still painted in its own colour.
void PaletteTest::captionsWhole()
{
    QFETCH(QString, styleSheet);
    QFETCH(double, appFont);
    QFETCH(QString, screen);
    if (!styleSheet.isEmpty())
        qApp->setStyleSheet(styleSheet);
    // Keeps the application font's family and changes only its point size.
    const auto setAppFont = [](double points) {
        QFont font = QApplication::font();
        font.setPointSizeF(points);
        QApplication::setFont(font);
    };
    if (appFont > 0)
        setAppFont(appFont);
    TempStation station;
    station.insertRow(sampleRow(kSample, QStringLiteral("Jane"), QStringLiteral("Sample")));
    ShownControl s;
    reach(s, screen);
    if (appFont < 0) {
        setAppFont(-appFont);
        QApplication::processEvents();
    }

    // For every named, visible child: no text may be cut; text outside pctInner must stay within
    // the control; children of pctInner must end left of its right edge.
    for (QWidget *w : s.control->findChildren<QWidget *>()) {
        if (w->objectName().isEmpty() || !w->isVisibleTo(s.control))
            continue;
        const QString fault = cut(w);
        QVERIFY2(fault.isEmpty(), qPrintable(w->objectName() + QStringLiteral(": ") + fault));
        const QRect text = textRect(w);
        if (!text.isEmpty() && w->parentWidget()->objectName() != QLatin1String("pctInner")) {
            const QRect onControl(w->mapTo(s.control, text.topLeft()), text.size());
            QVERIFY2(s.control->rect().contains(onControl),
                     qPrintable(w->objectName() + QStringLiteral(" leaves the control")));
        }
        if (w->parentWidget()->objectName() == QLatin1String("pctInner"))
            QVERIFY2(w->geometry().right() < s.child(QStringLiteral("pctInner"))->width(), qPrintable(w->objectName()));
    }
    // The font it was given: larger than the platform's, the control's text is too.
    if (appFont != 0 || !styleSheet.isEmpty()) {
        // Label9 is sampled for the captions. The 12pt sheet and the 14pt font both exceed 11.5,
        // and the platform-font rows skip this check.
        const double labelPoints = s.child(QStringLiteral("Label9"))->font().pointSizeF();
        QVERIFY2(labelPoints >= 11.5, qPrintable(QString::number(labelPoints)));
        // The control must widen past 600 logical pixels scaled by DPI: 600 at 96 dpi, 900 at 144
        // dpi.
        QVERIFY(s.control->width() > 600 * s.control->logicalDpiX() / 96);
    }

    // Each panel shown keeps its own background.
    for (const char *name : {"pctSocial", "pctRegStudent", "pctNewStudent", "pctInner", "Picture1"}) {
        QWidget *panel = s.child(QString::fromLatin1(name));
        if (!panel->isVisibleTo(s.control))
            continue;
        // The part of the panel that lies inside the control, in the panel's own coordinates.
        const QRect shown
            = QRect(panel->mapFrom(s.control, QPoint(0, 0)), s.control->size()).intersected(panel->rect());
        // For pctInner, 40 px at the right and 60 px at the bottom are cut off before searching.
        const auto spot = bareSpot(panel, name == QByteArray("pctInner") ? shown.adjusted(0, 0, -40, -60) : shown);
        QVERIFY2(spot, name);
        const QColor drawn
            = s.control->grab(QRect(panel->mapTo(s.control, *spot), QSize(1, 1))).toImage().pixelColor(0, 0);
        // A panel with its own colour in the layout table is expected in that colour; one without
        // is expected in the surface background.
        const auto background = layoutItem(name)->background;
        const QColor expected = background ? QColor(background->r, background->g, background->b)
                                           : QColor(kSurfaceBackground.r, kSurfaceBackground.g, kSurfaceBackground.b);
        // Red and green must be within 2 of the expected values; blue is not compared.
        QVERIFY2(qAbs(drawn.red() - expected.red()) <= 2 && qAbs(drawn.green() - expected.green()) <= 2,
                 qPrintable(QStringLiteral("%1 at %2,%3: %4, its colour %5")
                                .arg(QString::fromLatin1(name))
                                .arg(spot->x())
                                .arg(spot->y())
                                .arg(drawn.name(), expected.name())));
    }
}

QTEST_MAIN(PaletteTest)
#include "usrLogin_palette_test.moc"
