// The built control against its layout table: every item exists where the table puts it,
// with its caption, stacking, initial state and font.

#include "support/WidgetTestSupport.h"

#include "control/Layout.h"
#include "control/LayoutTable.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

class LayoutTest : public QObject
{
    Q_OBJECT

private slots:
    void everyItemAsTheTableSays();
    void twipsAtTheWidgetsDpi();
    void panelsStackFrontToBack();
};

void LayoutTest::everyItemAsTheTableSays()
{
    usrLogin control;
    QCOMPARE(control.size(),
             QSize(Layout::twipsToPixelsX(kSurfaceWidthTwips, &control),
                   Layout::twipsToPixelsY(kSurfaceHeightTwips, &control)));
    for (const LayoutItem &item : layoutTable()) {
        const QString name = QString::fromLatin1(item.objectName);
        auto *w = control.findChild<QWidget *>(name);
        QVERIFY2(w, item.objectName);
        const QString parent = item.parent ? QString::fromLatin1(item.parent) : QString();
        QCOMPARE(w->parentWidget() == &control ? QString() : w->parentWidget()->objectName(), parent);
        const QRect expected = Layout::twipsRect(item.left, item.top, item.width, item.height, &control);
        if (item.kind == WidgetKind::Label) {
            // A label keeps its box; only a font taller than the box makes it grow, downwards.
            QCOMPARE(w->geometry().topLeft(), expected.topLeft());
            QCOMPARE(w->geometry().width(), expected.width());
            QVERIFY(w->geometry().height() >= expected.height());
        } else {
            QCOMPARE(w->geometry(), expected);
        }
        QCOMPARE(!w->isHidden(), item.visible);
        QCOMPARE(w->isEnabled(), item.enabled);
        if (item.caption) {
            if (auto *label = qobject_cast<QLabel *>(w))
                QCOMPARE(label->text(), QString::fromUtf8(item.caption));
            else if (auto *button = qobject_cast<QAbstractButton *>(w))
                QCOMPARE(button->text(), QString::fromUtf8(item.caption));
        }
        if (item.fontPoints > 0) {
            QCOMPARE(w->font().pointSizeF(), item.fontPoints);
            QCOMPARE(w->font().bold(), item.bold);
        }
    }
}

void LayoutTest::twipsAtTheWidgetsDpi()
{
    QWidget w;
    const int dpi = w.logicalDpiY();
    QCOMPARE(Layout::twipsToPixelsY(1440, &w), dpi);
    QCOMPARE(Layout::twipsToPixelsY(-3600, &w), qRound(-3600.0 * dpi / 1440));
    QCOMPARE(Layout::twipsToPixelsX(15, &w), qRound(15.0 * w.logicalDpiX() / 1440));
}

void LayoutTest::panelsStackFrontToBack()
{
    usrLogin control;
    // Later siblings are drawn on top: the bottom bar in front of the number panel, which is
    // in front of the viewport.
    const QObjectList children = control.children();
    auto position = [&](const char *name) { return children.indexOf(control.findChild<QWidget *>(name)); };
    QVERIFY(position("Picture1") > position("pctSocial"));
    QVERIFY(position("pctSocial") > position("pctNewStudent"));
    QVERIFY(position("pctRegStudent") > position("pctOuter"));
    auto *outer = control.findChild<QWidget *>("pctOuter");
    QVERIFY(outer->children().indexOf(control.findChild<QWidget *>("VScroll1"))
            > outer->children().indexOf(control.findChild<QWidget *>("pctInner")));
}

QTEST_MAIN(LayoutTest)
#include "Layout_test.moc"
