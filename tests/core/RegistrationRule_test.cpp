// The one rule for a valid registration on stored rows: what the form's save writes passes, what
// the form refuses is refused in the form's words, and birth dates come whole.

#include "entry/PickLists.h"
#include "record/Registration.h"
#include "record/RegistrationRule.h"
#include "support/TestSupport.h"
#include "validation/FormCheck.h"

#include <QTest>

namespace {

// A fixed "today" keeps birthday-in-the-future checks independent of the clock.
const QDate kToday(2026, 6, 15);
// A QString-typed null QVariant, the way a database NULL column arrives, as opposed to an empty
// string.
const QVariant kNull = QVariant(QMetaType::fromType<QString>());

// Builds a full row in CandidateSchema column order from the sample row, then overrides named
// columns. A column absent from the sample gets an empty string, and a key in changes that names
// no column is ignored.
CandidateRow rowWith(const QMap<QString, QVariant> &changes)
{
    const QMap<QString, QVariant> values = sampleRow(QStringLiteral("123-45-6789"));
    CandidateRow row;
    for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
        const QString &name = CandidateSchema::columns()[c];
        row[c] = changes.contains(name) ? changes.value(name) : values.value(name, QStringLiteral(""));
    }
    return row;
}

}  // namespace

class RegistrationRuleTest : public QObject
{
    Q_OBJECT

private slots:
    // Each form a person or a program writes a birth date in, and what is stored.
    void wholeBirthDate_data()
    {
        // A century of 0 means none was given. A two-digit year is then refused, while 19 or 20
        // supplies the missing digits, and four-digit years ignore it.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("century");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("refused");
        QTest::newRow("m/d/yyyy") << "1/5/1964" << 0 << "01/05/1964" << false;
        QTest::newRow("mm/dd/yyyy") << "01/05/1964" << 0 << "01/05/1964" << false;
        QTest::newRow("iso") << "1964-01-05" << 0 << "01/05/1964" << false;
        QTest::newRow("date-time, zero time") << "06/10/1971 00:00:00" << 0 << "06/10/1971" << false;
        QTest::newRow("iso date-time") << "1971-06-10T00:00:00" << 0 << "06/10/1971" << false;
        QTest::newRow("midnight, 12-hour clock") << "6/10/1971 12:00:00 AM" << 0 << "06/10/1971" << false;
        QTest::newRow("blanks around") << " 1/5/1964 " << 0 << "01/05/1964" << false;
        QTest::newRow("two-digit year") << "03/02/05" << 0 << "03/02/05" << true;
        QTest::newRow("two-digit year, date-time") << "06/10/71 00:00:00" << 0 << "06/10/71 00:00:00" << true;
        // A two-digit year with century 19 gains the 19 prefix, and month and day are zero-padded
        // to two digits.
        QTest::newRow("two-digit year, century 19") << "1/5/64" << 19 << "01/05/1964" << false;
        QTest::newRow("two-digit year, century 20") << "03/02/05" << 20 << "03/02/2005" << false;
        QTest::newRow("four digits, century ignored") << "01/05/1964" << 20 << "01/05/1964" << false;
        QTest::newRow("a time that is not zero: left to the rule")
            << "06/10/1971 13:45:00" << 0 << "06/10/1971 13:45:00" << false;
        QTest::newRow("no date: left to the rule") << "Jan 5 1964" << 0 << "Jan 5 1964" << false;
        QTest::newRow("blank mask") << "##/##/####" << 0 << "##/##/####" << false;
        QTest::newRow("empty") << "" << 0 << "" << false;
    }
    void wholeBirthDate()
    {
        QFETCH(QString, text);
        QFETCH(int, century);
        QFETCH(QString, stored);
        QFETCH(bool, refused);
        const RegistrationRule::WholeDate date = RegistrationRule::wholeBirthDate(text, century);
        // When a date is refused, the stored value is the input text unchanged, as in the
        // two-digit-year rows.
        QCOMPARE(date.value, stored);
        // An empty fault means the text was accepted or passed through. Unreadable text and
        // non-zero times come back unchanged with no fault, leaving the refusal to faultTexts.
        QCOMPARE(!date.fault.isEmpty(), refused);
        if (refused) {
            // The fault quotes the offending text and names the -D '%m/%d/%Y' and --century 19
            // options that would resolve it.
            QVERIFY2(date.fault.contains(QLatin1Char('"') + text + QLatin1Char('"')), qPrintable(date.fault));
            QVERIFY2(date.fault.contains(QLatin1String("-D '%m/%d/%Y'")), qPrintable(date.fault));
            QVERIFY2(date.fault.contains(QLatin1String("--century 19")), qPrintable(date.fault));
        }
    }

    // A stored row: its faults, one a column, in the form's words.
    void faults_data()
    {
        QTest::addColumn<QVariantMap>("changes");
        // The list comparison is order-sensitive, so expected faults appear in the order
        // faultTexts reports them, at most one for each column.
        QTest::addColumn<QStringList>("faults");
        using Changes = QMap<QString, QVariant>;
        QTest::newRow("the sample") << Changes{} << QStringList{};
        QTest::newRow("an organisation, whole")
            << Changes{{"o_name", "County Fire"}, {"o_addr1", "2 Elm St"}, {"o_city", "Fairfax"}, {"o_st", "VA"},
                       {"o_zip", "22030"},        {"cur_pos", "173"},      {"juris", "3"},        {"cur_years", "12"}}
            << QStringList{};
        // A lower-case sex and a NULL e-mail are both accepted.
        QTest::newRow("lower-case sex, NULL e-mail") << Changes{{"sex", "m"}, {"email", kNull}} << QStringList{};
        QTest::newRow("a two-digit year")
            << Changes{{"birth_date", "1/5/64"}}
            << QStringList{"birth_date: Invalid birthday. Please re-enter your birthday (mm/dd/yyyy)."};
        // A birthday after kToday is refused in the form's words.
        QTest::newRow("a birthday to come")
            << Changes{{"birth_date", "01/05/2090"}}
            << QStringList{"birth_date: Invalid birthday. Please re-enter your birthday (mm/dd/yyyy)."};
        // Dashes get a message of their own, which comes from the rule rather than from the form.
        QTest::newRow("dashes for slashes")
            << Changes{{"birth_date", "01-05-1964"}}
            << QStringList{"birth_date: not a birthday mm/dd/yyyy between 1900 and 2099"};
        QTest::newRow("names, state, sex, years")
            << Changes{{"first_name", "J0hn"}, {"last_name", ""},   {"h_st", "Virginia"},
                       {"sex", "X"},           {"cur_years", "ab"}, {"o_name", "Acme"}}
            << QStringList{"first_name: Please use only letters, spaces, apostrophes, hyphens and periods in your "
                           "first name.",
                           "last_name: Please enter your last name.",
                           "sex: Invalid value entered. Please enter 'm' for male, or 'f' for female.",
                           "h_st: Invalid home state. Please re-enter home state.",
                           "o_addr1: Please finish entering your organization's address (street, city, state, ZIP).",
                           "cur_years: Please use only digits for your years in your position."};
        QTest::newRow("a semicolon, a line break, a stored form")
            << Changes{{"h_addr1", "1 Main; St"}, {"h_city", "Spring\nfield"}, {"h_phone", "703-555-0100"}}
            << QStringList{"h_addr1: Please remove any semi-colons in the login information; they are invalid !",
                           "h_city: Please use only letters, spaces, apostrophes, hyphens and periods in your home "
                           "city.",
                           "h_phone: not a phone number ### ###-####"};
        // The 21-character first name is reported alone, with no fault raised for the sex of X
        // that would otherwise fail.
        QTest::newRow("too long: said alone") << Changes{{"first_name", QString(21, QLatin1Char('a'))}, {"sex", "X"}}
                                              << QStringList{"first_name: longer than 20 characters"};
    }
    void faults()
    {
        QFETCH(QVariantMap, changes);
        QFETCH(QStringList, faults);
        QCOMPARE(RegistrationRule::faultTexts(rowWith(changes), kToday), faults);
    }

    // What the form's save writes of a form its check takes is a row the rule takes.
    void savedFormsPass()
    {
        // First fills only the personal fields and requires that FormCheck answers "good" and that
        // the row rowFromForm builds raises no faults. Then it adds the organisation block and
        // requires the same of the whole form.
        FormValues form;
        form.setText(Field::first_name, QStringLiteral("Zo\u00EB Ann"));
        form.setText(Field::last_name, QStringLiteral("O'Brien-M\u00FCller"));
        form.setText(Field::birth_date, QStringLiteral("02/29/2000"));
        form.setText(Field::sex, QStringLiteral("F"));
        form.setText(Field::h_addr1, QStringLiteral("1 Main St."));
        form.setText(Field::h_city, QStringLiteral("St. Louis"));
        form.list(Field::h_st).setText(QStringLiteral("MO"));
        // The ZIP keeps its unfilled mask characters, and both checks still accept it.
        form.setText(Field::h_zip, QStringLiteral("63101-####"));
        form.setText(Field::h_phone, QStringLiteral("314 555-0100"));
        QCOMPARE(FormCheck::check(form.texts(), kToday).message, QStringLiteral("good"));
        QCOMPARE(RegistrationRule::faultTexts(rowFromForm(QStringLiteral("123-45-6789"), form), kToday), QStringList());

        form.setText(Field::o_name, QStringLiteral("County Fire"));
        form.setText(Field::o_addr1, QStringLiteral("2 Elm St"));
        form.setText(Field::o_city, QStringLiteral("Fairfax"));
        form.list(Field::o_st).setText(QStringLiteral("VA"));
        form.setText(Field::o_zip, QStringLiteral("22030-1234"));
        form.setText(Field::cur_years, QStringLiteral("7"));
        const QStringList &positions = pickListEntries(PickListId::CurPos);
        // The position is chosen by its list index, found by searching for its text, the way the
        // combo box records a pick.
        form.list(Field::cur_pos).setListIndex(int(positions.indexOf(QStringLiteral("173 FIRE CAPTAIN"))));
        form.list(Field::juris).setListIndex(2);
        QCOMPARE(FormCheck::check(form.texts(), kToday).message, QStringLiteral("good"));
        // The same social number and form go through rowFromForm again, now with every
        // organisation column filled.
        QCOMPARE(RegistrationRule::faultTexts(rowFromForm(QStringLiteral("123-45-6789"), form), kToday), QStringList());
    }
};

QTEST_GUILESS_MAIN(RegistrationRuleTest)
#include "RegistrationRule_test.moc"
