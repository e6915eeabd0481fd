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
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

const QString kNumber = QStringLiteral("123-45-6789");

// The caption each field shows beside it where the caption is that field's alone, as the
// trainee reads the form.
const QMap<QString, QString> kOwnCaption{
    {"txtbirth_date", "Birthday:"},
    {"txtsex", "Sex (m or f):"},
    {"txtrace", "Race (optional):"},
    {"txth_addr1", "Street Name:"},
    {"txth_phone", "Phone Number:"},
    {"txtf_phone", "Fax (optional):"},
    {"txtemail", "email (optional):"},
    {"txto_name", "Org. Name:"},
    {"txto_phone", "Work Number:"},
    {"txtcur_pos", "Position:"},
    {"txtcur_years", "Years in position:"},
    {"txtstat", "Status:"},
    {"txtty_org", "Org. type:"},
    {"txtjuris", "Jurisdiction:"},
};

// Fields whose caption stands for several fields (a row's "First/ Last Name:", "City/State/Zip:"),
// or repeats another's (the organisation's address), or asks for them (the number screen's
// title): each is named on its own, and no caption is its label, since a screen reader reads a
// field's label before its name.
const QMap<QString, QString> kOwnName{
    {"mskSocial", "Social Security Number"},
    {"txtfirst_name", "First name"},
    {"txtlast_name", "Last name"},
    {"txth_city", "City"},
    {"txth_zip", "Zip"},
    {"txto_addr1", "Organisation street name"},
    {"txto_city", "Organisation city"},
    {"txto_zip", "Organisation zip"},
};

// What a screen reader names a field by: its label where it has one, else its name.
QString readerName(QAccessibleInterface *iface)
{
    const auto labels = iface->relations(QAccessible::Label);
    if (!labels.isEmpty())
        return labels.first().first->text(QAccessible::Name).remove(QRegularExpression(QStringLiteral(":$")));
    return iface->text(QAccessible::Name);
}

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
    void reviewFollowsReadingOrder_data() { tabFollowsReadingOrder_data(); }
    void reviewFollowsReadingOrder();
    void focusAfterMessages_data();
    void focusAfterMessages();
    void messagesAnnounced_data();
    void messagesAnnounced();
    void maskedFieldReadsTyped_data();
    void maskedFieldReadsTyped();
    void filledFieldReadWhole_data();
    void filledFieldReadWhole();
    void viewingIsReadOnly();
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

    for (auto own = kOwnName.cbegin(); own != kOwnName.cend(); ++own) {
        if (!inputs.contains(own.key()))
            continue;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(s.child(own.key()));
        QCOMPARE(iface->text(QAccessible::Name), own.value());
        QVERIFY2(iface->relations(QAccessible::Label).isEmpty(), qPrintable(own.key()));
    }

    if (screen == "new form") {
        // A pick list's own name, the one set beside its label relation, is its caption; the
        // State lists are labelled by the comma before them, named as the lists are.
        QCOMPARE(s.child("txtrace")->accessibleName(), QStringLiteral("Race (optional)"));
        QCOMPARE(QAccessible::queryAccessibleInterface(s.child("txtrace"))->text(QAccessible::Name),
                 QStringLiteral("Race (optional)"));  // empty list
        const QMap<QString, QString> states{{"txth_st", "State"}, {"txto_st", "Organisation state"}};
        for (auto state = states.cbegin(); state != states.cend(); ++state) {
            QCOMPARE(s.child(state.key())->accessibleName(), state.value());
            QCOMPARE(readerName(QAccessible::queryAccessibleInterface(s.child(state.key()))), state.value());
        }
        // No two fields are read by one name.
        QSet<QString> names;
        for (const FieldSpec &spec : fieldSpecs()) {
            const QString name
                = readerName(QAccessible::queryAccessibleInterface(s.child(QString::fromLatin1(spec.objectName))));
            QVERIFY2(!names.contains(name), qPrintable(name + " names two fields"));
            names << name;
        }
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

// A screen reader's review of a screen (its walk of the accessible tree) meets the inputs in the
// order Tab does, not in the order the widgets are stacked.
void AccessibilityTest::reviewFollowsReadingOrder()
{
    QFETCH(QString, screen);
    QFETCH(QStringList, order);
    TempStation station;
    station.insertRow(sampleRow(kNumber, "Jane", "Doe"));
    ShownControl s;
    driveTo(s, screen);

    QStringList reviewed;
    for (QAccessibleInterface *iface : shown(s.control)) {
        const QString name = nameOf(iface);
        if (isInput(iface->role()) && order.contains(name) && !reviewed.contains(name))
            reviewed << name;
    }
    QCOMPARE(reviewed, order);
}

// A step of a path driven from the keyboard: "type:TEXT" into the focus, "press:NAME" (Tab to
// the command, then Space), "focus:NAME", or "answer:yes|no" for the next Yes/No box.
void drive(ShownControl &s, const QStringList &steps)
{
    for (const QString &step : steps) {
        const QString arg = step.section(QLatin1Char(':'), 1);
        if (step.startsWith("type:")) {
            Keys::type(arg);
        } else if (step.startsWith("focus:")) {
            s.child(arg)->setFocus(Qt::OtherFocusReason);
        } else if (step.startsWith("answer:")) {
            s.boxes.answers << (arg == "yes" ? MessageBoxInterface::Answer::Yes : MessageBoxInterface::Answer::No);
        } else if (step.startsWith("press:")) {
            s.child(arg)->setFocus(Qt::TabFocusReason);
            Keys::click(Qt::Key_Space);
            waitWhileBusy(s.control);
        }
    }
}

void AccessibilityTest::focusAfterMessages_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("focus");  // "host": the host's next command after the control

    const QStringList form{"press:cmdRegisterNew"};
    const QStringList filled
        = form + QStringList{"focus:txtfirst_name", "type:Ann",         "focus:txtlast_name", "type:Doe",
                             "focus:txtbirth_date", "type:01051964",    "focus:txth_addr1",   "type:1 Main St",
                             "focus:txth_city",     "type:Springfield", "focus:txth_st",      "type:v",
                             "focus:txth_zip",      "type:22150",       "focus:txth_phone",   "type:7035550100"};
    QTest::newRow("number: nothing typed") << "" << QStringList{"press:cmdOKSocial"} << "mskSocial";
    QTest::newRow("number: incomplete") << "" << QStringList{"focus:mskSocial", "type:123", "press:cmdOKSocial"}
                                        << "mskSocial";
    QTest::newRow("form check: first name") << "987-65-4321" << form + QStringList{"press:cmdSave"} << "txtfirst_name";
    QTest::newRow("form check: sex") << "987-65-4321" << filled + QStringList{"press:cmdSave"} << "txtsex";
    QTest::newRow("form check: fax") << "987-65-4321"
                                     << filled
            + QStringList{"focus:txtsex", "type:m", "focus:txtf_phone", "type:12", "press:cmdSave"}
                                     << "txtf_phone";
    QTest::newRow("form check: organisation, Yes") << "987-65-4321"
                                                   << filled
            + QStringList{"focus:txtsex", "type:m", "focus:txto_name", "type:Fire Dept", "answer:yes", "press:cmdSave"}
                                                   << "txto_addr1";
    QTest::newRow("saved") << "987-65-4321" << filled + QStringList{"focus:txtsex", "type:m", "press:cmdSave"}
                           << "host";
    QTest::newRow("exit registration") << kNumber << QStringList{"press:cmdGoAhead"} << "host";
    QTest::newRow("viewing, OK") << kNumber << QStringList{"press:cmdViewReg", "press:cmdOK"} << "host";
    QTest::newRow("quit, Yes") << "987-65-4321" << form + QStringList{"answer:yes", "press:cmdQuit"} << "host";
    QTest::newRow("quit, No") << "987-65-4321" << form + QStringList{"answer:no", "press:cmdQuit"} << "cmdQuit";
    QTest::newRow("make changes") << kNumber << QStringList{"press:cmdViewReg", "press:cmdEditRegistration"}
                                  << "txtfirst_name";
    QTest::newRow("cancel") << kNumber
                            << QStringList{"press:cmdViewReg", "press:cmdEditRegistration", "press:cmdCancel"}
                            << "host";
}

// Where the keyboard is once a message has been answered: on the field the message named, or,
// once the control has finished, on the host's next command (never left inside the control).
void AccessibilityTest::focusAfterMessages()
{
    QFETCH(QString, number);
    QFETCH(QStringList, steps);
    QFETCH(QString, focus);
    TempStation station;
    station.insertRow(sampleRow(kNumber, "Jane", "Doe"));
    ShownControl s;
    auto *host = new QPushButton(QStringLiteral("Continue"), &s.window);
    s.window.layout()->addWidget(host);
    host->show();
    if (!number.isEmpty())
        s.enterNumber(number);
    drive(s, steps);
    QCOMPARE(s.boxes.unexpected, 0);
    QWidget *now = QApplication::focusWidget();
    QVERIFY(now);
    QCOMPARE(now == host ? QStringLiteral("host") : now->objectName(), focus);
    if (focus == "host")
        QVERIFY(s.control->mblnGo);
}

void AccessibilityTest::messagesAnnounced_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("announced");

    QTest::newRow("error: nothing typed")
        << "" << QStringList{"press:cmdOKSocial"} << "Please enter your social security number.";
    QTest::newRow("error: incomplete") << "" << QStringList{"focus:mskSocial", "type:123", "press:cmdOKSocial"}
                                       << "Invalid Social Security Number, please re-enter.";
    QTest::newRow("found") << kNumber << QStringList{}
                           << "Your Registration Record Was Found. Jane Doe. Please Choose An Option Below:";
    QTest::newRow("new trainee") << "987-65-4321" << QStringList{}
                                 << "New Student Registration. You need to register to begin the simulation. "
                                    "Click 'Register' to enter login information.";
    QTest::newRow("viewing") << kNumber << QStringList{"press:cmdViewReg"}
                             << "Your registration is shown, read only. Click 'Make Changes' to change it, or "
                                "'OK' to keep it. First name: Jane.";
    QTest::newRow("complete") << kNumber << QStringList{"press:cmdGoAhead"}
                              << "Registration Complete. Jane Doe. Click 'Continue' to begin simulation.";
    QTest::newRow("cancelled") << "987-65-4321" << QStringList{"press:cmdRegisterNew", "answer:yes", "press:cmdQuit"}
                               << "Registration cancelled.";
}

// Each message the control shows is told to a screen reader the way Orca announces it: a
// notification, named by the message, that becomes showing.
void AccessibilityTest::messagesAnnounced()
{
    QFETCH(QString, number);
    QFETCH(QStringList, steps);
    QFETCH(QString, announced);
    TempStation station;
    station.insertRow(sampleRow(kNumber, "Jane", "Doe"));
    ShownControl s;
    if (!number.isEmpty())
        s.enterNumber(number);
    drive(s, steps);
    QWidget *announcer = s.child("announcer");
    QVERIFY(announcer);
    QTRY_VERIFY(announcer->isVisible());
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(announcer);
    QCOMPARE(iface->role(), QAccessible::Notification);
    QCOMPARE(iface->text(QAccessible::Name), announced);
    QVERIFY(!iface->state().invisible);

    // The same error again is announced again: the notification hides and shows anew.
    if (steps.endsWith("press:cmdOKSocial")) {
        drive(s, {"press:cmdOKSocial"});
        QVERIFY(!announcer->isVisible());
        QTRY_VERIFY(announcer->isVisible());
        // The number field tells of the error too, before its format.
        QVERIFY(QAccessible::queryAccessibleInterface(s.child("mskSocial"))
                    ->text(QAccessible::Description)
                    .startsWith(announced));
    }
}

void AccessibilityTest::maskedFieldReadsTyped_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("read");
    QTest::newRow("number, empty") << "mskSocial"
                                   << ""
                                   << "";
    QTest::newRow("number, part") << "mskSocial"
                                  << "12345"
                                  << "123-45";
    QTest::newRow("number, whole") << "mskSocial"
                                   << "123456789"
                                   << "123-45-6789";
    QTest::newRow("birthday, part") << "txtbirth_date"
                                    << "0415"
                                    << "04/15";
    QTest::newRow("zip, five") << "txth_zip"
                               << "20850"
                               << "20850";
    QTest::newRow("phone, whole") << "txth_phone"
                                  << "3015551234"
                                  << "301 555-1234";
}

// A masked field reads as what the trainee typed, through the same text interface a screen
// reader queries, never as its placeholders; the caret stays within that text.
void AccessibilityTest::maskedFieldReadsTyped()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, read);
    TempStation station;
    ShownControl s;
    if (field != "mskSocial") {
        s.enterNumber(QStringLiteral("987-65-4321"));
        s.click(QStringLiteral("cmdRegisterNew"));
    }
    s.child(field)->setFocus(Qt::OtherFocusReason);
    QTRY_COMPARE(s.child<QLineEdit>(field)->selectionLength(), s.child<QLineEdit>(field)->displayText().size());
    Keys::type(typed);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(s.child(field));
    QCOMPARE(iface->role(), QAccessible::EditableText);
    QCOMPARE(iface->text(QAccessible::Value), read);
    QAccessibleTextInterface *text = iface->textInterface();
    QVERIFY(text);
    QCOMPARE(text->characterCount(), int(read.size()));
    QCOMPARE(text->text(0, text->characterCount()), read);
    QVERIFY(text->cursorPosition() <= text->characterCount());
    QVERIFY(iface->state().editable);
}

void AccessibilityTest::filledFieldReadWhole_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("read");
    QTest::newRow("text box") << "txtlast_name"
                              << "Smith"
                              << "Smith";
    QTest::newRow("text box, one letter") << "txtsex"
                                          << "f"
                                          << "f";
    QTest::newRow("masked, whole") << "txtbirth_date"
                                   << "04151980"
                                   << "04/15/1980";
    QTest::newRow("masked, part") << "txth_phone"
                                  << "301555"
                                  << "301 555";
    QTest::newRow("pick list") << "txtrace"
                               << "h"
                               << "Hispanic";
}

// A filled field that gains the focus has its whole text selected, and a screen reader that
// reads the field's line finds all of it. Orca reads a line as the span of the attribute runs
// it is made of, asking for the run at each offset from the start until one ends at the line's
// end; a run that does not hold its offset (Qt's own line edit answers with an empty one) ends
// the line early.
void AccessibilityTest::filledFieldReadWhole()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, read);
    TempStation station;
    ShownControl s;
    s.enterNumber(QStringLiteral("987-65-4321"));
    s.click(QStringLiteral("cmdRegisterNew"));
    QWidget *w = s.child(field);
    w->setFocus(Qt::OtherFocusReason);
    Keys::type(typed);
    QCOMPARE(s.fieldText(field).isEmpty(), false);
    // Away and back by Shift+Tab, as the trainee walks the filled form back.
    Keys::click(Qt::Key_Tab);
    QTRY_VERIFY(QApplication::focusWidget() != w);
    Keys::click(Qt::Key_Backtab, Qt::ShiftModifier);
    QTRY_COMPARE(QApplication::focusWidget(), w);
    auto *combo = qobject_cast<QComboBox *>(w);
    QLineEdit *edit = combo ? combo->lineEdit() : static_cast<QLineEdit *>(w);
    QTRY_VERIFY(edit->hasSelectedText());

    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(edit);
    QAccessibleTextInterface *text = iface->textInterface();
    QVERIFY(text);
    QCOMPARE(text->characterCount(), int(read.size()));
    int start = -1, end = -1;
    text->selection(0, &start, &end);
    QCOMPARE(text->text(start, end), read);
    int lineEnd = 0;
    for (int offset = 0; offset < text->characterCount(); offset = qMax(lineEnd, offset + 1)) {
        int runStart = -1;
        text->attributes(offset, &runStart, &lineEnd);
        QVERIFY2(runStart <= offset && offset < lineEnd,
                 qPrintable(QStringLiteral("offset %1 in the run %2-%3").arg(offset).arg(runStart).arg(lineEnd)));
    }
    QCOMPARE(text->text(0, lineEnd), read);
}

// The viewing screen: every field reached and read, none changed by typing or by the arrow
// keys of a pick list.
void AccessibilityTest::viewingIsReadOnly()
{
    TempStation station;
    station.insertRow(sampleRow(kNumber, "Jane", "Doe"));
    ShownControl s;
    driveTo(s, QStringLiteral("viewing"));
    QCOMPARE(QApplication::focusWidget(), s.child("txtfirst_name"));
    for (const FieldSpec &spec : fieldSpecs()) {
        const QString name = QString::fromLatin1(spec.objectName);
        QWidget *w = s.child(name);
        w->setFocus(Qt::TabFocusReason);
        const QString before = s.fieldText(name);
        Keys::type(spec.kind == FieldKind::TextBox ? QStringLiteral("x") : QStringLiteral("7"));
        Keys::click(Qt::Key_Down);
        Keys::click(Qt::Key_Backspace);
        QCOMPARE(s.fieldText(name), before);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(
            spec.kind == FieldKind::PickList ? static_cast<QComboBox *>(w)->lineEdit() : w);
        QVERIFY2(iface->state().readOnly, spec.objectName);
        QVERIFY2(!iface->state().disabled, spec.objectName);
        // A pick list tells it itself, in its state and, for a reader that reads no state of a
        // list, its description.
        if (spec.kind == FieldKind::PickList) {
            QAccessibleInterface *list = QAccessible::queryAccessibleInterface(w);
            QVERIFY2(list->state().readOnly && !list->state().editable, spec.objectName);
            QCOMPARE(list->text(QAccessible::Description), QStringLiteral("read only"));
        }
        // Nor does a client over the accessibility interface change it.
        if (QAccessibleEditableTextInterface *editable = iface->editableTextInterface()) {
            editable->insertText(0, QStringLiteral("7"));
            editable->deleteText(0, 1);
        }
        iface->setText(QAccessible::Value, QStringLiteral("7"));
        QCOMPARE(s.fieldText(name), before);
    }
    // Make Changes opens them for editing.
    s.click(QStringLiteral("cmdEditRegistration"));
    QCOMPARE(fieldState(s.child("txtfirst_name")), QStringLiteral("editable"));
    QAccessibleInterface *race = QAccessible::queryAccessibleInterface(s.child("txtrace"));
    QVERIFY(race->state().editable && !race->state().readOnly);
    QVERIFY(race->text(QAccessible::Description).isEmpty());
}

QTEST_MAIN(AccessibilityTest)
#include "Accessibility_test.moc"
