/*
 * Tests FormCheck::check, which takes a FormTexts snapshot of the registration form and returns a
 * FormCheckResult with a box kind, a message and a sex value to write back. It also tests
 * clearOrganisation, isOrganisationField and the today() clock that can be fixed for a test. Each
 * case starts from validForm(), a form that passes, and applies field edits through edited(). It
 * then compares the message exactly against the strings in the anonymous namespace, so any wording
 * change in FormCheck must be made here too. The rows fix the order of the rules: rules 1-10 and
 * the character checks give an OK box, rule 11 checks sex, work phone and fax, and the
 * organisation phase gives a Yes/No box.
 */
#include "validation/FormCheck.h"

#include <QTest>

#include <utility>

using Box = FormCheckResult::Box;
using Edits = QList<std::pair<Field, QString>>;
// Registers Edits with Qt's meta-type system; without it QTest::addColumn<Edits> and QFETCH of an
// Edits column fail to compile.
Q_DECLARE_METATYPE(Edits)

namespace {

// A form that passes every rule, with an empty organisation section.
FormTexts validForm()
{
    FormTexts texts;
    at(texts, Field::first_name) = QStringLiteral("Jane");
    at(texts, Field::last_name) = QStringLiteral("Doe");
    // The birthday is in mm/dd/yyyy, as the messages ask, and must lie between 1900 and today; the
    // birthdayAfterToday rows show that a later date is refused.
    at(texts, Field::birth_date) = QStringLiteral("01/05/1964");
    at(texts, Field::sex) = QStringLiteral("F");
    at(texts, Field::h_addr1) = QStringLiteral("1 Main St");
    at(texts, Field::h_city) = QStringLiteral("Springfield");
    at(texts, Field::h_st) = QStringLiteral("VA");
    // The tests treat '#' as an unfilled mask position: "#####-####" is a blank ZIP. A filled
    // five-digit part with a blank +4 part is accepted as a 5-digit ZIP.
    at(texts, Field::h_zip) = QStringLiteral("22150-####");
    at(texts, Field::h_phone) = QStringLiteral("703 555-1234");
    // Fax and work phone stay as the blank mask; the messages say they may be left blank, and the
    // valid form passes with them so.
    at(texts, Field::f_phone) = QStringLiteral("### ###-####");
    at(texts, Field::o_phone) = QStringLiteral("### ###-####");
    // A blank organisation ZIP mask counts as nothing given, so with all other organisation fields
    // unset the organisation section is empty and raises no prompt.
    at(texts, Field::o_zip) = QStringLiteral("#####-####");
    return texts;
}

// The organisation fields of a complete organisation.
const Edits kOrganisation = {
    {Field::o_name, QStringLiteral("County Fire Dept")}, {Field::o_addr1, QStringLiteral("2 Elm St")},
    {Field::o_city, QStringLiteral("Fairfax")},          {Field::o_st, QStringLiteral("VA")},
    {Field::o_zip, QStringLiteral("22030-####")},
};

// Applies the edits in order over validForm(), so a later edit of the same field wins. An empty
// text makes the field empty rather than leaving it as it was.
FormTexts edited(const Edits &edits)
{
    FormTexts texts = validForm();
    for (const auto &[field, text] : edits)
        at(texts, field) = text;
    return texts;
}

// The message check returns when nothing is wrong; the tests pair it with Box::None.
const QString kGood = QStringLiteral("good");
// Appended to all three birthday messages below, so each of them ends with the same example.
const QString kBirthExample = QStringLiteral("\n\nExample:  01/05/1964.");
const QString kFirstName = QStringLiteral("Please enter your first name.");
const QString kLastName = QStringLiteral("Please enter your last name.");
const QString kBirthEmpty = QStringLiteral("Please enter your birthday (mm/dd/yyyy).") + kBirthExample;
// The \r breaks belong to the expected text; QCOMPARE matches character for character, so they
// must match what FormCheck builds.
const QString kBirthCentury = QStringLiteral("Invalid birthday. Only birthdays in the 20th\r"
                                             "and 21st centuries are acceptable.\r"
                                             "Please re-enter your birthday (mm/dd/yyyy).")
    + kBirthExample;
const QString kBirthInvalid
    = QStringLiteral("Invalid birthday. Please re-enter your birthday (mm/dd/yyyy).") + kBirthExample;
const QString kHomePhoneInvalid
    = QStringLiteral("Invalid home phone number. Please re-enter phone number,\nincluding area code.");
const QString kHomeAddress = QStringLiteral("Please enter your home street address.");
const QString kHomeCity = QStringLiteral("Please enter your home city location.");
const QString kHomeStateEmpty = QStringLiteral("Please select your home state.");
const QString kHomeStateInvalid = QStringLiteral("Invalid home state.\nPlease re-enter home state.");
const QString kHomeZipEmpty = QStringLiteral("Please enter your home ZIP code (5-digit or ZIP+4).");
const QString kHomeZipInvalid = QStringLiteral("Invalid home ZIP code. Please re-enter ZIP code (5-digit or ZIP+4).");
const QString kHomePhoneEmpty = QStringLiteral("Please enter your home phone number.");
const QString kSemicolon = QStringLiteral("Please remove any semi-colons in the login information; they are invalid !");
const QString kSexEmpty = QStringLiteral("Please enter 'm' for male, or 'f' for female.");
const QString kSexInvalid = QStringLiteral("Invalid value entered. Please enter 'm' for male, or 'f' for female.");
const QString kWorkPhone
    = QStringLiteral("Invalid work phone number. Please re-enter number,\nincluding area code, or leave blank.");
const QString kFax
    = QStringLiteral("Invalid fax number. Please re-enter number,\nincluding area code, or leave blank.");

// Builds the character-rule message for a field phrase: characters("your first name") gives
// "Please use only letters, spaces, apostrophes, hyphens and periods in your first name."
QString characters(const char *what)
{
    return QStringLiteral("Please use only letters, spaces, apostrophes, hyphens and periods in %1.")
        .arg(QLatin1String(what));
}

// A shared tail for the three incomplete-organisation messages. The invalid ZIP and state messages
// carry their own wording and line breaks; kOrgState breaks before "an organization".
const QString kRegisterWithout
    = QStringLiteral("\n\nIf you click 'No', you will be registered,\nbut without an organization.");
const QString kOrgAddress
    = QStringLiteral("Please finish entering your organization's\naddress (street, city, state, ZIP),")
    + kRegisterWithout;
const QString kOrgName = QStringLiteral("Please enter the name of your organization.") + kRegisterWithout;
const QString kOrgNameAndAddress
    = QStringLiteral("Please finish entering your organization's name and\naddress (street, city, state, ZIP).")
    + kRegisterWithout;
const QString kOrgZipAndState
    = QStringLiteral("You entered an invalid ZIP code and State for your organization.\n"
                     "Would you like to re-enter a ZIP code (5-digit or ZIP+4)?\n\n"
                     "If you click 'No', you will be registered, but without an organization.");
const QString kOrgZip = QStringLiteral("You entered an invalid ZIP code for your organization.\n"
                                       "Would you like to re-enter a ZIP code (5-digit or ZIP+4)?\n\n"
                                       "If you click 'No', you will be registered, but without an organization.");
const QString kOrgState = QStringLiteral("You entered an invalid State for your organization.\n"
                                         "Would you like to re-enter a State ?\n\n"
                                         "If you click 'No', you will be registered, but without\nan organization.");

}  // namespace

// QTest runs each private slot in turn; a slot named X_data fills the rows and columns that slot X
// then reads with QFETCH, once per row.
class FormCheckTest : public QObject
{
    Q_OBJECT

private slots:
    void title();
    void validFormIsGood();
    void personalData_data();
    void personalData();
    void namesAsPeopleWriteThem_data();
    void namesAsPeopleWriteThem();
    void birthdayAfterToday_data();
    void birthdayAfterToday();
    void todayCanBeFixed();
    void sexPhoneFax_data();
    void sexPhoneFax();
    void organisation_data();
    void organisation();
    void checkLeavesTheSnapshotAlone();
    void clearOrganisation();
    void answeringNoThenPasses();
    void isOrganisationField_data();
    void isOrganisationField();
};

void FormCheckTest::title()
{
    // The test pins the title text that goes with every message box.
    QCOMPARE(FormCheck::kTitle, QStringLiteral("Login Data Error"));
}

void FormCheckTest::validFormIsGood()
{
    // Uses the one-argument check, so today comes from FormCheck::today(). writeSex is true
    // because rule 11 was reached, and "F" comes back unchanged since it is already upper case.
    const FormCheckResult result = FormCheck::check(validForm());
    QCOMPARE(result.box, Box::None);
    QCOMPARE(result.message, kGood);
    QVERIFY(result.writeSex);
    QCOMPARE(result.sex, QStringLiteral("F"));
}

// Rules 1-10: an OK box with the message of the highest failing rule, and the sex field
// left as it is.
void FormCheckTest::personalData_data()
{
    // Column names must match the QFETCH names in personalData.
    QTest::addColumn<Edits>("edits");
    QTest::addColumn<QString>("message");

    // Each rule alone.
    QTest::newRow("1 first name empty") << Edits{{Field::first_name, ""}} << kFirstName;
    // A name of spaces alone counts as empty, so the empty test runs on trimmed text.
    QTest::newRow("1 first name spaces") << Edits{{Field::first_name, "   "}} << kFirstName;
    QTest::newRow("2 last name empty") << Edits{{Field::last_name, ""}} << kLastName;
    // A birth date with every mask position blank counts as empty, not as invalid.
    QTest::newRow("3 birth date blank") << Edits{{Field::birth_date, "##/##/####"}} << kBirthEmpty;
    // 12/31/1899 is one day before the accepted range starts; the row "the first day of 1900"
    // shows that 01/01/1900 passes.
    QTest::newRow("3 birth date 1899") << Edits{{Field::birth_date, "12/31/1899"}} << kBirthCentury;
    // 2100 is both outside the centuries and after today, yet it gets the century message, so the
    // century test comes before the future-date test.
    QTest::newRow("3 birth date 2100") << Edits{{Field::birth_date, "01/01/2100"}} << kBirthCentury;
    // The digits are well formed but 02/30 is no calendar date, so the message is the general
    // invalid one, not the century one.
    QTest::newRow("3 birth date 02/30") << Edits{{Field::birth_date, "02/30/1964"}} << kBirthInvalid;
    QTest::newRow("3 birth date month 13") << Edits{{Field::birth_date, "13/05/1964"}} << kBirthInvalid;
    // A year with blank positions left is invalid rather than empty; only an all-blank date is
    // empty.
    QTest::newRow("3 birth date partial") << Edits{{Field::birth_date, "01/05/19##"}} << kBirthInvalid;
    // A partly filled home phone fails at rule 4, while a wholly blank one only fails at rule 9.
    // Invalid and empty are checked at different places in the order.
    QTest::newRow("4 home phone half filled") << Edits{{Field::h_phone, "123 ###-####"}} << kHomePhoneInvalid;
    QTest::newRow("5 home address empty") << Edits{{Field::h_addr1, ""}} << kHomeAddress;
    QTest::newRow("6 home city empty") << Edits{{Field::h_city, " "}} << kHomeCity;
    QTest::newRow("7 home state empty") << Edits{{Field::h_st, ""}} << kHomeStateEmpty;
    // A one-letter state is invalid rather than empty, and padding is trimmed first, as the next
    // row shows with " V ".
    QTest::newRow("7 home state one character") << Edits{{Field::h_st, "V"}} << kHomeStateInvalid;
    QTest::newRow("7 home state one character, padded") << Edits{{Field::h_st, " V "}} << kHomeStateInvalid;
    // Only the list's entries: a stored row of an older release may bring another text.
    QTest::newRow("7 home state not of the list") << Edits{{Field::h_st, "XX"}} << kHomeStateInvalid;
    QTest::newRow("7 home state in words") << Edits{{Field::h_st, "Virginia"}} << kHomeStateInvalid;
    // The state must match a list entry exactly, case included: "va" fails although "VA" passes.
    QTest::newRow("7 home state in lower case") << Edits{{Field::h_st, "va"}} << kHomeStateInvalid;
    QTest::newRow("8 home zip blank") << Edits{{Field::h_zip, "#####-####"}} << kHomeZipEmpty;
    QTest::newRow("8 home zip invalid") << Edits{{Field::h_zip, "1234#-####"}} << kHomeZipInvalid;
    // A lone "-" is invalid, not empty. Only a mask whose digit positions are all '#' counts as
    // blank.
    QTest::newRow("8 home zip dash") << Edits{{Field::h_zip, "-"}} << kHomeZipInvalid;
    QTest::newRow("9 home phone blank") << Edits{{Field::h_phone, "### ###-####"}} << kHomePhoneEmpty;
    // A padded blank mask still counts as empty, so the phone text is trimmed before it is
    // compared with the blank mask.
    QTest::newRow("9 home phone blank, padded") << Edits{{Field::h_phone, " ### ###-#### "}} << kHomePhoneEmpty;
    // Rule 10 looks for semicolons in the names, home address and city, e-mail, and organisation
    // name, address and city.
    QTest::newRow("10 semicolon in first name") << Edits{{Field::first_name, "Ja;ne"}} << kSemicolon;
    QTest::newRow("10 semicolon in last name") << Edits{{Field::last_name, "Doe;"}} << kSemicolon;
    QTest::newRow("10 semicolon in home address") << Edits{{Field::h_addr1, ";1 Main St"}} << kSemicolon;
    QTest::newRow("10 semicolon in home city") << Edits{{Field::h_city, "Spring;field"}} << kSemicolon;
    QTest::newRow("10 semicolon in e-mail") << Edits{{Field::email, "jane@doe;com"}} << kSemicolon;
    // An organisation field with a semicolon fails at rule 10, long before the organisation phase
    // runs.
    QTest::newRow("10 semicolon in organisation name") << Edits{{Field::o_name, "A;B"}} << kSemicolon;
    QTest::newRow("10 semicolon in organisation address") << Edits{{Field::o_addr1, "A;B"}} << kSemicolon;
    QTest::newRow("10 semicolon in organisation city") << Edits{{Field::o_city, "A;B"}} << kSemicolon;

    // Several faults: only the highest rule speaks.
    QTest::newRow("1 over 2 and 5") << Edits{{Field::first_name, ""}, {Field::last_name, ""}, {Field::h_addr1, ""}}
                                    << kFirstName;
    // In each multi-fault row, the expected message names the rule that must win.
    QTest::newRow("2 over 5") << Edits{{Field::last_name, ""}, {Field::h_addr1, ""}} << kLastName;
    QTest::newRow("3 over 4") << Edits{{Field::birth_date, "02/30/1964"}, {Field::h_phone, "123 ###-####"}}
                              << kBirthInvalid;
    QTest::newRow("4 over 5") << Edits{{Field::h_phone, "123 ###-####"}, {Field::h_addr1, ""}} << kHomePhoneInvalid;
    // A blank home phone (rule 9) gives way to an empty address (rule 5).
    QTest::newRow("5 over 9") << Edits{{Field::h_phone, "### ###-####"}, {Field::h_addr1, ""}} << kHomeAddress;
    QTest::newRow("6 over 10") << Edits{{Field::first_name, "Ja;ne"}, {Field::h_city, ""}} << kHomeCity;
    QTest::newRow("7 over 8") << Edits{{Field::h_st, "V"}, {Field::h_zip, "#####-####"}} << kHomeStateInvalid;
    QTest::newRow("8 over 9") << Edits{{Field::h_zip, "#####-####"}, {Field::h_phone, "### ###-####"}} << kHomeZipEmpty;
    QTest::newRow("9 over 10") << Edits{{Field::h_phone, "### ###-####"}, {Field::email, ";"}} << kHomePhoneEmpty;
    // A rule 10 fault hides the empty sex field, which rule 11 would otherwise report.
    QTest::newRow("10 over sex") << Edits{{Field::email, ";"}, {Field::sex, ""}} << kSemicolon;
    QTest::newRow("10 over organisation") << Edits{{Field::o_name, "A;B"}, {Field::o_st, "V"}} << kSemicolon;

    // The names and cities hold only what their fields take, typed or pasted; checked after
    // rule 10, before the sex field.
    QTest::newRow("first name with a digit") << Edits{{Field::first_name, "R2-D2"}} << characters("your first name");
    QTest::newRow("last name with a comma") << Edits{{Field::last_name, "Smith, Jr"}} << characters("your last name");
    QTest::newRow("home city with a number sign") << Edits{{Field::h_city, "Apt #4"}} << characters("your home city");
    QTest::newRow("organisation city with a digit")
        << Edits{{Field::o_city, "Area 51"}} << characters("your organization's city");
    // Whitespace other than a plain space, such as a tab, is refused.
    QTest::newRow("first name with a tab") << Edits{{Field::first_name, "Jo\tAnn"}} << characters("your first name");
    // An emoji is not a letter, so it fails even though it is outside ASCII like the accepted
    // scripts.
    QTest::newRow("last name with an emoji")
        << Edits{{Field::last_name, QString::fromUtf8("Ann😀")}} << characters("your last name");
    QTest::newRow("first name over last name")
        << Edits{{Field::first_name, "J4ne"}, {Field::last_name, "D0e"}} << characters("your first name");
    // The text holds both a semicolon and a digit; rule 10 runs first, so its message wins.
    QTest::newRow("semicolon over characters") << Edits{{Field::first_name, "Ja;ne2"}} << kSemicolon;
    QTest::newRow("home city over organisation city")
        << Edits{{Field::h_city, "Apt #4"}, {Field::o_city, "Area 51"}} << characters("your home city");
    QTest::newRow("characters over sex") << Edits{{Field::h_city, "Apt #4"}, {Field::sex, ""}}
                                         << characters("your home city");
    QTest::newRow("characters over organisation")
        << Edits{{Field::first_name, "J4ne"}, {Field::o_name, "Fire Dept"}} << characters("your first name");
    // The years take digits alone, before the organisation is looked at.
    QTest::newRow("years not digits") << kOrganisation + Edits{{Field::cur_years, "ab"}}
                                      << QStringLiteral("Please use only digits for your years in your position.");
    QTest::newRow("years padded") << kOrganisation + Edits{{Field::cur_years, " 5"}, {Field::first_name, "J4ne"}}
                                  << characters("your first name");
}

// What the name fields take, the check takes: letters of any script, accents typed as
// combining marks, spaces, apostrophes, hyphens, periods.
void FormCheckTest::namesAsPeopleWriteThem_data()
{
    QTest::addColumn<Edits>("edits");
    // Each row only sets one field; the test body expects every row to pass with kGood and no box.
    const auto row = [](const char *name, Field field, const char *utf8) {
        QTest::newRow(name) << Edits{{field, QString::fromUtf8(utf8)}};
    };
    row("apostrophe, hyphen, letters beyond ASCII", Field::last_name, "O'Brien-Ødegård");
    row("typographic apostrophe", Field::last_name, "O’Brien");
    row("diaeresis", Field::first_name, "Zoë");
    // Here the accent is a separate combining mark (U+0308) after the "e", not a precomposed
    // letter, and it must still be accepted.
    row("combining diaeresis", Field::first_name, "Zoe\u0308");
    row("period and space", Field::h_city, "St. Louis");
    row("apostrophe in a city", Field::h_city, "Coeur d'Alene");
    row("hyphen in a city", Field::o_city, "Winston-Salem");
    row("Greek", Field::first_name, "Σοφία");
    row("Chinese", Field::last_name, "王秀英");
    // Devanagari vowel signs are combining marks, not letters, so this row needs marks accepted
    // along with letters.
    row("Devanagari with vowel signs", Field::first_name, "अनीता");
    // These letters lie outside the Basic Multilingual Plane, so each one is a surrogate pair in
    // QString's UTF-16. For this row to pass, the check must judge whole code points, not single
    // QChars.
    row("beyond the first plane", Field::last_name, "𐐷𐐯𐑌");
}

void FormCheckTest::namesAsPeopleWriteThem()
{
    QFETCH(Edits, edits);
    FormTexts texts = edited(edits);
    // When a row sets the organisation city, the rest of kOrganisation is filled in. Without that,
    // a city alone would bring the kOrgNameAndAddress prompt instead of kGood.
    if (!at(texts, Field::o_city).isEmpty())
        for (const auto &[field, text] : kOrganisation)
            if (field != Field::o_city)
                at(texts, field) = text;
    const FormCheckResult result = FormCheck::check(texts);
    QCOMPARE(result.message, kGood);
    QCOMPARE(result.box, Box::None);
}

// A birthday after today is refused like any other impossible date; today itself is taken.
void FormCheckTest::birthdayAfterToday_data()
{
    QTest::addColumn<QString>("date");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QString>("message");
    // A fixed today, 2024-06-15, makes the rows independent of the clock.
    const QDate today(2024, 6, 15);
    // The bound is inclusive: a birthday equal to today passes.
    QTest::newRow("today") << "06/15/2024" << today << kGood;
    QTest::newRow("yesterday") << "06/14/2024" << today << kGood;
    QTest::newRow("tomorrow") << "06/16/2024" << today << kBirthInvalid;
    QTest::newRow("next month, earlier day") << "07/01/2024" << today << kBirthInvalid;
    QTest::newRow("next year, earlier month") << "01/01/2025" << today << kBirthInvalid;
    QTest::newRow("2030") << "12/31/2030" << today << kBirthInvalid;
    // 02/29/2028 is a real leap day, so it fails only for being in the future.
    QTest::newRow("leap day ahead") << "02/29/2028" << today << kBirthInvalid;
    // A date outside the centuries still gets the century message when a today is given, so that
    // check is not replaced by the future-date check.
    QTest::newRow("outside the centuries still says so") << "12/31/1899" << today << kBirthCentury;
    QTest::newRow("2099 before it comes") << "12/31/2099" << today << kBirthInvalid;
    // The same 12/31/2099 passes once today is 2100-01-01, so the future test compares against the
    // date passed in, not the clock.
    QTest::newRow("2099 once it has come") << "12/31/2099" << QDate(2100, 1, 1) << kGood;
    QTest::newRow("the first day of 1900") << "01/01/1900" << today << kGood;
}

void FormCheckTest::birthdayAfterToday()
{
    QFETCH(QString, date);
    QFETCH(QDate, today);
    QFETCH(QString, message);
    // The second argument to check supplies the today used for the future-date test.
    const FormCheckResult result = FormCheck::check(edited({{Field::birth_date, date}}), today);
    QCOMPARE(result.message, message);
}

// Without a date given, the check takes the day FormCheck::today() gives: the clock's, or one
// fixed for a test.
void FormCheckTest::todayCanBeFixed()
{
    // With no fixed date set, today() follows the system clock.
    QCOMPARE(FormCheck::today(), QDate::currentDate());
    FormCheck::setToday(QDate(2000, 1, 1));
    QCOMPARE(FormCheck::today(), QDate(2000, 1, 1));
    // With today fixed at 2000-01-01, 01/02/2000 is one day ahead and fails, while 01/01/2000
    // passes. The fixed date persists across calls to the one-argument check.
    QCOMPARE(FormCheck::check(edited({{Field::birth_date, "01/02/2000"}})).message, kBirthInvalid);
    QCOMPARE(FormCheck::check(edited({{Field::birth_date, "01/01/2000"}})).message, kGood);
    // A null QDate restores the clock. Without this line, slots that run later would still see
    // 2000-01-01 as today.
    FormCheck::setToday(QDate());
    QCOMPARE(FormCheck::today(), QDate::currentDate());
}

void FormCheckTest::personalData()
{
    QFETCH(Edits, edits);
    QFETCH(QString, message);
    const FormCheckResult result = FormCheck::check(edited(edits));
    QCOMPARE(result.message, message);
    QCOMPARE(result.box, Box::Ok);
    // When check stops at rules 1-10, writeSex is false and the sex field is not written back.
    QVERIFY(!result.writeSex);
}

// Rule 11: only reached when rules 1-10 pass; the sex field is written back upper-cased.
void FormCheckTest::sexPhoneFax_data()
{
    QTest::addColumn<Edits>("edits");
    QTest::addColumn<int>("box");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("sex");

    // Box values are stored in int columns and compared as ints in sexPhoneFax.
    const int ok = int(Box::Ok);
    const int none = int(Box::None);
    QTest::newRow("lower-case m accepted") << Edits{{Field::sex, "m"}} << none << kGood << "M";
    QTest::newRow("lower-case f accepted") << Edits{{Field::sex, "f"}} << none << kGood << "F";
    QTest::newRow("sex empty") << Edits{{Field::sex, ""}} << ok << kSexEmpty << "";
    // A lone space counts as empty, yet the returned sex is " " unchanged: upper-casing does not
    // trim.
    QTest::newRow("sex a space") << Edits{{Field::sex, " "}} << ok << kSexEmpty << " ";
    // An invalid letter is still upper-cased and handed back for writing, with "x" becoming "X".
    QTest::newRow("sex other letter") << Edits{{Field::sex, "x"}} << ok << kSexInvalid << "X";
    QTest::newRow("work phone invalid") << Edits{{Field::o_phone, "12# ###-####"}} << ok << kWorkPhone << "F";
    QTest::newRow("work phone given") << Edits{{Field::o_phone, "703 555-0000"}} << none << kGood << "F";
    QTest::newRow("fax invalid") << Edits{{Field::f_phone, "703 555-00##"}} << ok << kFax << "F";
    // A lone "-" is accepted for fax and work phone, while the home ZIP rows show that "-" is
    // refused there.
    QTest::newRow("fax and work dash") << Edits{{Field::f_phone, "-"}, {Field::o_phone, "-"}} << none << kGood << "F";
    // The work phone is checked before the fax, so its message wins when both are invalid.
    QTest::newRow("work over fax") << Edits{{Field::o_phone, "12# ###-####"}, {Field::f_phone, "1## ###-####"}} << ok
                                   << kWorkPhone << "F";
    QTest::newRow("sex over work") << Edits{{Field::sex, ""}, {Field::o_phone, "12# ###-####"}} << ok << kSexEmpty
                                   << "";
    // A sex fault gives an OK box before the organisation phase can raise its Yes/No prompt.
    QTest::newRow("sex fault beats organisation prompt")
        << Edits{{Field::sex, ""}, {Field::o_name, "County Fire Dept"}} << ok << kSexEmpty << "";
    // With a valid sex and an incomplete organisation, the Yes/No prompt comes back together with
    // the upper-cased sex. So writeSex is set once rule 11 is passed, whatever the later phase
    // finds.
    QTest::newRow("sex upper-cased with organisation prompt")
        << Edits{{Field::sex, "m"}, {Field::o_name, "County Fire Dept"}} << int(Box::YesNo) << kOrgAddress << "M";
}

void FormCheckTest::sexPhoneFax()
{
    QFETCH(Edits, edits);
    QFETCH(int, box);
    QFETCH(QString, message);
    QFETCH(QString, sex);
    const FormCheckResult result = FormCheck::check(edited(edits));
    QCOMPARE(result.message, message);
    QCOMPARE(int(result.box), box);
    // Every row here gets past rules 1-10, so each one expects writeSex.
    QVERIFY(result.writeSex);
    QCOMPARE(result.sex, sex);
}

// Phase 2: a Yes/No box, or nothing wrong.
void FormCheckTest::organisation_data()
{
    QTest::addColumn<Edits>("edits");
    QTest::addColumn<QString>("message");  // "good": no box

    // With no organisation edits the section is empty and the form passes.
    QTest::newRow("empty section") << Edits{} << kGood;
    // The pick lists' "No Response" entries, including "000 No Response" for the position, count
    // as nothing given.
    QTest::newRow("pick lists on no answer") << Edits{{Field::ty_org, "No Response"},
                                                      {Field::juris, "No Response"},
                                                      {Field::cur_pos, "000 No Response"},
                                                      {Field::stat, "No Response"}}
                                             << kGood;
    // Texts of spaces and a padded blank ZIP mask are trimmed and count as empty.
    QTest::newRow("blank texts padded") << Edits{{Field::o_name, "  "},
                                                 {Field::o_st, " "},
                                                 {Field::o_zip, " #####-#### "}}
                                        << kGood;
    // The work phone does not count as part of the section; isOrganisationField also leaves it
    // out.
    QTest::newRow("work phone alone is not the section") << Edits{{Field::o_phone, "703 555-0000"}} << kGood;
    QTest::newRow("complete") << kOrganisation << kGood;
    QTest::newRow("complete with zip+4") << kOrganisation + Edits{{Field::o_zip, "22030-1234"}} << kGood;
    QTest::newRow("complete with employment") << kOrganisation
            + Edits{{Field::ty_org, "All Paid"},
                    {Field::juris, "Statewide"},
                    {Field::cur_pos, "101 911 OPERATOR"},
                    {Field::stat, "Volunteer"},
                    {Field::cur_years, "5"}} << kGood;

    // Step 15: incomplete but something given.
    QTest::newRow("name alone") << Edits{{Field::o_name, "County Fire Dept"}} << kOrgAddress;
    // A name with part of the address missing brings the address prompt, as does a blank ZIP mask
    // in the next row.
    QTest::newRow("name, city missing") << kOrganisation + Edits{{Field::o_city, ""}} << kOrgAddress;
    QTest::newRow("name, zip blank") << kOrganisation + Edits{{Field::o_zip, "#####-####"}} << kOrgAddress;
    // A complete address without a name asks only for the name.
    QTest::newRow("address without name") << kOrganisation + Edits{{Field::o_name, ""}} << kOrgName;
    // With neither name nor address, any single other section field brings the combined
    // name-and-address prompt.
    QTest::newRow("position alone") << Edits{{Field::cur_pos, "101 911 OPERATOR"}} << kOrgNameAndAddress;
    QTest::newRow("type alone") << Edits{{Field::ty_org, "All Paid"}} << kOrgNameAndAddress;
    QTest::newRow("jurisdiction alone") << Edits{{Field::juris, "Statewide"}} << kOrgNameAndAddress;
    QTest::newRow("status alone") << Edits{{Field::stat, "Volunteer"}} << kOrgNameAndAddress;
    QTest::newRow("years alone") << Edits{{Field::cur_years, "5"}} << kOrgNameAndAddress;
    QTest::newRow("city alone") << Edits{{Field::o_city, "Fairfax"}} << kOrgNameAndAddress;
    QTest::newRow("zip alone") << Edits{{Field::o_zip, "22030-####"}} << kOrgNameAndAddress;
    QTest::newRow("state alone") << Edits{{Field::o_st, "VA"}} << kOrgNameAndAddress;

    // Step 16: ZIP and state, for every form; replaces any step 15 message.
    QTest::newRow("zip dash alone") << Edits{{Field::o_zip, "-"}} << kOrgZip;
    QTest::newRow("complete but zip dash") << kOrganisation + Edits{{Field::o_zip, "-"}} << kOrgZip;
    QTest::newRow("complete, zip invalid") << kOrganisation + Edits{{Field::o_zip, "2203#-####"}} << kOrgZip;
    QTest::newRow("complete, state one character") << kOrganisation + Edits{{Field::o_st, "V"}} << kOrgState;
    QTest::newRow("complete, state three characters") << kOrganisation + Edits{{Field::o_st, "VAX"}} << kOrgState;
    QTest::newRow("complete, state not of the list") << kOrganisation + Edits{{Field::o_st, "XX"}} << kOrgState;
    QTest::newRow("complete, state and zip invalid")
        << kOrganisation + Edits{{Field::o_st, "V"}, {Field::o_zip, "2203#-####"}} << kOrgZipAndState;
    // A name alone would bring kOrgAddress at step 15, but the invalid ZIP replaces that message.
    QTest::newRow("name alone, zip invalid")
        << Edits{{Field::o_name, "County Fire Dept"}, {Field::o_zip, "1####-####"}} << kOrgZip;
    QTest::newRow("state alone, invalid") << Edits{{Field::o_st, "V"}} << kOrgState;
}

void FormCheckTest::organisation()
{
    QFETCH(Edits, edits);
    QFETCH(QString, message);
    const FormCheckResult result = FormCheck::check(edited(edits));
    QCOMPARE(result.message, message);
    // The expected box follows from the message: kGood means no box, anything else a Yes/No
    // prompt.
    QCOMPARE(result.box, message == kGood ? Box::None : Box::YesNo);
    QVERIFY(result.writeSex);
}

void FormCheckTest::checkLeavesTheSnapshotAlone()
{
    const FormTexts texts
        = edited({{Field::sex, " m "}, {Field::h_phone, " 703 555-1234 "}, {Field::o_name, " County Fire Dept "}});
    const FormTexts before = texts;
    const FormCheckResult result = FormCheck::check(texts);
    QCOMPARE(result.box, Box::YesNo);
    // The organisation name alone brings the Yes/No prompt, but the sex is still returned. The
    // caller writes it back when writeSex is set, because check itself changes nothing.
    QCOMPARE(result.sex, QStringLiteral(" M "));  // upper-cased, not trimmed
    // FormTexts compares equal, so check left every field of its input unchanged.
    QCOMPARE(texts, before);
}

void FormCheckTest::clearOrganisation()
{
    // Fields outside the section, such as work phone, race and e-mail, are filled too, to show
    // that clearOrganisation keeps them.
    FormTexts texts = edited(kOrganisation
                             + Edits{{Field::ty_org, "All Paid"},
                                     {Field::juris, "Statewide"},
                                     {Field::cur_pos, "101 911 OPERATOR"},
                                     {Field::stat, "Volunteer"},
                                     {Field::cur_years, "5"},
                                     {Field::o_phone, "703 555-0000"},
                                     {Field::race, "Hispanic"},
                                     {Field::email, "jane@doe.com"}});
    const FormTexts before = texts;
    FormCheck::clearOrganisation(texts);

    for (int i = 0; i < kFieldCount; ++i) {
        const auto field = static_cast<Field>(i);
        // The organisation ZIP is reset to the blank mask, not to an empty string. The other
        // section fields become empty, and all other fields keep their values.
        if (field == Field::o_zip)
            QCOMPARE(texts[i], QStringLiteral("#####-####"));
        else if (FormCheck::isOrganisationField(field))
            QCOMPARE(texts[i], QString());
        else
            QCOMPARE(texts[i], before[i]);
    }
    // The work phone is checked by name because it sits beside the section but must survive the
    // clear.
    QCOMPARE(at(texts, Field::o_phone), QStringLiteral("703 555-0000"));
}

// "No" clears the section and the form is then accepted; "Yes" changes nothing, so the
// prompt stays.
void FormCheckTest::answeringNoThenPasses()
{
    // The invalid state "V" brings the Yes/No prompt. After the clear the ZIP is the blank mask
    // and the rest is empty, so phase 2 finds an empty section and the form passes.
    FormTexts texts = edited({{Field::o_name, "County Fire Dept"}, {Field::o_st, "V"}});
    QCOMPARE(FormCheck::check(texts).box, Box::YesNo);
    FormCheck::clearOrganisation(texts);
    const FormCheckResult result = FormCheck::check(texts);
    QCOMPARE(result.box, Box::None);
    QCOMPARE(result.message, kGood);
}

void FormCheckTest::isOrganisationField_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<bool>("expected");
    // Ten organisation fields; o_phone is not among them.
    const QList<Field> organisation = {Field::o_name, Field::o_addr1, Field::o_city,  Field::o_st, Field::o_zip,
                                       Field::ty_org, Field::juris,   Field::cur_pos, Field::stat, Field::cur_years};
    // The cast assumes the Field values run from 0 to kFieldCount - 1 without gaps, so that every
    // field gets exactly one row.
    for (int i = 0; i < kFieldCount; ++i) {
        const auto field = static_cast<Field>(i);
        // Rows are named by index and the field is stored as an int column, so no meta-type for
        // Field is needed.
        QTest::addRow("field %d", i) << i << organisation.contains(field);
    }
}

void FormCheckTest::isOrganisationField()
{
    QFETCH(int, field);
    QFETCH(bool, expected);
    QCOMPARE(FormCheck::isOrganisationField(static_cast<Field>(field)), expected);
}

// Runs the tests without a GUI application. The .moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(FormCheckTest)
#include "FormCheck_test.moc"
