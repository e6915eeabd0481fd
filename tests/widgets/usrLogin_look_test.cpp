// What the trainee sees on each screen: every caption and masked field whole inside its box,
// nothing drawn outside the control or over a neighbour, pick lists showing the start of their
// entries, drop-downs wide enough for their entries, and the stored registration readable in
// its disabled fields. CTest runs this program at 96 and at 144 logical DPI.

#include "support/WidgetTestSupport.h"

#include "control/LayoutTable.h"
#include "entry/MaskedField.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <cmath>

namespace {

// A number the screens and look tests store a row for, so entering it leads to the registered
// screen rather than the new-trainee screen.
const QString kSample = QStringLiteral("123-45-6789");

// Where a label lays out its text, in its own coordinates.
QRect textRect(const QLabel *label)
{
    const QRect box = label->contentsRect();
    // A wrapped label's text fills the full contents width, and its height is what heightForWidth
    // gives for that width; the box's own height is not used.
    if (label->wordWrap())
        return QRect(box.left(), box.top(), box.width(), label->heightForWidth(box.width()));
    const QFontMetrics fm = label->fontMetrics();
    const int width = fm.horizontalAdvance(label->text());
    // Only horizontal centring moves the text; any other alignment starts it at the box's left
    // edge. For example, a box at left 0 and 100 px wide holding text 60 px wide gives a left of 0
    // + (100 - 60) / 2 = 20.
    const int left = (label->alignment() & Qt::AlignHCenter) ? box.left() + (box.width() - width) / 2 : box.left();
    // A single line is ascent plus descent high, measured from the top of the contents box
    // whatever the vertical alignment.
    return QRect(left, box.top(), width, fm.ascent() + fm.descent());
}

// Where a widget puts ink, in its parent's coordinates: a label its glyphs, anything else its box.
QRect inkRect(const QWidget *w)
{
    // An unwrapped label counts only the pixels its glyphs cover, so the blank ends of a wide
    // label do not count as overlap with a neighbour.
    if (auto *label = qobject_cast<const QLabel *>(w); label && !label->wordWrap()) {
        if (label->text().isEmpty())
            return {};
        const QRect text = textRect(label);
        const QFontMetrics fm = label->fontMetrics();
        // tightBoundingRect is relative to the baseline, so it is moved to the text's left edge
        // and down by the ascent to the baseline, then by the label's position into parent
        // coordinates.
        return fm.tightBoundingRect(label->text())
            .translated(text.left(), text.top() + fm.ascent())
            .translated(label->pos());
    }
    // Only wrapped labels reach this branch, since unwrapped ones returned above; their ink is the
    // whole laid-out text block in parent coordinates.
    if (auto *label = qobject_cast<const QLabel *>(w)) {
        if (label->text().isEmpty())
            return {};
        const QRect box = label->contentsRect();
        QRect text;
        if (label->wordWrap()) {
            text = QRect(box.left(), box.top(), box.width(), label->heightForWidth(box.width()));
        } else {
            const QFontMetrics fm = label->fontMetrics();
            const int width = fm.horizontalAdvance(label->text());
            const int left
                = (label->alignment() & Qt::AlignHCenter) ? box.left() + (box.width() - width) / 2 : box.left();
            text = QRect(left, box.top(), width, fm.ascent() + fm.descent());
        }
        return text.translated(label->pos());
    }
    // Widgets that are not labels, such as buttons and fields, count their whole geometry, already
    // in parent coordinates.
    return w->geometry();
}

// Why the widget's text does not fit its box; empty when it does.
QString overflow(const QWidget *w)
{
    if (auto *label = qobject_cast<const QLabel *>(w)) {
        if (label->text().isEmpty())
            return {};
        const QRect ink = textRect(label);
        // A label fails when its laid-out text, as computed by textRect, reaches past its contents
        // rectangle in any direction.
        if (!label->contentsRect().contains(ink))
            return QStringLiteral("text %1 outside the box %2")
                .arg(QDebug::toString(ink), QDebug::toString(label->contentsRect()));
        return {};
    }
    if (auto *button = qobject_cast<const QPushButton *>(w)) {
        const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        // A button needs its text's advance plus the style's button margin on both sides; a
        // caption needing 81 px on an 80 px button fails.
        const int needed = button->fontMetrics().horizontalAdvance(button->text()) + 2 * margin;
        return needed > button->width() ? QStringLiteral("needs %1 px, has %2").arg(needed).arg(button->width())
                                        : QString();
    }
    if (auto *masked = qobject_cast<const MaskedField *>(w)) {
        // The masked field is measured against its design mask, not its current text, so the check
        // holds even when the field is empty.
        const int needed = masked->fontMetrics().horizontalAdvance(masked->designMask());
        // Two pixels come off each side of the contents width, so a contents rectangle 100 px wide
        // leaves 96 px for the mask.
        const int available = masked->contentsRect().width() - 2 * 2;  // the line edit's own margin
        return needed > available ? QStringLiteral("mask needs %1 px, has %2").arg(needed).arg(available) : QString();
    }
    return {};
}

// WCAG's relative luminance and contrast ratio.
double luminance(QColor c)
{
    auto channel = [](int v) {
        const double s = v / 255.0;
        // Each 0–255 channel is scaled to 0–1 and linearised: 255 gives 1.0, while values up to
        // 0.03928 are scaled linearly rather than raised to the power.
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

double contrast(QColor a, QColor b)
{
    const double la = luminance(a), lb = luminance(b);
    // The lighter luminance goes on top, so the ratio is at least 1 whichever colour comes first;
    // black on white gives (1 + 0.05) / (0 + 0.05) = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The text and background colours of a rendered field: the most common colour is the
// background, the one farthest from it in luminance is the text.
std::pair<QColor, QColor> textAndBackground(QWidget *w)
{
    // Four pixels are skipped on each side so that the field's frame and border do not take part
    // in the count.
    const QImage image = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    // Inside the frame only.
    for (int y = 4; y < image.height() - 4; ++y) {
        for (int x = 4; x < image.width() - 4; ++x)
            ++counts[image.pixel(x, y)];
    }
    QRgb background = 0;
    int most = -1;
    // Only a strictly larger count replaces the current background, so a tie keeps whichever
    // colour the hash yields first.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    QRgb text = background;
    // Text is the colour whose luminance differs most from the background's; it stays the
    // background colour if the field shows a single colour.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (std::abs(luminance(QColor(it.key())) - luminance(QColor(background)))
            > std::abs(luminance(QColor(text)) - luminance(QColor(background))))
            text = it.key();
    }
    return {QColor(text), QColor(background)};
}

}  // namespace

class LookTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void screens_data();
    void screens();
    void pickListsShowTheirStart();
    void dropDownAsWideAsItsEntries();
    void storedRegistrationReadable();
    void redTextsReadable_data();
    void redTextsReadable();

private:
    void reach(ShownControl &s, const QString &screen);
};

void LookTest::initTestCase()
{
    // Unset or non-numeric values read as 0, which skips the check; CTest sets the variable so
    // that each of its runs confirms it got the DPI it asked for.
    const int expected = qEnvironmentVariableIntValue("PRJDARO_EXPECT_DPI");
    if (expected > 0) {
        QWidget probe;
        QCOMPARE(probe.logicalDpiY(), expected);
    }
}

// Clicks from the number screen to the named screen; the number screen itself needs no steps.
void LookTest::reach(ShownControl &s, const QString &screen)
{
    if (screen == QLatin1String("number"))
        return;
    // New and form use a number with no stored row, so the control offers registration; every
    // other screen uses kSample, whose row the tests insert.
    s.enterNumber(screen == QLatin1String("new") || screen == QLatin1String("form") ? QStringLiteral("987-65-4321")
                                                                                    : kSample);
    if (screen == QLatin1String("form"))
        s.click(QStringLiteral("cmdRegisterNew"));
    if (screen == QLatin1String("viewing") || screen == QLatin1String("viewing, end"))
        s.click(QStringLiteral("cmdViewReg"));
    if (screen == QLatin1String("viewing, end")) {
        // The end of the viewing screen is reached by moving the form's scroll bar to its maximum.
        auto *bar = s.child<QScrollBar>(QStringLiteral("VScroll1"));
        bar->setValue(bar->maximum());
    }
    // The finished screen is reached from the registered screen by pressing go-ahead.
    if (screen == QLatin1String("finished"))
        s.click(QStringLiteral("cmdGoAhead"));
}

void LookTest::screens_data()
{
    QTest::addColumn<QString>("screen");
    // One test row for each screen name that reach() understands.
    for (const char *screen : {"number", "registered", "new", "form", "viewing", "viewing, end", "finished"})
        QTest::newRow(screen) << QString::fromLatin1(screen);
}

void LookTest::screens()
{
    QFETCH(QString, screen);
    TempStation station;
    station.insertRow(sampleRow(kSample, QStringLiteral("Jane"), QStringLiteral("Sample")));
    ShownControl s;
    reach(s, screen);

    // Every widget the trainee sees, grouped by parent.
    QHash<QWidget *, QList<QWidget *>> siblings;
    for (QWidget *w : s.control->findChildren<QWidget *>()) {
        // Panels are containers the design lets reach past the surface; their contents count.
        const LayoutItem *item = layoutItem(w->objectName().toLatin1().constData());
        const bool panel = item && item->kind == WidgetKind::Panel;
        // Skipped are panels, unnamed internal widgets, anything hidden on this screen, and the
        // parts a line edit owns, which are checked through the line edit itself.
        if (panel || w->objectName().isEmpty() || !w->isVisibleTo(s.control)
            || qobject_cast<QLineEdit *>(w->parentWidget()))
            continue;
        const QString fault = overflow(w);
        QVERIFY2(fault.isEmpty(), qPrintable(w->objectName() + QStringLiteral(": ") + fault));
        // Whole inside the control; on the form, inside the viewport left of its scroll bar.
        QWidget *clip = s.control;
        QRect visibleArea = s.control->rect();
        // Children of the inner form panel scroll, so they are clipped by the outer panel instead
        // of by the control.
        if (w->parentWidget()->objectName() == QLatin1String("pctInner")) {
            clip = s.child(QStringLiteral("pctOuter"));
            // The area starts at x 0 and ends at the scroll bar's x position; its huge height
            // leaves vertical position unchecked, because scrolled-out rows are meant to lie
            // outside.
            visibleArea = QRect(QPoint(0, -INT_MAX / 4), QSize(s.child(QStringLiteral("VScroll1"))->x(), INT_MAX / 2));
        }
        const QRect ink = inkRect(w);
        if (!ink.isEmpty()) {
            // The ink is mapped from the parent's coordinates to the clipping widget's before
            // being compared with its area.
            const QRect inClip(w->parentWidget()->mapTo(clip, ink.topLeft()), ink.size());
            QVERIFY2(visibleArea.contains(inClip),
                     qPrintable(w->objectName() + QStringLiteral(" leaves its area: ") + QDebug::toString(inClip)));
        }
        // Only widgets that passed the checks above are grouped, so hidden and skipped widgets
        // take no part in the overlap test.
        siblings[w->parentWidget()].append(w);
    }
    // Overlap is tested only between children of one parent, each pair once; widgets in different
    // parents are not compared.
    for (const QList<QWidget *> &group : std::as_const(siblings)) {
        for (int i = 0; i < group.size(); ++i) {
            for (int j = i + 1; j < group.size(); ++j) {
                const QRect a = inkRect(group[i]), b = inkRect(group[j]);
                QVERIFY2(!a.intersects(b),
                         qPrintable(QStringLiteral("%1 %2 overlaps %3 %4")
                                        .arg(group[i]->objectName(), QDebug::toString(a), group[j]->objectName(),
                                             QDebug::toString(b))));
            }
        }
    }
}

// A completed or loaded entry wider than its box shows its start, also on the viewing screen,
// and a disabled list shows no selection.
void LookTest::pickListsShowTheirStart()
{
    TempStation station;
    auto row = sampleRow(kSample);
    row[QStringLiteral("o_name")] = QStringLiteral("County Fire Department");
    row[QStringLiteral("cur_pos")] = QStringLiteral("173");
    row[QStringLiteral("race")] = QStringLiteral("5");
    row[QStringLiteral("stat")] = QStringLiteral("3");
    station.insertRow(row);
    ShownControl s;
    s.enterNumber(kSample);
    s.click(QStringLiteral("cmdViewReg"));

    // Every list on the viewing screen must be read-only, with no selected text and the caret at
    // 0, so that the start of the entry is what shows.
    for (const char *name : {"txtcur_pos", "txtrace", "txtty_org", "txtstat", "txtjuris"}) {
        auto *box = s.child<QComboBox>(QString::fromLatin1(name));
        QCOMPARE(fieldState(box), QStringLiteral("read-only"));
        QVERIFY2(!box->lineEdit()->hasSelectedText(), name);
        QCOMPARE(box->lineEdit()->cursorPosition(), 0);
    }
    // The stored value 173 is shown as its code followed by its description.
    QCOMPARE(s.fieldText(QStringLiteral("txtcur_pos")), QStringLiteral("173 FIRE CAPTAIN"));

    // Completed while typing, then left: the start shows again.
    s.click(QStringLiteral("cmdEditRegistration"));
    auto *position = s.child<QComboBox>(QStringLiteral("txtcur_pos"));
    // Tab focus reason, as a trainee's Tab would give, before typing the start of a code that the
    // list completes.
    position->setFocus(Qt::TabFocusReason);
    Keys::type(QStringLiteral("08"));
    QVERIFY(position->currentText().startsWith(QLatin1String("08")));
    // Moving focus to another field is what must put the caret back to the start of the completed
    // entry.
    s.child(QStringLiteral("txtcur_years"))->setFocus(Qt::TabFocusReason);
    QCOMPARE(position->lineEdit()->cursorPosition(), 0);
    QVERIFY(!position->lineEdit()->hasSelectedText());
}

void LookTest::dropDownAsWideAsItsEntries()
{
    TempStation station;
    ShownControl s;
    s.enterNumber(QStringLiteral("987-65-4321"));
    s.click(QStringLiteral("cmdRegisterNew"));
    for (const char *name : {"txtrace", "txtcur_pos", "txth_st"}) {
        auto *box = s.child<QComboBox>(QString::fromLatin1(name));
        box->showPopup();
        QAbstractItemView *list = box->view();
        // The popup is measured only after it is exposed, once its view has its final width.
        QVERIFY(QTest::qWaitForWindowExposed(list->window()));
        int widest = 0;
        // The widest entry is measured with the popup's own font, which may differ from the combo
        // box's.
        for (int i = 0; i < box->count(); ++i)
            widest = qMax(widest, list->fontMetrics().horizontalAdvance(box->itemText(i)));
        QVERIFY2(
            list->viewport()->width() >= widest,
            qPrintable(
                QStringLiteral("%1: %2 px for entries of %3 px").arg(name).arg(list->viewport()->width()).arg(widest)));
        box->hidePopup();
    }
}

// The stored registration on the viewing screen: every read-only field's text at 4.5:1 or more.
void LookTest::storedRegistrationReadable()
{
    TempStation station;
    // Wide capital letters make long text, so the rendering has enough glyph pixels for the text
    // colour to be found.
    auto row = sampleRow(kSample, QStringLiteral("MMMMMMMM"), QStringLiteral("WWWWWWWW"));
    row[QStringLiteral("o_name")] = QStringLiteral("MMMMMMMMMM");
    station.insertRow(row);
    ShownControl s;
    s.enterNumber(kSample);
    s.click(QStringLiteral("cmdViewReg"));
    for (const char *name :
         {"txtfirst_name", "txtlast_name", "txtbirth_date", "txth_phone", "txto_name", "txth_st", "txtcur_pos"}) {
        QWidget *field = s.child(QString::fromLatin1(name));
        QCOMPARE(fieldState(field), QStringLiteral("read-only"));
        // The colours come from the rendered field, so a palette that is never drawn cannot pass.
        const auto [text, background] = textAndBackground(field);
        const double ratio = contrast(text, background);
        QVERIFY2(ratio >= 4.5,
                 qPrintable(QStringLiteral("%1: %2 on %3 is %4:1")
                                .arg(name, text.name(), background.name())
                                .arg(ratio, 0, 'f', 2)));
    }
}

void LookTest::redTextsReadable_data()
{
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QStringList>("labels");  // the red texts the screen must show
    QTest::newRow("number, error line") << "number" << QStringList{"lblError"};
    QTest::newRow("form") << "form" << QStringList{"Label9"};
}

// Every red text on the control, measured from a rendering of the control as shown: its text
// against what is drawn behind it at 4.5:1 or more.
void LookTest::redTextsReadable()
{
    QFETCH(QString, screen);
    QFETCH(QStringList, labels);
    TempStation station;
    ShownControl s;
    reach(s, screen);
    // With nothing typed, pressing OK makes the error line appear, so that it can be measured.
    if (screen == QLatin1String("number"))
        s.click(QStringLiteral("cmdOKSocial"));  // no number: the error line says so

    QStringList red;
    for (QLabel *label : s.control->findChildren<QLabel *>()) {
        const QColor colour = label->palette().color(QPalette::WindowText);
        // A label counts as red when its red channel is more than twice its stronger other
        // channel: 200,0,0 qualifies, while 200,120,120 does not, as 200 is no more than 240.
        if (!label->isVisibleTo(s.control) || label->text().isEmpty()
            || colour.red() <= 2 * std::max(colour.green(), colour.blue()))
            continue;
        red << label->objectName();
        // The control is grabbed over the label's area rather than the label alone, so that
        // whatever parents paint behind the text is part of the measurement.
        const QImage image = s.control->grab(QRect(label->mapTo(s.control, QPoint(0, 0)), label->size()))
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
        // The background is the most common colour; the text the one farthest from it.
        QHash<QRgb, int> counts;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                ++counts[image.pixel(x, y)];
        }
        // The first colour in the hash seeds the search, and only a strictly higher count replaces
        // it.
        QRgb background = counts.cbegin().key();
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            if (it.value() > counts.value(background))
                background = it.key();
        }
        QRgb text = background;
        // Unlike textAndBackground, the text here is the colour with the highest contrast ratio
        // against the background, not the one with the largest luminance difference.
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            if (contrast(QColor(it.key()), QColor(background)) > contrast(QColor(text), QColor(background)))
                text = it.key();
        }
        const double ratio = contrast(QColor(text), QColor(background));
        // The colour actually drawn must pass the same red test, so a label whose palette is red
        // but which renders in another colour fails here.
        QVERIFY2(QColor(text).red() > 2 * std::max(QColor(text).green(), QColor(text).blue()),
                 qPrintable(label->objectName() + QStringLiteral(": no red drawn, ") + QColor(text).name()));
        QVERIFY2(ratio >= 4.5,
                 qPrintable(QStringLiteral("%1: %2 on %3 is %4:1")
                                .arg(label->objectName(), QColor(text).name(), QColor(background).name())
                                .arg(ratio, 0, 'f', 2)));
        qInfo("%s: %s on %s, %.2f:1", qPrintable(label->objectName()), qPrintable(QColor(text).name()),
              qPrintable(QColor(background).name()), ratio);
    }
    // Each label the row names must have been found red and visible, so a screen that stops
    // showing one fails even though every other check passed.
    for (const QString &expected : labels)
        QVERIFY2(red.contains(expected), qPrintable(expected + QStringLiteral(" is not shown in red")));
}

QTEST_MAIN(LookTest)
#include "usrLogin_look_test.moc"
