// The server refuses what a station saves by the one rule for a valid registration, which the
// form and the officer's import hold a row to: the server's check (candidate_row_faults, in
// PL/pgSQL) and the rule's (RegistrationRule, in C++) give the same faults, in the same words, for
// every row tried here.

#include "entry/PickLists.h"
#include "platform/Settings.h"
#include "record/RegistrationRule.h"
#include "support/RawSql.h"
#include "support/TestServer.h"
#include "support/TestSupport.h"

#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

namespace {

// A null that still carries the string type, so a bound value reaches the server as SQL NULL and
// stays apart from the empty string that other rows try.
const QVariant kNull = QVariant(QMetaType::fromType<QString>());

// Builds a whole row from the sample row for 123-45-6789 and puts each changed column in its
// place. A column the sample lacks becomes the empty string, and a key in changes that names no
// schema column is dropped without a word.
CandidateRow rowWith(const QMap<QString, QVariant> &changes)
{
    const QMap<QString, QVariant> values = sampleRow(QStringLiteral("123-45-6789"));
    CandidateRow row;
    for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
        const QString &name = CandidateSchema::columns()[c];
        // contains() is asked rather than the value, so a change to kNull does replace the
        // sample's value instead of falling back to it.
        row[c] = changes.contains(name) ? changes.value(name) : values.value(name, QStringLiteral(""));
    }
    return row;
}

// One column changed and every other column as in the sample row.
CandidateRow rowWith(const QString &column, const QVariant &value)
{
    return rowWith(QMap<QString, QVariant>{{column, value}});
}

// The map is taken by value, so kOrganisation itself is never altered; insert replaces the column
// if it is already there. For example, with(kOrganisation, "o_city", name) gives the ten
// organisation columns with only o_city swapped.
QMap<QString, QVariant> with(QMap<QString, QVariant> changes, const char *column, const QVariant &value)
{
    changes.insert(QString::fromLatin1(column), value);
    return changes;
}

// A whole organisation, to try its columns one at a time.
const QMap<QString, QVariant> kOrganisation{
    {"o_name", "County Fire"}, {"o_addr1", "2 Elm St"}, {"o_city", "Fairfax"}, {"o_st", "VA"}, {"o_zip", "22030"},
    {"cur_pos", "173"},        {"juris", "3"},          {"ty_org", "1"},       {"stat", "2"},  {"cur_years", "12"}};

}  // namespace

// Every test builds a row, has both the server's candidate_row_faults and
// RegistrationRule::faultTexts judge it, and fails on the first row where their joined fault texts
// differ.
class ServerRowCheckTest : public QObject
{
    Q_OBJECT

private slots:
    // One candidate database on the shared server, and one raw connection to it that every call of
    // compare uses.
    void initTestCase()
    {
        m_store = TestServer::shared().createCandidateDatabase();
        m_sql = std::make_unique<RawSql>(StoreLocation::server(m_store));
    }
    // Closes the raw connection once all rows have run.
    void cleanupTestCase() { m_sql.reset(); }

    // Each row changes one column and keeps the rest of the sample row, so any fault found comes
    // from that one value.
    void sameFaults_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("value");
        // e is one UTF-16 unit, while clef lies outside the basic plane and takes two. The length
        // rows below set 20 against 21 of e, and 10 against 11 of clef (20 against 22 units), so a
        // check that counts units instead of characters would part from one that counts
        // characters.
        const QString e = QStringLiteral("\u00E9");
        const QString clef = QStringLiteral("\U0001D11E");
        const auto row = [](const char *column, const QVariant &value) {
            // The tag shows NULL for a null value and a quoted text otherwise, so the null and the
            // empty string get different tags.
            QTest::addRow("%s %s", column, value.isNull() ? "NULL" : qPrintable("\"" + value.toString() + "\""))
                << QString::fromLatin1(column) << value;
        };
        // Social security numbers that are near the plain form: other separators, a trailing
        // space, empty, a full-width last digit and a leading byte-order mark.
        for (const QString &text :
             {QStringLiteral("987-65-4321"), QStringLiteral("987 65 4321"), QStringLiteral("987-65-4321 "),
              QStringLiteral(""), QStringLiteral("987-65-432\uFF11"), QStringLiteral("\uFEFF987-65-4321")})
            row("ss_no", text);
        row("ss_no", kNull);
        // Dates in other layouts, masks made of #, impossible days, leap days in 1900 and 2000,
        // the edges of the century, and an Arabic-Indic digit.
        for (const QString &text :
             {QStringLiteral("01/05/1964"),       QStringLiteral("1/5/64"),     QStringLiteral("##/##/####"),
              QStringLiteral(" ## / ## / #### "), QStringLiteral("02/30/1964"), QStringLiteral("01/05/1864"),
              QStringLiteral("01-05-1964"),       QStringLiteral("19640105"),   QStringLiteral(" 1 / 5 / 1964 "),
              QStringLiteral("02/29/1900"),       QStringLiteral("02/29/2000"), QStringLiteral("12/31/2099"),
              QStringLiteral("01/01/2100"),       QStringLiteral("13/01/1964"), QStringLiteral("01/00/1964"),
              QStringLiteral("01/##/1964"),       QStringLiteral("99/99/9999"), QStringLiteral("1/5/064"),
              QStringLiteral("01/05/196\u0664"),  QStringLiteral("1/5/64/1")})
            row("birth_date", text);
        row("birth_date", kNull);
        for (const QString &text : {QStringLiteral("703 555-0100"), QStringLiteral("### ###-####"),
                                    QStringLiteral("703-555-0100"), QStringLiteral("703 555-01##"), QStringLiteral("-"),
                                    QStringLiteral("   "), QStringLiteral("703\u00A0555-0100")})
            row("h_phone", text);
        for (const QString &text : {QStringLiteral("-"), QStringLiteral(" - "), QStringLiteral(""),
                                    QStringLiteral("  "), QStringLiteral("\u2013")})
            row("f_phone", text);
        row("o_phone", QStringLiteral("(703) 555-0100"));
        for (const QString &text :
             {QStringLiteral("22150-####"), QStringLiteral("22150-1234"), QStringLiteral("22150"),
              QStringLiteral("22150-"), QStringLiteral("2215"), QStringLiteral("22150-12##"), QStringLiteral("#####"),
              QStringLiteral("22150\t"), QStringLiteral(" 22150-1234 "), QStringLiteral("221501"),
              QStringLiteral("2215\u0660"), QStringLiteral("\u300022150\u3000")})
            row("h_zip", text);
        for (const QString &text : {QStringLiteral("#####-####"), QStringLiteral("ABCDE-####")})
            row("o_zip", text);
        // Race codes around the list's range, with signs, padding, a word and a non-ASCII digit,
        // to see how each side parses a number.
        for (const QString &text :
             {QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("-1"), QStringLiteral("-2"),
              QStringLiteral(" 1"), QStringLiteral("01"), QStringLiteral("White"), QStringLiteral("\u0661"),
              QStringLiteral("+1"), QStringLiteral("-0")})
            row("race", text);
        for (const QString &text : {QStringLiteral("9"), QStringLiteral("10")})
            row("juris", text);
        row("stat", QStringLiteral("4"));
        row("ty_org", QStringLiteral("99999999999"));
        row("ty_org", kNull);
        for (const QString &text :
             {QStringLiteral("173"), QStringLiteral("000"), QStringLiteral("17"), QStringLiteral("999"),
              QStringLiteral("173 FIRE CAPTAIN"), QStringLiteral("17") + e})
            row("cur_pos", text);
        row("first_name", QStringLiteral(" any text; at all "));
        row("first_name", QString(20, e.front()));
        row("first_name", QString(21, e.front()));
        row("first_name", clef.repeated(10));
        row("first_name", clef.repeated(11));
        row("email", kNull);
        row("email", QString(36, QLatin1Char('x')));
        row("h_st", QString(256, e.front()));
        row("sex", QStringLiteral("FF"));
    }

    // The form's content rules: names in every script, the lists, the sex, the years, the
    // birthday to come, the organisation given in part.
    void formRules_data()
    {
        // Changes is the same map type as QVariantMap, so a Changes value can go straight into
        // this column.
        QTest::addColumn<QVariantMap>("changes");
        using Changes = QMap<QString, QVariant>;
        for (const QString &name : {QStringLiteral("Zo\u00EB"),
                                    QStringLiteral("Zoe\u0308"),
                                    QStringLiteral("O\u2019Brien"),
                                    QStringLiteral("O'Brien-Smith Jr."),
                                    QStringLiteral("\u0417\u043E\u044F"),
                                    QStringLiteral("\u674E\u5C0F\u9F8D"),
                                    QStringLiteral("\u05E9\u05E8\u05D4"),
                                    QStringLiteral("\U00020000"),
                                    QStringLiteral("J0hn"),
                                    QStringLiteral("?ukasz"),
                                    QStringLiteral("Zo\u00C3\u00AB"),
                                    QStringLiteral("<b>x</b>"),
                                    QStringLiteral("a\u0007"),
                                    QStringLiteral("a\nb"),
                                    QStringLiteral("a\tb"),
                                    QStringLiteral("a;b"),
                                    QStringLiteral(" "),
                                    QStringLiteral("\U0001F600"),
                                    QStringLiteral("a\u00A0b"),
                                    QStringLiteral("\u02B0"),
                                    QStringLiteral("_"),
                                    QStringLiteral("\u2160")}) {
            // Each name is tried in seven text columns on their own. It is then tried again as the
            // city of a whole organisation, so a fault for an organisation given only in part does
            // not hide the name's own fault.
            for (const char *column : {"first_name", "last_name", "h_city", "o_city", "h_addr1", "email", "o_name"})
                QTest::addRow("%s %s", column, qPrintable(name)) << Changes{{column, name}};
            QTest::addRow("organisation's city %s", qPrintable(name)) << with(kOrganisation, "o_city", name);
        }
        for (const QString &state :
             {QStringLiteral("VA"), QStringLiteral("XX"), QStringLiteral("va"), QStringLiteral("Virginia"),
              QStringLiteral(" VA "), QStringLiteral("V"), QStringLiteral(""), QStringLiteral("WY")}) {
            QTest::addRow("h_st %s", qPrintable(state)) << Changes{{"h_st", state}};
            QTest::addRow("o_st %s", qPrintable(state)) << with(kOrganisation, "o_st", state);
        }
        for (const QString &sex : {QStringLiteral("M"), QStringLiteral("f"), QStringLiteral("X"), QStringLiteral(" "),
                                   QStringLiteral(""), QStringLiteral("\u00DF")})
            QTest::addRow("sex %s", qPrintable(sex)) << Changes{{"sex", sex}};
        for (const QString &years : {QStringLiteral("12"), QStringLiteral("ab"), QStringLiteral(" 1"),
                                     QStringLiteral("-1"), QStringLiteral("\u0661")}) {
            QTest::addRow("cur_years %s", qPrintable(years)) << with(kOrganisation, "cur_years", years);
        }
        // Worked out from today's date when the rows are built, so "future" is always tomorrow on
        // the day the test runs.
        const QString future = QDate::currentDate().addDays(1).toString(QStringLiteral("MM/dd/yyyy"));
        for (const QString &date :
             {future, QDate::currentDate().toString(QStringLiteral("MM/dd/yyyy")), QStringLiteral("01/05/2090"),
              QStringLiteral("12/31/1899"), QStringLiteral("01-05-1964"), QStringLiteral(" 01/05/1964 "),
              QStringLiteral("01/05/1964 00:00:00"), QStringLiteral("1964-01-05")})
            QTest::addRow("birth_date %s", qPrintable(date)) << Changes{{"birth_date", date}};
        // The organisation given in part: each column alone, and the whole but one.
        for (auto it = kOrganisation.begin(); it != kOrganisation.end(); ++it) {
            // Each organisation column alone, and then the whole organisation with that same
            // column emptied; insert overwrites the column's value with "".
            QTest::addRow("organisation: %s alone", qPrintable(it.key())) << Changes{{it.key(), it.value()}};
            Changes without = kOrganisation;
            without.insert(it.key(), QStringLiteral(""));
            QTest::addRow("organisation without %s", qPrintable(it.key())) << without;
        }
        QTest::newRow("organisation, ZIP -") << with(kOrganisation, "o_zip", QStringLiteral("-"));
        QTest::newRow("organisation, positions none") << Changes{{"juris", "-1"}, {"cur_pos", "000"}, {"stat", "0"}};
        QTest::newRow("organisation, a code out of the list") << Changes{{"cur_pos", "999"}};
        QTest::newRow("phones: fax and work") << Changes{{"f_phone", "703 55#-0100"}, {"o_phone", "--"}};
        QTest::newRow("everything at once")
            << Changes{{"first_name", "J0hn"}, {"last_name", ""},  {"birth_date", "1/5/64"}, {"sex", "X"},
                       {"h_addr1", "a;b"},     {"h_city", ""},     {"h_st", "XX"},           {"h_zip", ""},
                       {"h_phone", ""},        {"o_name", "Acme"}, {"cur_years", "ab"},      {"email", ";"}};
    }

    void formRules()
    {
        QFETCH(QVariantMap, changes);
        // The data tag serves as the label in the failure message.
        compare(rowWith(changes), QString::fromLatin1(QTest::currentDataTag()));
    }

    void sameFaults()
    {
        QFETCH(QString, column);
        QFETCH(QVariant, value);
        compare(rowWith(column, value), column);
    }

    // Every code of the position list, and every position of the four lists, is taken by both.
    void everyListEntry()
    {
        // The code is the first three characters of each entry in the position list.
        for (const QString &entry : pickListEntries(PickListId::CurPos))
            compare(rowWith(QStringLiteral("cur_pos"), entry.left(3)), entry);
        const QList<QPair<QString, PickListId>> lists{{QStringLiteral("race"), PickListId::Race},
                                                      {QStringLiteral("juris"), PickListId::Juris},
                                                      {QStringLiteral("ty_org"), PickListId::TyOrg},
                                                      {QStringLiteral("stat"), PickListId::Stat}};
        for (const auto &[column, list] : lists) {
            // From one below the list to one past its end. A list of five entries, for example,
            // tries -1 through 5, so both sides must agree at each edge.
            for (int position = -1; position <= int(pickListEntries(list).size()); ++position)
                compare(rowWith(column, QString::number(position)), column);
        }
    }

    // Values a character or two away from a plain form, in every checked column.
    void nearMisses()
    {
        // Base values that are plain, or as near plain as these columns allow; one or two random
        // edits then push them across their rules.
        const QList<QPair<QString, QString>> plain = {
            {QStringLiteral("ss_no"), QStringLiteral("987-65-4321")},
            {QStringLiteral("birth_date"), QStringLiteral("02/28/1964")},
            {QStringLiteral("h_phone"), QStringLiteral("703 555-0100")},
            {QStringLiteral("f_phone"), QStringLiteral("### ###-####")},
            {QStringLiteral("o_phone"), QStringLiteral("-")},
            {QStringLiteral("h_zip"), QStringLiteral("22150-1234")},
            {QStringLiteral("o_zip"), QStringLiteral("22150")},
            {QStringLiteral("race"), QStringLiteral("5")},
            {QStringLiteral("juris"), QStringLiteral("-1")},
            {QStringLiteral("cur_pos"), QStringLiteral("173")},
            {QStringLiteral("first_name"), QStringLiteral("Zoe Ann Smith-Jones")},
        };
        // clef takes two UTF-16 units here, so at() can pick half of a surrogate pair; such values
        // are skipped further down.
        const QString alphabet = QStringLiteral("0123456789-/# #\t\u00E9\uFEFF\u0661\U0001D11E");
        // A fixed seed, so every run tries the same 2000 values and a failure can be repeated.
        QRandomGenerator random(28);
        for (int round = 0; round < 2000; ++round) {
            const auto &[column, base] = plain[random.bounded(int(plain.size()))];
            QString value = base;
            // One or two edits. Each edit inserts, replaces or removes one character at a random
            // place.
            for (int edits = 1 + random.bounded(2); edits > 0; --edits) {
                const QChar c = alphabet.at(random.bounded(int(alphabet.size())));
                // at may equal size: an insert then appends, a replace does nothing and a remove
                // takes nothing away.
                const int at = random.bounded(int(value.size()) + 1);
                switch (random.bounded(3)) {
                case 0:
                    value.insert(at, c);
                    break;
                case 1:
                    if (at < value.size())
                        value[at] = c;
                    break;
                default:
                    value.remove(at, 1);
                    break;
                }
            }
            // A lone surrogate does not survive the trip to UTF-8 and back, so comparing the round
            // trip with the value finds one.
            if (QString::fromUtf8(value.toUtf8()) != value)
                continue;  // half of a surrogate pair: no text of a store holds one
            compare(rowWith(column, value), column + QStringLiteral(" \"") + value + QLatin1Char('"'));
            // QFAIL inside compare returns only from compare, so the loop has to check for a
            // failure itself to stop at the first failing value.
            if (QTest::currentTestFailed())
                return;
        }
    }

    // The server's erase masks a number in the trail as the tools mask it on a screen.
    void erasedNumberMaskedAsEverywhere()
    {
        // An audit row holding a full number, which the server's erase function must then mask.
        const QString number = QStringLiteral("321-54-9876");
        QSqlQuery query(m_sql->connection());
        QVERIFY2(query.exec(QStringLiteral("INSERT INTO tblcandidateaudit (at_utc, what, ss_no) VALUES (now(), "
                                           "'registration', '%1')")
                                .arg(number)),
                 qPrintable(query.lastError().text()));
        QVERIFY2(query.exec(QStringLiteral("SELECT candidate_audit_erase('%1')").arg(number)),
                 qPrintable(query.lastError().text()));
        QVERIFY(query.exec(QStringLiteral("SELECT ss_no FROM tblcandidateaudit WHERE what = 'registration'")));
        QVERIFY(query.next());
        // Privacy::maskNumber gives the screen's masked form, which the server's masking must
        // match character for character.
        QCOMPARE(query.value(0).toString(), Privacy::maskNumber(number));
    }

private:
    // Sends the row to candidate_row_faults as one array with a placeholder per column, bound in
    // column order. The server's list, joined with newlines, is then compared with the C++ rule's,
    // so the faults must match in wording, in count and in order.
    void compare(const CandidateRow &row, const QString &what)
    {
        QStringList marks;
        for (int c = 0; c < CandidateSchema::kColumnCount; ++c)
            marks << QStringLiteral("?::text");
        QSqlQuery query(m_sql->connection());
        // Each ?::text makes the server read the bound value as text, so the function gets an
        // array of text whatever type the driver gives the value, and a null stays null.
        query.prepare(QStringLiteral("SELECT array_to_string(candidate_row_faults(ARRAY[%1]), E'\\n')")
                          .arg(marks.join(QLatin1Char(','))));
        for (const QVariant &value : row)
            query.addBindValue(value);
        QVERIFY2(query.exec() && query.next(), qPrintable(query.lastError().text()));
        const QString server = query.value(0).toString();
        const QString import = RegistrationRule::faultTexts(row).join(QLatin1Char('\n'));
        // Both sides give the empty string when a row has no faults, so a row that is clean on
        // both sides passes.
        if (server != import)
            QFAIL(
                qPrintable(QStringLiteral("%1: the server says \"%2\", the import \"%3\"").arg(what, server, import)));
    }

    // The name of the candidate database made for this test, which the raw connection is opened
    // on.
    QString m_store;
    std::unique_ptr<RawSql> m_sql;
};

QTEST_GUILESS_MAIN(ServerRowCheckTest)
#include "ServerRowCheck_test.moc"
