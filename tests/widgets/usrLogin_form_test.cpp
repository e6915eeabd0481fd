// Typing into the registration form: character sets, the Enter chain, Tab order, select-all
// on entry, the scroll after the e-mail field and the pick lists' completion, with real keys
// on the real widgets.

#include "support/WidgetTestSupport.h"

#include "control/Layout.h"
#include "entry/FieldTable.h"
#include "entry/PickListBox.h"
#include "entry/PickLists.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

namespace {

// The registration form of a new trainee, enabled, the focus in the first-name field.
struct OpenForm
{
    // Members are constructed in declaration order, so station exists before s and is destroyed
    // after it; the body enters the number on the shown control and then clicks the register
    // button, leaving the tests a fresh form for each case.
    OpenForm()
    {
        s.enterNumber(QStringLiteral("987-65-4321"));
        s.click(QStringLiteral("cmdRegisterNew"));
    }
    QWidget *field(const QString &name) const { return s.child(name); }
    QString text(const QString &name) const { return s.fieldText(name); }
    // A pick-list field is an editable combo, so its typing happens in the combo's line edit; any
    // other name is cast straight to QLineEdit without a check, so this must only be called with
    // names of line-edit or combo fields.
    QLineEdit *edit(const QString &name) const
    {
        QWidget *w = field(name);
        if (auto *combo = qobject_cast<QComboBox *>(w))
            return combo->lineEdit();
        return static_cast<QLineEdit *>(w);
    }
    // Focus can arrive after setFocus returns, so QTRY_VERIFY polls until the field holds it and
    // fails the test on timeout, letting later key clicks reach the right widget.
    void focus(const QString &name)
    {
        field(name)->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(field(name)->hasFocus());
    }
    // Returns an empty string when no widget has focus, so a lost focus shows up as a mismatch in
    // the comparisons rather than a crash.
    QString focusName() const
    {
        QWidget *w = QApplication::focusWidget();
        // An editable combo's line edit stands for its combo.
        if (w && qobject_cast<QComboBox *>(w->parentWidget()))
            w = w->parentWidget();
        return w ? w->objectName() : QString();
    }

    TempStation station;
    ShownControl s;
};

// Position of a code in the State pick list, or -1 when the code is absent, since indexOf reports
// a missing entry that way.
int stateIndex(const char *code)
{
    return int(pickListEntries(PickListId::State).indexOf(QLatin1String(code)));
}

}  // namespace

// Each private slot runs as one test; a slot ending in _data fills the rows that QFETCH reads in
// the slot of the same name, and every test builds its own OpenForm so no state carries over
// between rows.
class FormEntryTest : public QObject
{
    Q_OBJECT

private slots:
    void registerOpensEmptyEnabledForm();
    void characterSets_data();
    void characterSets();
    void keysWithoutCharacterPassThrough();
    void deleteReachesFilteredFields_data();
    void deleteReachesFilteredFields();
    void maskedDigitsAreAscii_data();
    void maskedDigitsAreAscii();
    void enterChain();
    void enterInJurisDoesNotMove();
    void tabOrder();
    void selectAllOnEntry_data();
    void selectAllOnEntry();
    void enterIntoFilledListTakesNothingBack();
    void scrollAfterEmail_data();
    void scrollAfterEmail();
    void controlDestroyedDuringScroll();
    void completion_data();
    void completion();
    void leavingClearsFragments_data();
    void leavingClearsFragments();
    void arrowKeyChoiceTakesNothingBack();
    void settingSameTextChangesNothing();
    void listContents();
};

void FormEntryTest::registerOpensEmptyEnabledForm()
{
    OpenForm f;
    QCOMPARE(f.focusName(), QStringLiteral("txtfirst_name"));
    // A masked field's empty text is its mask string itself, with placeholders showing, while
    // every other field is empty; each field must also be enabled, and the failure message names
    // the field.
    for (const FieldSpec &spec : fieldSpecs()) {
        const QString name = QString::fromLatin1(spec.objectName);
        QVERIFY2(f.field(name)->isEnabled(), spec.objectName);
        const QString expected = spec.mask ? QString::fromLatin1(spec.mask) : QString();
        QCOMPARE(f.text(name), expected);
    }
    // A new registration shows only the Quit and Save buttons; the edit, OK and Cancel buttons
    // stay hidden.
    QVERIFY(f.s.visible("cmdQuit"));
    QVERIFY(f.s.visible("cmdSave"));
    QVERIFY(!f.s.visible("cmdOK"));
    QVERIFY(!f.s.visible("cmdCancel"));
    QVERIFY(!f.s.visible("cmdEditRegistration"));
}

void FormEntryTest::characterSets_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("expected");
    // Each row types its keys into one field and expects the filtered result; a backslash-b in the
    // keys is a Backspace, so "Ann Mx" plus one Backspace leaves "Ann M".
    QTest::newRow("first name: digits refused") << "txtfirst_name"
                                                << "Jo7e"
                                                << "Joe";
    QTest::newRow("first name: space, backspace") << "txtfirst_name"
                                                  << "Ann Mx\b"
                                                  << "Ann M";
    QTest::newRow("first name: apostrophe, hyphen, period") << "txtfirst_name"
                                                            << "O'Neil-Smith Jr."
                                                            << "O'Neil-Smith Jr.";
    // The comma, semicolon and exclamation mark are dropped while the space stays, so "Ann, Jr;!"
    // becomes "Ann Jr".
    QTest::newRow("first name: other punctuation refused") << "txtfirst_name"
                                                           << "Ann, Jr;!"
                                                           << "Ann Jr";
    QTest::newRow("first name: letters of any script")
        << "txtfirst_name" << QString::fromUtf8("Zoë Σοφία Анна 王") << QString::fromUtf8("Zoë Σοφία Анна 王");
    // Twenty-six letters typed, only the first twenty kept.
    QTest::newRow("first name: 20 at most") << "txtfirst_name"
                                            << "abcdefghijklmnopqrstuvwxyz"
                                            << "abcdefghijklmnopqrst";
    QTest::newRow("last name: letters") << "txtlast_name"
                                        << "Doe2"
                                        << "Doe";
    QTest::newRow("city: letters and periods") << "txth_city"
                                               << "St. Louis"
                                               << "St. Louis";
    QTest::newRow("city: apostrophe") << "txth_city"
                                      << "Coeur d'Alene"
                                      << "Coeur d'Alene";
    QTest::newRow("org city: digits refused") << "txto_city"
                                              << "Ft. Worth 1"
                                              << "Ft. Worth ";
    QTest::newRow("sex: m") << "txtsex"
                            << "m"
                            << "m";
    QTest::newRow("sex: F") << "txtsex"
                            << "F"
                            << "F";
    QTest::newRow("sex: x refused") << "txtsex"
                                    << "x"
                                    << "";
    QTest::newRow("sex: one letter") << "txtsex"
                                     << "mf"
                                     << "m";
    QTest::newRow("years: digits") << "txtcur_years"
                                   << "1a-.2"
                                   << "12";
    QTest::newRow("years: two at most") << "txtcur_years"
                                        << "123"
                                        << "12";
    QTest::newRow("street: anything") << "txth_addr1"
                                      << "1 Main St., #4"
                                      << "1 Main St., #4";
    QTest::newRow("email: anything") << "txtemail"
                                     << "jo@x.org"
                                     << "jo@x.org";
    QTest::newRow("org name: anything") << "txto_name"
                                        << "Fire Co. 7"
                                        << "Fire Co. 7";
    QTest::newRow("org street: anything") << "txto_addr1"
                                          << "2 Elm Rd., Apt 3"
                                          << "2 Elm Rd., Apt 3";
    // The mask's hyphen is a literal the cursor steps over, so nine digits fill both groups:
    // "123456789" shows as "12345-6789".
    QTest::newRow("org zip mask") << "txto_zip"
                                  << "123456789"
                                  << "12345-6789";
    // The letter is refused and the unfilled positions keep the mask's placeholder, so "80a4"
    // shows "804 ###-####".
    QTest::newRow("work phone mask") << "txto_phone"
                                     << "80a4"
                                     << "804 ###-####";
    QTest::newRow("birth date mask") << "txtbirth_date"
                                     << "01051964"
                                     << "01/05/1964";
    // After the refused "a" the next digit still fills the second position, so only the first
    // group is complete.
    QTest::newRow("birth date: letters refused") << "txtbirth_date"
                                                 << "0a1"
                                                 << "01/##/####";
    QTest::newRow("zip mask") << "txth_zip"
                              << "12345"
                              << "12345-####";
    QTest::newRow("phone mask") << "txth_phone"
                                << "7035550100"
                                << "703 555-0100";
    QTest::newRow("fax mask") << "txtf_phone"
                              << "301"
                              << "301 ###-####";
}

void FormEntryTest::characterSets()
{
    QFETCH(QString, field);
    QFETCH(QString, keys);
    QFETCH(QString, expected);
    OpenForm f;
    f.focus(field);
    // Keys go to whatever widget has focus, which is why the field is focused first.
    Keys::type(keys);
    QCOMPARE(f.text(field), expected);
}

void FormEntryTest::keysWithoutCharacterPassThrough()
{
    OpenForm f;
    f.focus("txtfirst_name");
    Keys::type("ab");
    // Left, Home and Delete carry no character, so the filters must let them through: "ab", then
    // Left, then "c" gives "acb", and Home then Delete removes the leading "a".
    Keys::click(Qt::Key_Left);
    Keys::type("c");
    QCOMPARE(f.text("txtfirst_name"), QStringLiteral("acb"));
    Keys::click(Qt::Key_Home);
    Keys::click(Qt::Key_Delete);
    QCOMPARE(f.text("txtfirst_name"), QStringLiteral("cb"));
    // A keypad digit is judged by its character: "7" is a digit.
    f.focus("txtcur_years");
    // The key code is 7 with the keypad modifier set, and the event's text "7" is what the years
    // filter checks.
    Keys::click(Qt::Key_7, "7", Qt::KeypadModifier);
    QCOMPARE(f.text("txtcur_years"), QStringLiteral("7"));
}

// Delete carries U+007F on X11 and Ctrl+V the control character 22: neither types a character,
// so both reach the filtered fields, and the paste keeps only what the field takes.
void FormEntryTest::deleteReachesFilteredFields_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("afterDelete");
    // The clipboard holds "x7;": letter fields keep "x", the years field keeps "7", and the sex
    // field takes none of it.
    QTest::addColumn<QString>("afterPaste");  // "x7;" pasted at the start
    QTest::newRow("first name") << "txtfirst_name"
                                << "Jane"
                                << "ane"
                                << "xane";
    QTest::newRow("last name") << "txtlast_name"
                               << "Doe"
                               << "oe"
                               << "xoe";
    QTest::newRow("home city") << "txth_city"
                               << "Reston"
                               << "eston"
                               << "xeston";
    QTest::newRow("org city") << "txto_city"
                              << "Fairfax"
                              << "airfax"
                              << "xairfax";
    QTest::newRow("sex") << "txtsex"
                         << "m"
                         << ""
                         << "";
    // Years "12": Home and Delete leave "2", and the paste at the cursor's start inserts only "7",
    // giving "72".
    QTest::newRow("years") << "txtcur_years"
                           << "12"
                           << "2"
                           << "72";
}

void FormEntryTest::deleteReachesFilteredFields()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, afterDelete);
    QFETCH(QString, afterPaste);
    OpenForm f;
    f.focus(field);
    Keys::type(typed);
    Keys::click(Qt::Key_Home);
    Keys::click(Qt::Key_Delete);
    QCOMPARE(f.text(field), afterDelete);

    QGuiApplication::clipboard()->setText(QStringLiteral("x7;"));
    Keys::click(Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(f.text(field), afterPaste);
}

// A digit position takes 0-9 only: Qt's mask alone would take any decimal digit.
void FormEntryTest::maskedDigitsAreAscii_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::newRow("birth date, Arabic-Indic") << "txtbirth_date" << QString::fromUtf8("0١1") << "01/##/####";
    // The full-width 2 is refused between two ASCII digits, so "1２3" fills "13###-####".
    QTest::newRow("zip, full-width") << "txth_zip" << QString::fromUtf8("1２3") << "13###-####";
    QTest::newRow("phone, Devanagari") << "txth_phone" << QString::fromUtf8("7०3") << "73# ###-####";
    QTest::newRow("org zip, full-width") << "txto_zip" << QString::fromUtf8("９") << "#####-####";
}

void FormEntryTest::maskedDigitsAreAscii()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    OpenForm f;
    f.focus(field);
    // Qt's key codes for ASCII digits equal their character codes, so those are sent as real digit
    // keys; any other digit is sent as Key_unknown carrying only its text, which the field must
    // refuse.
    for (const QChar c : typed)
        Keys::click(c.isDigit() && c.unicode() < 128 ? Qt::Key(c.unicode()) : Qt::Key_unknown, QString(c));
    QCOMPARE(f.text(field), expected);
}

void FormEntryTest::enterChain()
{
    OpenForm f;
    QStringList visited{f.focusName()};
    // Starting on the first field, one Enter fewer than the field count visits every field once,
    // recording where the focus lands after each press; fieldSpecs must list the fields in chain
    // order for the comparison to hold.
    for (int i = 0; i < kFieldCount - 1; ++i) {
        Keys::enter();
        visited << f.focusName();
    }
    QStringList chain;
    for (const FieldSpec &spec : fieldSpecs())
        chain << QString::fromLatin1(spec.objectName);
    QCOMPARE(visited, chain);
    // No field took the Enter as a character, and no list was changed by it.
    for (const FieldSpec &spec : fieldSpecs()) {
        // The same check as on opening: a mask string for masked fields and empty text otherwise.
        const QString expected = spec.mask ? QString::fromLatin1(spec.mask) : QString();
        QCOMPARE(f.text(QString::fromLatin1(spec.objectName)), expected);
    }
}

void FormEntryTest::enterInJurisDoesNotMove()
{
    OpenForm f;
    f.focus("txtjuris");
    // One "s" completes to the full entry, with the rest offered as selected text.
    Keys::type("s");
    QCOMPARE(f.text("txtjuris"), QStringLiteral("Statewide"));
    // Here Enter keeps the focus in this field instead of advancing along the chain.
    Keys::enter();
    QCOMPARE(f.focusName(), QStringLiteral("txtjuris"));
    // The release found the completion still selected: nothing was taken back.
    QCOMPARE(f.text("txtjuris"), QStringLiteral("Statewide"));
}

// Tab reads the form in the order of the Enter chain.
void FormEntryTest::tabOrder()
{
    OpenForm f;
    QStringList expected;
    for (const FieldSpec &spec : fieldSpecs())
        expected << QString::fromLatin1(spec.objectName);
    f.focus("txtfirst_name");
    QStringList visited{f.focusName()};
    // Each Tab goes to the widget that currently holds the focus, since the focus moves with every
    // press; starting at the first field, one Tab fewer than the field count covers them all.
    for (int i = 1; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << f.focusName();
    }
    QCOMPARE(visited, expected);
}

void FormEntryTest::selectAllOnEntry_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("keys");
    // Each of the five fields is tried three ways, giving fifteen rows named after the field and
    // the way of entry.
    QTest::addColumn<int>("how");  // 0 Tab, 1 mouse, 2 code (the Enter chain)
    for (int how = 0; how < 3; ++how) {
        const char *by = how == 0 ? "tab" : how == 1 ? "mouse" : "code";
        QTest::addRow("phone, %s", by) << "txth_phone"
                                       << "3015551234" << how;
        QTest::addRow("birth date, %s", by) << "txtbirth_date"
                                            << "1" << how;
        QTest::addRow("org zip, %s", by) << "txto_zip"
                                         << "12345" << how;
        QTest::addRow("status list, %s", by) << "txtstat"
                                             << "v" << how;
        QTest::addRow("state list, %s", by) << "txth_st"
                                            << "v" << how;
    }
}

void FormEntryTest::selectAllOnEntry()
{
    QFETCH(QString, field);
    QFETCH(QString, keys);
    QFETCH(int, how);
    OpenForm f;
    f.focus(field);
    // The text is recorded after the filters and completion have acted, so a status "v" records
    // "Volunteer" and the check later expects all nine characters selected.
    Keys::type(keys);
    const QString text = f.text(field);
    // Leaving first makes the return a real entry into the field, not a field that already had
    // focus.
    f.focus("txtemail");
    QLineEdit *edit = f.edit(field);
    if (how == 0) {
        // Tab into the field from the one before it in the tab order.
        QWidget *before = f.field(field)->previousInFocusChain();
        before->setFocus(Qt::OtherFocusReason);
        while (QApplication::focusWidget() != f.field(field) && QApplication::focusWidget() != edit)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    } else if (how == 1) {
        // A click in the middle of the line edit, the kind of entry that would normally place a
        // cursor and drop any selection.
        QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(edit->width() / 2, edit->height() / 2));
    } else {
        f.field(field)->setFocus(Qt::OtherFocusReason);
    }
    // The selection may be applied after the focus event, so it is polled; the whole text must be
    // selected from position 0 and left unchanged.
    QTRY_COMPARE(edit->selectionLength(), int(text.size()));
    QCOMPARE(edit->selectionStart(), 0);
    QCOMPARE(f.text(field), text);
}

void FormEntryTest::enterIntoFilledListTakesNothingBack()
{
    OpenForm f;
    f.focus("txtrace");
    Keys::type("h");
    QCOMPARE(f.text("txtrace"), QStringLiteral("Hispanic"));
    f.focus("txtsex");
    // The press and release land in different fields: the release reaches txtrace after the move,
    // and must neither shorten the completed text nor drop its selection.
    Keys::enter();  // moves to txtrace; the release arrives there
    QCOMPARE(f.focusName(), QStringLiteral("txtrace"));
    QCOMPARE(f.text("txtrace"), QStringLiteral("Hispanic"));
    QCOMPARE(f.edit("txtrace")->selectedText(), QStringLiteral("Hispanic"));
}

void FormEntryTest::scrollAfterEmail_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    // Starting the bar at 0 ends it at 3600, at 50 ends it at 3550, and at 3600 leaves it there,
    // so the end value depends on where the scroll began.
    QTest::newRow("from 0") << 0 << 3600;
    QTest::newRow("from 50") << 50 << 3550;
    QTest::newRow("from the end") << 3600 << 3600;
}

void FormEntryTest::scrollAfterEmail()
{
    QFETCH(int, from);
    QFETCH(int, to);
    OpenForm f;
    auto *bar = f.s.child<QScrollBar>("VScroll1");
    bar->setValue(from);
    f.focus("txtemail");
    Keys::enter();
    QCOMPARE(f.focusName(), QStringLiteral("txto_name"));
    // The scroll runs in steps, so the value is polled until it reaches the target; the short wait
    // and second check then prove it stays there instead of moving on.
    QTRY_COMPARE(bar->value(), to);
    QTest::qWait(50);
    QCOMPARE(bar->value(), to);
    // The inner picture's top sits at minus the bar's value converted from twips to pixels, so it
    // tracks the scroll, while its left edge stays at a fixed -240 twips.
    QCOMPARE(f.field("pctInner")->y(), Layout::twipsToPixelsY(-to, f.s.control));
    QCOMPARE(f.field("pctInner")->x(), Layout::twipsToPixelsX(-240, f.s.control));
}

// The scroll lets pending events run between its steps; one of them may destroy the control.
void FormEntryTest::controlDestroyedDuringScroll()
{
    OpenForm f;
    auto *bar = f.s.child<QScrollBar>("VScroll1");
    // The QPointer turns null once the control is deleted, which lets the lambdas and the final
    // check see the deletion without touching freed memory.
    QPointer<usrLogin> control = f.s.control;
    // The deletion is queued only when the bar passes exactly 1000, so the scroll must step
    // through that value; passing the control as the timer's context means the timer is dropped if
    // the control is already gone.
    connect(bar, &QScrollBar::valueChanged, this, [control](int value) {
        if (value == 1000)
            QTimer::singleShot(0, control, [control] { delete control; });
    });
    f.focus("txtemail");
    Keys::enter();
    // Polls until the deletion has happened; the further wait gives any remaining queued scroll
    // steps a chance to run after it, and the test passes if none of them crash.
    QTRY_VERIFY(!control);
    QTest::qWait(20);
}

void FormEntryTest::completion_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("selected");
    // Text is the field's full text, selected is the offered tail still selected, and index is the
    // combo's current index, -1 when no entry matched.
    QTest::addColumn<int>("index");
    QTest::newRow("status v") << "txtstat"
                              << "v"
                              << "Volunteer"
                              << "olunteer" << 3;
    // No entry starts with "x", so the key is refused and nothing is chosen.
    QTest::newRow("status x") << "txtstat"
                              << "x"
                              << ""
                              << "" << -1;
    // Typed to its end, the entry stays whole (and is what a save stores).
    QTest::newRow("status typed whole") << "txtstat"
                                        << "volunteer"
                                        << "Volunteer"
                                        << "" << 3;
    QTest::newRow("status Paid space") << "txtstat"
                                       << "paid "
                                       << "Pai"
                                       << "" << 1;
    // Backspace takes the offered tail, as Delete would; the typed letter stays.
    QTest::newRow("status backspace") << "txtstat"
                                      << "v\b"
                                      << "V"
                                      << "" << 3;
    // The first Backspace removes the offered tail and the second the typed "V", yet the index
    // stays at 3.
    QTest::newRow("status backspace, backspace") << "txtstat"
                                                 << "v\b\b"
                                                 << ""
                                                 << "" << 3;
    QTest::newRow("position 173") << "txtcur_pos"
                                  << "173"
                                  << "173 FIRE CAPTAIN"
                                  << " FIRE CAPTAIN" << 75;
    QTest::newRow("position letter") << "txtcur_pos"
                                     << "f"
                                     << ""
                                     << "" << -1;
    QTest::newRow("position 0") << "txtcur_pos"
                                << "0"
                                << "080 FEDERAL EMPLOYEE"
                                << "80 FEDERAL EMPLOYEE" << 0;
    // Both "0" and "00" complete to different entries, so the completion follows the whole typed
    // prefix, not just its first character.
    QTest::newRow("position 00") << "txtcur_pos"
                                 << "00"
                                 << "000 No Response"
                                 << "0 No Response" << 287;
    QTest::newRow("state v") << "txth_st"
                             << "v"
                             << "VA"
                             << "A" << stateIndex("VA");
    QTest::newRow("state vt") << "txth_st"
                              << "vt"
                              << "VT"
                              << "T" << stateIndex("VA");
    // The "x" is refused after "v"; the offered tail is gone, and the index stays on the entry the
    // "v" chose.
    QTest::newRow("state vx") << "txth_st"
                              << "vx"
                              << "V"
                              << "" << stateIndex("VA");
    QTest::newRow("state space removed") << "txth_st"
                                         << "v "
                                         << "V"
                                         << "" << stateIndex("VA");
    QTest::newRow("org state v") << "txto_st"
                                 << "v"
                                 << "VA"
                                 << "A" << stateIndex("VA");
    // A typed capital completes the same as a lower-case letter, and the completed text keeps the
    // entry's own case.
    QTest::newRow("race capital W") << "txtrace"
                                    << "W"
                                    << "White, not of Hispanic origin"
                                    << "hite, not of Hispanic origin" << 4;
    QTest::newRow("org type c") << "txtty_org"
                                << "c"
                                << "Combination"
                                << "ombination" << 3;
    QTest::newRow("jurisdiction fo") << "txtjuris"
                                     << "fo"
                                     << "Foreign/Other"
                                     << "reign/Other" << 7;
}

void FormEntryTest::completion()
{
    QFETCH(QString, field);
    QFETCH(QString, keys);
    QFETCH(QString, text);
    QFETCH(QString, selected);
    QFETCH(int, index);
    OpenForm f;
    f.focus(field);
    Keys::type(keys);
    QCOMPARE(f.text(field), text);
    QCOMPARE(f.edit(field)->selectedText(), selected);
    // Every field in these rows is a pick list, so the cast to QComboBox holds.
    QCOMPARE(static_cast<QComboBox *>(f.field(field))->currentIndex(), index);
    // Releasing Shift changes nothing while a completion is selected.
    if (!selected.isEmpty()) {
        Keys::click(Qt::Key_Shift);
        QCOMPARE(f.text(field), text);
    }
}

void FormEntryTest::leavingClearsFragments_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("kept");
    QTest::newRow("position 17") << "txtcur_pos"
                                 << "17\x7f"
                                 << "";
    QTest::newRow("state V") << "txth_st"
                             << "vx"
                             << "";
    QTest::newRow("status Volunteer kept") << "txtstat"
                                           << "volunteer"
                                           << "Volunteer";
}

void FormEntryTest::leavingClearsFragments()
{
    QFETCH(QString, field);
    QFETCH(QString, keys);
    QFETCH(QString, kept);
    OpenForm f;
    f.focus(field);
    // A 0x7f in the row stands for a Delete key click; every other character is typed on its own.
    for (const QChar c : keys) {
        if (c == QChar(0x7f))
            Keys::click(Qt::Key_Delete);  // drops the offered tail; its release takes back nothing more
        else
            Keys::type(QString(c));
    }
    // Moving the focus away is what clears a text that is not a whole entry, so "17" and "V" are
    // emptied while "Volunteer" survives.
    f.focus("txtemail");
    QCOMPARE(f.text(field), kept);
}

void FormEntryTest::arrowKeyChoiceTakesNothingBack()
{
    OpenForm f;
    f.focus("txtstat");
    Keys::type("p");
    QCOMPARE(f.text("txtstat"), QStringLiteral("Paid Full-Time"));
    // The completion chose index 1; Down moves the choice to index 2 and replaces the text whole,
    // with nothing of the typed prefix restored.
    Keys::click(Qt::Key_Down);
    QCOMPARE(f.text("txtstat"), QStringLiteral("Paid Part-Time"));
    QCOMPARE(static_cast<QComboBox *>(f.field("txtstat"))->currentIndex(), 2);
}

void FormEntryTest::settingSameTextChangesNothing()
{
    OpenForm f;
    f.focus("txtstat");
    Keys::type("v");
    auto *combo = f.s.child<QComboBox>("txtstat");
    // A second pick-list wrapper on the same combo, driving it through setText rather than through
    // keys.
    ComboPickList list(combo, pickListEntries(PickListId::Stat));
    // Setting the text already shown keeps the completion's selection: the typed "V" stays before
    // the selected "olunteer".
    list.setText(QStringLiteral("Volunteer"));
    QCOMPARE(combo->lineEdit()->selectionStart(), 1);
    QCOMPARE(combo->lineEdit()->selectedText(), QStringLiteral("olunteer"));
    // A different text replaces the shown one and clears the selection, but leaves the current
    // index where it was.
    list.setText(QStringLiteral("Paid"));
    QCOMPARE(combo->currentText(), QStringLiteral("Paid"));
    QVERIFY(!combo->lineEdit()->hasSelectedText());
    // The position stays the one the completion selected.
    QCOMPARE(combo->currentIndex(), 3);
    QCOMPARE(list.listIndex(), 3);
}

void FormEntryTest::listContents()
{
    OpenForm f;
    // Only pick-list fields are checked; each combo must hold exactly its list's entries in order,
    // start with nothing chosen, and have no completer and no insert policy.
    for (const FieldSpec &spec : fieldSpecs()) {
        if (spec.kind != FieldKind::PickList)
            continue;
        auto *combo = f.s.child<QComboBox>(QString::fromLatin1(spec.objectName));
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        QCOMPARE(items, pickListEntries(*spec.list));
        QCOMPARE(combo->currentIndex(), -1);
        QVERIFY(combo->currentText().isEmpty());
        QVERIFY(!combo->completer());
        QCOMPARE(combo->insertPolicy(), QComboBox::NoInsert);
    }
    // Enter on a text that is no entry adds nothing.
    auto *stat = f.s.child<QComboBox>("txtstat");
    f.focus("txtstat");
    stat->lineEdit()->setText("Retired");
    Keys::enter();
    // The loop above proved the status combo holds exactly its list, so a count other than 5 would
    // mean Enter added the typed text.
    QCOMPARE(stat->count(), 5);
}

// Creates the application object and runs every test slot of FormEntryTest.
QTEST_MAIN(FormEntryTest)
#include "usrLogin_form_test.moc"
