// The one rule for a valid registration through the officer's tool, the real executable in a
// child process: whole birth dates at import, every form rule refused at import as the form's
// check refuses it (one table drives both), the rows an older release let in listed by
// list --invalid, and set, which corrects a field through the rule and the trail.

#include "format/Csv.h"
#include "officer/OfficerStore.h"
#include "officer/StoreFiles.h"
#include "platform/Settings.h"
#include "record/CandidateSchema.h"
#include "record/RegistrationRule.h"
#include "support/Program.h"
#include "support/TestServer.h"
#include "support/TestSupport.h"
#include "validation/FormCheck.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

using Col = CandidateSchema::Column;
using Changes = QMap<QString, QVariant>;

// A store of either engine, made new.
struct Store
{
    // A "server" engine asks the shared test server for a new candidate database; any other engine
    // string, "sqlite" included, gets a file store in this Store's own temporary folder.
    // m_selector holds the arguments that point the tool at the same store.
    explicit Store(const QString &engine)
    {
        if (engine == QLatin1String("server")) {
            m_location = StoreLocation::server(TestServer::shared().createCandidateDatabase());
            m_selector = QStringList{QStringLiteral("--server"), m_location.target};
        } else {
            // The database file is made before m_location names it, so the file already exists
            // when OfficerStore or the tool opens it.
            StoreFiles::createDatabase(m_dir.path(), {});
            m_location = StoreLocation::file(m_dir.filePath(Paths::kDatabaseFileName));
            m_selector = QStringList{QStringLiteral("--folder"), m_dir.path()};
        }
    }
    // Rows written here go straight into the store, not through the tool's import. That is how
    // listInvalid and set get rows the rule refuses into a store at all.
    void insert(const CandidateRow &row) const { OfficerStore::open(m_location)->addRow(row); }
    std::vector<CandidateRow> rows() const
    {
        std::vector<CandidateRow> rows;
        // The callback copies every row it is handed and always returns true.
        OfficerStore::open(m_location)->forEachRow([&](const CandidateRow &row) {
            rows.push_back(row);
            return true;
        });
        return rows;
    }
    QStringList trail() const
    {
        QStringList entries;
        // Each entry is flattened to "what number columns", for example "change 222-22-2222
        // sex,h_st", which is the form set() compares against.
        OfficerStore::open(m_location)->forEachAuditEntry({}, [&](const dao::AuditEntry &entry) {
            entries << entry.what + QLatin1Char(' ') + entry.number + QLatin1Char(' ') + entry.columns;
            return true;
        });
        return entries;
    }

    // Members are built in declaration order, so the temporary folder exists before the
    // constructor body uses its path. It is unused for the server engine and is removed along with
    // the Store.
    QTemporaryDir m_dir;
    StoreLocation m_location;
    QStringList m_selector;
};

// Builds a full row in schema column order from sampleRow, with the named columns taken from
// changes instead. A column that sampleRow lacks gets an empty string, not a null. For example,
// sample(kNumber, {{"birth_date", "1/5/64"}}) is the sample registration with only its birth date
// replaced.
CandidateRow sample(const QString &number, const Changes &changes = {})
{
    const QMap<QString, QVariant> values = sampleRow(number);
    CandidateRow row;
    for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
        // The index c ties row[c] to the schema's column order, which is the order csv() writes
        // its header in, so each record lines up with the header.
        const QString &name = CandidateSchema::columns()[c];
        row[c] = changes.contains(name) ? changes.value(name) : values.value(name, QStringLiteral(""));
    }
    return row;
}

QByteArray csv(const std::vector<CandidateRow> &rows)
{
    QByteArray out;
    Csv::Record header;
    for (const QString &name : CandidateSchema::columns())
        header.push_back(Csv::Field::of(name));
    Csv::appendRecord(out, header);
    for (const CandidateRow &row : rows) {
        Csv::Record record;
        for (const QVariant &value : row)
            record.push_back(value.isNull() ? Csv::Field::nullField() : Csv::Field::of(value.toString()));
        Csv::appendRecord(out, record);
    }
    return out;
}

// exitCode starts at -1, so a Run that was never filled in fails every test that expects 0, 1 or
// 2.
struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the built executable at the compiled-in CANDIDATE_DB path in a child process, with input as
// its standard input, and decodes both outputs as UTF-8.
Run tool(const QStringList &args, const QByteArray &input = {})
{
    ProgramSetting setting;
    setting.input = input;
    const ProgramRun run = runProgram(QStringLiteral(CANDIDATE_DB), args, setting);
    return {run.exitCode, QString::fromUtf8(run.out), QString::fromUtf8(run.err)};
}

// The CSV is given as the child's standard input, with "-" as the file argument. Extra options
// come before the store selector.
Run import(const Store &store, const QByteArray &file, const QStringList &options = {})
{
    return tool(QStringList{QStringLiteral("import"), QStringLiteral("-")} + options + store.m_selector, file);
}

// A form its check takes, as FormTexts: the sample registration as the form shows it.
FormTexts validForm()
{
    // A masked box that has nothing typed in it holds its mask text, as formRuleAtImport writes
    // for any empty masked value. So h_zip has only its first five places filled, and the fax,
    // office phone and office ZIP are wholly unfilled.
    FormTexts texts;
    at(texts, Field::first_name) = QStringLiteral("First");
    at(texts, Field::last_name) = QStringLiteral("Doe");
    at(texts, Field::birth_date) = QStringLiteral("01/05/1964");
    at(texts, Field::sex) = QStringLiteral("F");
    at(texts, Field::h_addr1) = QStringLiteral("1 Main Street");
    at(texts, Field::h_city) = QStringLiteral("Springfield");
    at(texts, Field::h_st) = QStringLiteral("VA");
    at(texts, Field::h_zip) = QStringLiteral("22150-####");
    at(texts, Field::h_phone) = QStringLiteral("703 555-0100");
    at(texts, Field::f_phone) = QStringLiteral("### ###-####");
    at(texts, Field::o_phone) = QStringLiteral("### ###-####");
    at(texts, Field::o_zip) = QStringLiteral("#####-####");
    return texts;
}

// The tool's messages show this number as ***-**-2222, keeping only its last four digits.
const QString kNumber = QStringLiteral("222-22-2222");

}  // namespace

class CandidateDbRuleTest : public QObject
{
    Q_OBJECT

private slots:
    // Stops the whole run at once if the compiled-in executable path does not exist, rather than
    // letting every test fail on a missing program.
    void initTestCase() { QVERIFY(QFileInfo::exists(QStringLiteral(CANDIDATE_DB))); }

    // Birth dates as spreadsheets and mdb-export write them: stored whole, or refused with the way
    // to keep four digits; --century says the century of two-digit years.
    void datesInAndOut_data()
    {
        // Each row gives the birth date as written in the CSV, the tool options, and the date
        // expected in the store in mm/dd/yyyy form.
        QTest::addColumn<QString>("written");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("stored");  // empty: refused
        QTest::newRow("m/d/yyyy") << "1/5/1964" << QStringList() << "01/05/1964";
        QTest::newRow("mm/dd/yyyy") << "01/05/1964" << QStringList() << "01/05/1964";
        QTest::newRow("yyyy-mm-dd") << "1964-01-05" << QStringList() << "01/05/1964";
        QTest::newRow("mdb-export's date-time") << "06/10/1971 00:00:00" << QStringList() << "06/10/1971";
        QTest::newRow("LibreOffice's mm/dd/yy") << "03/02/05" << QStringList() << "";
        QTest::newRow("mdb-export -D '%x' with its time") << "06/10/71 00:00:00" << QStringList() << "";
        QTest::newRow("m/d/yy, --century 19") << "1/5/64" << QStringList{"--century", "19"} << "01/05/1964";
        QTest::newRow("mm/dd/yy, --century 20") << "03/02/05" << QStringList{"--century", "20"} << "03/02/2005";
        QTest::newRow("a whole year beside --century 19")
            << "03/02/2005" << QStringList{"--century", "19"} << "03/02/2005";
        // With --century 20, 1/5/64 would be 01/05/2064, a date still to come, so it is refused
        // even though its century was given.
        QTest::newRow("m/d/yy, --century 20: a birthday to come") << "1/5/64" << QStringList{"--century", "20"} << "";
    }
    void datesInAndOut()
    {
        QFETCH(QString, written);
        QFETCH(QStringList, options);
        QFETCH(QString, stored);
        // A new store for each row, so rows() shows only what this one import let in.
        const Store store(QStringLiteral("sqlite"));
        const Run run = import(store, csv({sample(kNumber, {{"birth_date", written}})}), options);
        if (stored.isEmpty()) {
            // A refused row gives exit status 1, not 2, which centuryRefused shows is used for a
            // bad option.
            QVERIFY2(run.exitCode == 1, qPrintable(run.err));
            QVERIFY2(run.err.contains(QStringLiteral("line 2: ***-**-2222 refused: birth_date: ")),
                     qPrintable(run.err));
            // The store stays empty: a refused row writes nothing.
            QVERIFY(store.rows().empty());
            // The two-digit-year advice is checked only when no --century was given. With
            // --century the refusal has another cause, such as a date still to come.
            if (options.isEmpty()) {
                QVERIFY2(run.err.contains(QLatin1Char('"') + written + QStringLiteral("\" has a two-digit year")),
                         qPrintable(run.err));
                QVERIFY2(run.err.contains(QStringLiteral("-D '%m/%d/%Y'")), qPrintable(run.err));
                QVERIFY2(run.err.contains(QStringLiteral("--century 19")), qPrintable(run.err));
            }
        } else {
            QVERIFY2(run.exitCode == 0, qPrintable(run.err));
            QCOMPARE(store.rows().size(), std::size_t(1));
            QCOMPARE(store.rows().front()[Col::birth_date].toString(), stored);
        }
    }

    void centuryRefused()
    {
        const Store store(QStringLiteral("sqlite"));
        const Run run = import(store, csv({sample(kNumber)}), {QStringLiteral("--century"), QStringLiteral("18")});
        // An unaccepted --century value is an argument error, status 2, which is kept apart from a
        // refused row's 1.
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(QStringLiteral("--century is 19")), qPrintable(run.err));
    }

    // One table: each value the form refuses, the form's check on it, and the import of the same
    // value, refused at its line and column in the form's words.
    void formRuleAtImport_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("value");
        // Whether CheckData itself refuses it; otherwise the field's own intake does (a pick
        // list's entries, the characters a text box takes) and fieldFaults says so.
        QTest::addColumn<bool>("byCheckData");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("faultAt");  // the column the fault is said of, when another
        const QString names = QStringLiteral("Please use only letters, spaces, apostrophes, hyphens and periods in ");
        const QString invalidBirthday = QStringLiteral("Invalid birthday. Please re-enter your birthday (mm/dd/yyyy).");
        // faultAt defaults to the column itself. It is given only when the fault is reported
        // against another field.
        const auto row = [](const char *name, const char *column, const QString &value, bool byCheckData,
                            const QString &message, const char *faultAt = nullptr) {
            QTest::newRow(name) << QString::fromLatin1(column) << value << byCheckData << message
                                << QString::fromLatin1(faultAt ? faultAt : column);
        };
        row("first name blank", "first_name", " ", true, "Please enter your first name.");
        row("last name empty", "last_name", "", true, "Please enter your last name.");
        row("a digit in a name", "first_name", "J0hn", true, names + "your first name.");
        row("a question mark for a letter", "last_name", "?ukasz", true, names + "your last name.");
        row("markup", "first_name", "<b>x</b>", true, names + "your first name.");
        // The \a escape puts a BEL control character inside the last name.
        row("a BEL", "last_name", "Do\ae", true, names + "your last name.");
        row("a line break", "h_city", "Spring\nfield", true, names + "your home city.");
        row("a semicolon", "h_addr1", "1 Main; St", true,
            "Please remove any semi-colons in the login information; they are invalid !");
        row("a semicolon in the e-mail", "email", "a@b.c;d@e.f", true,
            "Please remove any semi-colons in the login information; they are invalid !");
        row("no birthday", "birth_date", "", true, "Please enter your birthday (mm/dd/yyyy).");
        row("no such day", "birth_date", "02/30/1964", true, invalidBirthday);
        row("a birthday to come", "birth_date", "01/05/2090", true, invalidBirthday);
        row("the 19th century", "birth_date", "12/31/1899", true,
            "Invalid birthday. Only birthdays in the 20th and 21st centuries are acceptable. Please re-enter your "
            "birthday (mm/dd/yyyy).");
        row("sex X", "sex", "X", true, "Invalid value entered. Please enter 'm' for male, or 'f' for female.");
        row("sex blank", "sex", "", true, "Please enter 'm' for male, or 'f' for female.");
        row("state XX", "h_st", "XX", true, "Invalid home state. Please re-enter home state.");
        row("state Virginia", "h_st", "Virginia", true, "Invalid home state. Please re-enter home state.");
        row("state va", "h_st", "va", true, "Invalid home state. Please re-enter home state.");
        row("state one letter", "h_st", "V", true, "Invalid home state. Please re-enter home state.");
        row("no home state", "h_st", "", true, "Please select your home state.");
        row("no home ZIP", "h_zip", "", true, "Please enter your home ZIP code (5-digit or ZIP+4).");
        row("no home phone", "h_phone", "", true, "Please enter your home phone number.");
        row("a half home phone", "h_phone", "703 555-01##", true,
            "Invalid home phone number. Please re-enter phone number, including area code.");
        row("a bad fax", "f_phone", "703 55#-0100", true,
            "Invalid fax number. Please re-enter number, including area code, or leave blank.");
        // A name with no address leaves the organisation's address unfinished, so the fault is
        // said of o_addr1 rather than of o_name.
        row("an organisation's name alone", "o_name", "County Fire", true,
            "Please finish entering your organization's address (street, city, state, ZIP).", "o_addr1");
    }
    void formRuleAtImport()
    {
        QFETCH(QString, column);
        QFETCH(QString, value);
        QFETCH(bool, byCheckData);
        QFETCH(QString, message);
        QFETCH(QString, faultAt);

        // The form, given the value.
        FormTexts texts = validForm();
        // The column finds its form field by the text box's object name, "txt" followed by the
        // column, for example "txtfirst_name".
        const Field field = *fieldByObjectName(QStringLiteral("txt") + column);
        at(texts, field)
            = value.isEmpty() && fieldSpec(field).mask ? QString::fromLatin1(fieldSpec(field).mask) : value;
        const QList<FormCheck::FieldFault> faults = FormCheck::fieldFaults(texts);
        // validForm is otherwise accepted, so exactly one fault must come from the one changed
        // field.
        QCOMPARE(faults.size(), 1);
        QCOMPARE(faults.first().field, *fieldByObjectName(QStringLiteral("txt") + faultAt));
        // Messages are compared after oneLine, the same flattening the import's one-line error
        // relies on.
        QCOMPARE(RegistrationRule::oneLine(faults.first().message), message);
        // check gives one message for the whole form. Rows whose refusal lies only in a field's
        // intake expect "good" from it.
        const FormCheckResult checked = FormCheck::check(texts);
        if (byCheckData)
            QCOMPARE(RegistrationRule::oneLine(checked.message), message);
        else
            QCOMPARE(checked.message, QStringLiteral("good"));

        // The import, given the same value: refused at its line and column, in the form's words.
        const Store store(QStringLiteral("sqlite"));
        const Run run = import(store, csv({sample(QStringLiteral("111-11-1111")), sample(kNumber, {{column, value}})}));
        QVERIFY2(run.exitCode == 1, qPrintable(run.err));
        // The trailing newline pins the error to end right after the form's words.
        QVERIFY2(run.err.contains(QStringLiteral("line 3: ***-**-2222 refused: %1: %2\n").arg(faultAt, message)),
                 qPrintable(run.err));
        QVERIFY(store.rows().empty());
    }

    // Rows let in before the rule still load, and are listed with their faults.
    void listInvalid_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::newRow("sqlite") << "sqlite";
        QTest::newRow("server") << "server";
    }
    // Three rows go in past the rule. 111-11-1111 is valid, 222-22-2222 breaks three columns and
    // 333-33-3333 breaks one. Only the last two are listed, each on one line.
    void listInvalid()
    {
        QFETCH(QString, engine);
        const Store store(engine);
        store.insert(sample(QStringLiteral("111-11-1111")));
        store.insert(sample(kNumber, {{"birth_date", "3/2/05"}, {"h_st", "Virginia"}, {"first_name", "J0hn"}}));
        store.insert(sample(QStringLiteral("333-33-3333"), {{"sex", "X"}}));
        const Run run = tool(QStringList{QStringLiteral("list"), QStringLiteral("--invalid")} + store.m_selector);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // Faults are joined with "; " in the order first_name, birth_date, h_st, not the
        // alphabetical order the changes map holds. The two-digit year "3/2/05" is reported only
        // as an invalid birthday.
        QCOMPARE(run.out,
                 QStringLiteral("***-**-2222  first_name: Please use only letters, spaces, apostrophes, hyphens and "
                                "periods in your first name.; birth_date: Invalid birthday. Please re-enter your "
                                "birthday (mm/dd/yyyy).; h_st: Invalid home state. Please re-enter home state.\n"
                                "***-**-3333  sex: Invalid value entered. Please enter 'm' for male, or 'f' for "
                                "female.\n"));
        // The listing itself goes to standard output. The count of refused rows goes to standard
        // error, and the exit status is still 0.
        QVERIFY2(run.err.contains(QStringLiteral("2 rows the rule refuses")), qPrintable(run.err));

        // check names a file store by its bare folder path, but a server store by the same
        // --server selector the other commands use.
        const Run check
            = tool(QStringList{QStringLiteral("check")}
                   + (engine == QLatin1String("server") ? store.m_selector : QStringList{store.m_dir.path()}));
        QVERIFY2(check.out.contains(QStringLiteral("FAILED rows: 2 of 3 break the form's rule")),
                 qPrintable(check.out));
        QVERIFY2(check.out.contains(QStringLiteral("candidate-db list --invalid")), qPrintable(check.out));
    }

    // set: one field through the rule and the trail, as a station's change; refused values
    // change nothing.
    void set_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::newRow("sqlite") << "sqlite";
        QTest::newRow("server") << "server";
    }
    // set applies the rule to the whole row after the change, so a row that already breaks the
    // rule in two columns can only be corrected in one call.
    void set()
    {
        QFETCH(QString, engine);
        const Store store(engine);
        store.insert(sample(kNumber, {{"h_st", "Virginia"}, {"sex", "X"}}));
        const auto setting = [&](const QStringList &args) {
            return tool(QStringList{QStringLiteral("set"), kNumber} + args + store.m_selector);
        };

        // The row breaks the rule in two columns: one alone is refused, both together are taken.
        Run run = setting({QStringLiteral("h_st"), QStringLiteral("VA")});
        // Changing h_st alone still leaves sex X, so set is refused with the sex fault and h_st
        // stays "Virginia".
        QVERIFY2(run.exitCode == 1, qPrintable(run.err));
        QVERIFY2(run.err.contains(QStringLiteral("sex: Invalid value entered.")), qPrintable(run.err));
        QCOMPARE(store.rows().front()[Col::h_st].toString(), QStringLiteral("Virginia"));
        run = setting({QStringLiteral("h_st"), QStringLiteral("VA"), QStringLiteral("sex"), QStringLiteral("m")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // Both columns are named in the output and the store takes "m" as "M".
        QCOMPARE(run.out, QStringLiteral("changed sex, h_st of ***-**-2222\n"));
        QCOMPARE(store.rows().front()[Col::sex].toString(), QStringLiteral("M"));

        // A value the form refuses; a birth date written as the import takes it.
        run = setting({QStringLiteral("first_name"), QStringLiteral("J0hn")});
        QVERIFY2(run.exitCode == 1, qPrintable(run.err));
        QVERIFY2(run.err.contains(QStringLiteral("first_name: Please use only letters")), qPrintable(run.err));
        // An ISO date is taken as the import takes it and stored as mm/dd/yyyy: 1964-02-05 becomes
        // 02/05/1964.
        run = setting({QStringLiteral("birth_date"), QStringLiteral("1964-02-05")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(store.rows().front()[Col::birth_date].toString(), QStringLiteral("02/05/1964"));
        // Setting the value the row already holds exits 0 with a note and writes no trail entry,
        // as the two-entry trail below confirms.
        run = setting({QStringLiteral("birth_date"), QStringLiteral("02/05/1964")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(run.out, QStringLiteral("***-**-2222 holds these values already; nothing changed\n"));
        // set refuses a two-digit year just as the import does without --century, and the row
        // count stays at one.
        run = setting({QStringLiteral("birth_date"), QStringLiteral("1/5/64")});
        QVERIFY2(run.exitCode == 1, qPrintable(run.err));
        QVERIFY2(run.err.contains(QStringLiteral("two-digit year")), qPrintable(run.err));
        QCOMPARE(store.rows().size(), std::size_t(1));

        // Arguments.
        QCOMPARE(setting({QStringLiteral("ss_no"), QStringLiteral("333-33-3333")}).exitCode, 2);
        QCOMPARE(setting({QStringLiteral("nickname"), QStringLiteral("x")}).exitCode, 2);
        QCOMPARE(setting({QStringLiteral("h_st")}).exitCode, 2);
        // An unknown number is a refused request, status 1. Its message keeps the number masked,
        // and the full number never appears.
        run = tool(QStringList{QStringLiteral("set"), QStringLiteral("999-99-9999"), QStringLiteral("h_st"),
                               QStringLiteral("VA")}
                   + store.m_selector);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QStringLiteral("no registration with number ***-**-9999")), qPrintable(run.err));
        QVERIFY(!run.err.contains(QStringLiteral("999-99-9999")));

        // The trail: each change with its columns, as a station's.
        QStringList changes;
        // Only "change " entries are kept. The expected two are the sex and h_st fix and the ISO
        // birth date, so refused, unchanged and malformed calls add none. Columns are joined with
        // "," here, unlike the ", " on standard output.
        for (const QString &entry : store.trail()) {
            if (entry.startsWith(QLatin1String("change ")))
                changes << entry;
        }
        QCOMPARE(changes,
                 (QStringList{QStringLiteral("change 222-22-2222 sex,h_st"),
                              QStringLiteral("change 222-22-2222 birth_date")}));
    }
};

// The test runs without a GUI application object, as only child processes and stores are used.
QTEST_GUILESS_MAIN(CandidateDbRuleTest)
#include "candidate_db_rule_test.moc"
