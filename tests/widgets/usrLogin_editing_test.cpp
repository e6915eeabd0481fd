// Editing the registration form as people do: names and cities of every script typed and
// pasted, every state, a birthday after today, the pick lists under the editing keys and their
// opened drop-downs, the clipboard keys in every kind of field, and the form scrolled with the
// wheel and the scroll bar's track. Real key events, with the texts X11 gives them.

#include "support/WidgetTestSupport.h"

#include "control/Layout.h"
#include "entry/FieldTable.h"
#include "entry/PickLists.h"
#include "validation/FormCheck.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

namespace {

const QString kNewNumber = QStringLiteral("987-65-4321");
const QString kStoredNumber = QStringLiteral("123-45-6789");

// The registration form of a new trainee, enabled, the focus in the first-name field.
struct OpenForm
{
    OpenForm()
    {
        s.enterNumber(kNewNumber);
        s.click(QStringLiteral("cmdRegisterNew"));
    }
    QWidget *field(const QString &name) const { return s.child(name); }
    QComboBox *list(const QString &name) const { return s.child<QComboBox>(name); }
    QString text(const QString &name) const { return s.fieldText(name); }
    QLineEdit *edit(const QString &name) const
    {
        QWidget *w = field(name);
        if (auto *combo = qobject_cast<QComboBox *>(w))
            return combo->lineEdit();
        return static_cast<QLineEdit *>(w);
    }
    void focus(const QString &name)
    {
        field(name)->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(field(name)->hasFocus());
    }
    // Empties a field the way a trainee would: select everything, Delete.
    void clear(const QString &name)
    {
        focus(name);
        edit(name)->selectAll();
        Keys::click(Qt::Key_Delete);
    }

    TempStation station;
    ShownControl s;
};

// Keys written as text: characters are typed, names in braces are pressed ("v{Delete}{Left}",
// "{Ctrl+A}{Backspace}").
void press(const QString &keys)
{
    static const QHash<QString, std::pair<Qt::Key, Qt::KeyboardModifiers>> named = {
        {"Left", {Qt::Key_Left, Qt::NoModifier}},
        {"Right", {Qt::Key_Right, Qt::NoModifier}},
        {"Up", {Qt::Key_Up, Qt::NoModifier}},
        {"Down", {Qt::Key_Down, Qt::NoModifier}},
        {"Home", {Qt::Key_Home, Qt::NoModifier}},
        {"End", {Qt::Key_End, Qt::NoModifier}},
        {"Delete", {Qt::Key_Delete, Qt::NoModifier}},
        {"Backspace", {Qt::Key_Backspace, Qt::NoModifier}},
        {"Escape", {Qt::Key_Escape, Qt::NoModifier}},
        {"Return", {Qt::Key_Return, Qt::NoModifier}},
        {"Tab", {Qt::Key_Tab, Qt::NoModifier}},
        {"Shift", {Qt::Key_Shift, Qt::ShiftModifier}},
        {"Ctrl", {Qt::Key_Control, Qt::ControlModifier}},
        {"Alt", {Qt::Key_Alt, Qt::AltModifier}},
        {"Ctrl+A", {Qt::Key_A, Qt::ControlModifier}},
        {"Ctrl+C", {Qt::Key_C, Qt::ControlModifier}},
        {"Ctrl+X", {Qt::Key_X, Qt::ControlModifier}},
        {"Ctrl+V", {Qt::Key_V, Qt::ControlModifier}},
        {"Ctrl+Z", {Qt::Key_Z, Qt::ControlModifier}},
        {"Shift+Insert", {Qt::Key_Insert, Qt::ShiftModifier}},
        {"Alt+Down", {Qt::Key_Down, Qt::AltModifier}},
    };
    static const QRegularExpression token(QStringLiteral("\\{([^}]+)\\}|([^{])"));
    for (auto it = token.globalMatch(keys); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(2).isEmpty()) {
            const auto key = named.value(m.captured(1), {Qt::Key_unknown, Qt::NoModifier});
            if (key.first == Qt::Key_unknown)
                qFatal("unknown key {%s}", qPrintable(m.captured(1)));
            Keys::click(key.first, key.second);
        } else {
            Keys::type(m.captured(2));
        }
    }
}

QStringList pickListNames()
{
    QStringList names;
    for (const FieldSpec &spec : fieldSpecs()) {
        if (spec.kind == FieldKind::PickList)
            names << QString::fromLatin1(spec.objectName);
    }
    return names;
}

// What to type into each list for a completion with a tail to offer, and the entry it offers.
struct Prefix
{
    const char *list;
    const char *typed;
    const char *offered;
};
const Prefix kPrefixes[] = {
    {"txtrace", "asi", "Asian, Pacific Islander"},
    {"txth_st", "m", "MA"},
    {"txto_st", "n", "NC"},
    {"txtcur_pos", "17", "170 EXEC ASST"},
    {"txtstat", "volunt", "Volunteer"},
    {"txtty_org", "dis", "Disaster Reservist"},
    {"txtjuris", "cou", "County Government"},
};

const QString kBirthInvalid = QStringLiteral("Invalid birthday. Please re-enter your birthday (mm/dd/yyyy).\n\n"
                                             "Example:  01/05/1964.");

QString charactersMessage(const char *what)
{
    return QStringLiteral("Please use only letters, spaces, apostrophes, hyphens and periods in %1.")
        .arg(QLatin1String(what));
}

// Fills the trainee's own data with real keys, leaving the named field to the caller.
void typeOwnData(OpenForm &f, const QString &birthDate)
{
    const QList<std::pair<const char *, QString>> entries{
        {"txtfirst_name", "Jane"}, {"txtlast_name", "Doe"},  {"txtbirth_date", birthDate},
        {"txtsex", "f"},           {"txth_addr1", "1 Main"}, {"txth_city", "Ames"},
        {"txth_st", "ia"},         {"txth_zip", "50010"},    {"txth_phone", "5155550100"},
    };
    for (const auto &[name, keys] : entries) {
        f.focus(QString::fromLatin1(name));
        Keys::type(keys);
    }
}

// Turns the wheel by some notches (down when positive) over the widget's centre, as the platform
// delivers it: to the innermost widget under the pointer, then up to its parents while nobody
// takes it (Qt passes a wheel event on only when it comes from the platform).
void wheel(QWidget *widget, int notches)
{
    const QPoint centre = widget->rect().center();
    QWidget *target = widget->childAt(centre) ? widget->childAt(centre) : widget;
    const QPointF local = target->mapFrom(widget, centre);
    QWheelEvent event(local, target->mapToGlobal(local), QPoint(), QPoint(0, -120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // As the platform's own event (sendEvent() would take that away).
    QSpontaneKeyEvent::setSpontaneous(&event);
    QApplication::instance()->notify(target, &event);
}

}  // namespace

class FormEditingTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void everyStateCode_data();
    void everyStateCode();
    void storedStateOutsideTheListLoads();
    void namesTypedAndPasted_data();
    void namesTypedAndPasted();
    void storedNamesShownAsStoredAndChecked();
    void futureBirthday_data();
    void futureBirthday();
    void pickListKeysTakeNothingBack_data();
    void pickListKeysTakeNothingBack();
    void escapeOnOpenedList_data();
    void escapeOnOpenedList();
    void choiceFromOpenedList_data();
    void choiceFromOpenedList();
    void leavingShowsStart_data();
    void leavingShowsStart();
    void pasteIntoPickList_data();
    void pasteIntoPickList();
    void clipboardKeys_data();
    void clipboardKeys();
    void contextMenuPaste_data();
    void contextMenuPaste();
    void pasteNeverOverfills_data();
    void pasteNeverOverfills();
    void wheelScrollsForm_data();
    void wheelScrollsForm();
    void makeChangesShowsFirstField_data();
    void makeChangesShowsFirstField();
    void trackMovesAPage();
};

void FormEditingTest::cleanup()
{
    FormCheck::setToday(QDate());
    QGuiApplication::clipboard()->clear();
}

// Both state lists offer every state, DC and the territories: each code typed shows itself, its
// second letter selected so that Enter takes it.
void FormEditingTest::everyStateCode_data()
{
    QTest::addColumn<QString>("field");
    QTest::newRow("home state") << "txth_st";
    QTest::newRow("organisation state") << "txto_st";
}

void FormEditingTest::everyStateCode()
{
    QFETCH(QString, field);
    const QStringList &codes = pickListEntries(PickListId::State);
    QCOMPARE(codes.size(), 62);
    for (const char *added : {"IA", "ID", "NE", "NM", "RI", "WY"})
        QVERIFY2(codes.contains(QLatin1String(added)), added);
    OpenForm f;
    for (const QString &code : codes) {
        f.focus(field);
        f.edit(field)->selectAll();
        Keys::type(code.toLower());
        QCOMPARE(f.text(field), code);
        QCOMPARE(f.edit(field)->selectedText(), code.right(1));
        // Leaving keeps it, and the form check takes it.
        f.focus("txtemail");
        QCOMPARE(f.text(field), code);
    }
}

// A stored code the list does not hold is shown as it is stored.
void FormEditingTest::storedStateOutsideTheListLoads()
{
    OpenForm f;
    auto row = sampleRow(kStoredNumber);
    row["h_st"] = "ZZ";
    row["o_name"] = "Fire Dept";
    row["o_st"] = "Iowa";
    f.station.insertRow(row);
    ShownControl s;
    s.enterNumber(kStoredNumber);
    s.click("cmdViewReg");
    QCOMPARE(s.fieldText("txth_st"), QStringLiteral("ZZ"));
    QCOMPARE(s.fieldText("txto_st"), QStringLiteral("Iowa"));
}

// The same characters go in whether typed or pasted: letters of any script (accents typed as
// combining marks too), spaces, apostrophes, hyphens and periods; the rest is left out.
void FormEditingTest::namesTypedAndPasted_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    const auto row = [](const char *name, const char *field, const QString &input, const QString &expected) {
        QTest::newRow(name) << QString::fromLatin1(field) << input << expected;
    };
    const auto same = [&](const char *name, const char *field, const char *utf8) {
        row(name, field, QString::fromUtf8(utf8), QString::fromUtf8(utf8));
    };
    same("first name, diaeresis", "txtfirst_name", "Zoë");
    same("last name, apostrophe, hyphen, Ø, å", "txtlast_name", "O'Brien-Ødegård");
    same("first name, hyphen", "txtfirst_name", "Mary-Jane");
    same("last name, typographic apostrophe", "txtlast_name", "O’Brien");
    same("first name, combining diaeresis", "txtfirst_name", "Zoe\u0308");
    same("first name, Greek", "txtfirst_name", "Σοφία");
    same("last name, Cyrillic", "txtlast_name", "Иванова");
    same("last name, Chinese", "txtlast_name", "王秀英");
    same("first name, Arabic", "txtfirst_name", "ليلى");
    same("first name, Devanagari with vowel signs", "txtfirst_name", "अनीता");
    same("last name, beyond the first plane", "txtlast_name", "𐐷𐐯𐑌");
    same("home city, apostrophe", "txth_city", "Coeur d'Alene");
    same("home city, hyphen", "txth_city", "Winston-Salem");
    same("home city, period", "txth_city", "St. Louis");
    same("organisation city", "txto_city", "Ft. Worth");
    row("first name, digits left out", "txtfirst_name", "R2-D2", "R-D");
    row("last name, semicolon and comma left out", "txtlast_name", "Smith, Jr;", "Smith Jr");
    row("home city, number sign left out", "txth_city", "Apt #4 Ames", "Apt  Ames");
    row("last name, emoji left out", "txtlast_name", QString::fromUtf8("Ann😀"), "Ann");
    row("first name, other digits left out", "txtfirst_name", QString::fromUtf8("Ann٣"), "Ann");
    row("sex, letters of female", "txtsex", "female", "f");
    row("years, words left out", "txtcur_years", "about 12 years", "12");
}

void FormEditingTest::namesTypedAndPasted()
{
    QFETCH(QString, field);
    QFETCH(QString, input);
    QFETCH(QString, expected);
    OpenForm f;
    f.focus(field);
    Keys::type(input);
    QCOMPARE(f.text(field), expected);

    f.clear(field);
    QCOMPARE(f.text(field), QString());
    QGuiApplication::clipboard()->setText(input);
    press("{Ctrl+V}");
    QCOMPARE(f.text(field), expected);

    f.clear(field);
    press("{Shift+Insert}");
    QCOMPARE(f.text(field), expected);
}

// A stored registration is shown as stored, whatever its names hold; Save then says what to
// mend instead of storing what the fields would not take.
void FormEditingTest::storedNamesShownAsStoredAndChecked()
{
    OpenForm f;
    auto row = sampleRow(kStoredNumber, QStringLiteral("R2-D2"), QStringLiteral("Doe"));
    row["h_city"] = "Apt #4";
    f.station.insertRow(row);
    ShownControl s;
    s.enterNumber(kStoredNumber);
    s.click("cmdViewReg");
    QCOMPARE(s.fieldText("txtfirst_name"), QStringLiteral("R2-D2"));
    QCOMPARE(s.fieldText("txth_city"), QStringLiteral("Apt #4"));
    s.click("cmdEditRegistration");
    s.click("cmdSave");
    QCOMPARE(s.boxes.shown.last().text, charactersMessage("your first name"));
    // Typing after the stored digits filters what is typed, not what was stored.
    s.child("txtfirst_name")->setFocus(Qt::OtherFocusReason);
    s.child<QLineEdit>("txtfirst_name")->end(false);
    Keys::type("x9");
    QCOMPARE(s.fieldText("txtfirst_name"), QStringLiteral("R2-D2x"));
    s.child<QLineEdit>("txtfirst_name")->selectAll();
    Keys::type("Ann");
    s.click("cmdSave");
    QCOMPARE(s.boxes.shown.last().text, charactersMessage("your home city"));
    QCOMPARE(f.station.rows(kStoredNumber).value(0).value("first_name").toString(), QStringLiteral("R2-D2"));
}

void FormEditingTest::futureBirthday_data()
{
    QTest::addColumn<QString>("birthDate");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("today") << "06152024" << true;
    QTest::newRow("yesterday") << "06142024" << true;
    QTest::newRow("tomorrow") << "06162024" << false;
    QTest::newRow("next year") << "01012025" << false;
    QTest::newRow("2030") << "12312030" << false;
}

// A birthday after today is refused with the birthday message; "today" is fixed for the test.
void FormEditingTest::futureBirthday()
{
    QFETCH(QString, birthDate);
    QFETCH(bool, accepted);
    FormCheck::setToday(QDate(2024, 6, 15));
    OpenForm f;
    typeOwnData(f, birthDate);
    f.s.click("cmdSave");
    if (accepted) {
        QVERIFY2(f.s.boxes.shown.isEmpty(), qPrintable(f.s.boxes.shown.value(0).text));
        QCOMPARE(f.s.control->mblnExam, qint16(-1));
        QCOMPARE(f.station.rows(kNewNumber).size(), 1);
    } else {
        QCOMPARE(f.s.boxes.shown.size(), 1);
        QCOMPARE(f.s.boxes.shown.first().text, kBirthInvalid);
        QCOMPARE(f.station.rows(kNewNumber).size(), 0);
    }
}

// Keys that type no character never take back a letter: with the offered tail still selected
// and with nothing selected (the tail deleted). Backspace removes one character, or the
// selection. One form per list; each case starts from the emptied list, focused anew.
void FormEditingTest::pickListKeysTakeNothingBack_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("offered");
    for (const Prefix &p : kPrefixes)
        QTest::newRow(p.list) << p.list << p.typed << p.offered;
}

void FormEditingTest::pickListKeysTakeNothingBack()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, offered);
    const QString held = offered.left(typed.size());  // in the entry's own case
    QList<std::pair<QString, QString>> cases;  // keys after the typed start, and the text they leave
    for (const char *key : {"Left", "Right", "Home", "End", "Escape", "Shift", "Ctrl", "Alt", "Ctrl+A", "Ctrl+C"}) {
        cases.append({QStringLiteral("{%1}").arg(QLatin1String(key)), offered});
        cases.append({QStringLiteral("{Delete}{%1}").arg(QLatin1String(key)), held});
    }
    cases.append({"{Delete}", held});
    cases.append({"{Delete}{Delete}", held});
    cases.append({"{Backspace}", held});
    cases.append({"{Delete}{Backspace}", held.chopped(1)});
    cases.append({"{Delete}{Left}{Delete}", held.chopped(1)});
    cases.append({"{Home}{Right}", offered});
    cases.append({"{Ctrl+A}{Backspace}", QString()});

    OpenForm f;
    QComboBox *box = f.list(field);
    for (const auto &[keys, expected] : cases) {
        box->setCurrentIndex(-1);
        box->lineEdit()->clear();
        f.focus("txtemail");
        f.focus(field);
        press(typed + keys);
        QVERIFY2(
            f.text(field) == expected,
            qPrintable(QStringLiteral("%1%2 left \"%3\", expected \"%4\"").arg(typed, keys, f.text(field), expected)));
    }
}

// Escape on an opened list leaves the entry as it was before the list opened, its offered tail
// still selected; leaving the list afterwards keeps it.
void FormEditingTest::escapeOnOpenedList_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("offered");
    QTest::addColumn<QString>("moves");  // in the opened list, before Escape
    for (const Prefix &p : kPrefixes) {
        QTest::addRow("%s", p.list) << p.list << p.typed << p.offered << "";
        QTest::addRow("%s, Down", p.list) << p.list << p.typed << p.offered << "{Down}{Down}";
    }
}

void FormEditingTest::escapeOnOpenedList()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, offered);
    QFETCH(QString, moves);
    OpenForm f;
    QComboBox *box = f.list(field);
    f.focus(field);
    Keys::type(typed);
    QCOMPARE(f.text(field), offered);
    const int index = box->currentIndex();
    press("{Alt+Down}");
    QTRY_VERIFY(box->view()->isVisible());
    press(moves + "{Escape}");
    QTRY_VERIFY(!box->view()->isVisible());
    QCOMPARE(f.text(field), offered);
    QCOMPARE(box->currentIndex(), index);
    QCOMPARE(f.edit(field)->selectedText(), offered.mid(typed.size()));
    QVERIFY(box->hasFocus());
    press("{Tab}");
    QCOMPARE(f.text(field), offered);
}

// An entry chosen from the opened list goes in whole, by keyboard (Alt+Down, Down, Return) or by
// mouse, from an empty list or after a completion, in every list.
void FormEditingTest::choiceFromOpenedList_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("mouse");
    for (const QString &list : pickListNames()) {
        const QByteArray name = list.toLatin1();
        QTest::addRow("%s, keyboard", name.constData()) << list << "" << false;
        QTest::addRow("%s, mouse", name.constData()) << list << "" << true;
    }
    for (const Prefix &p : kPrefixes) {
        QTest::addRow("%s after a completion, keyboard", p.list) << p.list << p.typed << false;
        QTest::addRow("%s after a completion, mouse", p.list) << p.list << p.typed << true;
    }
}

void FormEditingTest::choiceFromOpenedList()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(bool, mouse);
    OpenForm f;
    QComboBox *box = f.list(field);
    f.focus(field);
    Keys::type(typed);
    press("{Alt+Down}");
    QAbstractItemView *view = box->view();
    QTRY_VERIFY(view->isVisible());
    QString chosen;
    int row = -1;
    if (mouse) {
        row = qMin(2, box->count() - 1);
        const QModelIndex index = view->model()->index(row, 0);
        view->scrollTo(index);
        const QRect rect = view->visualRect(index);
        chosen = index.data().toString();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    } else {
        press("{Down}");
        row = view->currentIndex().row();
        QVERIFY(row >= 0);
        chosen = view->currentIndex().data().toString();
        QTest::sendKeyEvent(QTest::Press, QApplication::focusWidget(), Qt::Key_Return, QStringLiteral("\r"), {});
        QTRY_VERIFY(!view->isVisible());
        // On X11 the focus comes back to the list only after the choice, which then shows nothing
        // selected when the Return is released there.
        f.edit(field)->deselect();
        QTest::sendKeyEvent(QTest::Release, box, Qt::Key_Return, QStringLiteral("\r"), {});
    }
    QTRY_VERIFY(!view->isVisible());
    QCOMPARE(f.text(field), chosen);
    QCOMPARE(box->currentIndex(), row);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(box));
    // Leaving keeps the whole entry, and shows its start.
    f.focus("txtemail");
    QCOMPARE(f.text(field), chosen);
    QCOMPARE(f.edit(field)->cursorPosition(), 0);
}

// A completed entry shows its start once the trainee has left the list, however they left.
void FormEditingTest::leavingShowsStart_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("how");
    for (const char *how : {"Enter", "Tab", "mouse"}) {
        QTest::addRow("race, %s", how) << "txtrace"
                                       << "w" << how;
        QTest::addRow("position, %s", how) << "txtcur_pos"
                                           << "0" << how;
        QTest::addRow("status, %s", how) << "txtstat"
                                         << "p" << how;
        QTest::addRow("organisation type, %s", how) << "txtty_org"
                                                    << "d" << how;
        // Enter ends the chain in the jurisdiction list: it does not leave.
        if (QByteArray(how) != "Enter")
            QTest::addRow("jurisdiction, %s", how) << "txtjuris"
                                                   << "c" << how;
    }
}

void FormEditingTest::leavingShowsStart()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, how);
    OpenForm f;
    f.focus(field);
    Keys::type(typed);
    const QString offered = f.text(field);
    QVERIFY(offered.size() > 10);
    if (how == QLatin1String("Enter")) {
        press("{Return}");
    } else if (how == QLatin1String("Tab")) {
        press("{Tab}");
    } else {
        QLineEdit *other = f.edit("txth_addr1");
        QTest::mouseClick(other, Qt::LeftButton, {}, other->rect().center());
    }
    QTRY_VERIFY(!f.field(field)->hasFocus());
    QCOMPARE(f.text(field), offered);
    QCOMPARE(f.edit(field)->cursorPosition(), 0);
    QVERIFY(!f.edit(field)->hasSelectedText());
}

// A paste into a pick list goes through the typing rule: each character kept only while the
// text still begins an entry, then completed.
void FormEditingTest::pasteIntoPickList_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<int>("index");  // -2: whatever the list reports
    QTest::newRow("status, a start") << "txtstat"
                                     << "paid p"
                                     << "Paid Part-Time"
                                     << "art-Time" << 2;
    QTest::newRow("status, a whole entry") << "txtstat"
                                           << "Volunteer"
                                           << "Volunteer"
                                           << "" << 3;
    QTest::newRow("status, blanks around") << "txtstat"
                                           << "  Volunteer  "
                                           << "Volunteer"
                                           << "" << 3;
    QTest::newRow("state, a code") << "txth_st"
                                   << "ia"
                                   << "IA"
                                   << "A" << -2;
    QTest::newRow("state, a name") << "txto_st"
                                   << "Iowa"
                                   << "IA"
                                   << "A" << -2;
    QTest::newRow("position, a code") << "txtcur_pos"
                                      << "173"
                                      << "173 FIRE CAPTAIN"
                                      << " FIRE CAPTAIN" << 75;
    QTest::newRow("race, nothing fits") << "txtrace"
                                        << "xyz"
                                        << ""
                                        << "" << -2;
    QTest::newRow("jurisdiction, letters that fit kept") << "txtjuris"
                                                         << "Sxtatewide"
                                                         << "Statewide"
                                                         << "" << 1;
}

void FormEditingTest::pasteIntoPickList()
{
    QFETCH(QString, field);
    QFETCH(QString, pasted);
    QFETCH(QString, text);
    QFETCH(QString, selected);
    QFETCH(int, index);
    OpenForm f;
    f.focus(field);
    QGuiApplication::clipboard()->setText(pasted);
    press("{Ctrl+V}");
    QCOMPARE(f.text(field), text);
    QCOMPARE(f.edit(field)->selectedText(), selected);
    if (index != -2)
        QCOMPARE(f.list(field)->currentIndex(), index);
    // Over a whole selected entry, as after the focus came by Tab.
    f.focus("txtemail");
    f.focus(field);
    QCOMPARE(f.edit(field)->selectedText(), text);
    press("{Shift+Insert}");
    QCOMPARE(f.text(field), text);
}

// Ctrl+A, C, X, V and Z in every kind of field. A masked field copies what was typed, without
// placeholders.
void FormEditingTest::clipboardKeys_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("clipboardBefore");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("clipboard");
    const auto rows = [](const char *kind, const char *field, const QString &typed, const QString &shown,
                         const QString &copied, const QString &pasted, const QString &afterPaste) {
        QTest::addRow("%s: copy", kind) << field << typed + "{Ctrl+A}{Ctrl+C}"
                                        << "-" << shown << copied;
        // The text left after cutting everything: empty, or a masked field's blank mask.
        QTest::addRow("%s: cut", kind) << field << typed + "{Ctrl+A}{Ctrl+X}"
                                       << "-" << QString() << copied;
        QTest::addRow("%s: cut, undo", kind) << field << typed + "{Ctrl+A}{Ctrl+X}{Ctrl+Z}"
                                             << "-" << shown << copied;
        QTest::addRow("%s: paste over all", kind)
            << field << typed + "{Ctrl+A}{Ctrl+V}" << pasted << afterPaste << pasted;
    };
    rows("name", "txtfirst_name", "Jane", "Jane", "Jane", "Zoë", "Zoë");
    rows("city", "txth_city", "Ames", "Ames", "Ames", "Des Moines", "Des Moines");
    rows("free text", "txtemail", "jo@x.org", "jo@x.org", "jo@x.org", "ann@y.org", "ann@y.org");
    rows("sex", "txtsex", "m", "m", "m", "F", "F");
    rows("years", "txtcur_years", "12", "12", "12", "7", "7");
    rows("pick list", "txtstat", "v", "Volunteer", "Volunteer", "Disaster", "Disaster Reservist");
    rows("masked phone", "txth_phone", "3015551234", "301 555-1234", "301 555-1234", "(703) 555-0100", "703 555-0100");
    rows("masked date", "txtbirth_date", "01051964", "01/05/1964", "01/05/1964", "12/31/1970", "12/31/1970");
    // Partly typed: the placeholders stay out of the clipboard.
    QTest::newRow("masked phone, partly typed: copy") << "txth_phone"
                                                      << "30155{Ctrl+A}{Ctrl+C}"
                                                      << "-"
                                                      << "301 55#-####"
                                                      << "301 55";
    QTest::newRow("masked zip, partly typed: copy") << "txth_zip"
                                                    << "1234{Ctrl+A}{Ctrl+C}"
                                                    << "-"
                                                    << "1234#-####"
                                                    << "1234";
    QTest::newRow("masked zip, untouched: copy keeps the clipboard") << "txth_zip"
                                                                     << "{Ctrl+A}{Ctrl+C}"
                                                                     << "-"
                                                                     << "#####-####"
                                                                     << "-";
    QTest::newRow("name: undo a paste") << "txtfirst_name"
                                        << "Ann{Ctrl+V}{Ctrl+Z}"
                                        << " Lee"
                                        << "Ann"
                                        << " Lee";
}

void FormEditingTest::clipboardKeys()
{
    QFETCH(QString, field);
    QFETCH(QString, keys);
    QFETCH(QString, clipboardBefore);
    QFETCH(QString, text);
    QFETCH(QString, clipboard);
    OpenForm f;
    QGuiApplication::clipboard()->setText(clipboardBefore);
    f.focus(field);
    press(keys);
    QString shown = text;
    // Cutting everything from a masked field leaves its mask.
    if (keys.endsWith(QLatin1String("{Ctrl+X}")))
        shown = qobject_cast<QLineEdit *>(f.field(field)) && !f.edit(field)->inputMask().isEmpty()
            ? f.edit(field)->inputMask().section(QLatin1Char(';'), 0, 0).replace(QLatin1Char('0'), QLatin1Char('#'))
            : QString();
    QCOMPARE(f.text(field), shown);
    QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
}

// The context menu's Paste goes through the same rule as Ctrl+V.
void FormEditingTest::contextMenuPaste_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("expected");
    QTest::newRow("name") << "txtlast_name"
                          << "O'Brien 3rd"
                          << "O'Brien rd";
    QTest::newRow("years") << "txtcur_years"
                           << "about 12"
                           << "12";
    QTest::newRow("pick list") << "txth_st"
                               << "wy"
                               << "WY";
    QTest::newRow("masked") << "txth_zip"
                            << "ZIP 50309"
                            << "50309-####";
}

void FormEditingTest::contextMenuPaste()
{
    QFETCH(QString, field);
    QFETCH(QString, pasted);
    QFETCH(QString, expected);
    OpenForm f;
    f.focus(field);
    QGuiApplication::clipboard()->setText(pasted);
    QLineEdit *edit = f.edit(field);
    QContextMenuEvent event(QContextMenuEvent::Mouse, edit->rect().center(), edit->mapToGlobal(edit->rect().center()));
    QApplication::sendEvent(edit, &event);
    QMenu *menu = nullptr;
    QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())));
    auto *paste = menu->findChild<QAction *>(QStringLiteral("edit-paste"));
    QVERIFY(paste);
    paste->trigger();
    menu->close();
    QCOMPARE(f.text(field), expected);
}

// Whatever is pasted, a field never holds more than it holds when typed into.
void FormEditingTest::pasteNeverOverfills_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("expected");
    QTest::newRow("first name") << "txtfirst_name" << QString(30, QLatin1Char('a')) << QString(20, QLatin1Char('a'));
    QTest::newRow("email") << "txtemail" << QString(50, QLatin1Char('e')) << QString(35, QLatin1Char('e'));
    QTest::newRow("years") << "txtcur_years"
                           << "12345"
                           << "12";
    QTest::newRow("state") << "txth_st" << QStringLiteral("VA") + QString(32765, QLatin1Char('X')) << "VA";
    QTest::newRow("organisation state") << "txto_st" << QString(32767, QLatin1Char('N')) << "NC";
    QTest::newRow("position") << "txtcur_pos" << QStringLiteral("173 FIRE CAPTAIN") + QString(1000, QLatin1Char(' '))
                              << "173 FIRE CAPTAIN";
    QTest::newRow("phone") << "txth_phone"
                           << "123456789012345"
                           << "123 456-7890";
}

void FormEditingTest::pasteNeverOverfills()
{
    QFETCH(QString, field);
    QFETCH(QString, pasted);
    QFETCH(QString, expected);
    OpenForm f;
    f.focus(field);
    QGuiApplication::clipboard()->setText(pasted);
    press("{Ctrl+V}");
    QCOMPARE(f.text(field), expected);
}

// The wheel anywhere over the form scrolls it, on the entry form and over the viewing screen's
// disabled fields; a pick list under the pointer keeps its entry.
void FormEditingTest::wheelScrollsForm_data()
{
    QTest::addColumn<bool>("viewing");
    QTest::addColumn<QString>("over");
    for (const bool viewing : {false, true}) {
        const char *screen = viewing ? "viewing" : "new form";
        for (const char *over : {"txtfirst_name", "txtrace", "txtbirth_date", "Label6", "pctInner", "pctOuter"})
            QTest::addRow("%s, over %s", screen, over) << viewing << over;
    }
}

void FormEditingTest::wheelScrollsForm()
{
    QFETCH(bool, viewing);
    QFETCH(QString, over);
    TempStation station;
    station.insertRow(sampleRow(kStoredNumber));
    ShownControl s;
    if (viewing) {
        s.enterNumber(kStoredNumber);
        s.click("cmdViewReg");
    } else {
        s.enterNumber(kNewNumber);
        s.click("cmdRegisterNew");
    }
    auto *bar = s.child<QScrollBar>("VScroll1");
    auto *race = s.child<QComboBox>("txtrace");
    const QString raceBefore = race->currentText();
    QCOMPARE(bar->value(), 0);
    wheel(s.child(over), 1);
    const int step = bar->value();
    QVERIFY2(step > 0, "one notch down moved nothing");
    // A notch moves three lines of the form's text, several pixels each.
    QVERIFY(Layout::twipsToPixelsY(step, s.control) >= 3 * s.child("txtfirst_name")->fontMetrics().height() / 2);
    QCOMPARE(s.child("pctInner")->y(), Layout::twipsToPixelsY(-step, s.control));
    wheel(s.child(over), 100);
    QCOMPARE(bar->value(), bar->maximum());
    wheel(s.child(over), -100);
    QCOMPARE(bar->value(), 0);
    QCOMPARE(race->currentText(), raceBefore);
}

void FormEditingTest::makeChangesShowsFirstField_data()
{
    QTest::addColumn<bool>("windowActive");
    QTest::newRow("the window active") << true;
    // The information box's window closing and another window taking its place (or a window
    // manager slow to hand back the focus): the field gets no focus event until later.
    QTest::newRow("another window active") << false;
}

// Make Changes, pressed at the form's end as the keyboard reaches it, brings the first field,
// where the keyboard goes, into view: typed letters never land in a field out of sight.
void FormEditingTest::makeChangesShowsFirstField()
{
    QFETCH(bool, windowActive);
    TempStation station;
    station.insertRow(sampleRow(kStoredNumber));
    ShownControl s;
    s.enterNumber(kStoredNumber);
    s.click("cmdViewReg");
    auto *bar = s.child<QScrollBar>("VScroll1");
    bar->setValue(bar->maximum());
    QWidget other;
    if (!windowActive) {
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
    }
    s.click("cmdEditRegistration");
    QWidget *first = s.child("txtfirst_name");
    QCOMPARE(s.window.focusWidget(), first);
    const int top = first->mapTo(s.control, QPoint(0, 0)).y();
    QVERIFY2(
        top >= 0 && top + first->height() <= s.child("Picture1")->y(),
        qPrintable(QStringLiteral("first field at %1, the form shows 0 to %2").arg(top).arg(s.child("Picture1")->y())));
}

// A click on the scroll bar's track moves the form by a page: to the end from the top.
void FormEditingTest::trackMovesAPage()
{
    OpenForm f;
    auto *bar = f.s.child<QScrollBar>("VScroll1");
    QVERIFY(bar->pageStep() >= 4000);
    const QPoint lowTrack(bar->width() / 2, bar->height() - bar->width() - 4);
    QTest::mouseClick(bar, Qt::LeftButton, {}, lowTrack);
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(f.field("pctInner")->y(), Layout::twipsToPixelsY(-bar->maximum(), f.s.control));
    const QPoint highTrack(bar->width() / 2, bar->width() + 4);
    QTest::mouseClick(bar, Qt::LeftButton, {}, highTrack);
    QCOMPARE(bar->value(), 0);
}

QTEST_MAIN(FormEditingTest)
#include "usrLogin_editing_test.moc"
