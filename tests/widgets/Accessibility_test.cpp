// What assistive technology finds in each screen, read through Qt's accessibility
// interfaces as a screen reader's bridge reads them: a name for every input the trainee can
// use, the caption as a label relation, the masked fields' form, the error and message lines;
// and Tab alone reaches every field and command of the screen.

#include "support/WidgetTestSupport.h"

#include "entry/FieldTable.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTest>

namespace {

const QString kNumber = QStringLiteral("123-45-6789");

// The caption each field shows beside it, as the trainee reads the form. Fields that share
// one caption ("City/State/Zip:") have it as a label only for the first of them.
const QMap<QString, QString> kOwnCaption{
    {"mskSocial", "Please Enter Your Social Security Number"},
    {"txtfirst_name", "First/ Last Name:"},
    {"txtbirth_date", "Birthday:"},
    {"txtsex", "Sex (m or f):"},
    {"txtrace", "Race (optional):"},
    {"txth_addr1", "Street Name:"},
    {"txth_city", "City/State/Zip:"},
    {"txth_phone", "Phone Number:"},
    {"txtf_phone", "Fax (optional):"},
    {"txtemail", "email (optional):"},
    {"txto_name", "Org. Name:"},
    {"txto_addr1", "Street Name:"},
    {"txto_city", "City/State/Zip:"},
    {"txto_phone", "Work Number:"},
    {"txtcur_pos", "Position:"},
    {"txtcur_years", "Years in position:"},
    {"txtstat", "Status:"},
    {"txtty_org", "Org. type:"},
    {"txtjuris", "Juristiction:"},
};

// Each masked field's format, in words.
const QMap<QString, QString> kMasks{
    {"mskSocial", "nine digits, like 123-45-6789"},
    {"txtbirth_date", "month, day and year in eight digits, like 01/05/1964"},
    {"txth_zip", "five digits, or nine for ZIP+4, like 20850-1234"},
    {"txto_zip", "five digits, or nine for ZIP+4, like 20850-1234"},
    {"txth_phone", "ten digits with the area code, like 301 555-1234"},
    {"txtf_phone", "ten digits with the area code, like 301 555-1234"},
    {"txto_phone", "ten digits with the area code, like 301 555-1234"},
};

bool isInput(QAccessible::Role role)
{
    return role == QAccessible::EditableText || role == QAccessible::ComboBox || role == QAccessible::PushButton
        || role == QAccessible::ScrollBar;
}

// Every interface reachable from `root` that is shown, depth first.
void walk(QAccessibleInterface *root, QList<QAccessibleInterface *> &found)
{
    for (int i = 0; i < root->childCount(); ++i) {
        QAccessibleInterface *child = root->child(i);
        if (!child || child->state().invisible)
            continue;
        found << child;
        walk(child, found);
    }
}

QList<QAccessibleInterface *> shown(usrLogin *control)
{
    QList<QAccessibleInterface *> found;
    walk(QAccessible::queryAccessibleInterface(control), found);
    return found;
}

// The design name of the widget behind an interface; a pick list's line edit counts as the list.
QString nameOf(QAccessibleInterface *iface)
{
    QObject *object = iface->object();
    if (object && qobject_cast<QComboBox *>(object->parent()))
        object = object->parent();
    return object ? object->objectName() : QString();
}

void driveTo(ShownControl &s, const QString &screen)
{
    if (screen == "number")
        return;
    s.enterNumber(screen == "new" || screen == "new form" ? QStringLiteral("987-65-4321") : kNumber);
    if (screen == "new form")
        s.click("cmdRegisterNew");
    if (screen == "viewing" || screen == "editing")
        s.click("cmdViewReg");
    if (screen == "editing")
        s.click("cmdEditRegistration");
    if (screen == "finished")
        s.click("cmdGoAhead");
}

}  // namespace

class AccessibilityTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void inputsNamedAndLabelled_data();
    void inputsNamedAndLabelled();
    void tabReachesEverything_data() { inputsNamedAndLabelled_data(); }
    void tabReachesEverything();
    void reportLinesReachable_data();
    void reportLinesReachable();
    void tabFollowsReadingOrder_data();
    void tabFollowsReadingOrder();
};

void AccessibilityTest::initTestCase()
{
    // Interfaces are made only once something asks for accessibility.
    QAccessible::setActive(true);
}

void AccessibilityTest::inputsNamedAndLabelled_data()
{
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QStringList>("inputs");  // every field and command the trainee can use there

    QStringList fields;
    for (const FieldSpec &spec : fieldSpecs())
        fields << QString::fromLatin1(spec.objectName);
    QTest::newRow("number") << "number" << QStringList{"mskSocial", "cmdOKSocial"};
    QTest::newRow("registered") << "registered" << QStringList{"cmdViewReg", "cmdGoAhead"};
    QTest::newRow("new") << "new" << QStringList{"cmdRegisterNew"};
    QTest::newRow("new form") << "new form" << fields + QStringList{"cmdQuit", "cmdSave"};
    QTest::newRow("viewing") << "viewing" << QStringList{"cmdEditRegistration", "cmdOK"};
    QTest::newRow("editing") << "editing" << fields + QStringList{"cmdCancel", "cmdSave"};
}

void AccessibilityTest::inputsNamedAndLabelled()
{
    QFETCH(QString, screen);
    QFETCH(QStringList, inputs);
    TempStation station;
    station.insertRow(sampleRow(kNumber, "Jane", "Doe"));
    ShownControl s;
    driveTo(s, screen);

    QSet<QString> seen;
    for (QAccessibleInterface *iface : shown(s.control)) {
        if (!isInput(iface->role()) || iface->state().disabled)
            continue;
        const QString name = nameOf(iface);
        seen << name;
        QVERIFY2(!iface->text(QAccessible::Name).trimmed().isEmpty(), qPrintable(name));
        if (kOwnCaption.contains(name) && iface->object() && iface->object()->objectName() == name) {
            const auto labels = iface->relations(QAccessible::Label);
            QVERIFY2(labels.size() == 1, qPrintable(name));
            QCOMPARE(labels.first().first->text(QAccessible::Name), kOwnCaption.value(name));
        }
        if (kMasks.contains(name))
            QVERIFY2(iface->text(QAccessible::Description).contains(kMasks.value(name)), qPrintable(name));
    }
    for (const QString &input : std::as_const(inputs))
        QVERIFY2(seen.contains(input), qPrintable(input + " is not in the accessibility tree"));

    // A pick list's own name, the one set beside its label relation, is its caption.
    if (screen == "new form") {
        QAccessibleInterface *race = QAccessible::queryAccessibleInterface(s.child("txtrace"));
        QCOMPARE(s.child("txtrace")->accessibleName(), QStringLiteral("Race (optional)"));
        QCOMPARE(race->text(QAccessible::Name), QStringLiteral("Race (optional)"));  // empty list
        QCOMPARE(s.child("txth_st")->accessibleName(), QStringLiteral("State"));
        QCOMPARE(s.child("txtfirst_name")->accessibleName(), QStringLiteral("First Name"));
        QCOMPARE(s.child("txtlast_name")->accessibleName(), QStringLiteral("Last Name"));
    }
}

void AccessibilityTest::tabReachesEverything()
{
    QFETCH(QString, screen);
    QFETCH(QStringList, inputs);
    TempStation station;
    station.insertRow(sampleRow(kNumber, "Jane", "Doe"));
    ShownControl s;
    driveTo(s, screen);
    if (!s.window.isActiveWindow()) {
        s.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&s.window));
    }

    QStringList usable;
    for (const QString &input : std::as_const(inputs)) {
        if (s.child(input)->isEnabled())
            usable << input;
    }
    s.child(usable.first())->setFocus(Qt::OtherFocusReason);
    QSet<QString> reached;
    for (int i = 0; i < 3 * usable.size() && reached.size() < usable.size(); ++i) {
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        if (usable.contains(focus->objectName()))
            reached << focus->objectName();
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    for (const QString &input : std::as_const(usable))
        QVERIFY2(reached.contains(input), qPrintable(input + " is not reached by Tab"));
}

void AccessibilityTest::reportLinesReachable_data()
{
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("description");
    QTest::newRow("error") << "number"
                           << "lblError"
                           << "Please enter your social security number."
                           << "Error";
    QTest::newRow("finished: notice") << "finished"
                                      << "lblNotify"
                                      << "Registration Complete."
                                      << "Notice";
    QTest::newRow("finished: message") << "finished"
                                       << "lblM"
                                       << "Click 'Continue' to begin simulation."
                                       << "Message";
    QTest::newRow("finished: name") << "finished"
                                    << "lblName"
                                    << "Jane Doe"
                                    << "Trainee";
}

// The lines that report to the trainee are in the tree, named by what they say.
void AccessibilityTest::reportLinesReachable()
{
    QFETCH(QString, screen);
    QFETCH(QString, line);
    QFETCH(QString, text);
    QFETCH(QString, description);
    TempStation station;
    station.insertRow(sampleRow(kNumber, "Jane", "Doe"));
    ShownControl s;
    driveTo(s, screen);
    if (screen == "number")
        s.click("cmdOKSocial");

    QAccessibleInterface *found = nullptr;
    for (QAccessibleInterface *iface : shown(s.control)) {
        if (iface->object() && iface->object()->objectName() == line)
            found = iface;
    }
    QVERIFY(found);
    QCOMPARE(found->role(), QAccessible::StaticText);
    QCOMPARE(found->text(QAccessible::Name), text);
    QCOMPARE(found->text(QAccessible::Description), description);
}

void AccessibilityTest::tabFollowsReadingOrder_data()
{
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QStringList>("order");  // Tab from the first, then the host's command

    QStringList fields;
    for (const FieldSpec &spec : fieldSpecs())
        fields << QString::fromLatin1(spec.objectName);
    QTest::newRow("number") << "number" << QStringList{"mskSocial", "cmdOKSocial"};
    QTest::newRow("registered") << "registered" << QStringList{"cmdViewReg", "cmdGoAhead"};
    QTest::newRow("new") << "new" << QStringList{"cmdRegisterNew"};
    QTest::newRow("new form") << "new form" << fields + QStringList{"cmdQuit", "cmdSave"};
    QTest::newRow("viewing") << "viewing" << fields + QStringList{"cmdEditRegistration", "cmdOK"};
    QTest::newRow("editing") << "editing" << fields + QStringList{"cmdCancel", "cmdSave"};
}

// Tab walks each screen in its reading order (the form by the Enter chain, then the bottom bar)
// and on to the host; Shift+Tab walks back. Every field is in the visible part of the form
// (above the bottom bar) when it gets the focus, both ways.
void AccessibilityTest::tabFollowsReadingOrder()
{
    QFETCH(QString, screen);
    QFETCH(QStringList, order);
    TempStation station;
    station.insertRow(sampleRow(kNumber, "Jane", "Doe"));
    ShownControl s;
    auto *host = new QPushButton(QStringLiteral("Continue"), &s.window);
    s.window.layout()->addWidget(host);
    host->show();
    driveTo(s, screen);
    if (!s.window.isActiveWindow()) {
        s.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&s.window));
    }
    QWidget *bar = s.child("Picture1");
    const auto checkInView = [&](QWidget *w) {
        if (!fieldByObjectName(w->objectName()))
            return true;
        const int top = w->mapTo(s.control, QPoint(0, 0)).y();
        return top >= 0 && top + w->height() <= bar->y();
    };

    s.child(order.first())->setFocus(Qt::OtherFocusReason);
    QStringList forward{QApplication::focusWidget()->objectName()};
    for (qsizetype i = 1; i <= order.size(); ++i) {
        Keys::click(Qt::Key_Tab);
        QWidget *focus = QApplication::focusWidget();
        forward << (focus == host ? QStringLiteral("host") : focus->objectName());
        QVERIFY2(checkInView(focus), qPrintable(focus->objectName() + " is out of view after Tab"));
    }
    QCOMPARE(forward, order + QStringList{"host"});

    QStringList backward;
    for (qsizetype i = 0; i < order.size(); ++i) {
        Keys::click(Qt::Key_Backtab, Qt::ShiftModifier);
        QWidget *focus = QApplication::focusWidget();
        backward.prepend(focus->objectName());
        QVERIFY2(checkInView(focus), qPrintable(focus->objectName() + " is out of view after Shift+Tab"));
    }
    QCOMPARE(backward, order);
}

QTEST_MAIN(AccessibilityTest)
#include "Accessibility_test.moc"
