/*
 * Checks the pick-list entry rules (key-release completion, CompleteFromList, lost focus and
 * paste) by driving them on a PickListValue or RecordingPickList built from the entries of the
 * list a field uses. The helpers in the anonymous namespace mimic the control: focusWith sets the
 * state right after focusing, and type turns a key string into text edits, each followed by a
 * pickListKeyUp call for keys that type a character. Each data-driven slot takes its rows from the
 * matching _data function, builds a fresh list, calls one entry point and compares text, caret,
 * selection length and list index. With the recording list it also checks repaint suspension and
 * write counts.
 */
#include "entry/PickLists.h"
#include "entry/mdlMain.h"
#include "support/RecordingPickList.h"

#include <QTest>

// Registers Field with the meta-type system so it can be a QTest::addColumn type and be read back
// by QFETCH.
Q_DECLARE_METATYPE(Field)

namespace {

// Expected list index when the row does not care which entry the list reports.
constexpr int kAnyIndex = -2;

// Maps a field to the pick list behind it, so every row builds its list from the same entries the
// field would use; both state fields share the State list.
PickListId listOf(Field field)
{
    switch (field) {
    case Field::race:
        return PickListId::Race;
    case Field::h_st:
    case Field::o_st:
        return PickListId::State;
    case Field::cur_pos:
        return PickListId::CurPos;
    case Field::stat:
        return PickListId::Stat;
    case Field::ty_org:
        return PickListId::TyOrg;
    case Field::juris:
        return PickListId::Juris;
    // Any other field ends the test run, so a row naming a field without a list fails loudly
    // instead of testing an empty list.
    default:
        qFatal("not a pick list");
    }
}

// The list as it is right after gaining the focus: showing `text` (its entry chosen, when it is
// one) with the whole text selected.
void focusWith(PickListValue &list, const QString &text)
{
    // A start text that is no entry, such as the empty string, gives index -1, so the list starts
    // with nothing chosen.
    list.setListIndex(int(list.entries().indexOf(text)));
    // Caret at 0 and length equal to the text size: for "Volunteer" the state is (0, 9), the whole
    // text selected.
    list.setState(text, 0, int(text.size()));
}

// What a key press does to the text before the release is handled: a character replaces the
// selection or goes in at the caret.
void insertChar(PickListValue &list, QChar ch)
{
    // Reads the current state, replaces the selected range with the one character and leaves the
    // caret just after it with nothing selected. For example, "" at (0, 0) typing 'v' gives "v" at
    // (1, 0), and "Volunteer" at (0, 9) typing 'p' gives "p" at (1, 0).
    QString text = list.text();
    const int start = list.selStart();
    text.replace(start, list.selLength(), ch);
    list.setState(text, start + 1, 0);
}

// Deletes the selection when there is one, otherwise the character before the caret. For example,
// "Volu|n" with nothing selected, caret 5, becomes start 4, length 1 and leaves "Volu" with the
// caret at 4. At caret 0 with nothing selected it removes nothing.
void backspace(PickListValue &list)
{
    QString text = list.text();
    int start = list.selStart();
    int length = list.selLength();
    // Widens an empty selection to the one character before the caret; at the start of the text
    // the range stays empty, so remove does nothing.
    if (length == 0 && start > 0) {
        --start;
        length = 1;
    }
    text.remove(start, length);
    list.setState(text, start, 0);
}

// Handles one brace-named key. Caret keys only move the caret and never call pickListKeyUp, while
// keypad digits insert their digit and then run the release rule with the keypad key code.
void pressNamedKey(PickListValue &list, Field field, const QString &name)
{
    // Size, start and end are taken before any move, so Left and Right can tell a selection (end >
    // start) from a bare caret.
    const int size = int(list.text().size());
    const int start = list.selStart();
    const int end = start + list.selLength();
    // These keys type no character: the control runs no key-release rule for them.
    if (name == QLatin1String("Enter") || name == QLatin1String("Shift")) {
    } else if (name == QLatin1String("Home")) {
        list.setSelStart(0);
    } else if (name == QLatin1String("End")) {
        list.setSelStart(size);
    } else if (name == QLatin1String("Left")) {
        // With a selection, Left lands on its start; otherwise it steps back one, never below 0.
        list.setSelStart(end > start ? start : qMax(0, start - 1));
    } else if (name == QLatin1String("Right")) {
        // With a selection, Right lands on its end: after "v" offers "Volunteer" at (1, 8), Right
        // puts the caret at 9. Otherwise it steps forward one, never past the text size.
        list.setSelStart(end > start ? end : qMin(size, start + 1));
    } else if (name.size() == 3 && name.startsWith(QLatin1String("Kp")) && name.at(2).isDigit()) {
        insertChar(list, name.at(2));
        pickListKeyUp(list, field, qint16(KeyCode::Keypad0 + name.at(2).digitValue()), 0);
    } else {
        qFatal("unknown key {%s}", qPrintable(name));
    }
}

// The trainee typing `keys` into the list: letters (key codes 65-90 whatever the case; a capital
// is typed with Shift held, so the Shift release follows the letter's), digits 48-57, space 32,
// other printable ASCII characters with their own code, '\b' backspace 8, and named keys in
// braces: {Enter} {Shift} {Home} {End} {Left} {Right} and keypad digits {Kp0}..{Kp9}. Each key
// changes the text as the press would; the release of a key that typed a character then runs
// the key-release handler, as the control does (Backspace, Shift and the named keys type none).
void type(PickListValue &list, Field field, const QString &keys)
{
    // Walks the key string one character at a time. A brace group is consumed whole, and the loop
    // index then jumps to its closing brace.
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const QChar ch = keys.at(i);
        if (ch == QLatin1Char('{')) {
            // The search for the closing brace starts at the opening brace, so the name is
            // everything strictly between the two.
            const qsizetype close = keys.indexOf(QLatin1Char('}'), i);
            Q_ASSERT(close > i);
            pressNamedKey(list, field, keys.mid(i + 1, close - i - 1));
            // Setting the index to the closing brace lets the loop's ++i resume just after the
            // group.
            i = close;
        } else if (ch == QLatin1Char('\b')) {
            backspace(list);
        } else {
            // Only printable ASCII is allowed here; control characters other than '\b' must be
            // written as brace names.
            Q_ASSERT(ch.unicode() >= 32 && ch.unicode() < 127);
            // Letters are tested by ASCII range, not by QChar::isLetter, so only a-z and A-Z get
            // their case folded into the key code.
            const bool letter = (ch >= QLatin1Char('a') && ch <= QLatin1Char('z'))
                || (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z'));
            const bool capital = letter && ch.isUpper();
            insertChar(list, ch);
            // A letter sends its capital's code whatever was typed, and a capital also passes 1 as
            // the last argument. So 'v' sends (86, 0), 'V' sends (86, 1), and '/' sends (47, 0).
            pickListKeyUp(list, field, qint16(letter ? ch.toUpper().unicode() : ch.unicode()), capital ? 1 : 0);
        }
    }
}

// Looks an entry up by exact text, so rows state expected indices by name; a missing name gives
// -1, narrowed from qsizetype to int.
int indexOf(PickListId list, const char *entry)
{
    return int(pickListEntries(list).indexOf(QLatin1String(entry)));
}

}  // namespace

// Each slot with a matching _data slot runs once per row; sameTextChangesNothing and
// otherFieldsUntouched take no data.
class MdlMainTest : public QObject
{
    Q_OBJECT

private slots:
    void typing_data();
    void typing();
    void complete_data();
    void complete();
    void lostFocus_data();
    void lostFocus();
    void paste_data();
    void paste();
    void sameTextChangesNothing();
    void otherFieldsUntouched();
};

// Rows give the field, the text the list is focused with, the keys typed, and the text, caret,
// selection length and list index expected afterwards. kAnyIndex skips the index check.
void MdlMainTest::typing_data()
{
    QTest::addColumn<Field>("field");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selLength");
    QTest::addColumn<int>("listIndex");

    // Expected indices are looked up from the lists themselves, so most rows keep working if
    // entries are reordered.
    const int volunteer = indexOf(PickListId::Stat, "Volunteer");
    const int fireCaptain = indexOf(PickListId::CurPos, "173 FIRE CAPTAIN");
    const int va = indexOf(PickListId::State, "VA");
    // Pins Volunteer at index 3, the literal that complete_data and sameTextChangesNothing use in
    // its place.
    QCOMPARE(volunteer, 3);

    // Completion and take-back in an ordinary list.
    QTest::newRow("status: v offers Volunteer") << Field::stat << ""
                                                << "v"
                                                << "Volunteer" << 1 << 8 << volunteer;
    // The capital is sent with 1 as its last argument; the expected state matches the lower-case
    // row, so the two calls must agree.
    QTest::newRow("status: capital V, then the Shift release") << Field::stat << ""
                                                               << "V"
                                                               << "Volunteer" << 1 << 8 << volunteer;
    // "Disaster Reservist" has 18 characters: the caret after the 3 typed keys plus a 15-character
    // offered tail.
    QTest::newRow("status: letter case ignored") << Field::stat << ""
                                                 << "dIS"
                                                 << "Disaster Reservist" << 3 << 15 << 4;
    // A letter that starts no entry leaves the field empty with no entry chosen.
    QTest::newRow("status: x fits nothing") << Field::stat << ""
                                            << "x"
                                            << "" << 0 << 0 << -1;
    // A whole entry typed to its end is kept, whatever the letter case typed.
    QTest::newRow("status: Volunteer typed to its end") << Field::stat << ""
                                                        << "volunteer"
                                                        << "Volunteer" << 9 << 0 << volunteer;
    // Each of these rows types a whole entry in another case: the entry's own spelling is shown,
    // the caret sits at its end and nothing is selected.
    QTest::newRow("org type: Combination typed to its end") << Field::ty_org << ""
                                                            << "combination"
                                                            << "Combination" << 11 << 0 << 3;
    QTest::newRow("race: Hispanic typed to its end") << Field::race << ""
                                                     << "HISPANIC"
                                                     << "Hispanic" << 8 << 0 << 5;
    QTest::newRow("jurisdiction: Statewide typed to its end") << Field::juris << ""
                                                              << "statewide"
                                                              << "Statewide" << 9 << 0 << 1;
    // After "Paid" is typed, the blank release leaves "Pai" with the caret at 3 and nothing
    // selected.
    QTest::newRow("status: blank after a completed word") << Field::stat << ""
                                                          << "Paid "
                                                          << "Pai" << 3 << 0 << 1;
    // Backspace deletes the offered tail "olunteer" (the selection 1..9) and runs no release rule.
    // So "V" stays with nothing offered, and the index set by the last release is kept.
    QTest::newRow("status: backspace takes the offered tail") << Field::stat << ""
                                                              << "v\b"
                                                              << "V" << 1 << 0 << volunteer;
    // The second backspace deletes the 'V'. No release rule runs, so the list index is still the
    // one the 'v' release chose.
    QTest::newRow("status: backspace, backspace") << Field::stat << ""
                                                  << "v\b\b"
                                                  << "" << 0 << 0 << volunteer;
    // After "volun" the first backspace takes the offered tail and the second the 'n', leaving
    // "Volu" with the caret at 4.
    QTest::newRow("status: backspace removes one character") << Field::stat << ""
                                                             << "volun\b\b"
                                                             << "Volu" << 4 << 0 << volunteer;
    // The focused selection covers all of "Volunteer", so 'p' replaces it. "Paid Full-Time" is
    // then offered: 1 typed character plus 13 selected makes 14.
    QTest::newRow("status: typing over a chosen entry") << Field::stat << "Volunteer"
                                                        << "p"
                                                        << "Paid Full-Time" << 1 << 13 << 1;
    // Keys that type nothing take nothing back.
    QTest::newRow("status: Home keeps the offer") << Field::stat << ""
                                                  << "v{Home}"
                                                  << "Volunteer" << 0 << 0 << volunteer;
    // Right collapses the offered selection to its end at 9 without removing the tail.
    QTest::newRow("status: Right keeps the offer") << Field::stat << ""
                                                   << "v{Right}"
                                                   << "Volunteer" << 9 << 0 << volunteer;
    // Shift is a named key here, so it changes nothing and the completed text stays with the caret
    // at 9.
    QTest::newRow("status: Shift release with nothing selected keeps the text") << Field::stat << ""
                                                                                << "volunteer{Shift}"
                                                                                << "Volunteer" << 9 << 0 << volunteer;

    // Position entries begin with a three-digit code; "173 FIRE CAPTAIN" is 16 characters, 3 typed
    // plus 13 offered.
    QTest::newRow("position: 1 7 3") << Field::cur_pos << ""
                                     << "173"
                                     << "173 FIRE CAPTAIN" << 3 << 13 << fireCaptain;
    // A letter typed first in the position list leaves the field empty and chooses no entry.
    QTest::newRow("position: letter first") << Field::cur_pos << ""
                                            << "f"
                                            << "" << 0 << 0 << -1;
    // "080 FEDERAL EMPLOYEE" is 20 characters, 1 typed plus 19 offered.
    QTest::newRow("position: 0 offers the first code") << Field::cur_pos << ""
                                                       << "0"
                                                       << "080 FEDERAL EMPLOYEE" << 1 << 19 << 0;
    // "000 No Response" is 15 characters, 2 typed plus 13 offered, at index 287.
    QTest::newRow("position: second 0 finds the last entry") << Field::cur_pos << ""
                                                             << "00"
                                                             << "000 No Response" << 2 << 13 << 287;
    // "160 EDUC SPECIALIST" is 19 characters, 2 typed plus 17 offered, at index 62.
    QTest::newRow("position: 16 offers the first of its codes") << Field::cur_pos << ""
                                                                << "16"
                                                                << "160 EDUC SPECIALIST" << 2 << 17 << 62;
    QTest::newRow("position: the second ELECTRICAL ENGINEER by its code") << Field::cur_pos << ""
                                                                          << "162"
                                                                          << "162 ELECTRICAL ENGINEER" << 3 << 20 << 64;
    // The keypad 1 release must not complete: the expected state is an empty field with no entry
    // chosen.
    QTest::newRow("position: keypad digit never completes") << Field::cur_pos << ""
                                                            << "{Kp1}"
                                                            << "" << 0 << 0 << -1;
    // A blank after a full code leaves "17" with the caret at 2; the index chosen for 173 is kept.
    QTest::newRow("position: blank after the code") << Field::cur_pos << ""
                                                    << "173 "
                                                    << "17" << 2 << 0 << fireCaptain;
    // A letter after the code leaves "173" with nothing selected; the index chosen for 173 is
    // kept.
    QTest::newRow("position: letter after the code") << Field::cur_pos << ""
                                                     << "173f"
                                                     << "173" << 3 << 0 << fireCaptain;
    // The release of the Enter that moved the focus here.
    QTest::newRow("position: Enter release on an entry just focused") << Field::cur_pos << "173 FIRE CAPTAIN"
                                                                      << "{Enter}"
                                                                      << "173 FIRE CAPTAIN" << 0 << 16 << fireCaptain;
    // Enter types nothing, so an empty focused list stays empty with index -1.
    QTest::newRow("position: Enter release on an empty list") << Field::cur_pos << ""
                                                              << "{Enter}"
                                                              << "" << 0 << 0 << -1;

    // The state lists keep a typed-out code, with its second letter selected.
    QTest::newRow("home state: v offers VA") << Field::h_st << ""
                                             << "v"
                                             << "VA" << 1 << 1 << va;
    // Typing a second letter that makes a code leaves the second letter selected: caret 1, length
    // 1.
    QTest::newRow("home state: v t") << Field::h_st << ""
                                     << "vt"
                                     << "VT" << 1 << 1 << kAnyIndex;
    QTest::newRow("home state: capitals V T") << Field::h_st << ""
                                              << "VT"
                                              << "VT" << 1 << 1 << kAnyIndex;
    QTest::newRow("home state: v a keeps VA") << Field::h_st << ""
                                              << "va"
                                              << "VA" << 1 << 1 << va;
    // A second letter that makes no code leaves only "V", with nothing selected.
    QTest::newRow("home state: v x") << Field::h_st << ""
                                     << "vx"
                                     << "V" << 1 << 0 << kAnyIndex;
    QTest::newRow("home state: i a gives IA") << Field::h_st << ""
                                              << "ia"
                                              << "IA" << 1 << 1 << indexOf(PickListId::State, "IA");
    QTest::newRow("home state: i offers IA") << Field::h_st << ""
                                             << "i"
                                             << "IA" << 1 << 1 << indexOf(PickListId::State, "IA");
    QTest::newRow("home state: w y") << Field::h_st << ""
                                     << "wy"
                                     << "WY" << 1 << 1 << kAnyIndex;
    QTest::newRow("org state: n m") << Field::o_st << ""
                                    << "nm"
                                    << "NM" << 1 << 1 << kAnyIndex;
    QTest::newRow("org state: r i") << Field::o_st << ""
                                    << "ri"
                                    << "RI" << 1 << 1 << kAnyIndex;
    // The blank is removed and the typed letter stays, with nothing selected.
    QTest::newRow("home state: blank removed, letter kept") << Field::h_st << ""
                                                            << "v "
                                                            << "V" << 1 << 0 << kAnyIndex;
    QTest::newRow("home state: backspace takes the second letter") << Field::h_st << ""
                                                                   << "v\b"
                                                                   << "V" << 1 << 0 << kAnyIndex;
    // End moves the caret to 2, past the selected second letter, and keeps "VA" whole.
    QTest::newRow("home state: End keeps the code") << Field::h_st << ""
                                                    << "v{End}"
                                                    << "VA" << 2 << 0 << kAnyIndex;
    // For the org state field the same keys leave the field empty, unlike the home state row "v ".
    QTest::newRow("org state: blank trimmed, then the letter goes") << Field::o_st << ""
                                                                    << "v "
                                                                    << "" << 0 << 0 << kAnyIndex;
    QTest::newRow("org state: v t") << Field::o_st << ""
                                    << "vt"
                                    << "VT" << 1 << 1 << kAnyIndex;

    // "Hispanic" is 8 characters, 1 typed plus 7 offered, at index 5.
    QTest::newRow("race: h") << Field::race << ""
                             << "h"
                             << "Hispanic" << 1 << 7 << 5;
    QTest::newRow("race: a takes the first A") << Field::race << ""
                                               << "a"
                                               << "American Indian, Alaskan Native" << 1 << 30 << 1;
    QTest::newRow("race: as") << Field::race << ""
                              << "as"
                              << "Asian, Pacific Islander" << 2 << 21 << 2;
    // The whole word "volunteer" typed in the org type list still offers "Volunteer/Call": 9 typed
    // plus 5 selected makes 14.
    QTest::newRow("org type: a whole word is not yet the entry") << Field::ty_org << ""
                                                                 << "volunteer"
                                                                 << "Volunteer/Call" << 9 << 5 << 2;
    // "NDER/IMA" is 8 characters, 2 typed plus 6 offered, at index 9.
    QTest::newRow("jurisdiction: nd") << Field::juris << ""
                                      << "nd"
                                      << "NDER/IMA" << 2 << 6 << 9;
    // '/' is sent as key 47, one of the codes complete_data expects not to complete, so "City"
    // stays with nothing offered.
    QTest::newRow("jurisdiction: punctuation never completes") << Field::juris << ""
                                                               << "city/"
                                                               << "City" << 4 << 0 << 3;
    // Enter runs no release rule, so the offered "County Government" tail stays selected from 1
    // through 17.
    QTest::newRow("jurisdiction: Enter keeps a selected completion") << Field::juris << ""
                                                                     << "c{Enter}"
                                                                     << "County Government" << 1 << 16 << 2;
    // Right first collapses the selection to 17, and Enter then leaves the text and caret as they
    // are.
    QTest::newRow("jurisdiction: Enter takes nothing back with nothing selected")
        << Field::juris << ""
        << "c{Right}{Enter}"
        << "County Government" << 17 << 0 << 2;
}

// Builds a recording list for the row's field, focuses it with the start text and types the keys.
// It checks the resulting state and that repainting was resumed as often as it was suspended and
// ended with no suspension open.
void MdlMainTest::typing()
{
    QFETCH(Field, field);
    QFETCH(QString, start);
    QFETCH(QString, keys);
    QFETCH(QString, text);
    QFETCH(int, selStart);
    QFETCH(int, selLength);
    QFETCH(int, listIndex);

    // A fresh list per row, so no state carries over from the previous row.
    RecordingPickList list(pickListEntries(listOf(field)));
    focusWith(list, start);
    type(list, field, keys);

    QCOMPARE(list.text(), text);
    QCOMPARE(list.selStart(), selStart);
    QCOMPARE(list.selLength(), selLength);
    // Rows whose index depends on list order beyond what the test pins pass kAnyIndex to skip this
    // check.
    if (listIndex != kAnyIndex)
        QCOMPARE(list.listIndex(), listIndex);
    // A nonzero depth means some path suspended repainting without resuming it.
    QCOMPARE(list.redrawDepth(), 0);
    QCOMPARE(list.suspends(), list.resumes());
}

// Rows call CompleteFromList directly with a chosen key code and mode, and expect the resulting
// state plus whether a scan took place, measured by the suspend, resume and write counts.
void MdlMainTest::complete_data()
{
    QTest::addColumn<Field>("field");
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("startSel");
    QTest::addColumn<int>("startSelLength");
    QTest::addColumn<int>("keyCode");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selLength");
    QTest::addColumn<int>("listIndex");
    QTest::addColumn<bool>("scans");

    // The record loader: key 65, mode 1, on the text it has just set.
    QTest::newRow("loader: 000") << Field::cur_pos << "000" << 3 << 0 << 65 << 1 << "000 No Response" << 3 << 12 << 287
                                 << true;
    // The stored code "173" becomes "173 FIRE CAPTAIN" with the 13-character tail selected after
    // the 3 typed digits.
    QTest::newRow("loader: stored code") << Field::cur_pos << "173" << 3 << 0 << 65 << 1 << "173 FIRE CAPTAIN" << 3
                                         << 13 << 75 << true;
    // A code no entry starts with keeps the text and caret, and leaves index -1.
    QTest::newRow("loader: unknown code")
        << Field::cur_pos << "504" << 3 << 0 << 65 << 1 << "504" << 3 << 0 << -1 << true;
    // An empty text with mode 1 gives the entry at index 0 with its whole 11 characters selected.
    QTest::newRow("loader: empty text") << Field::juris << "" << 0 << 0 << 65 << 1 << "No Response" << 0 << 11 << 0
                                        << true;
    // A text equal to an entry keeps the caret at its end with nothing selected and chooses that
    // entry's index.
    QTest::newRow("loader: whole entry") << Field::juris << "NDER/IMA" << 8 << 0 << 65 << 1 << "NDER/IMA" << 8 << 0 << 9
                                         << true;

    // Which key codes complete: the digit and letter keys, at both ends of their ranges.
    for (int key : {48, 57, 65, 90})
        QTest::addRow("key %d completes", key)
            << Field::cur_pos << "1" << 1 << 0 << key << 0 << "101 911 OPERATOR" << 1 << 15 << 4 << true;
    // Codes just outside 48-57 and 65-90 are included, along with 0 and -1, so both bounds of each
    // range are checked from outside. Each row expects the list to be left untouched.
    for (int key : {0, 8, 13, 16, 32, 35, 37, 46, 47, 58, 64, 91, 96, 105, 122, -1})
        QTest::addRow("key %d does not", key)
            << Field::cur_pos << "1" << 1 << 0 << key << 0 << "1" << 1 << 0 << -1 << false;

    // Key 86 on "vOL": the entry's spelling replaces the typed case and the 6-character tail is
    // selected after the caret at 3.
    QTest::newRow("case ignored, entry's own case shown")
        << Field::stat << "vOL" << 3 << 0 << 86 << 0 << "Volunteer" << 3 << 6 << 3 << true;
    // The typed text matches an entry in full, so the entry's spelling is shown with nothing
    // selected.
    QTest::newRow("typed text is an entry: nothing selected")
        << Field::stat << "VOLUNTEER" << 9 << 0 << 82 << 0 << "Volunteer" << 9 << 0 << 3 << true;
    // "Volunteers" begins with an entry but is longer than it, so it matches nothing: text kept,
    // index -1.
    QTest::newRow("longer than the entry it begins with")
        << Field::stat << "Volunteers" << 10 << 0 << 83 << 0 << "Volunteers" << 10 << 0 << -1 << true;
    // The caret moves to the end of "Vx" and the old 0..2 selection is dropped.
    QTest::newRow("no match drops the selection")
        << Field::stat << "Vx" << 0 << 2 << 88 << 0 << "Vx" << 2 << 0 << -1 << true;
    // Mode 201 on a state list offers the code with its second letter selected: caret 1, length 1.
    QTest::newRow("state mode: prefix") << Field::h_st << "v" << 1 << 0 << 86 << 201 << "VA" << 1 << 1
                                        << indexOf(PickListId::State, "VA") << true;
    // A whole code typed with the caret at 2 ends at caret 1 with the second letter selected.
    QTest::newRow("state mode: whole entry selects its second letter, keeps the position")
        << Field::h_st << "vt" << 2 << 0 << 84 << 201 << "VT" << 1 << 1 << -1 << true;
    // Mode 201 on empty text selects the first code, at index 0, in full.
    QTest::newRow("state mode: empty text") << Field::h_st << "" << 0 << 0 << 65 << 201 << "AA" << 0 << 2 << 0 << true;
    // Three letters are longer than any code, so the text is kept with the caret at its end.
    QTest::newRow("state mode: longer than any code")
        << Field::h_st << "VAX" << 3 << 0 << 88 << 201 << "VAX" << 3 << 0 << -1 << true;
    // The same "vt" with mode 1 instead of 201 ends at caret 2 with nothing selected and chooses
    // VT's index.
    QTest::newRow("shift mode on a whole state code")
        << Field::h_st << "vt" << 2 << 0 << 84 << 1 << "VT" << 2 << 0 << indexOf(PickListId::State, "VT") << true;
}

// Sets the start state, clears the counters so setup writes are not counted, and calls
// CompleteFromList once. It then checks the state, that the key and mode variables passed in were
// left as given, and the repaint and write counters.
void MdlMainTest::complete()
{
    QFETCH(Field, field);
    QFETCH(QString, start);
    QFETCH(int, startSel);
    QFETCH(int, startSelLength);
    QFETCH(int, keyCode);
    QFETCH(int, mode);
    QFETCH(QString, text);
    QFETCH(int, selStart);
    QFETCH(int, selLength);
    QFETCH(int, listIndex);
    QFETCH(bool, scans);

    // Every row builds its list from its own field's entries, so state and loader rows see the
    // right list.
    RecordingPickList list(pickListEntries(listOf(field)));
    list.setState(start, startSel, startSelLength);
    // Without this reset, the setState above would count as writes and fail the no-write check for
    // non-completing keys.
    list.resetCounts();

    // Key and mode are passed as named qint16 variables, so the test can check afterwards that the
    // call did not change them.
    qint16 key = qint16(keyCode);
    qint16 modeArg = qint16(mode);
    mdlMain::CompleteFromList(list, key, modeArg);

    QCOMPARE(list.text(), text);
    QCOMPARE(list.selStart(), selStart);
    QCOMPARE(list.selLength(), selLength);
    QCOMPARE(list.listIndex(), listIndex);
    QCOMPARE(key, qint16(keyCode));
    QCOMPARE(modeArg, qint16(mode));

    // Repainting is suspended once around the whole scan, and every write falls inside it; a key
    // that does not complete touches neither the list nor its repainting.
    QCOMPARE(list.redrawDepth(), 0);
    // A completing key suspends and resumes repainting exactly once each; a key that does not
    // complete does neither.
    QCOMPARE(list.suspends(), scans ? 1 : 0);
    QCOMPARE(list.resumes(), scans ? 1 : 0);
    QCOMPARE(list.writesWhileDrawn(), 0);
    // For a key that does not complete, the list must not be written at all, not even with its own
    // values.
    if (!scans)
        QCOMPARE(list.writes(), 0);
}

// Rows give a field and the text it holds, fully selected, when it loses focus, and the text
// expected to remain.
void MdlMainTest::lostFocus_data()
{
    QTest::addColumn<Field>("field");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("text");

    // Position texts shorter than four characters after trimming blanks are cleared, as the next
    // rows show with "173" and " 17 ".
    QTest::newRow("position: 17") << Field::cur_pos << "17"
                                  << "";
    QTest::newRow("position: a bare code") << Field::cur_pos << "173"
                                           << "";
    QTest::newRow("position: blanks only") << Field::cur_pos << "   "
                                           << "";
    QTest::newRow("position: short text inside blanks") << Field::cur_pos << " 17 "
                                                        << "";
    // Four characters stay even though they match no entry.
    QTest::newRow("position: four characters stay") << Field::cur_pos << "1734"
                                                    << "1734";
    QTest::newRow("position: entry stays") << Field::cur_pos << "173 FIRE CAPTAIN"
                                           << "173 FIRE CAPTAIN";
    // A single race letter is cleared, with or without blanks around it.
    QTest::newRow("race: one letter") << Field::race << "H"
                                      << "";
    QTest::newRow("race: one letter inside blanks") << Field::race << " H "
                                                    << "";
    QTest::newRow("race: two letters stay") << Field::race << "Hi"
                                            << "Hi";
    // A race text of blanks only is kept, unlike the position rows, where blanks only are cleared.
    QTest::newRow("race: blanks only stay") << Field::race << "   "
                                            << "   ";
    QTest::newRow("status: Voluntee stays") << Field::stat << "Voluntee"
                                            << "Voluntee";
    QTest::newRow("org type: one letter") << Field::ty_org << "A"
                                          << "";
    QTest::newRow("jurisdiction: one letter") << Field::juris << "N"
                                              << "";
    QTest::newRow("home state: one letter") << Field::h_st << "V"
                                            << "";
    // A full state code keeps its trailing blank.
    QTest::newRow("home state: a code stays, untrimmed") << Field::h_st << "VA "
                                                         << "VA ";
    QTest::newRow("org state: one letter") << Field::o_st << "V"
                                           << "";
}

// Uses a plain PickListValue, since only the final text is checked.
void MdlMainTest::lostFocus()
{
    QFETCH(Field, field);
    QFETCH(QString, start);
    QFETCH(QString, text);

    PickListValue list(pickListEntries(listOf(field)));
    // The text is fully selected, as it would be after focusing, before pickListLostFocus runs.
    list.setState(start, 0, int(start.size()));
    pickListLostFocus(list, field);

    QCOMPARE(list.text(), text);
}

// A paste: what would be taken back if typed is left out, the rest kept and completed.
void MdlMainTest::paste_data()
{
    QTest::addColumn<Field>("field");
    QTest::addColumn<QString>("start");  // the text before, with the caret at `at`, `selected` selected
    QTest::addColumn<int>("at");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selLength");
    QTest::addColumn<int>("listIndex");

    // Volunteer's index is fetched by name for the status rows.
    const int volunteer = indexOf(PickListId::Stat, "Volunteer");
    // "vol" pasted into an empty field completes to "Volunteer" with the caret at 3 and 6
    // characters selected.
    QTest::newRow("status: a start, completed") << Field::stat << "" << 0 << 0 << "vol"
                                                << "Volunteer" << 3 << 6 << volunteer;
    QTest::newRow("status: a whole entry") << Field::stat << "" << 0 << 0 << "VOLUNTEER"
                                           << "Volunteer" << 9 << 0 << volunteer;
    // Only 'v', 'o' and 'l' of " v-o;l " survive, so the result equals pasting "vol".
    QTest::newRow("status: what fits nothing left out") << Field::stat << "" << 0 << 0 << " v-o;l "
                                                        << "Volunteer" << 3 << 6 << volunteer;
    // The start selection 5..14 covers "Full-Time"; "Part" replaces it and "Paid Part-Time" is
    // offered, with caret 9 and length 5.
    QTest::newRow("status: over the offered tail") << Field::stat << "Paid Full-Time" << 5 << 9 << "Part"
                                                   << "Paid Part-Time" << 9 << 5 << 2;
    // The whole "Volunteer" is selected and nothing of "xyz" fits, so the field empties; the index
    // set by focusWith is kept.
    QTest::newRow("status: nothing fits, the field empties") << Field::stat << "Volunteer" << 0 << 9 << "xyz"
                                                             << "" << 0 << 0 << volunteer;
    // With the caret at 3 and nothing fitting, "Vol" is kept and completed again as if retyped.
    QTest::newRow("status: nothing fits at the caret, the text stays") << Field::stat << "Vol" << 3 << 0 << "xyz"
                                                                       << "Volunteer" << 3 << 6 << volunteer;
    // "olun" goes in after 'V' and the kept "teer" completes the entry exactly, so nothing stays
    // selected.
    QTest::newRow("status: the rest after the caret kept when it still fits")
        << Field::stat << "Vteer" << 1 << 0 << "olun"
        << "Volunteer" << 9 << 0 << volunteer;
    // "Volzz" fits nothing, so "zz" is dropped and "Vol" is completed with 6 characters offered.
    QTest::newRow("status: the rest after the caret dropped when it no longer fits")
        << Field::stat << "Vzz" << 1 << 0 << "ol"
        << "Volunteer" << 3 << 6 << volunteer;
    QTest::newRow("state: a code") << Field::h_st << "" << 0 << 0 << "ia"
                                   << "IA" << 1 << 1 << kAnyIndex;
    // Pasting a state's full name yields its two-letter code, with the second letter selected.
    QTest::newRow("state: a name") << Field::o_st << "" << 0 << 0 << "Wyoming"
                                   << "WY" << 1 << 1 << kAnyIndex;
    // A single pasted letter offers the first code beginning with it, here at NC's index.
    QTest::newRow("state: one letter") << Field::h_st << "" << 0 << 0 << "n"
                                       << "NC" << 1 << 1 << indexOf(PickListId::State, "NC");
    // 2 + 32765 makes a 32,767-character paste, the largest qint16 value; only "VA" is expected to
    // remain.
    QTest::newRow("state: 32,767 characters")
        << Field::h_st << "" << 0 << 0 << QStringLiteral("VA") + QString(32765, QLatin1Char('X')) << "VA" << 1 << 1
        << kAnyIndex;
    QTest::newRow("position: a code") << Field::cur_pos << "" << 0 << 0 << "173"
                                      << "173 FIRE CAPTAIN" << 3 << 13 << 75;
    // The leading letters and punctuation are left out, so only "173" is used and completed.
    QTest::newRow("position: letters first left out") << Field::cur_pos << "" << 0 << 0 << "no. 173"
                                                      << "173 FIRE CAPTAIN" << 3 << 13 << 75;
    // The first character is outside the Basic Multilingual Plane and takes two UTF-16 units in
    // the QString. It is left out, and the 'h' completes to "Hispanic".
    QTest::newRow("race: beyond the first plane left out")
        << Field::race << "" << 0 << 0 << QString::fromUtf8("𐐷h") << "Hispanic" << 1 << 7 << 5;
}

// Focuses the list with the start text, then moves the caret and selection to the row's values. It
// clears the counters and pastes, then checks the state and that every write fell inside a repaint
// suspension.
void MdlMainTest::paste()
{
    QFETCH(Field, field);
    QFETCH(QString, start);
    QFETCH(int, at);
    QFETCH(int, selected);
    QFETCH(QString, pasted);
    QFETCH(QString, text);
    QFETCH(int, selStart);
    QFETCH(int, selLength);
    QFETCH(int, listIndex);

    RecordingPickList list(pickListEntries(listOf(field)));
    // focusWith sets the list index from the start text, which a row such as "nothing fits, the
    // field empties" expects to survive.
    focusWith(list, start);
    // Overrides the full selection focusWith left with the row's caret and selection, keeping the
    // text.
    list.setState(start, at, selected);
    list.resetCounts();
    pickListInsert(list, field, pasted);

    QCOMPARE(list.text(), text);
    QCOMPARE(list.selStart(), selStart);
    QCOMPARE(list.selLength(), selLength);
    if (listIndex != kAnyIndex)
        QCOMPARE(list.listIndex(), listIndex);
    QCOMPARE(list.redrawDepth(), 0);
    QCOMPARE(list.writesWhileDrawn(), 0);
}

// Writing back the same text or index must leave an offered selection alone, while a text
// differing only in case is taken as new.
void MdlMainTest::sameTextChangesNothing()
{
    PickListValue list(pickListEntries(PickListId::Stat));
    // Index 3 is Volunteer, as typing_data confirms.
    list.setListIndex(3);
    list.setState(QStringLiteral("Volunteer"), 1, 8);

    // The same text is written back: the selection 1..9 must survive.
    list.setText(QStringLiteral("Volunteer"));
    QCOMPARE(list.selStart(), 1);
    QCOMPARE(list.selLength(), 8);
    // The same index is written again, and the selection still must not move.
    list.setListIndex(3);
    QCOMPARE(list.selStart(), 1);
    QCOMPARE(list.selLength(), 8);

    // The trim step of a key release writes the text back; with no blanks to remove the offered
    // completion must survive it.
    pickListKeyUp(list, Field::stat, KeyCode::Enter, 0);
    QCOMPARE(list.text(), QStringLiteral("Volunteer"));
    QCOMPARE(list.selStart(), 1);
    QCOMPARE(list.selLength(), 8);

    // A case change counts as a new text: the caret goes to the end at 9, nothing is selected and
    // the index stays 3.
    list.setText(QStringLiteral("volunteer"));
    QCOMPARE(list.selStart(), 9);
    QCOMPARE(list.selLength(), 0);
    QCOMPARE(list.listIndex(), 3);
}

// Only built when assertions are off: passing fields without a pick list must leave the list
// untouched, with no writes and no repaint suspension.
void MdlMainTest::otherFieldsUntouched()
{
#ifdef QT_NO_DEBUG
    RecordingPickList list(pickListEntries(PickListId::Stat));
    list.setState(QStringLiteral("v"), 1, 0);
    list.resetCounts();
    // Key 86 is the code type() would send for 'v', sent here for a field with no pick list.
    pickListKeyUp(list, Field::first_name, 86, 0);
    pickListLostFocus(list, Field::sex);
    QCOMPARE(list.text(), QStringLiteral("v"));
    QCOMPARE(list.writes(), 0);
    QCOMPARE(list.suspends(), 0);
#else
    // In builds with assertions, a field without a pick list stops the run, so the check is
    // skipped there.
    QSKIP("a field that is not a pick list stops an assertion build");
#endif
}

// Runs the tests with a non-GUI application object; the .moc include supplies the meta-object code
// for the Q_OBJECT class defined in this file.
QTEST_GUILESS_MAIN(MdlMainTest)
#include "mdlMain_test.moc"
