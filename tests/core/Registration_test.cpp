// Saving the registration form as a row and loading a row back into the form: the mapping
// itself, then the round trip and the replacement of a changed registration in a database.

#include "entry/PickLists.h"
#include "record/Registration.h"
#include "record/clsDatabaseAccess.h"
#include "support/TestSupport.h"

#include <QTest>

#include <limits>

// Registers Field as a metatype so a QTest column can carry it and QFETCH can read it back in each
// data-driven slot.
Q_DECLARE_METATYPE(Field)

namespace {

using Col = CandidateSchema::Column;

// The number that every registration under test is saved, looked up and replaced under; it is
// written to the ss_no column as it stands.
const QString kNumber = QStringLiteral("123-45-6789");
// A second trainee's number whose row must come through each save of kNumber unchanged.
const QString kOther = QStringLiteral("987-65-4321");

// Organisation, position, years and the three organisation lists: what the load leaves alone
// when the stored row has no organisation name.
const QList<Field> kOrganisationFields{Field::o_name,  Field::o_addr1,   Field::o_city, Field::o_st,   Field::o_zip,
                                       Field::cur_pos, Field::cur_years, Field::juris,  Field::ty_org, Field::stat};

// Finds the schema column for a form field by matching its object name, less the first three
// characters, against the column names in schema order. It returns the position as a Col. A field
// that has no column ends the whole test run through qFatal rather than returning a wrong column.
Col columnOf(Field field)
{
    // Drops the three-character prefix of the object name, so what remains must equal a column
    // name exactly.
    const QString name = QString::fromLatin1(fieldSpec(field).objectName).mid(3);
    for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
        if (CandidateSchema::columns()[c] == name)
            return Col(c);
    }
    // qFatal does not return, so control never reaches the end of the function without a value.
    qFatal("no column for %s", fieldSpec(field).objectName);
}

// A stored row as a save writes it, with an organisation, changed where asked.
CandidateRow storedRow(const QMap<QString, QVariant> &changes = {})
{
    // Starts from the shared sample row for kNumber and adds an organisation block. The
    // organisation gate is therefore open unless a test blanks o_name. List columns hold their
    // positions as strings, and cur_pos holds a bare code, as a save writes them.
    QMap<QString, QVariant> values = sampleRow(kNumber);
    values.insert(QStringLiteral("o_name"), QStringLiteral("County Fire"));
    values.insert(QStringLiteral("o_addr1"), QStringLiteral("2 Station Road"));
    values.insert(QStringLiteral("o_city"), QStringLiteral("Fairfax"));
    values.insert(QStringLiteral("o_st"), QStringLiteral("VA"));
    values.insert(QStringLiteral("o_zip"), QStringLiteral("22030-1234"));
    values.insert(QStringLiteral("cur_pos"), QStringLiteral("173"));
    values.insert(QStringLiteral("cur_years"), QStringLiteral("12"));
    values.insert(QStringLiteral("juris"), QStringLiteral("2"));
    values.insert(QStringLiteral("ty_org"), QStringLiteral("3"));
    values.insert(QStringLiteral("stat"), QStringLiteral("1"));
    // The caller's changes replace the defaults, including a null QVariant, which is how the rows
    // for null values reach the load.
    for (auto it = changes.begin(); it != changes.end(); ++it)
        values.insert(it.key(), it.value());
    CandidateRow row;
    // Builds the row in schema order. A column that is absent from the map becomes an empty
    // string, while one present with a null QVariant stays null.
    for (int c = 0; c < CandidateSchema::kColumnCount; ++c)
        row[c] = values.value(CandidateSchema::columns()[c], QStringLiteral(""));
    return row;
}

// A complete registration as the trainee would leave it.
void fill(FormValues &form, const QString &first = QStringLiteral("Jane"))
{
    // Every value here differs from a blank mask or an empty list, so a field that a save or load
    // drops shows up in the comparisons.
    form.setText(Field::first_name, first);
    form.setText(Field::last_name, QStringLiteral("Doe"));
    form.setText(Field::birth_date, QStringLiteral("01/05/1964"));
    form.setText(Field::sex, QStringLiteral("F"));
    form.list(Field::race).setListIndex(4);
    form.setText(Field::h_addr1, QStringLiteral("1 Main Street"));
    form.setText(Field::h_city, QStringLiteral("Springfield"));
    form.setText(Field::h_st, QStringLiteral("VA"));
    // Home zip with its extension left as the mask, the form that zipLoaded expects a five-digit
    // stored code to come back as.
    form.setText(Field::h_zip, QStringLiteral("22150-####"));
    form.setText(Field::h_phone, QStringLiteral("703 555-0100"));
    form.setText(Field::email, QStringLiteral("jane@example.org"));
    form.setText(Field::o_name, QStringLiteral("County Fire"));
    form.setText(Field::o_addr1, QStringLiteral("2 Station Road"));
    form.setText(Field::o_city, QStringLiteral("Fairfax"));
    form.setText(Field::o_st, QStringLiteral("VA"));
    form.setText(Field::o_zip, QStringLiteral("22030-1234"));
    form.setText(Field::o_phone, QStringLiteral("703 555-0199"));
    // Looks the position up by its entry text, so the test follows the pick-list's contents rather
    // than a fixed index.
    form.list(Field::cur_pos).setListIndex(int(pickListEntries(PickListId::CurPos).indexOf("173 FIRE CAPTAIN")));
    form.setText(Field::cur_years, QStringLiteral("12"));
    form.list(Field::stat).setListIndex(1);
    form.list(Field::ty_org).setListIndex(3);
    form.list(Field::juris).setListIndex(3);
}

// Turns the form's texts into a QStringList so QCOMPARE can compare two whole forms and report
// which entries differ.
QStringList textsOf(const RegistrationForm &form)
{
    const FormTexts texts = form.texts();
    return QStringList(texts.begin(), texts.end());
}

}  // namespace

// Each slot paired with a _data slot is data-driven: QTest calls the _data slot to build named
// rows, then runs the test once per row, and QFETCH reads that row's columns.
class RegistrationTest : public QObject
{
    Q_OBJECT

private slots:
    // The row a save writes.
    void listPositionsWritten_data();
    void listPositionsWritten();
    void positionCodeWritten_data();
    void positionCodeWritten();
    void textsWrittenAsTheyAre();
    // The load.
    void zipLoaded_data();
    void zipLoaded();
    void phonesLoadedWhenLongerThanOne_data();
    void phonesLoadedWhenLongerThanOne();
    void listPositionsLoaded_data();
    void listPositionsLoaded();
    void positionLoaded_data();
    void positionLoaded();
    void organisationGate_data();
    void organisationGate();
    void birthDateLoaded_data();
    void birthDateLoaded();
    void leadingInteger_data();
    void leadingInteger();
    void loadTakesNoMoreThanAFieldHolds_data();
    void loadTakesNoMoreThanAFieldHolds();
    // Through a database.
    void roundTrip_data();
    void roundTrip();
    void everyCharacterKept_data();
    void everyCharacterKept();
    void nulRefused_data();
    void nulRefused();
    void saveReplacesTheNumbersRows_data();
    void saveReplacesTheNumbersRows();
    void failedInsertKeepsOldRows_data();
    void failedInsertKeepsOldRows();
};

// A selected value of -1 or more is set as the list position, and -2 types text instead. The rows
// expect blank or blanks-only text to be written as "0", like the first entry, a chosen position
// to be written as its number, and typed text with nothing selected to be written as "-1".
void RegistrationTest::listPositionsWritten_data()
{
    QTest::addColumn<Field>("field");
    QTest::addColumn<int>("selected");  // -2: text typed instead
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");

    QTest::newRow("race blank") << Field::race << -2 << ""
                                << "0";
    QTest::newRow("juris blanks only") << Field::juris << -2 << "   "
                                       << "0";
    QTest::newRow("stat No Response") << Field::stat << 0 << ""
                                      << "0";
    QTest::newRow("race chosen") << Field::race << 5 << ""
                                 << "5";
    QTest::newRow("juris last entry") << Field::juris << 9 << ""
                                      << "9";
    QTest::newRow("ty_org chosen") << Field::ty_org << 2 << ""
                                   << "2";
    QTest::newRow("ty_org text, nothing selected") << Field::ty_org << -2 << "Paid"
                                                   << "-1";
    QTest::newRow("stat text, nothing selected") << Field::stat << -2 << "x"
                                                 << "-1";
}

void RegistrationTest::listPositionsWritten()
{
    QFETCH(Field, field);
    QFETCH(int, selected);
    QFETCH(QString, typed);
    QFETCH(QString, written);

    FormValues form;
    // Lets -1 through to setListIndex, so only the -2 marker takes the typed-text branch.
    if (selected >= -1)
        form.list(field).setListIndex(selected);
    else
        form.setText(field, typed);
    const CandidateRow row = rowFromForm(kNumber, form);
    QCOMPARE(row[columnOf(field)].toString(), written);
    // The other lists, left blank, stay "0".
    for (Field other : {Field::race, Field::juris, Field::ty_org, Field::stat}) {
        if (other != field)
            QCOMPARE(row[columnOf(other)].toString(), QStringLiteral("0"));
    }
}

// The rows pin down how the position code is taken from the combo text. For example, "173 FIRE
// CAPTAIN" and "  173 FIRE" both give "173", "17 X" gives "17", and empty or blanks-only text
// gives "000", the No Response code.
void RegistrationTest::positionCodeWritten_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("written");

    QTest::newRow("entry") << "173 FIRE CAPTAIN"
                           << "173";
    QTest::newRow("No Response") << "000 No Response"
                                 << "000";
    QTest::newRow("blank") << ""
                           << "000";
    QTest::newRow("blanks only") << "    "
                                 << "000";
    QTest::newRow("blanks around") << "  173 FIRE"
                                   << "173";
    QTest::newRow("short") << "17"
                           << "17";
    QTest::newRow("blank third") << "17 X"
                                 << "17";
}

void RegistrationTest::positionCodeWritten()
{
    QFETCH(QString, text);
    QFETCH(QString, written);

    FormValues form;
    form.setText(Field::cur_pos, text);
    QCOMPARE(rowFromForm(kNumber, form)[Col::cur_pos].toString(), written);
}

// A save copies free text verbatim. Surrounding blanks, lowercase state and sex, and an unfilled
// zip extension all reach the row unchanged, with no trimming or case folding.
void RegistrationTest::textsWrittenAsTheyAre()
{
    FormValues form;
    form.setText(Field::first_name, QStringLiteral(" Jane  "));
    form.setText(Field::last_name, QStringLiteral("Doe "));
    form.setText(Field::h_zip, QStringLiteral("22150-####"));
    form.setText(Field::h_st, QStringLiteral("va"));
    form.setText(Field::sex, QStringLiteral("f"));
    const CandidateRow row = rowFromForm(kNumber, form);

    // The number passed to rowFromForm fills ss_no, even though no field on the form holds it.
    QCOMPARE(row[Col::ss_no].toString(), kNumber);
    QCOMPARE(row[Col::first_name].toString(), QStringLiteral(" Jane  "));
    QCOMPARE(row[Col::last_name].toString(), QStringLiteral("Doe "));
    QCOMPARE(row[Col::h_zip].toString(), QStringLiteral("22150-####"));
    QCOMPARE(row[Col::h_st].toString(), QStringLiteral("va"));
    QCOMPARE(row[Col::sex].toString(), QStringLiteral("f"));
    // Untouched masked fields are written as their masks.
    QCOMPARE(row[Col::birth_date].toString(), QStringLiteral("##/##/####"));
    QCOMPARE(row[Col::f_phone].toString(), QStringLiteral("### ###-####"));
    QCOMPARE(row[Col::o_zip].toString(), QStringLiteral("#####-####"));
    // Every column is text, never null: blank fields are empty texts.
    for (int c = 0; c < CandidateSchema::kColumnCount; ++c)
        QVERIFY2(!row[c].isNull() && row[c].typeId() == QMetaType::QString, qPrintable(CandidateSchema::columns()[c]));
    QCOMPARE(row[Col::o_name].toString(), QStringLiteral(""));
}

// A stored five-digit code comes back with the extension mask "-####" appended, whether it carries
// a trailing dash or surrounding blanks. A full code, a code whose extension is still masked, the
// blank mask, a four-digit code and empty text are all shown as stored.
void RegistrationTest::zipLoaded_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");

    QTest::newRow("five digits and dash") << "22150-"
                                          << "22150-####";
    QTest::newRow("five digits") << "22150"
                                 << "22150-####";
    QTest::newRow("five digits, blanks around") << " 22150 "
                                                << "22150-####";
    QTest::newRow("full code") << "22150-1234"
                               << "22150-1234";
    QTest::newRow("extension unfilled") << "22150-####"
                                        << "22150-####";
    QTest::newRow("blank mask") << "#####-####"
                                << "#####-####";
    QTest::newRow("four digits") << "2215"
                                 << "2215";
    QTest::newRow("empty") << ""
                           << "";
}

void RegistrationTest::zipLoaded()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);

    FormValues form;
    // The same value goes to both zip columns. Because storedRow keeps an organisation name, the
    // organisation zip is loaded too and follows the same rule as the home zip.
    loadRowIntoForm(storedRow({{QStringLiteral("h_zip"), stored}, {QStringLiteral("o_zip"), stored}}), form);
    QCOMPARE(form.text(Field::h_zip), shown);
    QCOMPARE(form.text(Field::o_zip), shown);
}

// A phone column replaces the field only when its text, after trimming, is longer than one
// character. For example, "  5  " counts as one character and is skipped, while "12" loads. When a
// column is skipped, the field keeps its earlier text.
void RegistrationTest::phonesLoadedWhenLongerThanOne_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("loaded");

    QTest::newRow("blank mask") << QVariant(QStringLiteral("### ###-####")) << true;
    QTest::newRow("number") << QVariant(QStringLiteral("703 555-0100")) << true;
    QTest::newRow("two characters") << QVariant(QStringLiteral("12")) << true;
    QTest::newRow("one character") << QVariant(QStringLiteral("#")) << false;
    QTest::newRow("one character, blanks around") << QVariant(QStringLiteral("  5  ")) << false;
    QTest::newRow("empty") << QVariant(QStringLiteral("")) << false;
    QTest::newRow("null") << QVariant() << false;
}

void RegistrationTest::phonesLoadedWhenLongerThanOne()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, loaded);

    // A prefilled value that matches none of the stored values, so a skipped load is visible as
    // this text remaining.
    const QString before = QStringLiteral("111 111-1111");
    FormValues form;
    form.setText(Field::f_phone, before);
    form.setText(Field::o_phone, before);
    // The office phone is no part of the organisation gate: no organisation name here.
    loadRowIntoForm(storedRow({{QStringLiteral("f_phone"), stored},
                               {QStringLiteral("o_phone"), stored},
                               {QStringLiteral("o_name"), QStringLiteral("")}}),
                    form);
    // When loaded, the field must hold the stored text exactly, with no trimming or mask applied.
    QCOMPARE(form.text(Field::f_phone), loaded ? stored.toString() : before);
    QCOMPARE(form.text(Field::o_phone), loaded ? stored.toString() : before);
}

// A stored position selects that entry; what the lists cannot show ends as the completion
// leaves an empty list: on its first entry, "No Response".
void RegistrationTest::listPositionsLoaded_data()
{
    QTest::addColumn<Field>("field");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("shown");  // the selected position afterwards; the form starts on 2

    // Race with null or empty text keeps its earlier position, whereas the organisation lists go
    // to position 0 on null or empty. Any value outside a list, negative, non-numeric, or past
    // int, such as race "99" or juris "10" beyond its last entry 9, also lands on 0.
    QTest::newRow("race null: untouched") << Field::race << QVariant() << 2;
    QTest::newRow("race empty: untouched") << Field::race << QVariant(QStringLiteral("")) << 2;
    QTest::newRow("race 0") << Field::race << QVariant(QStringLiteral("0")) << 0;
    QTest::newRow("race 5") << Field::race << QVariant(QStringLiteral("5")) << 5;
    QTest::newRow("race 99") << Field::race << QVariant(QStringLiteral("99")) << 0;
    QTest::newRow("race -5") << Field::race << QVariant(QStringLiteral("-5")) << 0;
    QTest::newRow("race abc") << Field::race << QVariant(QStringLiteral("abc")) << 0;
    QTest::newRow("juris null") << Field::juris << QVariant() << 0;
    QTest::newRow("juris empty") << Field::juris << QVariant(QStringLiteral("")) << 0;
    QTest::newRow("juris 9") << Field::juris << QVariant(QStringLiteral("9")) << 9;
    QTest::newRow("juris leading blank") << Field::juris << QVariant(QStringLiteral(" 4")) << 4;
    QTest::newRow("juris -1") << Field::juris << QVariant(QStringLiteral("-1")) << 0;
    QTest::newRow("juris 10") << Field::juris << QVariant(QStringLiteral("10")) << 0;
    QTest::newRow("ty_org empty") << Field::ty_org << QVariant(QStringLiteral("")) << 0;
    QTest::newRow("ty_org 4") << Field::ty_org << QVariant(QStringLiteral("4")) << 4;
    QTest::newRow("ty_org abc") << Field::ty_org << QVariant(QStringLiteral("abc")) << 0;
    QTest::newRow("stat 3") << Field::stat << QVariant(QStringLiteral("3")) << 3;
    // The text is one past int's maximum, which leadingInteger turns into -1, so it ends on
    // position 0 like the other values the list cannot show.
    QTest::newRow("stat beyond int") << Field::stat << QVariant(QStringLiteral("2147483648")) << 0;
}

void RegistrationTest::listPositionsLoaded()
{
    QFETCH(Field, field);
    QFETCH(QVariant, stored);
    QFETCH(int, shown);

    FormValues form;
    // Starting on position 2 separates "left untouched" from "reset to the first entry".
    form.list(field).setListIndex(2);
    // Uses columnOf to find the column name, so the override key is the one the row actually holds
    // for this field.
    loadRowIntoForm(storedRow({{CandidateSchema::columns()[columnOf(field)], stored}}), form);
    QCOMPARE(form.list(field).listIndex(), shown);
    // The shown text must equal the entry at the selected position, so the index and the text
    // cannot drift apart.
    QCOMPARE(form.text(field), form.list(field).list(shown));
}

// A known code selects the entry that begins with it, and null or empty selects "000 No Response".
// An unknown code such as "99" is shown as typed, and indexOf then gives -1, so no entry may be
// selected.
void RegistrationTest::positionLoaded_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("shown");

    QTest::newRow("code") << QVariant(QStringLiteral("173")) << "173 FIRE CAPTAIN";
    QTest::newRow("000") << QVariant(QStringLiteral("000")) << "000 No Response";
    QTest::newRow("empty") << QVariant(QStringLiteral("")) << "000 No Response";
    QTest::newRow("null") << QVariant() << "000 No Response";
    QTest::newRow("no such code") << QVariant(QStringLiteral("99")) << "99";
}

void RegistrationTest::positionLoaded()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, shown);

    FormValues form;
    loadRowIntoForm(storedRow({{QStringLiteral("cur_pos"), stored}}), form);
    QCOMPARE(form.text(Field::cur_pos), shown);
    QCOMPARE(form.list(Field::cur_pos).listIndex(), int(pickListEntries(PickListId::CurPos).indexOf(shown)));
}

// The gate opens on any non-empty name, even a single blank. Only empty or null text leaves the
// organisation fields and their list positions as they were.
void RegistrationTest::organisationGate_data()
{
    QTest::addColumn<QVariant>("name");
    QTest::addColumn<bool>("loaded");

    QTest::newRow("empty name") << QVariant(QStringLiteral("")) << false;
    QTest::newRow("null name") << QVariant() << false;
    QTest::newRow("blank name") << QVariant(QStringLiteral(" ")) << true;
    QTest::newRow("name") << QVariant(QStringLiteral("County Fire")) << true;
}

void RegistrationTest::organisationGate()
{
    QFETCH(QVariant, name);
    QFETCH(bool, loaded);

    FormValues form;
    // The form is filled with organisation values that differ from storedRow's, so a load and a
    // skip leave visibly different results.
    fill(form, QStringLiteral("Before"));
    form.setText(Field::o_name, QStringLiteral("Town Rescue"));
    form.setText(Field::o_city, QStringLiteral("Arlington"));
    form.setText(Field::cur_years, QStringLiteral("3"));
    form.list(Field::juris).setListIndex(7);
    QStringList textsBefore;
    for (Field field : kOrganisationFields)
        textsBefore << form.text(field);
    QList<int> positionsBefore;
    for (Field list : {Field::cur_pos, Field::juris, Field::ty_org, Field::stat})
        positionsBefore << form.list(list).listIndex();

    const QString after = QStringLiteral("After");
    // A changed first name in the same row proves that the rest of the registration loads
    // whichever way the gate goes.
    loadRowIntoForm(storedRow({{QStringLiteral("o_name"), name}, {QStringLiteral("first_name"), after}}), form);

    QCOMPARE(form.text(Field::first_name), after);
    if (loaded) {
        QCOMPARE(form.text(Field::o_name), name.toString());
        QCOMPARE(form.text(Field::o_city), QStringLiteral("Fairfax"));
        QCOMPARE(form.text(Field::cur_years), QStringLiteral("12"));
        // storedRow holds "2" for juris, which replaces the position 7 set before the load.
        QCOMPARE(form.list(Field::juris).listIndex(), 2);
    } else {
        QStringList textsAfter;
        for (Field field : kOrganisationFields)
            textsAfter << form.text(field);
        QCOMPARE(textsAfter, textsBefore);
        QList<int> positionsAfter;
        for (Field list : {Field::cur_pos, Field::juris, Field::ty_org, Field::stat})
            positionsAfter << form.list(list).listIndex();
        QCOMPARE(positionsAfter, positionsBefore);
    }
}

// The parts between slashes are padded, as "1/5/64" giving "01/05/1964" shows. A date already in
// full form, or text without slashes, is shown as stored.
void RegistrationTest::birthDateLoaded_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");

    QTest::newRow("short parts") << "1/5/64"
                                 << "01/05/1964";
    QTest::newRow("as saved") << "12/31/1999"
                              << "12/31/1999";
    QTest::newRow("no slashes") << "1964"
                                << "1964";
}

void RegistrationTest::birthDateLoaded()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);

    FormValues form;
    loadRowIntoForm(storedRow({{QStringLiteral("birth_date"), stored}}), form);
    QCOMPARE(form.text(Field::birth_date), shown);
}

// A row written by other means may hold far more than a field: the load takes the column's
// length and no more (a 60 MB name once stalled the control), never half a character.
void RegistrationTest::loadTakesNoMoreThanAFieldHolds_data()
{
    // The rows fix each field's capacity: 20 for first and last name, 35 for e-mail, 255 for the
    // state and 2 for years. The organisation row stores 34 letters plus one character outside the
    // BMP, which takes two UTF-16 units. Only the letters come back, so the two units are dropped
    // together rather than split.
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");

    QTest::newRow("60 MB first name") << "first_name" << QString(60'000'000, u'x') << QString(20, u'x');
    QTest::newRow("last name one too long") << "last_name" << QString(21, u'y') << QString(20, u'y');
    QTest::newRow("e-mail as long as the field") << "email" << QString(35, u'e') << QString(35, u'e');
    QTest::newRow("organisation, a pair not split")
        << "o_name" << QString(34, u'o') + QStringLiteral("\U0001F600") << QString(34, u'o');
    QTest::newRow("state of 300 characters") << "h_st" << QString(300, u'V') << QString(255, u'V');
    QTest::newRow("years") << "cur_years" << QStringLiteral("123") << QStringLiteral("12");
}

void RegistrationTest::loadTakesNoMoreThanAFieldHolds()
{
    QFETCH(QString, column);
    QFETCH(QString, stored);
    QFETCH(QString, shown);

    FormValues form;
    loadRowIntoForm(storedRow({{column, stored}}), form);
    // Finds the field from the column name by its "txt" object-name prefix, so every row here must
    // name a text-box column.
    const std::optional<Field> field = fieldByObjectName(QStringLiteral("txt") + column);
    QVERIFY(field);
    QCOMPARE(form.text(*field), shown);
}

// The rows describe an atoi-like parse: leading blanks and one sign are allowed, digits are read
// up to the first non-digit, and text with no digits gives 0. Any value past int's maximum gives
// -1 rather than wrapping, however far past it is.
void RegistrationTest::leadingInteger_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");

    QTest::newRow("digit") << "3" << 3;
    QTest::newRow("digits and text") << "12abc" << 12;
    QTest::newRow("leading blanks") << "  7" << 7;
    QTest::newRow("minus") << "-5" << -5;
    QTest::newRow("plus") << "+4" << 4;
    QTest::newRow("letters") << "abc" << 0;
    QTest::newRow("sign alone") << "-" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("largest int") << "2147483647" << std::numeric_limits<int>::max();
    QTest::newRow("beyond int") << "2147483648" << -1;
    QTest::newRow("far beyond int") << "99999999999999999999999" << -1;
}

void RegistrationTest::leadingInteger()
{
    QFETCH(QString, text);
    QFETCH(int, value);

    // The :: qualifier reaches the global function, which the member slot of the same name would
    // otherwise hide.
    QCOMPARE(::leadingInteger(text), value);
}

// Adds one row per engine from engines(). The engine is carried as an int so the column needs no
// metatype of its own, and it is cast back when the station is built.
void RegistrationTest::roundTrip_data()
{
    QTest::addColumn<int>("engine");
    for (const auto &[name, engine] : engines())
        QTest::newRow(name) << int(engine);
}

void RegistrationTest::roundTrip()
{
    QFETCH(int, engine);
    // A TempStation per row supplies the store location for the engine, along with the direct row
    // queries and inserts that the checks use.
    TempStation station{StoreLocation::Engine(engine)};
    FormValues form;
    fill(form);
    {
        clsDatabaseAccess store(station.location());
        QVERIFY(SaveRegistration(store, kNumber, form));
    }
    QCOMPARE(station.rows(kNumber).size(), 1);

    clsDatabaseAccess store(station.location());
    // setSocialNumber performs the look-up, and found() reports whether it matched a row.
    store.setSocialNumber(kNumber);
    QVERIFY(store.found());
    FormValues loaded;
    LoadRegistration(store, loaded);
    // Both the texts and every list position must match, so a list can neither come back on
    // another entry nor drift from its text.
    QCOMPARE(textsOf(loaded), textsOf(form));
    for (Field list : {Field::race, Field::cur_pos, Field::juris, Field::ty_org, Field::stat})
        QCOMPARE(loaded.list(list).listIndex(), form.list(list).listIndex());
}

// The texts of the free-text fields come back from the store exactly as saved.
void RegistrationTest::everyCharacterKept_data()
{
    QTest::addColumn<int>("engine");
    QTest::addColumn<QString>("value");
    const QList<std::pair<const char *, QString>> values{
        {"U+FEFF begins", QStringLiteral("\uFEFFAnn")},
        {"U+FEFF twice", QStringLiteral("\uFEFF\uFEFF")},
        {"U+FFFE and U+FFFF", QStringLiteral("\uFFFEAnn\uFFFF")},
        {"separators", QStringLiteral("a\u2028b\u2029c")},
        {"outside the BMP", QStringLiteral("\U0001F600 \U00010348")},
        {"combining, zero-width, bidi", QStringLiteral("e\u0301\u200B\u202Ex\u202C")},
    };
    // Crosses every engine with every value. Each row is named after both, so a failure shows
    // which engine lost which character.
    for (const auto &[engineName, engine] : engines()) {
        for (const auto &[valueName, value] : values)
            QTest::addRow("%s, %s", engineName, valueName) << int(engine) << value;
    }
}

void RegistrationTest::everyCharacterKept()
{
    QFETCH(int, engine);
    QFETCH(QString, value);
    TempStation station{StoreLocation::Engine(engine)};
    FormValues form;
    fill(form);
    // The free-text fields: names and cities take letters only, on a server as at the form.
    for (Field field : {Field::h_addr1, Field::email, Field::o_name, Field::o_addr1})
        form.setText(field, value);
    {
        clsDatabaseAccess store(station.location());
        QVERIFY(SaveRegistration(store, kNumber, form));
    }
    clsDatabaseAccess store(station.location());
    store.setSocialNumber(kNumber);
    QVERIFY(store.found());
    FormValues loaded;
    LoadRegistration(store, loaded);
    // A save through each engine followed by a load must give back each value exactly, along with
    // the rest of the form.
    QCOMPARE(textsOf(loaded), textsOf(form));
}

// A NUL cannot be stored on every engine: the save is refused and nothing is written.
void RegistrationTest::nulRefused_data()
{
    QTest::addColumn<int>("engine");
    for (const auto &[name, engine] : engines())
        QTest::newRow(name) << int(engine);
}

void RegistrationTest::nulRefused()
{
    QFETCH(int, engine);
    TempStation station{StoreLocation::Engine(engine)};
    FormValues form;
    fill(form);
    // The NUL sits inside the name rather than at its end, so text cut off at the NUL would differ
    // from what was typed.
    form.setText(Field::last_name, QStringLiteral("Do") + QChar(0) + QStringLiteral("e"));
    clsDatabaseAccess store(station.location());
    QVERIFY(!SaveRegistration(store, kNumber, form));
    // No row at all is stored, so the refusal happens before anything is written, not partway
    // through.
    QCOMPARE(station.rowCount(), 0);
}

// Every save leaves the number exactly one row, the one saved: a change replaces the stored
// rows, and so does a new registration of a number another station registered since the
// look-up (it would otherwise add a second row, never found again).
void RegistrationTest::saveReplacesTheNumbersRows_data()
{
    QTest::addColumn<int>("engine");
    QTest::addColumn<bool>("editExisting");
    QTest::addColumn<int>("planted");
    // What another station does between the look-up and the save: "" nothing, "add" stores the
    // number, "change" changes its first name, "null to empty" stores an empty e-mail where
    // the row held none.
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<bool>("saved");
    for (const auto &[name, engine] : engines()) {
        const int e = int(engine);
        QTest::addRow("%s, new registration", name) << e << false << 0 << "" << true;
        QTest::addRow("%s, new registration of a number stored meanwhile", name) << e << false << 0 << "add" << false;
        QTest::addRow("%s, editing: two rows replaced", name) << e << true << 2 << "" << true;
        QTest::addRow("%s, editing, no row yet", name) << e << true << 0 << "" << true;
        QTest::addRow("%s, editing, changed meanwhile", name) << e << true << 1 << "change" << false;
        QTest::addRow("%s, editing, a NULL made empty meanwhile", name) << e << true << 1 << "null to empty" << false;
        QTest::addRow("%s, editing, a second row added meanwhile", name) << e << true << 1 << "add" << true;
    }
}

void RegistrationTest::saveReplacesTheNumbersRows()
{
    QFETCH(int, engine);
    QFETCH(bool, editExisting);
    QFETCH(int, planted);
    QFETCH(QString, meanwhile);
    QFETCH(bool, saved);

    TempStation station{StoreLocation::Engine(engine)};
    // Another trainee's row is present in every case, and the save must leave exactly one row for
    // it.
    station.insertRow(sampleRow(kOther, QStringLiteral("Other")));
    for (int i = 0; i < planted; ++i) {
        auto row = sampleRow(kNumber, QStringLiteral("Old"));
        // A null of string type, so the planted rows hold a real NULL e-mail that the "null to
        // empty" case can change.
        row[QStringLiteral("email")] = QVariant(QMetaType::fromType<QString>());
        station.insertRow(row);
    }
    clsDatabaseAccess store(station.location());
    store.setSocialNumber(kNumber);
    // The look-up finds the number only when rows were planted. The changes below then happen
    // after it, as another station's would.
    QCOMPARE(store.found(), planted > 0);
    if (meanwhile == "add")
        station.insertRow(sampleRow(kNumber, QStringLiteral("Meanwhile")));
    else if (meanwhile == "change")
        station.execute(QStringLiteral("UPDATE tblCandidate SET first_name = 'Meanwhile'"));
    else if (meanwhile == "null to empty")
        station.execute(QStringLiteral("UPDATE tblCandidate SET email = '' WHERE email IS NULL"));
    // Editing is passed as -1 and a new registration as 0.
    store.setEditExisting(editExisting ? -1 : 0);
    FormValues form;
    fill(form, QStringLiteral("New"));
    // saveRegistration reports a SaveOutcome, whereas SaveRegistration is only checked for true or
    // false. A save goes through in the rows marked saved, and every other row expects Changed and
    // nothing written. For example, new-registration rows go through only when the number is still
    // absent, and editing goes through over several stored rows, or over a row added since the
    // look-up, but not over a changed row.
    QCOMPARE(saveRegistration(store, kNumber, form), saved ? SaveOutcome::Saved : SaveOutcome::Changed);

    const auto rows = station.rows(kNumber);
    // The other trainee's single row comes through every case.
    QCOMPARE(station.rows(kOther).size(), 1);
    if (saved) {
        // Saved again as it was (a save whose answer was lost, tried again): the store holds
        // it already, and nothing changes.
        QCOMPARE(saveRegistration(store, kNumber, form), SaveOutcome::Saved);
        QCOMPARE(station.rows(kNumber), rows);
    }
    // In both outcomes the store finds the number afterwards, whether it finds the new row or the
    // rows that stood.
    QVERIFY(store.found());
    if (saved) {
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.last().value(QStringLiteral("first_name")).toString(), QStringLiteral("New"));
        // StudentName joins first and last name with a blank, here from the row just saved.
        QCOMPARE(store.StudentName(), QStringLiteral("New Doe"));
    } else {
        // Nothing written: the other station's registration stands.
        QCOMPARE(rows.size(), planted + (meanwhile == "add" ? 1 : 0));
        QVERIFY(rows.first().value(QStringLiteral("first_name")).toString() != QStringLiteral("New"));
    }
}

void RegistrationTest::failedInsertKeepsOldRows_data()
{
    QTest::addColumn<int>("engine");
    QTest::addColumn<bool>("editExisting");
    QTest::addColumn<bool>("otherTrainee");

    for (const auto &[name, engine] : engines()) {
        QTest::addRow("%s, editing, the only trainee", name) << int(engine) << true << false;
        QTest::addRow("%s, editing, among others", name) << int(engine) << true << true;
        QTest::addRow("%s, not editing", name) << int(engine) << false << true;
    }
}

void RegistrationTest::failedInsertKeepsOldRows()
{
    QFETCH(int, engine);
    QFETCH(bool, editExisting);
    QFETCH(bool, otherTrainee);

    TempStation station{StoreLocation::Engine(engine)};
    // The server engine rejects inserts through a CHECK constraint and the file engine through a
    // trigger. NOT VALID keeps PostgreSQL from checking the rows already stored, so only new rows
    // fail.
    const bool server = station.engine() == StoreLocation::Engine::PostgreSQL;
    if (otherTrainee)
        station.insertRow(sampleRow(kOther, QStringLiteral("Other")));
    // Two rows for the number, so a replacement would have to remove both. The test checks that
    // both survive, in their original order.
    station.insertRow(sampleRow(kNumber, QStringLiteral("Old")));
    station.insertRow(sampleRow(kNumber, QStringLiteral("Older")));
    // Every insert fails from now on.
    station.execute(
        server ? QStringLiteral("ALTER TABLE tblCandidate ADD CONSTRAINT t CHECK (ss_no IS NULL) NOT VALID")
               : QStringLiteral("CREATE TRIGGER t BEFORE INSERT ON tblCandidate BEGIN SELECT RAISE(ABORT, 'no'); END"));
    clsDatabaseAccess store(station.location());
    store.setSocialNumber(kNumber);
    QVERIFY(store.found());
    // After the look-up, which on a server leaves its audit entry.
    const QByteArray bytesBefore = station.fileBytes();
    store.setEditExisting(editExisting ? -1 : 0);
    FormValues form;
    fill(form, QStringLiteral("New"));
    // With every insert failing, the save reports failure whether editing or not.
    QVERIFY(!SaveRegistration(store, kNumber, form));

    const auto rows = station.rows(kNumber);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.first().value(QStringLiteral("first_name")).toString(), QStringLiteral("Old"));
    QCOMPARE(station.rowCount(), otherTrainee ? 3 : 2);
    // The failed save leaves the store's bytes exactly as they were, so any removal of old rows
    // was undone in full.
    QCOMPARE(station.fileBytes(), bytesBefore);
    // The store still finds the registration that was kept.
    QVERIFY(store.found());
    // The name comes from the first kept row, "Old", and not from the form that failed to save.
    QCOMPARE(store.StudentName(), QStringLiteral("Old Doe"));
}

// Runs the test object under a QCoreApplication with no GUI. The moc include is needed because the
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(RegistrationTest)
#include "Registration_test.moc"
