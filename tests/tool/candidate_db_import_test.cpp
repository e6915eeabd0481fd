// candidate-db import as a records officer meets it: files of other programs told apart, a
// re-import that says what it changed, an old table's export taken, messages that say what to
// fix, and a CSV export that went through LibreOffice and came back. The real executable in a
// child process, on a SQLite file and on a throwaway server.

#include "entry/PickLists.h"
#include "format/Csv.h"
#include "officer/OfficerStore.h"
#include "officer/StoreFiles.h"
#include "platform/Settings.h"
#include "record/CandidateSchema.h"
#include "support/Program.h"
#include "support/RawSql.h"
#include "support/TestServer.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Col = CandidateSchema::Column;

// Bundles one store for a single test case: a temporary folder, which also holds the database file
// when `conninfo` is empty, and a server connection string otherwise. The folder is made even for
// a server store and is left unused there. `location()` and `selector()` point the test's own
// reads and the child tool at the same store.
struct Store
{
    QTemporaryDir dir;
    QString conninfo;  // a server's; empty for a file

    // Builds where the in-process reads go. A file store is the file named
    // `Paths::kDatabaseFileName` inside `dir`, the same folder `selector()` hands to the tool.
    StoreLocation location() const
    {
        return conninfo.isEmpty() ? StoreLocation::file(dir.filePath(Paths::kDatabaseFileName))
                                  : StoreLocation::server(conninfo);
    }
    // Builds the command-line arguments that aim the tool at this store: `--folder` with the
    // temporary folder, or `--server` with the connection string.
    QStringList selector() const
    {
        return conninfo.isEmpty() ? QStringList{QStringLiteral("--folder"), dir.path()}
                                  : QStringList{QStringLiteral("--server"), conninfo};
    }
    // Opens a fresh `OfficerStore` on each call and copies every row in the order `forEachRow`
    // yields them. Later checks index this vector by position, so they depend on that order.
    std::vector<CandidateRow> rows() const
    {
        std::vector<CandidateRow> rows;
        // The lambda returns true after every row, so the whole table is collected.
        OfficerStore::open(location())->forEachRow([&](const CandidateRow &row) {
            rows.push_back(row);
            return true;
        });
        return rows;
    }
    // Collects the audit trail the same way, passing an empty first argument to
    // `forEachAuditEntry`. Callers take `size()` before an import and then read only the entries
    // from that index on.
    std::vector<dao::AuditEntry> trail() const
    {
        std::vector<dao::AuditEntry> entries;
        OfficerStore::open(location())->forEachAuditEntry({}, [&](const dao::AuditEntry &entry) {
            entries.push_back(entry);
            return true;
        });
        return entries;
    }
};

// Makes an empty store for the given engine. For "server" it asks the shared `TestServer` for a
// new candidate database and keeps its connection string. Otherwise it creates the database file
// in the temporary folder, and `conninfo` stays empty so `location()` and `selector()` choose the
// file.
std::unique_ptr<Store> makeStore(const QString &engine)
{
    auto store = std::make_unique<Store>();
    if (engine == QLatin1String("server"))
        store->conninfo = TestServer::shared().createCandidateDatabase();
    else
        StoreFiles::createDatabase(store->dir.path(), {});
    return store;
}

// Builds a full row in schema order from `sampleRow(number)`, with `changes` overriding columns by
// name. A column missing from both becomes an empty string, not a null. For example, `sample(kA,
// {{"first_name", "Zoë"}})` is kA's sample values with only the first name replaced.
CandidateRow sample(const QString &number, const QMap<QString, QVariant> &changes = {})
{
    const QMap<QString, QVariant> values = sampleRow(number);
    CandidateRow row;
    for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
        const QString &name = CandidateSchema::columns()[c];
        // Taking from `changes` first lets a caller replace even the number column.
        row[c] = changes.contains(name) ? changes.value(name) : values.value(name, QStringLiteral(""));
    }
    return row;
}

// Encodes one CSV record of the schema's column names in schema order. Any extra names go before
// or after them, which the migration rows use for "ID" and "photo".
QByteArray header(const QStringList &before = {}, const QStringList &after = {})
{
    Csv::Record record;
    for (const QString &name :
         before + QStringList(CandidateSchema::columns().begin(), CandidateSchema::columns().end()) + after)
        record.push_back(Csv::Field::of(name));
    QByteArray out;
    Csv::appendRecord(out, record);
    return out;
}

// Encodes a row as one CSV record in header order, with optional extra fields before and after it.
QByteArray csvLine(const CandidateRow &row, const QStringList &before = {}, const QStringList &after = {})
{
    Csv::Record record;
    for (const QString &value : before)
        record.push_back(Csv::Field::of(value));
    for (const QVariant &value : row)
        record.push_back(value.isNull() ? Csv::Field::nullField() : Csv::Field::of(value.toString()));
    for (const QString &value : after)
        record.push_back(Csv::Field::of(value));
    QByteArray out;
    Csv::appendRecord(out, record);
    return out;
}

// Shorthand for a sample row of `number` with `changes`, with no extra columns.
QByteArray csvLine(const QString &number, const QMap<QString, QVariant> &changes = {})
{
    return csvLine(sample(number, changes));
}

// Holds the result of one run of the tool: its exit code and its standard output and error decoded
// as UTF-8. The assertions read `err` for the tool's summaries, warnings and refusals.
struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the executable named by the compile-time `CANDIDATE_DB` in a child process. `input` is fed
// to its standard input and `env` is passed along through `ProgramSetting`.
Run tool(const QStringList &args, const QByteArray &input = {}, const QProcessEnvironment &env = {})
{
    ProgramSetting setting;
    setting.input = input;
    setting.environment = env;
    const ProgramRun run = runProgram(QStringLiteral(CANDIDATE_DB), args, setting);
    return {run.exitCode, QString::fromUtf8(run.out), QString::fromUtf8(run.err)};
}

// Imports from standard input, with "-" as the file argument and the file's bytes as input.
// Options come before the store selector, so each call site only lists what it varies.
Run import(const Store &store, const QByteArray &file, const QStringList &options = {})
{
    return tool(QStringList{QStringLiteral("import"), QStringLiteral("-")} + options + store.selector(), file);
}

// Stops the whole run with `qFatal` when the file cannot be opened or the write comes up short.
// The later steps would otherwise read an incomplete file. Returns the path so calls can be
// nested.
QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Returns an empty array when the file cannot be opened. A missing output therefore compares as
// empty rather than failing here.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Re-encodes UTF-8 text as UTF-16 one code unit at a time, low byte first when `littleEndian`.
// With `mark` it first adds the byte order mark in that same order. For example, "Z" (U+005A)
// becomes 5A 00 in little-endian order and 00 5A in big-endian order.
QByteArray utf16(const QByteArray &utf8, bool littleEndian, bool mark)
{
    const QString text = QString::fromUtf8(utf8);
    QByteArray out;
    if (mark)
        out += littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const char low = char(u & 0xFF);
        const char high = char(u >> 8);
        out += littleEndian ? QByteArray{&low, 1} + QByteArray{&high, 1} : QByteArray{&high, 1} + QByteArray{&low, 1};
    }
    return out;
}

const QString kA = QStringLiteral("222-22-2222");
const QString kB = QStringLiteral("333-33-3333");
const QString kC = QStringLiteral("444-44-4444");

// Rebuilds the masked form the tool prints. It keeps only the last four characters, so
// `masked(kB)` is "***-**-3333".
QString masked(const QString &number)
{
    return QStringLiteral("***-**-") + number.right(4);
}

// The number of generated trainee n, and a registration made to be awkward in every column a
// spreadsheet reads for itself: leading zeros, dates, accents, apostrophes, blanks.
QString generatedNumber(int n)
{
    // Puts a 5 before three zero-padded groups. n = 12345 gives 01, 23 and 2345, so "501-23-2345".
    // The first and last groups together fix n modulo 1,000,000, so numbers stay distinct for
    // every n below that. The leading 5 keeps them apart from kA, kB, kC and the 4-prefixed
    // numbers used elsewhere.
    return QStringLiteral("5%1-%2-%3")
        .arg(n / 10000 % 100, 2, 10, QLatin1Char('0'))
        .arg(n / 100 % 100, 2, 10, QLatin1Char('0'))
        .arg(n % 10000, 4, 10, QLatin1Char('0'));
}

// Varies each column by n modulo the length of a list, so neighbouring trainees differ in most
// columns and the combinations repeat only slowly.
CandidateRow generated(int n)
{
    static const QStringList firsts{QStringLiteral("Zoë"),  QStringLiteral("D'Arcy"), QStringLiteral("José"),
                                    QStringLiteral("Ann"),  QStringLiteral("Łukasz"), QStringLiteral("Mary Ellen"),
                                    QStringLiteral("Ñuño"), QStringLiteral("O'Neil"), QStringLiteral("Chloé")};
    static const QStringList lasts{QStringLiteral("Müller"),   QStringLiteral("O'Brien"),
                                   QStringLiteral("Smith"),    QStringLiteral("García"),
                                   QStringLiteral("Nguyễn"),   QStringLiteral("van der Berg"),
                                   QStringLiteral("Zurbrügg"), QStringLiteral("D'Angelo")};
    // The state values come from the form's own pick list, so they hold only values the import
    // accepts. The list is read again on each call rather than cached like the others.
    const QStringList &states = pickListEntries(PickListId::State);
    static const QStringList awkward{QStringLiteral("1/2"),   QStringLiteral("3-4"),   QStringLiteral("1E5"),
                                     QStringLiteral("TRUE"),  QStringLiteral("00123"), QStringLiteral("(555)"),
                                     QStringLiteral("5%"),    QStringLiteral("$12"),   QStringLiteral("12.50"),
                                     QStringLiteral("Mar-5"), QStringLiteral("-"),     QStringLiteral(" padded ")};
    // Gives years from 1930 to 2014. Capping the day at 28 means every month/day/year built below
    // is a real date. For n = 100: month 100 % 12 + 1 = 5, day 100 % 28 + 1 = 17, year 1930 + 15,
    // so "05/17/1945".
    const int year = 1930 + n % 85;
    return sample(generatedNumber(n),
                  {{"first_name", firsts.at(n % firsts.size())},
                   {"last_name", lasts.at(n % lasts.size())},
                   {"birth_date",
                    QStringLiteral("%1/%2/%3")
                        .arg(n % 12 + 1, 2, 10, QLatin1Char('0'))
                        .arg(n % 28 + 1, 2, 10, QLatin1Char('0'))
                        .arg(year)},
                   {"h_addr1", QStringLiteral("%1 Rue de l'Église").arg(n)},
                   {"h_city", n % 5 == 0 ? QStringLiteral("Coeur d'Alene") : QStringLiteral("Montréal")},
                   {"h_st", states.at(n % states.size())},
                   {"o_addr1", QStringLiteral("%1 Fire Road").arg(n % 97)},
                   {"o_city", QStringLiteral("Fairfax")},
                   {"o_st", states.at((n / 3) % states.size())},
                   {"o_zip", n % 2 ? QStringLiteral("22030-####") : QStringLiteral("01030-0002")},
                   {"h_zip",
                    n % 3 == 0       ? QStringLiteral("02150-0001")
                        : n % 3 == 1 ? QStringLiteral("00501-####")
                                     : QStringLiteral("22150-####")},
                   {"h_phone", QStringLiteral("703 555-%1").arg(n % 10000, 4, 10, QLatin1Char('0'))},
                   {"f_phone", n % 2 ? QStringLiteral("### ###-####") : QStringLiteral("703 555-0199")},
                   {"race", QString::number(n % 6)},
                   {"o_name", awkward.at(n % awkward.size())},
                   {"cur_pos", n % 4 ? QStringLiteral("173") : QStringLiteral("000")},
                   {"juris", QString::number(n % 10 - 1)},
                   {"cur_years", n % 9 == 0 ? QStringLiteral("07") : QString::number(n % 40)},
                   {"email", n % 6 == 0 ? QStringLiteral("") : QStringLiteral("t%1@example.org").arg(n)}});
}

}  // namespace

// Each slot below runs once per engine row of `initTestCase_data`, on a SQLite file and then on a
// throwaway server. Each test makes its own fresh store through `store()`, so no state is carried
// from one test to the next.
class CandidateDbImportTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<Store> store() const
    {
        // `QFETCH_GLOBAL` reads the engine of the global data row now running. `store()` and
        // `onServer()` can only be called from inside a test function.
        QFETCH_GLOBAL(QString, engine);
        return makeStore(engine);
    }
    bool onServer() const
    {
        QFETCH_GLOBAL(QString, engine);
        return engine == QLatin1String("server");
    }

private slots:
    // Declares the global "engine" column. QTest repeats every test and data row once per row
    // given here.
    void initTestCase_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
        QTest::newRow("server") << QStringLiteral("server");
    }

    // Files that are not what --encoding and --delimiter say, or no CSV text at all: each is
    // named, with what to do about it.
    void filesTold_data()
    {
        // `exitCode` -1 means the exit code is not checked. An empty `message` means the run must
        // print no warning.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        // `zoe` is the header plus one row for kA whose first name holds a non-ASCII letter.
        // Several rows below re-encode it or read it under a wrong option.
        const QByteArray h = header();
        const QByteArray zoe = h + csvLine(kA, {{"first_name", QStringLiteral("Zoë")}});
        // The garbled name ("ZoÃ«") is refused by the form's rule too; the warning says why.
        QTest::newRow("UTF-8 read as windows-1252") << zoe << QStringList{"--encoding", "windows-1252"} << 1
                                                    << "warning: 1 value in this file is valid UTF-8 (first at line 2)";
        QTest::newRow("UTF-8 read as latin1")
            << h + csvLine(kB) + zoe.mid(h.size()) << QStringList{"--encoding", "latin1"} << 1
            << "(first at line 3), read as --encoding latin1";
        // Run as `--dry-run` with the exit code unchecked. Only the warning and the line it names
        // matter here.
        QTest::newRow("a question mark for a letter")
            << h + csvLine(kA) + csvLine(kB, {{"h_city", QStringLiteral("Gda?sk")}}) << QStringList{"--dry-run"} << -1
            << "warning: 1 value of names, addresses or cities holds a \"?\" beside a letter (first at line 3)";
        QTest::newRow("a question that is no letter, no warning")
            << h + csvLine(kA, {{"h_addr1", QStringLiteral("12 Main St ? rear")}}) << QStringList{} << 0 << "";
        // The files of other programs are given only by their leading bytes. Each must stop the
        // tool with exit 2 and store nothing.
        QTest::newRow("xlsx") << QByteArray("PK\x03\x04\x14\x00\x06\x00", 8) + "[Content_Types].xml xl/workbook.xml"
                              << QStringList{} << 2 << "is an Excel workbook (xlsx)";
        QTest::newRow("ods") << QByteArray("PK\x03\x04\x14\x00\x00\x08", 8) + QByteArray(22, '\0')
                + "mimetypeapplication/vnd.oasis.opendocument.spreadsheet"
                             << QStringList{} << 2 << "is an OpenDocument spreadsheet (ods)";
        QTest::newRow("xls") << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\x00\x00", 10) << QStringList{} << 2
                             << "is an Excel 97-2003 workbook (xls)";
        // The same `zoe` content in UTF-16, with and without a byte order mark. It must be named
        // as UTF-16, even when `--encoding latin1` claims otherwise.
        QTest::newRow("UTF-16 with its mark") << utf16(zoe, true, true) << QStringList{} << 2
                                              << "is UTF-16 text (\"Unicode text\"), not CSV text in UTF-8";
        QTest::newRow("UTF-16LE without a mark")
            << utf16(zoe, true, false) << QStringList{} << 2 << "save it as CSV UTF-8";
        QTest::newRow("UTF-16BE without a mark")
            << utf16(zoe, false, false) << QStringList{"--encoding", "latin1"} << 2 << "is UTF-16 text";
        // A comma-separated file given `--delimiter ';'` must be refused, with a message saying
        // where the commas were seen.
        QTest::newRow("commas given --delimiter ';'")
            << zoe << QStringList{"--delimiter", ";"} << 2
            << "the header holds commas between its names: it looks comma-separated; the file's fields are separated "
               "by commas";
    }
    void filesTold()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        const auto target = store();
        const Run run = import(*target, file, options);
        // Skipped for rows whose exit code is -1, so those rows check only the message.
        if (exitCode >= 0)
            QVERIFY2(run.exitCode == exitCode, qPrintable(run.err));
        // An empty `message` is contained in any text, so that row relies on the "warning" check
        // after it.
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        if (message.isEmpty())
            QVERIFY2(!run.err.contains(QLatin1String("warning")), qPrintable(run.err));
        // The UTF-16 and container inputs hold zero bytes, and no message may talk about them in
        // those terms.
        QVERIFY2(!run.err.contains(QLatin1String("NUL")), qPrintable(run.err));
        // Exit 2 means the file was turned away as a whole, so nothing may have been stored.
        if (exitCode == 2)
            QVERIFY(target->rows().empty());
    }

    // A value the form would take once written its way is refused with what to change.
    void refusalsSayTheFix_data()
    {
        // Each row puts one bad `value` into one `column` of kA's sample row. The `message` is the
        // refusal text expected for that value.
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
        QTest::newRow("number, a space after") << "ss_no"
                                               << "222-22-2222 "
                                               << "ss_no: a space or other blank after the value; remove it";
        QTest::newRow("number, digits only") << "ss_no"
                                             << "222222222"
                                             << "ss_no: the number's format is ###-##-####";
        QTest::newRow("phone in parentheses") << "h_phone"
                                              << "(703) 555-0100"
                                              << "h_phone: the form's phone format is ### ###-####";
        QTest::newRow("phone with dots and a 1") << "o_phone"
                                                 << "1.703.555.0100"
                                                 << "o_phone: the form's phone format is ### ###-####";
        QTest::newRow("phone, a space before") << "h_phone"
                                               << " 703 555-0100"
                                               << "h_phone: a space or other blank before the value";
        QTest::newRow("ZIP+4 without its hyphen") << "h_zip"
                                                  << "021500001"
                                                  << "h_zip: a ZIP code is written ##### or #####-####";
    }
    // Imports one row whose value breaks the form's format for its column. The run must end with
    // exit 1 and quote the matching message.
    void refusalsSayTheFix()
    {
        QFETCH(QString, column);
        QFETCH(QString, value);
        QFETCH(QString, message);
        const auto target = store();
        const Run run = import(*target, header() + csvLine(kA, {{column, value}}));
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        // The refusal must name the format the form expects, not report the value as too long.
        QVERIFY2(!run.err.contains(QLatin1String("longer than")), qPrintable(run.err));
    }

    // A number the file adds, and a later row of the same file, past the first batch of a few
    // hundred rows, replaces: the store gains one registration, and the trail says it was
    // imported once.
    void numberAddedTwiceInOneFileImportedOnce()
    {
        const auto target = store();
        QByteArray file = header() + csvLine(kA);
        // 600 filler numbers "4II-JJ-KKKK" from i / 100, i / 10 % 10 and i % 10. For example, i =
        // 123 gives "401-02-0003". They are distinct for every i below 1000, so only kA repeats.
        for (int i = 0; i < 600; ++i)
            file += csvLine(QStringLiteral("4%1-%2-%3")
                                .arg(i / 100, 2, 10, QLatin1Char('0'))
                                .arg(i / 10 % 10, 2, 10, QLatin1Char('0'))
                                .arg(i % 10, 4, 10, QLatin1Char('0')));
        file += csvLine(kA, {{QStringLiteral("first_name"), QStringLiteral("Again")}});
        const Run run = import(*target, file, {"--on-conflict", "replace"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.err.contains("601 added, 0 changed"), qPrintable(run.err));
        QStringList entries;
        // Keeps only kA's entries, written as "what columns", so the comparison below can require
        // exactly one import entry.
        for (const dao::AuditEntry &entry : target->trail()) {
            if (entry.number == kA)
                entries << entry.what + QLatin1Char(' ') + entry.columns;
        }
        // On a server the table's trigger records what the officer's role does, nothing for the
        // owner this test imports as (officerRoleOnServer).
        if (!onServer())
            QCOMPARE(entries, QStringList{QStringLiteral("import ")});
        // One row per distinct number: the 600 filler numbers plus kA.
        QCOMPARE(target->rows().size(), 601u);
    }

    // The officer corrects one cell of an exported sheet and imports it again.
    void reimportOneCellChanged()
    {
        const auto target = store();
        // Imports three rows first so the export below has something to correct.
        const QByteArray original = header() + csvLine(kA) + csvLine(kB) + csvLine(kC);
        QCOMPARE(import(*target, original).exitCode, 0);
        const std::vector<CandidateRow> before = target->rows();
        const std::size_t trailBefore = target->trail().size();
        QTemporaryDir dir;
        const QString exported = dir.filePath(QStringLiteral("all.csv"));
        QCOMPARE(tool(QStringList{QStringLiteral("export"), exported} + target->selector()).exitCode, 0);
        QByteArray corrected = readFile(exported);
        // Checks that the sample first name "Jane" is there, because the correction below replaces
        // it.
        QVERIFY(corrected.contains("Jane"));
        // Searches for kB's number at the start of a line, followed by a comma. The replacement
        // then touches kB's row alone and never kA's earlier "Jane".
        const qsizetype second = corrected.indexOf("\n333-33-3333,");
        QVERIFY(second > 0);
        // Replaces the first "Jane" after kB's line start. Only kB's first name becomes "Janet".
        corrected.replace(corrected.indexOf("Jane", second), 4, "Janet");

        // skip leaves the correction out, and says so.
        Run run = import(*target, corrected, {"--on-conflict", "skip"});
        // Exit 1 marks a skipped row whose values differ. The message gives the masked number and
        // the column that differs.
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("1 of the skipped rows differs from the stored registration and was left as stored"),
                 qPrintable(run.err));
        QVERIFY2(run.err.contains(QStringLiteral("line 3: %1 skipped: number already stored with other values in "
                                                 "first_name")
                                      .arg(masked(kB))),
                 qPrintable(run.err));

        // A dry run shows the values side by side, the number masked unless --reveal.
        run = import(*target, corrected, {"--on-conflict", "replace", "--dry-run"});
        // A dry run exits 0 and lists each would-be change as stored value then file value. The
        // unchanged row count at 413 shows nothing was written.
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.err.contains(QStringLiteral("the first 1 row that would change, the stored value and the file's:\n"
                                                 "line 3: %1\n  first_name: \"Jane\" -> \"Janet\"")
                                      .arg(masked(kB))),
                 qPrintable(run.err));
        run = import(*target, corrected, {"--on-conflict", "replace", "--dry-run", "--reveal"});
        QVERIFY2(run.err.contains(QStringLiteral("line 3: %1\n").arg(kB)), qPrintable(run.err));
        QCOMPARE(target->rows().size(), before.size());

        // replace: one changed with its column, two unchanged and left as they were.
        const QString report = dir.filePath(QStringLiteral("report.csv"));
        // `--report` writes one CSV line per file line: line number, masked number, action,
        // columns, ending in CRLF. An unchanged row's columns field is written as an empty quoted
        // string.
        run = import(*target, corrected, {"--on-conflict", "replace", "--report", report});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.err.contains("3 rows read: 0 added, 1 changed, 2 unchanged, 0 skipped, 0 refused; committed, 3 "
                                  "rows stored\n1 row changed, in the columns: first_name 1"),
                 qPrintable(run.err));
        const QByteArray lines = readFile(report);
        QVERIFY2(lines.contains(QStringLiteral("3,%1,changed,first_name\r\n").arg(masked(kB)).toUtf8()),
                 lines.constData());
        QVERIFY2(lines.contains(QStringLiteral("2,%1,unchanged,\"\"\r\n").arg(masked(kA)).toUtf8()), lines.constData());
        const std::vector<CandidateRow> after = target->rows();
        QCOMPARE(after.size(), 3u);
        // After the replace, the store yields kA, kC, then kB with "Janet". The replaced row comes
        // last in `forEachRow`'s order.
        QCOMPARE(after[0][Col::ss_no].toString(), kA);  // untouched rows keep their place
        QCOMPARE(after[1][Col::ss_no].toString(), kC);
        QCOMPARE(after[2][Col::first_name].toString(), QStringLiteral("Janet"));

        // The trail: the change, with its column, as a station's change is recorded; nothing for
        // the unchanged rows.
        const std::vector<dao::AuditEntry> trail = target->trail();
        QStringList added;
        // Only the entries written by this import, each as "what number columns".
        for (std::size_t i = trailBefore; i < trail.size(); ++i)
            added << trail[i].what + QLatin1Char(' ') + trail[i].number + QLatin1Char(' ') + trail[i].columns;
        // On a server the table's trigger records what the officer's role does to the table
        // (officerRoleOnServer), nothing for its owner; never an unchanged row.
        if (!onServer())
            QCOMPARE(added, QStringList{QStringLiteral("change %1 first_name").arg(kB)});
        // Holds on both engines: every new entry concerns kB, so the two unchanged rows left no
        // entry.
        for (const QString &entry : std::as_const(added))
            QVERIFY2(entry.contains(kB), qPrintable(entry));

        // The same sheet again: nothing changes, nothing is written.
        run = import(*target, corrected, {"--on-conflict", "replace"});
        // Importing the same sheet again finds nothing to change. The trail's size matches the one
        // taken after the replace, so nothing was written.
        QVERIFY2(run.err.contains("0 added, 0 changed, 3 unchanged"), qPrintable(run.err));
        QCOMPARE(target->trail().size(), trail.size());
    }

    // An old table as mdb-export writes it: a key first, a photo last, texts quoted.
    void migration_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        // Mimics an old table's export: an "ID" column first and a "photo" column last around the
        // 24 schema columns.
        QByteArray wide = header({"ID"}, {"photo"});
        for (int i = 0; i < 3; ++i) {
            // Rows "600-11-1111" to "602-11-1111" with IDs 1 to 3. The photo is an empty QString,
            // written as an empty text field rather than a null.
            QByteArray line = csvLine(sample(QStringLiteral("6%1-11-1111").arg(i, 2, 10, QLatin1Char('0'))),
                                      {QString::number(i + 1)}, {QString()});
            wide += line;
        }
        // Without `--ignore-columns` the unknown columns stop the import with exit 2. The message
        // lists the 24 columns and the exact option to give.
        QTest::newRow("refused, with the option that takes it")
            << wide << QStringList{} << 2
            << "unknown columns \"ID\", \"photo\" in the header; the columns are ss_no, first_name, last_name, "
               "birth_date, sex, h_addr1, h_city, h_st, h_zip, h_phone, f_phone, o_phone, race, o_name, o_addr1, "
               "o_city, "
               "o_st, o_zip, cur_pos, juris, ty_org, stat, cur_years, email; to leave them out, give --ignore-columns "
               "ID,photo";
        QTest::newRow("--ignore-columns") << wide << QStringList{"--ignore-columns", "ID,photo"} << 0
                                          << "note: the columns ID, photo of the file were left out";
        // Column names in `--ignore-columns` match case-insensitively. The option may be repeated,
        // and in "=value" form.
        QTest::newRow("--ignore-columns in another case, given twice")
            << wide << QStringList{"--ignore-columns", "id", "--ignore-columns=PHOTO"} << 0 << "3 added";
        // Leaving out only "photo" still refuses, and the message names just the remaining "ID".
        QTest::newRow("only one of them left out")
            << wide << QStringList{"--ignore-columns", "photo"} << 2 << "give --ignore-columns ID";
        QTest::newRow("a column of the 24 cannot be left out")
            << wide << QStringList{"--ignore-columns", "ID,email"} << 2
            << "--ignore-columns names email, one of the 24 columns every import needs";
        // The same file with CRLF line ends must import all three rows.
        QTest::newRow("CRLF and quoted texts, as mdb-export")
            << QByteArray(wide).replace("\n", "\r\n") << QStringList{"--ignore-columns", "ID,photo"} << 0 << "3 added";
    }
    void migration()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        const auto target = store();
        const Run run = import(*target, file, options);
        QVERIFY2(run.exitCode == exitCode, qPrintable(run.err));
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        // An import with errors leaves no rows behind. A successful one stores all three.
        QCOMPARE(target->rows().size(), exitCode == 0 ? 3u : 0u);
    }

    // A spreadsheet's empty rows are ignored like blank lines, and roll nothing back.
    void emptyRows()
    {
        const auto target = store();
        // With kColumnCount - 1 commas the line has kColumnCount empty fields: a spreadsheet's row
        // with nothing in it.
        const QByteArray empty = QByteArray(CandidateSchema::kColumnCount - 1, ',') + '\n';
        // Two such rows, a short row of three empty fields (the last one quoted), and a truly
        // blank line. The summary counts the first three as empty rows and the last as the one
        // blank line.
        const Run run = import(*target, header() + csvLine(kA) + empty + csvLine(kB) + empty + ",,\"\"\n" + "\n");
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY2(run.err.contains("2 rows read: 2 added, 0 changed, 0 unchanged, 0 skipped, 0 refused (1 blank line, 3 "
                                  "empty rows ignored); committed"),
                 qPrintable(run.err));
        QCOMPARE(target->rows().size(), 2u);
    }

    // On a terminal: a progress line, the refused rows alone, the totals; and whether a server's
    // statistics were updated.
    void onTerminal()
    {
        const auto target = store();
        QByteArray file = header();
        for (int i = 0; i < 700; ++i)
            file += csvLine(generatedNumber(i));
        file += csvLine(kA, {{"h_phone", "(703) 555-0100"}});
        QTemporaryDir dir;
        const QString path = writeFile(dir.filePath(QStringLiteral("in.csv")), file);
        QStringList words;
        // Wraps each word in single quotes for the shell that `script` runs, writing an inner
        // quote as '\''. A path with a quote or a space then stays one argument.
        for (QString word : QStringList{QStringLiteral(CANDIDATE_DB), QStringLiteral("import"), path,
                                        QStringLiteral("--on-conflict"), QStringLiteral("skip")}
                 + target->selector())
            words << QLatin1Char('\'') + word.replace(QLatin1Char('\''), QLatin1String("'\\''")) + QLatin1Char('\'');
        QProcess process;
        // `script -qec` runs the command under a pseudo-terminal and returns its exit code,
        // writing the typescript to /dev/null. Its output read here is what the tool printed to a
        // terminal.
        process.start(QStringLiteral("script"),
                      {QStringLiteral("-qec"), words.join(QLatin1Char(' ')), QStringLiteral("/dev/null")});
        QVERIFY(process.waitForFinished(120000));
        const QString terminal = QString::fromUtf8(process.readAll());
        QCOMPARE(process.exitCode(), 1);
        QVERIFY2(terminal.contains(QLatin1String(" rows/s")), qPrintable(terminal));
        QVERIFY2(
            terminal.contains(QStringLiteral("line 702: %1 refused: h_phone: the form's phone format").arg(masked(kA))),
            qPrintable(terminal));
        // Exactly one "line " in the whole output: only the refused row is listed, never the 700
        // added ones.
        QCOMPARE(terminal.count(QLatin1String("line ")), 1);
        QVERIFY2(terminal.contains(QLatin1String("701 rows read: 700 added")), qPrintable(terminal));
        // The statistics line appears on a server only. The test imports there as the owner, and
        // the owner's server warning must not show through.
        QCOMPARE(terminal.contains(QLatin1String("the server's statistics of the table were updated")), onServer());
        QVERIFY(!terminal.contains(QLatin1String("only table or database owner")));
    }

    // The officer's own role on a server (not the table's owner): the import says the statistics
    // were not updated, rather than passing on the server's warning, and the table's trigger
    // records the change it made.
    void officerRoleOnServer()
    {
        // The role checks only apply to the server engine. The SQLite run of this slot passes
        // without checking anything.
        if (!onServer())
            return;  // a file has no roles
        const auto target = store();
        // Runs psql on this store's database. -X skips the user's startup file, and
        // `ON_ERROR_STOP` makes a failed statement give a nonzero exit. It returns true only on a
        // clean exit within a minute.
        const auto psql = [&](const QStringList &args) {
            QProcess process;
            process.start(QStringLiteral("psql"),
                          QStringList{QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                                      QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-d"), target->conninfo}
                              + args);
            return process.waitForFinished(60000) && process.exitCode() == 0;
        };
        // Creates the login role only if it is missing. The role belongs to the shared server
        // rather than to this one database, so it may already exist.
        QVERIFY(psql({QStringLiteral("-c"),
                      QStringLiteral("DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = "
                                     "'import_officer') THEN CREATE ROLE import_officer LOGIN PASSWORD "
                                     "'officer-secret'; END IF; END $$")}));
        // Applies the project's grant script for that role as one transaction (-1), passing the
        // role name as a psql variable.
        QVERIFY(psql({QStringLiteral("-v"), QStringLiteral("role=import_officer"), QStringLiteral("-1"),
                      QStringLiteral("-f"),
                      QStringLiteral(QT_TESTCASE_SOURCEDIR "/../src/db/engine/postgres/sql/grant_officer.sql")}));
        QString officer = target->conninfo;
        // Turns the owner's connection string into the officer's by swapping its user= setting.
        // The password goes through the environment below.
        officer.replace(QLatin1String("user=postgres"), QLatin1String("user=import_officer"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGPASSWORD"), QStringLiteral("officer-secret"));
        const QStringList as{QStringLiteral("import"),        QStringLiteral("-"),
                             QStringLiteral("--server"),      officer,
                             QStringLiteral("--on-conflict"), QStringLiteral("replace")};
        Run run = tool(as, header() + csvLine(kA) + csvLine(kB), env);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY2(run.err.contains("the server's statistics of the table were not updated: only the table's owner may "
                                  "gather them"),
                 qPrintable(run.err));
        // The server's own ANALYZE notice must not be passed on; only the tool's sentence above
        // appears.
        QVERIFY2(!run.err.contains(QLatin1String("analyze")), qPrintable(run.err));
        // The entries written since `before`: what, number, role and columns.
        const auto since = [&](std::size_t before) {
            const std::vector<dao::AuditEntry> trail = target->trail();
            QStringList added;
            for (std::size_t i = before; i < trail.size(); ++i)
                added << QStringList{trail[i].what, trail[i].number, trail[i].role, trail[i].columns}.join(' ');
            return added;
        };
        // The removed rows' values the server holds, as the table's owner reads them.
        const auto kept = [&] {
            RawSql raw(target->location());
            QSqlQuery query(raw.connection());
            // Yields -1 when the query fails, so a failure is told apart from an empty table at
            // the final comparison.
            return query.exec(QStringLiteral("SELECT count(*) FROM tblcandidatereplaced")) && query.next()
                ? query.value(0).toInt()
                : -1;
        };

        // A replaced registration is one change, with the columns that differ, as on a file; an
        // added one an import.
        std::size_t before = target->trail().size();
        // kB differs in two columns, kC is new, and kA is as stored. The expected entries follow
        // the file's order, with the changed columns in schema order.
        run = tool(
            as, header() + csvLine(kA) + csvLine(kB, {{"last_name", "Doe-Smith"}, {"h_city", "Salem"}}) + csvLine(kC),
            env);
        QVERIFY2(run.err.contains("1 added, 1 changed, 1 unchanged"), qPrintable(run.err));
        QCOMPARE(since(before),
                 (QStringList{QStringLiteral("change %1 import_officer last_name,h_city").arg(kB),
                              QStringLiteral("import %1 import_officer ").arg(kC)}));

        // A number stored twice made one: one change, against the first of its rows.
        QVERIFY(psql({QStringLiteral("-c"),
                      QStringLiteral("INSERT INTO tblcandidate (ss_no, first_name) VALUES ('%1', "
                                     "'Second')")
                          .arg(kA)}));
        before = target->trail().size();
        run = tool(as, header() + csvLine(kA, {{"email", "jane@example.org"}}), env);
        QVERIFY2(run.err.contains("0 added, 1 changed, 0 unchanged"), qPrintable(run.err));
        QCOMPARE(since(before), QStringList{QStringLiteral("change %1 import_officer email").arg(kA)});
        // Three rows remain, so the two kA rows became one.
        QCOMPARE(target->rows().size(), 3u);

        // An erase stays an erase, masked with the number's earlier entries; nothing of it is kept.
        before = target->trail().size();
        // Erases kC as the officer, with `--yes` given on the command line.
        const QStringList erase{QStringLiteral("erase"), kC, QStringLiteral("--yes"), QStringLiteral("--server"),
                                officer};
        run = tool(erase, QByteArray(), env);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(since(before), QStringList{QStringLiteral("erase %1 import_officer ").arg(masked(kC))});
        // No entry anywhere in the trail shows kC unmasked, including its earlier import entry.
        for (const dao::AuditEntry &entry : target->trail())
            QVERIFY2(entry.number != kC, qPrintable(entry.what));
        QCOMPARE(kept(), 0);
    }

    // A CSV export opened in LibreOffice Calc with its date detection, saved as CSV again and
    // imported with --on-conflict replace: every row is stored as it was, or reported changed
    // in exactly the columns that differ, or refused. Nothing changes silently.
    void libreOfficeRoundTrip()
    {
        // A missing `soffice` fails the test instead of skipping it.
        const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
        QVERIFY2(!soffice.isEmpty(), "LibreOffice (libreoffice-calc-nogui) is not installed");
        // A few hundred rows; PRJDARO_ROUND_TRIP_ROWS=10000 runs the full check by hand.
        const int count = qEnvironmentVariableIsSet("PRJDARO_ROUND_TRIP_ROWS")
            ? qEnvironmentVariableIntValue("PRJDARO_ROUND_TRIP_ROWS")
            : 300;
        const auto target = store();
        QByteArray file = header();
        // Every generated trainee must import cleanly before the round trip, so any later
        // difference comes from the spreadsheet.
        for (int n = 0; n < count; ++n)
            file += csvLine(generated(n));
        Run run = import(*target, file);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // Kept in store order, which is the order of the export and so of the spreadsheet's lines.
        const std::vector<CandidateRow> before = target->rows();

        QTemporaryDir dir;
        const QString exported = dir.filePath(QStringLiteral("trainees.csv"));
        QCOMPARE(tool(QStringList{QStringLiteral("export"), exported} + target->selector()).exitCode, 0);
        QDir(dir.path()).mkdir(QStringLiteral("calc"));
        QProcess calc;
        calc.setProcessEnvironment([&] {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // Gives the spreadsheet program a fresh profile in the temporary folder, leaving the
            // user's profile untouched.
            env.insert(QStringLiteral("HOME"), dir.path());  // a profile of its own
            return env;
        }());
        // Comma, quote, UTF-8, from line 1, standard columns, English (USA), special numbers
        // (dates) detected; saved as shown.
        calc.start(soffice,
                   {QStringLiteral("--headless"), QStringLiteral("--norestore"),
                    QStringLiteral("--infilter=CSV:44,34,76,1,,1033,false,true"), QStringLiteral("--convert-to"),
                    QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,true"),
                    QStringLiteral("--outdir"), dir.filePath(QStringLiteral("calc")), exported});
        // Allows three minutes for the conversion. The converted file keeps the export's name
        // inside the "calc" folder.
        QVERIFY(calc.waitForFinished(180000));
        const QString saved = dir.filePath(QStringLiteral("calc/trainees.csv"));
        QVERIFY2(QFile::exists(saved), calc.readAllStandardError().constData());
        // If the round trip produced identical bytes, nothing was exercised, so the test fails
        // rather than passing vacuously.
        QVERIFY2(readFile(saved) != readFile(exported), "LibreOffice changed nothing: the test shows nothing");

        const QString report = dir.filePath(QStringLiteral("report.csv"));
        run = tool(QStringList{QStringLiteral("import"), saved, QStringLiteral("--on-conflict"),
                               QStringLiteral("replace"), QStringLiteral("--report"), report,
                               QStringLiteral("--reveal")}
                   + target->selector());
        // Exit 1 is allowed, since refused rows are an expected outcome. Any other code fails.
        QVERIFY2(run.exitCode == 0 || run.exitCode == 1, qPrintable(run.err));

        // The report: each line of the file, its action and reason.
        QFile reportFile(report);
        QVERIFY(reportFile.open(QIODevice::ReadOnly));
        Csv::Reader reader(reportFile);
        Csv::Record record;
        // The first record is the report's header. A "total" line is skipped in the loop below.
        QVERIFY(reader.next(record));  // its header
        QHash<QString, std::pair<QString, QString>> byNumberOfLine;  // line -> action, reason
        while (reader.next(record)) {
            if (record.at(0).text == QLatin1String("total"))
                continue;
            // Keyed by the report's line-number text, with action and reason from the third and
            // fourth fields.
            byNumberOfLine.insert(record.at(0).text, {record.at(2).text, record.at(3).text});
        }
        // One report line per trainee: no row of the file went unreported.
        QCOMPARE(byNumberOfLine.size(), count);

        // Each trainee's row before and after, by number; the file keeps the export's order, so
        // trainee i is on line i + 2.
        QHash<QString, CandidateRow> afterByNumber;
        for (const CandidateRow &row : target->rows())
            afterByNumber.insert(row[Col::ss_no].toString(), row);
        // Every number is still stored exactly once, so no trainee was duplicated or lost.
        QCOMPARE(afterByNumber.size(), count);
        int changed = 0;
        int refused = 0;
        QMap<QString, int> reasons;  // refused, by column

        for (int i = 0; i < count; ++i) {
            const CandidateRow &was = before[std::size_t(i)];
            const QString number = was[Col::ss_no].toString();
            QVERIFY(afterByNumber.contains(number));
            const CandidateRow &now = afterByNumber.value(number);
            QStringList differ;
            for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
                // Compares nullness as well as text. A null that came back as an empty string
                // counts as a difference.
                if (was[c].isNull() != now[c].isNull() || was[c].toString() != now[c].toString())
                    differ << CandidateSchema::columns()[c];
            }
            // A line missing from the report gives an empty action. That falls to the last branch
            // and fails its comparison with "unchanged".
            const auto [action, reason] = byNumberOfLine.value(QString::number(i + 2));
            if (action == QLatin1String("refused")) {
                ++refused;
                for (const QString &fault : reason.split(QStringLiteral("; ")))
                    ++reasons[fault.section(QLatin1Char(':'), 0, 1)];
                // A refused row must still hold its earlier values and carry a reason.
                QVERIFY2(differ.isEmpty(), qPrintable(number));
                QVERIFY2(!reason.isEmpty(), qPrintable(number));
            } else if (action == QLatin1String("changed")) {
                ++changed;
                // A changed row's reason must name exactly the differing columns, in schema order,
                // separated by ", ".
                QCOMPARE(reason, differ.join(QStringLiteral(", ")));
            } else {
                QCOMPARE(action, QStringLiteral("unchanged"));
                QVERIFY2(differ.isEmpty(), qPrintable(number + QLatin1Char(' ') + differ.join(QLatin1Char(','))));
            }
        }
        // LibreOffice rewrote something: the test saw it reported or refused.
        QVERIFY2(changed + refused > 0, qPrintable(run.err));
        QStringList why;
        for (auto it = reasons.cbegin(); it != reasons.cend(); ++it)
            why << QStringLiteral("%1 (%2)").arg(it.key()).arg(it.value());
        // Prints the outcome and the refusal causes by kind, with the tool's own output, so a run
        // can be read without a debugger.
        qInfo("%d rows: %d changed, %d refused, %d unchanged; refused for %s; the import said:\n%s", count, changed,
              refused, count - changed - refused, qPrintable(why.join(QStringLiteral(", "))), qPrintable(run.err));
    }
};

// Runs the slots without a GUI application object. The moc file supplies the meta-object code for
// the Q_OBJECT class declared in this source.
QTEST_GUILESS_MAIN(CandidateDbImportTest)
#include "candidate_db_import_test.moc"
