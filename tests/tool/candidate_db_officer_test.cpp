// The training officer's commands of candidate-db, run as the officer runs them: the real
// executable in a child process; exit status, output, and the store afterwards.
//
// Every test runs once per engine named in initTestCase_data(); a store of that engine comes
// from makeStore(), and everything the test itself reads or writes in it goes through the
// data-access layer, so a new engine needs only a row there and a TestStore subclass.

#include "format/Csv.h"
#include "officer/OfficerStore.h"
#include "officer/StoreFiles.h"
#include "platform/Settings.h"
#include "record/CandidateSchema.h"
#include "support/Program.h"
#include "support/TestServer.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <QDir>
#include <QSettings>

#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Col = CandidateSchema::Column;

const QVariant kNull = QVariant(QMetaType::fromType<QString>());

// --- Stores ----------------------------------------------------------------------------------

class TestStore
{
public:
    virtual ~TestStore() = default;
    virtual StoreLocation location() const = 0;
    // The options that select this store on the command line.
    virtual QStringList selector() const = 0;
    // What the store keeps on disk, to look for traces; empty when it cannot be read here.
    virtual QByteArray fileBytes() const { return {}; }
    // Makes the per-user setting name this store; false when the engine has no such setting yet.
    virtual bool makeDefault() const { return false; }

    void insert(const CandidateRow &row) const { OfficerStore::open(location())->addRow(row); }
    std::vector<CandidateRow> rows() const
    {
        const auto db = OfficerStore::open(location());
        std::vector<CandidateRow> rows;
        db->forEachRow([&](const CandidateRow &row) {
            rows.push_back(row);
            return true;
        });
        return rows;
    }
    QStringList numbers() const
    {
        QStringList numbers;
        for (const CandidateRow &row : rows())
            numbers << row[Col::ss_no].toString();
        return numbers;
    }
};

class SqliteStore : public TestStore
{
public:
    SqliteStore() { StoreFiles::createDatabase(m_dir.path(), {}); }
    StoreLocation location() const override { return StoreLocation::file(m_dir.filePath(Paths::kDatabaseFileName)); }
    QStringList selector() const override { return {QStringLiteral("--folder"), m_dir.path()}; }
    QByteArray fileBytes() const override
    {
        QFile file(location().target);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    bool makeDefault() const override
    {
        return Settings::setDatabaseFolder(m_dir.path()) && Settings::setDatabaseServer(QString());
    }

private:
    QTemporaryDir m_dir;
};

// A store of its own (a schema holding tblCandidate) on the test program's throwaway server.
class ServerStore : public TestStore
{
public:
    ServerStore() : m_conninfo(TestServer::shared().createCandidateDatabase()) { }
    StoreLocation location() const override { return StoreLocation::server(m_conninfo); }
    QStringList selector() const override { return {QStringLiteral("--server"), m_conninfo}; }
    bool makeDefault() const override { return Settings::setDatabaseServer(m_conninfo); }

private:
    QString m_conninfo;
};

std::unique_ptr<TestStore> makeStore(const QString &engine)
{
    if (engine == QLatin1String("sqlite"))
        return std::make_unique<SqliteStore>();
    if (engine == QLatin1String("server"))
        return std::make_unique<ServerStore>();
    qFatal("no test store for engine %s", qPrintable(engine));
}

// --- Rows and files ----------------------------------------------------------------------------

CandidateRow sample(const QString &number, const QMap<QString, QVariant> &changes = {})
{
    const QMap<QString, QVariant> values = sampleRow(number);
    CandidateRow row;
    for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
        const QString &name = CandidateSchema::columns()[c];
        row[c] = changes.contains(name) ? changes.value(name) : values.value(name, QStringLiteral(""));
    }
    return row;
}

QByteArray header()
{
    Csv::Record record;
    for (const QString &name : CandidateSchema::columns())
        record.push_back(Csv::Field::of(name));
    QByteArray out;
    Csv::appendRecord(out, record);
    return out;
}

QByteArray csvLine(const CandidateRow &row)
{
    Csv::Record record;
    for (const QVariant &value : row)
        record.push_back(value.isNull() ? Csv::Field::nullField() : Csv::Field::of(value.toString()));
    QByteArray out;
    Csv::appendRecord(out, record);
    return out;
}

QByteArray csvLine(const QString &number, const QMap<QString, QVariant> &changes = {})
{
    return csvLine(sample(number, changes));
}

// Rows compared with NULL and empty text told apart.
QStringList describe(const std::vector<CandidateRow> &rows)
{
    QStringList out;
    for (const CandidateRow &row : rows) {
        QStringList values;
        for (const QVariant &value : row)
            values << (value.isNull() ? QStringLiteral("NULL")
                                      : QLatin1Char('<') + value.toString() + QLatin1Char('>'));
        out << values.join(QLatin1Char('|'));
    }
    return out;
}

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int modeOf(const QString &path)
{
    struct stat info
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// --- Running the tool ----------------------------------------------------------------------------

struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run tool(const QStringList &args, const QByteArray &input = {}, const QString &workingDirectory = {})
{
    ProgramSetting setting;
    setting.input = input;
    setting.workingDirectory = workingDirectory;
    const ProgramRun run = runProgram(QStringLiteral(CANDIDATE_DB), args, setting);
    return {run.exitCode, run.out, run.err};
}

// The tool on a terminal of its own (script(1)), `input` typed at it; what the terminal showed.
Run onTerminal(const QStringList &args, const QByteArray &input)
{
    // script(1) hands the command to a shell: every word quoted (a connection string has blanks).
    QStringList words{QStringLiteral(CANDIDATE_DB)};
    for (QString word : args)
        words << QLatin1Char('\'') + word.replace(QLatin1Char('\''), QLatin1String("'\\''")) + QLatin1Char('\'');
    QProcess process;
    process.start(QStringLiteral("script"),
                  {QStringLiteral("-qec"), words.join(QLatin1Char(' ')), QStringLiteral("/dev/null")});
    if (!process.waitForStarted())
        qFatal("cannot start script(1)");
    process.write(input);
    if (!process.waitForFinished(120000))
        qFatal("candidate-db %s did not finish on a terminal", qPrintable(args.join(QLatin1Char(' '))));
    Run run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAll();
    return run;
}

// No whole number in what the tool printed.
bool showsNoNumber(const Run &run)
{
    static const QRegularExpression number(QStringLiteral("\\d{3}-\\d{2}-\\d{4}"));
    return !QString::fromUtf8(run.out).contains(number) && !QString::fromUtf8(run.err).contains(number);
}

const QString kStored = QStringLiteral("111-11-1111");

// The n-th of many numbers of their own: 7nn-nn-nnnn.
QString manyNumber(int n)
{
    return QStringLiteral("7%1-%2-%3")
        .arg(n / 1000000 % 100, 2, 10, QLatin1Char('0'))
        .arg(n / 10000 % 100, 2, 10, QLatin1Char('0'))
        .arg(n % 10000, 4, 10, QLatin1Char('0'));
}

// A name of letters alone for the number n (a name takes no digits): 0 -> "a", 27 -> "bb".
QString lettersOf(int n)
{
    QString letters;
    do {
        letters.prepend(QLatin1Char(char('a' + n % 26)));
        n /= 26;
    } while (n > 0);
    return letters;
}

// Fills the store with `count` rows through the tool's own import.
void fillStore(const TestStore &target, int count)
{
    QByteArray file = header();
    for (int i = 0; i < count; ++i)
        file += csvLine(manyNumber(i), {{"last_name", QStringLiteral("Row") + lettersOf(i)}});
    const Run run = tool(QStringList{QStringLiteral("import"), QStringLiteral("-")} + target.selector(), file);
    if (run.exitCode != 0)
        qFatal("cannot fill the store: %s", run.err.constData());
}

// The cells of an xlsx workbook's first sheet as Python's openpyxl (Debian's, not ours) reads
// them: one JSON array per row, each cell [type, value].
QJsonArray readXlsx(const QString &path)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json, sys, openpyxl\n"
                                 "sheet = openpyxl.load_workbook(sys.argv[1], read_only=True).worksheets[0]\n"
                                 // openpyxl leaves the format's escapes of characters XML cannot
                                 // hold as they stand; a spreadsheet reads _xHHHH_ as the character.
                                 "import re\n"
                                 "def text(v):\n"
                                 "    if not isinstance(v, str): return v\n"
                                 "    return re.sub('_x([0-9A-Fa-f]{4})_', lambda m: chr(int(m.group(1), 16)), v)\n"
                                 "print(json.dumps([[[c.data_type, text(c.value)] for c in row] for row in "
                                 "sheet.iter_rows()]))\n"),
                  path});
    if (!python.waitForFinished(120000) || python.exitCode() != 0)
        qFatal("openpyxl could not read %s: %s", qPrintable(path), python.readAllStandardError().constData());
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

}  // namespace

class CandidateDbOfficerTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestStore> store() const
    {
        QFETCH_GLOBAL(QString, engine);
        return makeStore(engine);
    }

private slots:
    void initTestCase_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
        QTest::newRow("server") << QStringLiteral("server");
    }

    // A store holding 111-11-1111 takes a file; what the store holds afterwards, in order.
    void import_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QString>("message");
        const QByteArray h = header();
        const QString a = QStringLiteral("222-22-2222");
        const QString b = QStringLiteral("333-33-3333");
        const QStringList unchanged{kStored};
        const QStringList both{kStored, a, b};
        const QByteArray good = h + csvLine(a) + csvLine(b);
        QByteArray tail24 = csvLine(b);
        QVERIFY(tail24.endsWith(",\"\"\n"));
        tail24.chop(4);  // the last field, empty, and its comma: 23 fields
        tail24 += '\n';

        QTest::newRow("two rows") << good << QStringList() << 0 << both << "2 added";
        QTest::newRow("BOM, CRLF, header in capitals")
            << "\xEF\xBB\xBF" + QByteArray(h).toUpper().replace("\n", "\r\n") + csvLine(a).replace("\n", "\r\n")
            << QStringList() << 0 << QStringList{kStored, a} << "1 added";
        QTest::newRow("dry run") << good << QStringList{"--dry-run"} << 0 << unchanged << "dry run";
        QTest::newRow("header only") << h << QStringList() << 0 << unchanged << "nothing imported";
        QTest::newRow("blank last line ignored") << good + "\n"
                                                 << QStringList() << 0 << both << "(1 blank line ignored)";

        QTest::newRow("empty file") << QByteArray() << QStringList() << 2 << unchanged << "line 1: the file is empty";
        QTest::newRow("unknown column") << QByteArray(h).replace("email", "e_mail") + csvLine(a) << QStringList() << 2
                                        << unchanged << "unknown column \"e_mail\"";
        QTest::newRow("missing column") << QByteArray(h).replace(",email", "") + csvLine(a) << QStringList() << 2
                                        << unchanged << "lacks the column email";
        QTest::newRow("repeated column") << QByteArray(h).replace("email", "SS_NO") + csvLine(a) << QStringList() << 2
                                         << unchanged << "column \"SS_NO\" appears twice";
        QTest::newRow("invalid UTF-8") << good + "\xFF\n"
                                       << QStringList() << 2 << unchanged
                                       << "line 4, column 1 (ss_no): a field is not valid UTF-8; the file is not "
                                          "UTF-8: a file saved by Excel or another Windows program reads with "
                                          "--encoding windows-1252";
        QTest::newRow("NUL byte") << h + csvLine(a) + QByteArray("x\0y\n", 4) << QStringList() << 2 << unchanged
                                  << "line 3, column 1 (ss_no): a NUL byte; a text file holds no NUL byte; for "
                                     "binary columns of mdb-export, run mdb-export -b strip";
        QTest::newRow("unclosed quote") << good + "\"333" << QStringList() << 2 << unchanged
                                        << "line 4, column 1 (ss_no): a quoted field is not closed";

        QTest::newRow("too few fields, fail") << h + csvLine(a) + tail24 << QStringList() << 1 << unchanged
                                              << "line 3: ***-**-3333 refused: 23 fields where the header has 24";
        QTest::newRow("too few fields, skip") << h + csvLine(a) + tail24 << QStringList{"--on-conflict", "skip"} << 1
                                              << QStringList{kStored, a} << "1 refused";
        QTest::newRow("bad birth date") << h + csvLine(a) + csvLine(b, {{"birth_date", "13/01/1964"}}) << QStringList()
                                        << 1 << unchanged
                                        << "line 3: ***-**-3333 refused: birth_date: Invalid birthday. Please re-enter";
        QTest::newRow("bad number, dry run refuses the same")
            << h + csvLine(QStringLiteral("333 33 3333")) << QStringList{"--dry-run"} << 1 << unchanged
            << "ss_no: the number's format is ###-##-####";
        QTest::newRow("list position out of range, replace")
            << h + csvLine(a, {{"juris", "10"}}) + csvLine(b) << QStringList{"--on-conflict=replace"} << 1
            << QStringList{kStored, b} << "juris: not a position of its list (-1 to 9)";

        QTest::newRow("conflict, fail") << good + csvLine(kStored) << QStringList() << 1 << unchanged
                                        << "line 4: ***-**-1111 refused: number already stored";
        QTest::newRow("conflict, skip") << good + csvLine(kStored) << QStringList{"--on-conflict", "skip"} << 1 << both
                                        << "line 4: ***-**-1111 skipped";
        QTest::newRow("conflict, replace") << csvLine(kStored, {{"first_name", "Other"}}).prepend(h) + csvLine(a)
                                           << QStringList{"--on-conflict", "replace"} << 0 << QStringList{kStored, a}
                                           << "line 2: ***-**-1111 changed: first_name";
        QTest::newRow("conflict, replace by the same values")
            << csvLine(a).prepend(h) + csvLine(kStored) << QStringList{"--on-conflict", "replace"} << 0
            << QStringList{kStored, a} << "line 3: ***-**-1111 unchanged\n2 rows read: 1 added, 0 changed, 1 unchanged";
        QTest::newRow("same number twice in the file, replace")
            << h + csvLine(a) + csvLine(a, {{"first_name", "Second"}}) << QStringList{"--on-conflict", "replace"} << 0
            << QStringList{kStored, a}
            << "line 2: ***-**-2222 superseded: replaced by line 3 of the file\n"
               "line 3: ***-**-2222 added\n"
               "2 rows read: 1 added, 0 changed, 0 unchanged, 0 skipped, 0 refused, 1 superseded by a later row of the "
               "file; "
               "committed, 1 row stored";
        QTest::newRow("same number twice in the file, fail")
            << h + csvLine(a) + csvLine(a) << QStringList() << 1 << unchanged
            << "line 2: ***-**-2222 not added (rolled back)\n"
               "line 3: ***-**-2222 refused: number already in the file at line 2 (--on-conflict fail)\n";
        QTest::newRow("same number twice in the file, skip")
            << h + csvLine(a) + csvLine(b) + csvLine(a) << QStringList{"--on-conflict", "skip"} << 1 << both
            << "line 4: ***-**-2222 skipped: number already in the file at line 2\n"
               "3 rows read: 2 added, 0 changed, 0 unchanged, 1 skipped, 0 refused; committed, 2 rows stored";
        QTest::newRow("stored number twice in the file, replace")
            << h + csvLine(kStored) + csvLine(a) + csvLine(kStored, {{"first_name", "Other"}})
            << QStringList{"--on-conflict", "replace"} << 0 << QStringList{a, kStored}
            << "line 2: ***-**-1111 superseded: replaced by line 4 of the file\n"
               "line 3: ***-**-2222 added\n"
               "line 4: ***-**-1111 changed: first_name\n"
               "3 rows read: 1 added, 1 changed, 0 unchanged, 0 skipped, 0 refused, 1 superseded by a later row of the "
               "file; "
               "committed, 2 rows stored";

        // Nothing is called added that was not stored.
        QTest::newRow("report under fail with a refusal")
            << good + csvLine(kStored) << QStringList() << 1 << unchanged
            << "line 2: ***-**-2222 not added (rolled back)\n"
               "line 3: ***-**-3333 not added (rolled back)\n"
               "line 4: ***-**-1111 refused: number already stored (--on-conflict fail)\n"
               "3 rows read: 2 not added (rolled back), 0 not changed (rolled back), 0 unchanged, 0 skipped, 1 "
               "refused; "
               "refused rows under "
               "--on-conflict fail: rolled back, the store is unchanged";
        QTest::newRow("report of a dry run")
            << good + csvLine(kStored) << QStringList{"--dry-run", "--on-conflict", "replace"} << 0 << unchanged
            << "line 2: ***-**-2222 would be added\n"
               "line 3: ***-**-3333 would be added\n"
               "line 4: ***-**-1111 unchanged\n"
               "3 rows read: 2 would be added, 0 would change, 1 unchanged, 0 would be skipped, 0 refused; dry run: "
               "rolled back";

        // A file cut short: the last record has too few fields and no line end. Whatever
        // --on-conflict says, nothing is imported.
        const QByteArray cut = good + csvLine(QStringLiteral("444-44-4444")).left(40);
        for (const char *mode : {"fail", "skip", "replace"})
            QTest::addRow("file cut short, %s", mode)
                << cut << QStringList{"--on-conflict", mode} << 2 << unchanged
                << "line 4: the file ends inside a record: its last line has 6 of the header's 24 fields and no "
                   "line end; the file looks cut short";
        QTest::newRow("file cut short, dry run")
            << cut << QStringList{"--dry-run"} << 2 << unchanged << "the file ends inside a record";
        QTest::newRow("no line end after a whole last record")
            << good.chopped(1) << QStringList() << 0 << both << "2 added";

        // Files of other programs: the refusal names the option that reads them.
        QByteArray latin = h + csvLine(a, {{"first_name", "Zo\u00EB"}}).replace("Zo\xC3\xAB", "Zo\xEB");
        QTest::newRow("windows-1252, refused") << latin << QStringList() << 2 << unchanged
                                               << "line 2, column 2 (first_name): a field is not valid UTF-8; the "
                                                  "file is not UTF-8: a file saved by Excel or another Windows "
                                                  "program reads with --encoding windows-1252";
        QTest::newRow("windows-1252, read")
            << latin << QStringList{"--encoding", "windows-1252"} << 0 << QStringList{kStored, a} << "1 added";
        QTest::newRow("windows-1252, an undefined byte")
            << h + csvLine(a, {{"last_name", "X"}}).replace(",X,", ",\x81,") << QStringList{"--encoding=windows-1252"}
            << 2 << unchanged
            << "line 2, column 3 (last_name): the byte 0x81 is not a character in windows-1252; try --encoding "
               "latin1";
        QByteArray semicolons = good;
        semicolons.replace(',', ';');
        QTest::newRow("semicolons, refused") << semicolons << QStringList() << 2 << unchanged
                                             << "line 1, column 1: the header holds semicolons between its names; "
                                                "the file's fields are separated by semicolons: give --delimiter ';'";
        QTest::newRow("semicolons, read") << semicolons << QStringList{"--delimiter", ";"} << 0 << both << "2 added";
        QByteArray tabs = good;
        tabs.replace(',', '\t');
        QTest::newRow("tabs, refused") << tabs << QStringList() << 2 << unchanged << "give --delimiter tab";
        QTest::newRow("tabs, read") << tabs << QStringList{"--delimiter", "tab"} << 0 << both << "2 added";
        const auto trailing = [](QByteArray lines) { return lines.replace("\n", ",\n"); };
        QTest::newRow("empty last header column, empty in every row")
            << trailing(good) << QStringList() << 0 << both
            << "note: the header's last column has no name and every row leaves it empty: it was ignored";
        QTest::newRow("empty last header column, a row fills it")
            << trailing(h + csvLine(a)) + csvLine(b).replace("\n", ",x\n") << QStringList{"--on-conflict", "skip"} << 1
            << QStringList{kStored, a}
            << "line 3: ***-**-3333 refused: a value in the header's last column, which has no name";

        // Each column holds what its form field holds.
        QTest::newRow("a name longer than its field")
            << h + csvLine(a, {{"first_name", QString(21, QLatin1Char('x'))}, {"email", QString(36, u'@')}})
            << QStringList() << 1 << unchanged
            << "line 2: ***-**-2222 refused: first_name: longer than 20 characters; email: longer than 35 "
               "characters";
        QTest::newRow("a pick list's text longer than 255")
            << h + csvLine(a, {{"h_st", QString(256, QLatin1Char('V'))}}) << QStringList() << 1 << unchanged
            << "h_st: longer than 255 characters";

        // What came from the file is escaped before it reaches the terminal.
        QTest::newRow("unknown column with an escape and a bidirectional control")
            << QByteArray(h).replace("email", "e\x1b[2J\xE2\x80\xAEmail") + csvLine(a) << QStringList() << 2
            << unchanged << "unknown column \"e\\u001b[2J\\u202email\" in the header; the columns are ss_no, ";

        // The import takes rows in batches of a few hundred: conflicts across a batch's end.
        QByteArray many = h;
        QStringList manyNumbers{kStored};
        for (int i = 0; i < 600; ++i) {
            const QString number = QStringLiteral("4%1-%2-%3")
                                       .arg(i / 100, 2, 10, QLatin1Char('0'))
                                       .arg(i / 10 % 10, 2, 10, QLatin1Char('0'))
                                       .arg(i % 10, 4, 10, QLatin1Char('0'));
            many += csvLine(number);
            manyNumbers << number;
        }
        const QString firstOfMany = manyNumbers.at(1);
        QStringList replacedLast = manyNumbers;
        replacedLast.removeAt(0);  // kStored, replaced at the end
        replacedLast.removeAt(0);  // the file's first number, replaced at the end
        replacedLast << firstOfMany << kStored;
        QTest::newRow("600 rows, conflicts after the first batch, replace")
            << many + csvLine(firstOfMany, {{"first_name", "Again"}}) + csvLine(kStored, {{"first_name", "Again"}})
            << QStringList{"--on-conflict", "replace"} << 0 << replacedLast
            << "600 added, 1 changed, 0 unchanged, 0 skipped, 0 refused, 1 superseded by a later row of the file; "
               "committed, 601 "
               "rows stored";
        QTest::newRow("600 rows, conflicts after the first batch, skip")
            << many + csvLine(firstOfMany) + "x\n" + csvLine(kStored) << QStringList{"--on-conflict", "skip"} << 1
            << manyNumbers << "line 604: ***-**-1111 skipped";
        QTest::newRow("600 rows, a conflict after the first batch, fail")
            << many + csvLine(kStored) << QStringList() << 1 << unchanged << "line 602: ***-**-1111 refused";

        QTest::newRow("bad --on-conflict") << good << QStringList{"--on-conflict", "merge"} << 2 << unchanged
                                           << "--on-conflict is skip, replace or fail";
    }
    void import()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        QFETCH(QStringList, after);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = writeFile(dir, QStringLiteral("in.csv"), file);
        // The same file as a named file and on the standard input, each into a fresh store.
        for (const QString &source : {path, QStringLiteral("-")}) {
            const auto target = store();
            target->insert(sample(kStored));
            const auto before = describe(target->rows());
            const Run run = tool(QStringList{QStringLiteral("import"), source} + options + target->selector(),
                                 source == QLatin1String("-") ? file : QByteArray());
            QVERIFY2(run.exitCode == exitCode, run.err.constData());
            QVERIFY2(QString::fromUtf8(run.err).contains(message), run.err.constData());
            QVERIFY2(showsNoNumber(run), run.err.constData());
            QVERIFY(!run.err.contains('\r'));  // no progress line: stderr is not a terminal
            QVERIFY(!run.err.contains('\x1b'));
            QVERIFY(!run.err.contains("\xE2\x80\xAE"));
            QCOMPARE(target->numbers(), after);
            if (after.size() == 1)
                QCOMPARE(describe(target->rows()), before);
        }
    }

    // Export, then import into an empty store: the same rows, NULLs and empty texts included,
    // through a file of mode 0600 and through a pipe.
    void roundTrip()
    {
        const auto source = store();
        source->insert(sample(QStringLiteral("222-22-2222"),
                              {{"first_name", " Zoë "},
                               {"h_addr1", "=HYPERLINK(\"x\"), \"Q\""},
                               {"o_addr1", kNull},
                               {"email", "line\r\nbreak\nor\r\U0001F600" + QString(17, QLatin1Char('x'))}}));
        source->insert(sample(QStringLiteral("333-33-3333"), {{"h_zip", "22150"}}));
        source->insert(sample(QStringLiteral("444-44-4444"), {{"race", kNull}, {"o_phone", ""}, {"f_phone", "-"}}));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.csv"));
        const Run exported = tool(QStringList{QStringLiteral("export"), path} + source->selector());
        QCOMPARE(exported.exitCode, 0);
        QVERIFY(exported.err.contains("exported 3 rows"));
        // Exact, formulas included, but the officer hears of them: "=HYPERLINK", not a fax "-".
        QVERIFY2(exported.err.contains("note: 1 cell would run as a formula in a spreadsheet opening this CSV"),
                 exported.err.constData());
        QVERIFY(readFile(path).contains(",\"=HYPERLINK(\"\"x\"\"), \"\"Q\"\"\","));
        QCOMPARE(modeOf(path), 0600);
        QVERIFY(readFile(path).startsWith(header().replace("\n", "\r\n")));

        const auto fromFile = store();
        const Run imported = tool(QStringList{QStringLiteral("import"), path} + fromFile->selector());
        QVERIFY2(imported.exitCode == 0, imported.err.constData());
        QCOMPARE(describe(fromFile->rows()), describe(source->rows()));

        // An existing file is never overwritten.
        const Run again = tool(QStringList{QStringLiteral("export"), path} + source->selector());
        QCOMPARE(again.exitCode, 2);
        QVERIFY(again.err.contains("exists"));

        const auto fromPipe = store();
        QProcess exporter;
        QProcess importer;
        exporter.setStandardOutputProcess(&importer);
        importer.start(QStringLiteral(CANDIDATE_DB),
                       QStringList{QStringLiteral("import"), QStringLiteral("-")} + fromPipe->selector());
        exporter.start(QStringLiteral(CANDIDATE_DB),
                       QStringList{QStringLiteral("export"), QStringLiteral("-")} + source->selector());
        QVERIFY(exporter.waitForFinished(60000) && importer.waitForFinished(60000));
        QCOMPARE(exporter.exitCode(), 0);
        QVERIFY2(importer.exitCode() == 0, importer.readAllStandardError().constData());
        QCOMPARE(describe(fromPipe->rows()), describe(source->rows()));
    }

    // Every character of a value is stored and exported as it stands, those that decoders like
    // to drop or rewrite included: import, then the store, then export.
    void everyCharacterKept_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("U+FEFF begins the value") << QStringLiteral("\uFEFFAnn");
        QTest::newRow("U+FEFF twice, alone") << QStringLiteral("\uFEFF\uFEFF");
        QTest::newRow("U+FEFF ends the value") << QStringLiteral("Ann\uFEFF");
        QTest::newRow("U+FFFE begins the value") << QStringLiteral("\uFFFEAnn\uFFFE");
        QTest::newRow("line and paragraph separators") << QStringLiteral("a\u2028b\u2029c\u0085d");
        QTest::newRow("outside the BMP") << QStringLiteral("\U0001F600\U00010348\U0010FFFD");
        QTest::newRow("combining and zero-width") << QStringLiteral("e\u0301\u200B\u200D\u00A0");
        QTest::newRow("bidirectional controls") << QStringLiteral("\u202Eevil\u202C");
    }
    void everyCharacterKept()
    {
        QFETCH(QString, value);
        const auto target = store();
        // The value begins the first field of a record too: that is where a decoder takes it
        // for a byte-order mark. In the free texts, which take any character (a name takes
        // letters only, an organisation's name its address too).
        const QMap<QString, QVariant> changes{{"h_addr1", value}, {"email", value}};
        CandidateRow row = sample(QStringLiteral("222-22-2222"), changes);
        QByteArray file = header();
        file += csvLine(row);
        QByteArray reordered;  // h_addr1 first, so the value opens a record
        {
            Csv::Record head;
            Csv::Record line;
            head.push_back(Csv::Field::of(QStringLiteral("h_addr1")));
            line.push_back(Csv::Field::of(value));
            for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
                if (c == Col::h_addr1)
                    continue;
                head.push_back(Csv::Field::of(CandidateSchema::columns()[c]));
                line.push_back(Csv::Field::of(sample(QStringLiteral("333-33-3333"), changes)[c].toString()));
            }
            Csv::appendRecord(reordered, head);
            Csv::appendRecord(reordered, line);
        }
        for (const QByteArray &bytes : {file, reordered}) {
            const Run run
                = tool(QStringList{QStringLiteral("import"), QStringLiteral("-")} + target->selector(), bytes);
            QVERIFY2(run.exitCode == 0, run.err.constData());
        }
        const std::vector<CandidateRow> stored = target->rows();
        QCOMPARE(stored.size(), std::size_t(2));
        QCOMPARE(describe({stored[0]}), describe({row}));
        QCOMPARE(describe({stored[1]}), describe({sample(QStringLiteral("333-33-3333"), changes)}));

        const Run exported = tool(QStringList{QStringLiteral("export"), QStringLiteral("-")} + target->selector());
        QCOMPARE(exported.exitCode, 0);
        QBuffer buffer;
        buffer.setData(exported.out);
        buffer.open(QIODevice::ReadOnly);
        Csv::Reader reader(buffer);
        Csv::Record record;
        QVERIFY(reader.next(record));  // the header
        std::vector<CandidateRow> back;
        while (reader.next(record)) {
            CandidateRow read;
            for (int c = 0; c < CandidateSchema::kColumnCount; ++c)
                read[c] = record.at(c).null ? kNull : QVariant(record.at(c).text);
            back.push_back(read);
        }
        QCOMPARE(describe(back), describe(stored));
    }

    // A file in an 8-bit encoding is stored as the texts its bytes stand for.
    void eightBitFileStored_data()
    {
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QByteArray>("bytes");  // the names' bytes in the file
        QTest::addColumn<QString>("stored");
        QTest::newRow("windows-1252") << QStringLiteral("windows-1252") << QByteArray("Zo\xEB \x80\x93\x9F\xFF")
                                      << QStringLiteral("Zo\u00EB \u20AC\u201C\u0178\u00FF");
        QTest::newRow("latin1") << QStringLiteral("latin1") << QByteArray("Zo\xEB \x80\x93\x9F\xFF")
                                << QStringLiteral("Zo\u00EB \u0080\u0093\u009F\u00FF");
    }
    void eightBitFileStored()
    {
        QFETCH(QString, encoding);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, stored);
        const auto target = store();
        const QByteArray file = header()
            + csvLine(sample(QStringLiteral("222-22-2222"), {{"h_addr1", "FIRST"}, {"email", "ORG"}}))
                  .replace("FIRST", bytes)
                  .replace("ORG", "\"" + bytes + "\r\n" + bytes + "\"");
        const Run run
            = tool(QStringList{QStringLiteral("import"), QStringLiteral("-"), QStringLiteral("--encoding"), encoding}
                       + target->selector(),
                   file);
        QVERIFY2(run.exitCode == 0, run.err.constData());
        const std::vector<CandidateRow> rows = target->rows();
        QCOMPARE(rows.size(), std::size_t(1));
        QCOMPARE(rows[0][Col::h_addr1].toString(), stored);
        QCOMPARE(rows[0][Col::email].toString(), stored + QStringLiteral("\r\n") + stored);
    }

    // A station's file moved to this engine's store through a pipe, as the README shows it:
    //   candidate-db export --folder DIR - | candidate-db import --server CONNINFO -
    void moveFromStationFile()
    {
        SqliteStore station;
        station.insert(sample(QStringLiteral("222-22-2222"), {{"email", kNull}, {"o_name", ""}}));
        station.insert(
            sample(QStringLiteral("333-33-3333"), {{"last_name", "O'Neil"}, {"h_addr1", "O'Neil \"Jr\", III"}}));
        const auto target = store();
        target->insert(sample(kStored));

        QProcess exporter;
        QProcess importer;
        exporter.setStandardOutputProcess(&importer);
        importer.start(QStringLiteral(CANDIDATE_DB),
                       QStringList{QStringLiteral("import"), QStringLiteral("-")} + target->selector());
        exporter.start(QStringLiteral(CANDIDATE_DB),
                       QStringList{QStringLiteral("export"), QStringLiteral("--folder"),
                                   QFileInfo(station.location().target).path(), QStringLiteral("-")});
        QVERIFY(exporter.waitForFinished(60000) && importer.waitForFinished(60000));
        QCOMPARE(exporter.exitCode(), 0);
        const QByteArray err = importer.readAllStandardError();
        QVERIFY2(importer.exitCode() == 0, err.constData());
        QVERIFY(err.contains("2 rows read: 2 added"));
        std::vector<CandidateRow> expected{sample(kStored)};
        for (const CandidateRow &row : station.rows())
            expected.push_back(row);
        QCOMPARE(describe(target->rows()), describe(expected));
    }

    // The server setting names the store when neither --folder nor --server is given, and is
    // held to the control's rule: no password in it.
    void serverSetting()
    {
        const auto target = store();
        target->insert(sample(kStored));
        QVERIFY(target->makeDefault());
        const Run run = tool({QStringLiteral("show"), kStored});
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QVERIFY(run.out.contains("ss_no       \"***-**-1111\""));

        QVERIFY(Settings::setDatabaseServer(QStringLiteral("host=127.0.0.1 dbname=x password=secret")));
        const Run refused = tool({QStringLiteral("list")});
        QCOMPARE(refused.exitCode, 2);
        QVERIFY2(refused.err.contains("the server setting: The server connection string must not hold a password"),
                 refused.err.constData());
        QVERIFY(!refused.err.contains("secret"));
        QVERIFY(Settings::setDatabaseServer(QString()));
    }

    // The table as mdb-export writes it from an old station's file: every name and text
    // quoted with quotes doubled, NULL as nothing, line breaks inside texts kept, LF line ends.
    void mdbExportForm()
    {
        const auto target = store();
        QByteArray file = "\"" + header().trimmed().replace(",", "\",\"") + "\"\n";
        file += "\"555-55-5555\",\"Ann\",\"O'Neil\",\"1/5/64\",\"F\",\"12 \"\"Elm\"\" St\napt 3\",\"Salem\",\"VA\","
                "\"24153\",\"540 555-0199\",\"### ###-####\",\"-\",\"4\",\"Salem FD\",\"1 Fire Rd\",\"Salem\",\"VA\","
                "\"24153-1234\",\"173\",\"3\",\"2\",\"1\",\"12\",\n";
        file += "\"666-66-6666\",\"Bo\",\"Li\",\"11/30/1980\",\"M\",\"9 Oak\",\"Roanoke\",\"VA\",\"24011-####\","
                "\"540 "
                "555-0100\",,,\"0\",\"\",\"\",\"\",\"\",\"#####-####\",\"000\",\"0\",\"0\",\"0\",\"\",\"bo@example."
                "org\"\n";
        QTemporaryDir dir;
        // Its dates of two-digit years (-D '%x') are of the 1900s, as the officer says.
        const Run run = tool(QStringList{QStringLiteral("import"), writeFile(dir, QStringLiteral("old.csv"), file),
                                         QStringLiteral("--century"), QStringLiteral("19")}
                             + target->selector());
        QVERIFY2(run.exitCode == 0, run.err.constData());
        const auto rows = target->rows();
        QCOMPARE(rows.size(), std::size_t(2));
        QCOMPARE(rows[0][Col::first_name].toString(), QStringLiteral("Ann"));
        QCOMPARE(rows[0][Col::h_addr1].toString(), QStringLiteral("12 \"Elm\" St\napt 3"));
        QCOMPARE(rows[0][Col::birth_date].toString(), QStringLiteral("01/05/1964"));  // the whole year
        QCOMPARE(rows[0][Col::h_zip].toString(), QStringLiteral("24153"));
        QVERIFY(rows[0][Col::email].isNull());
        QVERIFY(rows[1][Col::f_phone].isNull());
        QVERIFY(!rows[1][Col::o_name].isNull());
        QCOMPARE(rows[1][Col::o_name].toString(), QString());
    }

    void list()
    {
        const auto target = store();
        target->insert(sample(QStringLiteral("987-65-4321"), {{"first_name", "Zed"}, {"o_name", "Salem FD"}}));
        target->insert(sample(QStringLiteral("123-45-6789"),
                              {{"first_name", "Amy\x1b[2J"}, {"last_name", "Doe%3"}, {"o_name", kNull}}));
        target->insert(sample(QStringLiteral("555-55-5555"),
                              {{"first_name", "=1+1"}, {"last_name", "+1"}, {"h_city", "-2"}, {"o_name", "@SUM(A1)"}}));
        target->insert(sample(QStringLiteral("555-55-5556"),
                              {{"first_name", "\t=1"},
                               {"last_name", "\r=1"},
                               {"h_city", "\u202Eevil \"quoted\""},
                               {"o_name", "a,b\nc"}}));

        const Run table = tool(QStringList{QStringLiteral("list")} + target->selector());
        QCOMPARE(table.exitCode, 0);
        QVERIFY(showsNoNumber(table));
        const QList<QByteArray> lines = table.out.split('\n');
        QCOMPARE(lines.size(), 6);  // header, four rows, the final line end
        QVERIFY(!table.out.contains("\xE2\x80\xAE"));  // U+202E
        QVERIFY(table.out.contains("  =1 \\u000d=1  "));  // the name's blanks and tabs trimmed
        QVERIFY(lines[1].startsWith("***-**-4321  Zed Doe"));  // in the order stored
        QVERIFY(lines[1].endsWith("Salem FD"));
        QCOMPARE(lines[2],
                 QByteArray("***-**-6789  Amy\\u001b[2J Doe%3" + QByteArray(14, ' ')
                            + "Springfield"));  // no escape reaches the terminal

        const Run json = tool(QStringList{QStringLiteral("list"), QStringLiteral("--format"), QStringLiteral("json"),
                                          QStringLiteral("--reveal")}
                              + target->selector());
        QCOMPARE(json.exitCode, 0);
        const QJsonArray array = QJsonDocument::fromJson(json.out).array();
        QCOMPARE(array.size(), 4);
        QCOMPARE(array[3].toObject().value("h_city").toString(), QStringLiteral("\u202Eevil \"quoted\""));
        QVERIFY(json.out.contains("\\u202e"));  // exact for a JSON reader, escaped for a terminal
        QVERIFY(!json.out.contains("\xE2\x80\xAE"));
        QCOMPARE(array[0].toObject().value("ss_no").toString(), QStringLiteral("987-65-4321"));
        QVERIFY(array[1].toObject().value("o_name").isNull());

        // Meant for reading: escaped like the table, and no cell a spreadsheet would run (OWASP).
        const Run csv = tool(QStringList{QStringLiteral("list"), QStringLiteral("--format=csv")} + target->selector());
        QCOMPARE(csv.exitCode, 0);
        QCOMPARE(csv.out,
                 QByteArray(
                     "ss_no,first_name,last_name,h_city,o_name\r\n"
                     "\"***-**-4321\",\"Zed\",\"Doe\",\"Springfield\",\"Salem FD\"\r\n"
                     "\"***-**-6789\",\"Amy\\u001b[2J\",\"Doe%3\",\"Springfield\",\r\n"
                     "\"***-**-5555\",\"'=1+1\",\"'+1\",\"'-2\",\"'@SUM(A1)\"\r\n"
                     "\"***-**-5556\",\"\\u0009=1\",\"\\u000d=1\",\"\\u202eevil \"\"quoted\"\"\",\"a,b\\u000ac\"\r\n"));

        // Without --folder or --server: the store of this user's setting.
        if (target->makeDefault()) {
            const Run byDefault = tool({QStringLiteral("list")});
            QCOMPARE(byDefault.exitCode, 0);
            QCOMPARE(byDefault.out, table.out);
        }
    }

    // --name: every word in the first and last name, without regard to case or accents.
    void listByName_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("found");  // last four digits, in the order stored
        QTest::newRow("accent left out") << QStringLiteral("Muller") << QStringList{"0001", "0002"};
        QTest::newRow("accent given, other case") << QStringLiteral("MÜLLER") << QStringList{"0001", "0002"};
        QTest::newRow("first and last") << QStringLiteral("zoe muller") << QStringList{"0002"};
        QTest::newRow("words in any order") << QStringLiteral("Müller Zoë") << QStringList{"0002"};
        QTest::newRow("apostrophe") << QStringLiteral("o'brien") << QStringList{"0003"};
        QTest::newRow("part of a name") << QStringLiteral("rie") << QStringList{"0003"};
        QTest::newRow("nobody") << QStringLiteral("Smith") << QStringList{};
    }

    void listByName()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, found);
        const auto target = store();
        target->insert(sample(QStringLiteral("100-00-0001"), {{"first_name", "Hans"}, {"last_name", "Müller"}}));
        target->insert(sample(QStringLiteral("100-00-0002"), {{"first_name", "Zoë"}, {"last_name", "Muller"}}));
        target->insert(sample(QStringLiteral("100-00-0003"), {{"first_name", "Seán"}, {"last_name", "O'Brien"}}));
        const Run run = tool(QStringList{QStringLiteral("list"), QStringLiteral("--name"), text} + target->selector());
        QCOMPARE(run.exitCode, 0);
        QStringList shown;
        const QList<QByteArray> lines = run.out.split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            if (!lines[i].isEmpty())
                shown << QString::fromUtf8(lines[i].mid(7, 4));
        }
        QCOMPARE(shown, found);
    }

    void show()
    {
        const auto target = store();
        target->insert(sample(kStored, {{"email", kNull}}));
        target->insert(sample(kStored, {{"first_name", "Again"}}));

        const Run run = tool(QStringList{QStringLiteral("show"), kStored} + target->selector());
        QCOMPARE(run.exitCode, 0);
        QVERIFY(showsNoNumber(run));
        QVERIFY(run.out.contains("row 1 of 2 (the one the control shows)"));
        QVERIFY(run.out.contains("ss_no       \"***-**-1111\""));
        QVERIFY(run.out.contains("email       NULL"));
        QVERIFY(run.out.contains("first_name  \"Again\""));
        QCOMPARE(run.out.count("birth_date  \"01/05/1964\""), 2);

        QVERIFY(tool(QStringList{QStringLiteral("show"), kStored, QStringLiteral("--reveal")} + target->selector())
                    .out.contains("ss_no       \"111-11-1111\""));
        const Run missing
            = tool(QStringList{QStringLiteral("show"), QStringLiteral("222-22-2222")} + target->selector());
        QCOMPARE(missing.exitCode, 1);
        QVERIFY(missing.err.contains("no registration with number ***-**-2222"));
        QCOMPARE(tool(QStringList{QStringLiteral("show"), QStringLiteral("22-222-2222")} + target->selector()).exitCode,
                 2);
    }

    // Every row of the number goes, and the store's file keeps no trace of them.
    void erase()
    {
        const auto target = store();
        const QString number = QStringLiteral("222-22-2222");
        target->insert(sample(kStored));
        target->insert(sample(number, {{"last_name", "Wolfeschlegel"}}));
        target->insert(sample(number, {{"last_name", "Wolfeschlegel"}}));

        const Run unconfirmed = tool(QStringList{QStringLiteral("erase"), number} + target->selector());
        QCOMPARE(unconfirmed.exitCode, 2);
        QVERIFY(unconfirmed.err.contains("--yes"));
        QCOMPARE(target->numbers().size(), 3);

        // On a terminal it asks, naming whose rows they are (the number is masked); "no" keeps them.
        const Run asked = onTerminal(QStringList{QStringLiteral("erase"), number} + target->selector(), "no\n");
        QCOMPARE(asked.exitCode, 1);
        QVERIFY2(asked.out.contains("Erase 2 rows of ***-**-2222 (Jane Wolfeschlegel) for good? Type yes to erase: "),
                 asked.out.constData());
        QVERIFY(asked.out.contains("nothing erased"));
        QCOMPARE(target->numbers().size(), 3);

        const Run run
            = tool(QStringList{QStringLiteral("erase"), number, QStringLiteral("--yes")} + target->selector());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QByteArray("erased 2 rows of ***-**-2222\n"));
        QCOMPARE(target->numbers(), QStringList{kStored});
        // A server keeps dead row versions until VACUUM: the tool says so rather than promise.
        QCOMPARE(run.err.contains("not a secure delete"), target->location().isServer());
        const QByteArray bytes = target->fileBytes();
        if (!bytes.isEmpty()) {
            QVERIFY(!bytes.contains("Wolfeschlegel"));
            QVERIFY(!bytes.contains(number.toLatin1()));
            QVERIFY(bytes.contains(kStored.toLatin1()));
        }

        const Run again
            = tool(QStringList{QStringLiteral("erase"), number, QStringLiteral("--yes")} + target->selector());
        QCOMPARE(again.exitCode, 1);
        QVERIFY(again.err.contains("nothing erased"));
    }

    // --report FILE: one CSV row per data row, then the totals; a new file of mode 0600.
    void reportFile()
    {
        const auto target = store();
        target->insert(sample(kStored));
        QTemporaryDir dir;
        const QString in = writeFile(dir, QStringLiteral("in.csv"),
                                     header() + csvLine(QStringLiteral("222-22-2222")) + csvLine(kStored)
                                         + csvLine(QStringLiteral("333-33-3333"), {{"race", "9"}}));
        const QString report = dir.filePath(QStringLiteral("report.csv"));
        const Run run = tool(QStringList{QStringLiteral("import"), in, QStringLiteral("--report"), report,
                                         QStringLiteral("--on-conflict"), QStringLiteral("skip")}
                             + target->selector());
        QCOMPARE(run.exitCode, 1);
        QVERIFY(!run.err.contains("line 2"));  // the rows go to the report only
        QVERIFY(run.err.contains("3 rows read: 1 added, 0 changed, 0 unchanged, 1 skipped, 1 refused; committed, 1 row "
                                 "stored"));
        QCOMPARE(modeOf(report), 0600);
        QCOMPARE(readFile(report),
                 QByteArray("line,number,action,reason\r\n"
                            "2,***-**-2222,added,\"\"\r\n"
                            "3,***-**-1111,skipped,\"number already stored, with the same values\"\r\n"
                            "4,***-**-3333,refused,race: not a position of its list (-1 to 5)\r\n"
                            "total,,rows,3\r\ntotal,,added,1\r\ntotal,,changed,0\r\ntotal,,unchanged,0\r\n"
                            "total,,skipped,1\r\ntotal,,skipped with other values,0\r\ntotal,,refused,1\r\n"
                            "total,,superseded,0\r\ntotal,,stored,1\r\n"
                            "total,,result,committed\r\n"));
        QCOMPARE(target->numbers(), (QStringList{kStored, QStringLiteral("222-22-2222")}));

        // An existing report is not overwritten, and then nothing is imported.
        const Run again
            = tool(QStringList{QStringLiteral("import"), in, QStringLiteral("--report"), report} + target->selector());
        QCOMPARE(again.exitCode, 2);
        QCOMPARE(target->numbers().size(), 2);

        // A dry run's rows are named by what would become of them; so are those rolled back.
        const QString next = writeFile(dir, QStringLiteral("next.csv"),
                                       header() + csvLine(QStringLiteral("444-44-4444")) + csvLine(kStored));
        const QString dryReport = dir.filePath(QStringLiteral("dry.csv"));
        const Run dry
            = tool(QStringList{QStringLiteral("import"), next, QStringLiteral("--report"), dryReport,
                               QStringLiteral("--on-conflict"), QStringLiteral("replace"), QStringLiteral("--dry-run")}
                   + target->selector());
        QCOMPARE(dry.exitCode, 0);
        QCOMPARE(readFile(dryReport),
                 QByteArray("line,number,action,reason\r\n"
                            "2,***-**-4444,would be added,\"\"\r\n"
                            "3,***-**-1111,unchanged,\"\"\r\n"
                            "total,,rows,2\r\ntotal,,would be added,1\r\ntotal,,would change,0\r\n"
                            "total,,unchanged,1\r\ntotal,,would be skipped,0\r\ntotal,,skipped with other values,0\r\n"
                            "total,,refused,0\r\ntotal,,would be superseded,0\r\n"
                            "total,,stored,0\r\ntotal,,result,\"dry run: rolled back, the store is unchanged\"\r\n"));
        const QString failReport = dir.filePath(QStringLiteral("fail.csv"));
        const Run failed = tool(QStringList{QStringLiteral("import"), next, QStringLiteral("--report"), failReport}
                                + target->selector());
        QCOMPARE(failed.exitCode, 1);
        QCOMPARE(readFile(failReport),
                 QByteArray("line,number,action,reason\r\n"
                            "2,***-**-4444,not added (rolled back),\"\"\r\n"
                            "3,***-**-1111,refused,number already stored (--on-conflict fail)\r\n"
                            "total,,rows,2\r\ntotal,,not added (rolled back),1\r\n"
                            "total,,not changed (rolled back),0\r\ntotal,,unchanged,0\r\ntotal,,skipped,0\r\n"
                            "total,,skipped with other values,0\r\ntotal,,refused,1\r\n"
                            "total,,not superseded (rolled back),0\r\ntotal,,stored,0\r\n"
                            "total,,result,\"refused rows under --on-conflict fail: rolled back, the store is "
                            "unchanged\"\r\n"));
        QCOMPARE(target->numbers().size(), 2);
    }

    // On a terminal (script(1) gives the tool one) the import shows a progress line on the
    // standard error and clears it before the totals.
    void progressOnTerminal()
    {
        const auto target = store();
        QByteArray file = header();
        for (int i = 0; i < 1200; ++i)
            file += csvLine(QStringLiteral("2%1-%2-%3")
                                .arg(i / 1000, 2, 10, QLatin1Char('0'))
                                .arg(i / 100 % 10, 2, 10, QLatin1Char('0'))
                                .arg(i % 100, 4, 10, QLatin1Char('0')));
        QTemporaryDir dir;
        const QString path = writeFile(dir, QStringLiteral("in.csv"), file);
        QStringList command{QStringLiteral(CANDIDATE_DB), QStringLiteral("import"), path, QStringLiteral("--report"),
                            dir.filePath(QStringLiteral("report.csv"))};
        command += target->selector();
        // script(1) hands the command to a shell: every word quoted (a connection string has blanks).
        QStringList words;
        for (QString word : std::as_const(command))
            words << QLatin1Char('\'') + word.replace(QLatin1Char('\''), QLatin1String("'\\''")) + QLatin1Char('\'');
        QProcess process;
        process.start(QStringLiteral("script"),
                      {QStringLiteral("-qec"), words.join(QLatin1Char(' ')), QStringLiteral("/dev/null")});
        QVERIFY(process.waitForFinished(120000));
        const QByteArray terminal = process.readAll();
        QCOMPARE(process.exitCode(), 0);
        QVERIFY2(terminal.contains(" rows/s, ") && terminal.contains("%\x1b[K"), terminal.constData());
        QVERIFY(terminal.contains("\r\x1b[K1200 rows read: 1200 added"));
        QCOMPARE(target->numbers().size(), 1200);
    }

    // The spreadsheet export, read back by openpyxl and compared value by value with the store:
    // every cell a text, none a formula; leading zeros and accents kept; NULL and "" both empty.
    void xlsxExport()
    {
        const auto source = store();
        source->insert(sample(QStringLiteral("022-22-2222"),
                              {{"first_name", "=1+1"},
                               {"last_name", "Zoë \"Q\", Ñ"},
                               {"h_zip", "02150-0001"},
                               {"h_addr1", kNull},
                               {"o_name", "=HYPERLINK(\"http://x/\"&A2)"},
                               {"o_city", "@SUM(A1)"},
                               {"o_addr1", "-5+3"},
                               {"cur_years", "07"},
                               {"o_st", "_x0041_ and _X005f_"},
                               {"email", "a\tb\r\nc\x1b\u202E\U0001F600"}}));
        source->insert(sample(QStringLiteral("333-33-3333"), {{"race", kNull}, {"o_name", ""}}));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("store.xlsx"));
        // The name ".xlsx" alone chooses the workbook.
        const Run run = tool(QStringList{QStringLiteral("export"), path} + source->selector());
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QVERIFY(run.err.contains("exported 2 rows"));
        QVERIFY(!run.err.contains("formula"));
        QCOMPARE(modeOf(path), 0600);

        const QJsonArray sheet = readXlsx(path);
        const std::vector<CandidateRow> rows = source->rows();
        QCOMPARE(sheet.size(), qsizetype(rows.size() + 1));
        for (int c = 0; c < CandidateSchema::kColumnCount; ++c)
            QCOMPARE(sheet[0].toArray()[c].toArray()[1].toString(), CandidateSchema::columns()[c]);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const QJsonArray cells = sheet[qsizetype(r + 1)].toArray();
            for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
                const QString what = QStringLiteral("row %1, %2").arg(r + 1).arg(CandidateSchema::columns()[c]);
                const QJsonArray cell = c < cells.size() ? cells[c].toArray() : QJsonArray{"n", QJsonValue()};
                const QString stored = rows[r][c].toString();
                if (stored.isEmpty()) {
                    QVERIFY2(cell[1].isNull(), qPrintable(what));
                } else {
                    QVERIFY2(cell[0].toString() == QLatin1String("s"), qPrintable(what));
                    QCOMPARE(cell[1].toString(), stored);
                }
            }
        }

        // Not to the standard output, and never over an existing file.
        QCOMPARE(tool(QStringList{QStringLiteral("export"), QStringLiteral("--format=xlsx"), QStringLiteral("-")}
                      + source->selector())
                     .exitCode,
                 2);
        const QByteArray before = readFile(path);
        const Run again
            = tool(QStringList{QStringLiteral("export"), QStringLiteral("--format=xlsx"), path} + source->selector());
        QCOMPARE(again.exitCode, 2);
        QVERIFY(again.err.contains("exists; nothing was written"));
        QCOMPARE(readFile(path), before);
    }

    // In a folder others may write to (a group folder), another user swaps every file that
    // appears there for one of their own while the export runs. The export's file has no name
    // until it is complete, so there is nothing to swap: what the tool calls exported is its
    // own export.
    void exportInSharedFolder()
    {
        const auto source = store();
        fillStore(*source, 4000);
        QTemporaryDir dir;
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));  // rwx for all
        const QByteArray folder = QFile::encodeName(dir.path());
        const QByteArray mine = folder + "/.other-user";
        int pipeEnds[2];
        QVERIFY(::pipe(pipeEnds) == 0);
        const pid_t attacker = ::fork();
        QVERIFY(attacker >= 0);
        if (attacker == 0) {
            // Another user (or this one, when the tests do not run as root); system calls only.
            ::close(pipeEnds[0]);
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(3);
            for (;;) {
                const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY);
                char entries[4096];
                long n = fd >= 0 ? ::syscall(SYS_getdents64, fd, entries, sizeof entries) : -1;
                for (long at = 0; at < n;) {
                    const auto *entry = reinterpret_cast<const struct dirent64 *>(entries + at);
                    at += entry->d_reclen;
                    const char *name = entry->d_name;
                    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || std::strcmp(name, "out.csv") == 0
                        || std::strcmp(name, ".other-user") == 0)
                        continue;
                    const int own = ::open(mine.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
                    if (own >= 0) {
                        (void)::write(own, "swapped\n", 8);
                        ::close(own);
                    }
                    if (::renameat(AT_FDCWD, mine.constData(), fd, name) == 0)
                        (void)::write(pipeEnds[1], "s", 1);  // one byte per file swapped
                }
                if (fd >= 0)
                    ::close(fd);
            }
        }
        ::close(pipeEnds[1]);
        const Run run
            = tool(QStringList{QStringLiteral("export"), dir.filePath(QStringLiteral("out.csv"))} + source->selector());
        ::kill(attacker, SIGKILL);
        ::waitpid(attacker, nullptr, 0);
        QByteArray swaps;
        char buffer[64];
        for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
            swaps.append(buffer, n);
        ::close(pipeEnds[0]);

        QVERIFY2(run.exitCode == 0, run.err.constData());
        QVERIFY(run.err.contains("exported 4000 rows"));
        QCOMPARE(swaps.size(), 0);  // no file of the export ever had a name before it was complete
        const Run reference = tool(QStringList{QStringLiteral("export"), QStringLiteral("-")} + source->selector());
        QCOMPARE(readFile(dir.filePath(QStringLiteral("out.csv"))), reference.out);
    }

    // A report being written when the import is interrupted leaves nothing in its folder.
    void interruptedImportLeavesNothing_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGKILL") << int(SIGKILL);
    }
    void interruptedImportLeavesNothing()
    {
        QFETCH(int, signal);
        const auto target = store();
        QTemporaryDir dir;
        QProcess process;
        process.start(QStringLiteral(CANDIDATE_DB),
                      QStringList{QStringLiteral("import"), QStringLiteral("-"), QStringLiteral("--report"),
                                  dir.filePath(QStringLiteral("report.csv"))}
                          + target->selector());
        QVERIFY(process.waitForStarted());
        process.write(header() + csvLine(QStringLiteral("222-22-2222")));  // and the input stays open
        // Wait until the tool holds its report open: a descriptor into the folder.
        const QString fds = QStringLiteral("/proc/%1/fd").arg(process.processId());
        bool holding = false;
        for (int tries = 0; tries < 1000 && !holding; ++tries) {
            for (const QFileInfo &fd : QDir(fds).entryInfoList(QDir::Files | QDir::System)) {
                if (fd.symLinkTarget().startsWith(dir.path())
                    || QFile::symLinkTarget(fd.filePath()).startsWith(dir.path()))
                    holding = true;
            }
            if (!holding)
                QTest::qWait(10);
        }
        QVERIFY(holding);
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        ::kill(pid_t(process.processId()), signal);
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        QCOMPARE(target->numbers(), QStringList());
    }

    // Erased numbers leave no byte in the SQLite file or beside it (strings(1), as anyone who
    // can read the file would look); the server says it makes no such promise.
    void eraseLeavesNoTrace()
    {
        const auto target = store();
        fillStore(*target, 3051);
        // The server keeps no such promise (the tool says so): a few there.
        const int step = target->location().isServer() ? 1020 : 60;
        QStringList erased;
        for (int i = 0; i < 3051; i += step)
            erased << manyNumber(i);
        for (const QString &number : std::as_const(erased)) {
            const Run run = tool(QStringList{QStringLiteral("erase"), QStringLiteral("-"), QStringLiteral("--yes")}
                                     + target->selector(),
                                 number.toLatin1() + '\n');
            QVERIFY2(run.exitCode == 0, run.err.constData());
        }
        const QStringList left = target->numbers();
        QCOMPARE(left.size(), 3051 - erased.size());
        for (const QString &number : std::as_const(erased))
            QVERIFY(!left.contains(number));
        if (target->location().isServer())
            return;  // the tool's note says what a server keeps (erase())
        const QString file = target->location().target;
        const QStringList beside = QDir(QFileInfo(file).path()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(beside, QStringList{QFileInfo(file).fileName()});  // no journal left
        QProcess strings;
        strings.start(QStringLiteral("strings"),
                      {QStringLiteral("-a"), QStringLiteral("-n"), QStringLiteral("4"), file});
        QVERIFY(strings.waitForFinished(60000));
        QCOMPARE(strings.exitCode(), 0);
        const QByteArray text = strings.readAllStandardOutput();
        QVERIFY(text.contains(manyNumber(1).toLatin1()));  // strings does find numbers that are kept
        for (const QString &number : std::as_const(erased)) {
            QVERIFY2(!text.contains(number.toLatin1()), qPrintable(number));
            QVERIFY2(!text.contains(QString(number).remove(QLatin1Char('-')).toLatin1()), qPrintable(number));
        }
    }

    // show - and erase - take the number from the standard input, off the command line.
    void numberFromStandardInput()
    {
        const auto target = store();
        target->insert(sample(kStored));
        target->insert(sample(QStringLiteral("222-22-2222")));
        const Run shown = tool(QStringList{QStringLiteral("show"), QStringLiteral("-")} + target->selector(),
                               kStored.toLatin1() + "\r\n");
        QVERIFY2(shown.exitCode == 0, shown.err.constData());
        QVERIFY(shown.out.contains("ss_no       \"***-**-1111\""));
        const Run declined = tool(QStringList{QStringLiteral("erase"), QStringLiteral("-")} + target->selector(),
                                  kStored.toLatin1() + "\n");
        QCOMPARE(declined.exitCode, 2);
        QVERIFY2(declined.err.contains("with the number on a pipe, give --yes"), declined.err.constData());
        const Run erased = tool(QStringList{QStringLiteral("erase"), QStringLiteral("-"), QStringLiteral("--yes")}
                                    + target->selector(),
                                kStored.toLatin1() + "\n");
        QVERIFY2(erased.exitCode == 0, erased.err.constData());
        QCOMPARE(target->numbers(), QStringList{QStringLiteral("222-22-2222")});
        const Run bad = tool(QStringList{QStringLiteral("show"), QStringLiteral("-")} + target->selector(), "12-345\n");
        QCOMPARE(bad.exitCode, 2);
        QVERIFY(bad.err.contains("NUMBER must be of the form ###-##-####"));
    }

    // A name of 60 MB is refused by its column, from a file and from a pipe; nothing is stored.
    void hugeFieldRefused()
    {
        const auto target = store();
        QTemporaryDir dir;
        const QByteArray file
            = header() + csvLine(QStringLiteral("222-22-2222"), {{"first_name", QString(60'000'000, u'x')}});
        const QString path = writeFile(dir, QStringLiteral("huge.csv"), file);
        for (const QString &source : {path, QStringLiteral("-")}) {
            const Run run = tool(QStringList{QStringLiteral("import"), source} + target->selector(),
                                 source == QLatin1String("-") ? file : QByteArray());
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(run.err.contains("line 2: ***-**-2222 refused: first_name: longer than 20 characters\n"),
                     run.err.left(2000).constData());
            QVERIFY(run.err.size() < 10000);
            QCOMPARE(target->numbers(), QStringList());
        }
    }

    // One parser for every command: help on the standard output with status 0, and usage
    // errors that change nothing.
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::newRow("--help") << QStringList{"--help"} << 0 << "usage: candidate-db import FILE|-";
        QTest::newRow("help import") << QStringList{"help", "import"} << 0 << "--delimiter CHAR";
        QTest::newRow("list --help") << QStringList{"list", "--help"} << 0 << "--format FORMAT";
        QTest::newRow("init -h") << QStringList{"init", "-h"} << 0 << "--grant ROLE";
        QTest::newRow("export --help after other options")
            << QStringList{"export", "x.csv", "--folder", "/nonexistent", "--help"} << 0 << "--format FORMAT";
        QTest::newRow("show-setting --help")
            << QStringList{"show-setting", "--help"} << 0 << "exit status 3 when neither is set";
    }
    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        const Run run = tool(args);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(QString::fromUtf8(run.out).contains(out), run.out.constData());
        QVERIFY(run.err.isEmpty());
    }

    // A missing option value is a usage error that leaves the setting as it was.
    void forgottenValueChangesNothing()
    {
        QTemporaryDir dir;
        QVERIFY(Settings::setDatabaseFolder(dir.path()) && Settings::setDatabaseServer(QString()));
        for (const QStringList &args :
             {QStringList{"configure", "--server"}, QStringList{"configure", "--server", "--help"},
              QStringList{"init", "--server", "--configure"}}) {
            const Run run = tool(args);
            QCOMPARE(run.exitCode, 2);
            QVERIFY2(run.err.contains("--server needs a value"), run.err.constData());
            QCOMPARE(Settings::databaseFolder(), dir.path());
            QCOMPARE(Settings::databaseServer(), QString());
        }
    }

    // "--" ends the options: a file whose name begins with "-".
    void fileNamedLikeAnOption()
    {
        const auto target = store();
        QTemporaryDir dir;
        writeFile(dir, QStringLiteral("-in.csv"), header() + csvLine(QStringLiteral("222-22-2222")));
        const Run refused = tool(QStringList{QStringLiteral("import"), QStringLiteral("-in.csv")} + target->selector(),
                                 {}, dir.path());
        QCOMPARE(refused.exitCode, 2);
        const Run run = tool(QStringList{QStringLiteral("import")} + target->selector()
                                 + QStringList{QStringLiteral("--"), QStringLiteral("-in.csv")},
                             {}, dir.path());
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QCOMPARE(target->numbers(), QStringList{QStringLiteral("222-22-2222")});
        const Run exported = tool(QStringList{QStringLiteral("export")} + target->selector()
                                      + QStringList{QStringLiteral("--"), QStringLiteral("-out.csv")},
                                  {}, dir.path());
        QVERIFY2(exported.exitCode == 0, exported.err.constData());
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("-out.csv"))));
    }

    // Without --folder or --server and with nothing set: status 3, as show-setting gives it.
    void noStoreSet()
    {
        Settings::open()->remove(QStringLiteral("database/localdb path"));
        QVERIFY(Settings::setDatabaseServer(QString()));
        const auto target = store();
        for (const QStringList &args : {QStringList{"list"}, QStringList{"show-setting"}, QStringList{"export", "-"}}) {
            const Run run = tool(args);
            QCOMPARE(run.exitCode, 3);
            QVERIFY(run.out.isEmpty());
        }
        QVERIFY(tool({QStringLiteral("list")}).err.contains("no store is set for this user"));
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("withStore");
        QTest::addColumn<QString>("message");
        QTest::newRow("password in the connection string")
            << QStringList{"list", "--server", "host=127.0.0.1 dbname=x password = secret"} << false
            << "must not hold a password";
        QTest::newRow("URI, as the control refuses it")
            << QStringList{"list", "--server", "postgresql://u:secret@127.0.0.1/x"} << false << "not as a URI";
        QTest::newRow("folder and server")
            << QStringList{"list", "--folder", "/tmp", "--server", "host=127.0.0.1"} << false << "not both";
        QTest::newRow("unknown option") << QStringList{"list", "--verbose"} << true << "unknown option --verbose";
        QTest::newRow("option of another command") << QStringList{"list", "--yes"} << true << "does not go with list";
        QTest::newRow("bad format") << QStringList{"list", "--format", "xml"} << true << "table, csv or json";
        QTest::newRow("no file") << QStringList{"import"} << true << "needs one FILE";
        QTest::newRow("missing file") << QStringList{"import", "/nonexistent/in.csv"} << true << "cannot read";
        QTest::newRow("folder without a store")
            << QStringList{"list", "--folder", "/nonexistent"} << false << "no dbLocal.mdb in /nonexistent";
        QTest::newRow("unknown command") << QStringList{"lst"} << false << "unknown command \"lst\"";
        QTest::newRow("no command") << QStringList{} << false << "usage: candidate-db init FOLDER";
        QTest::newRow("forgotten value before another option")
            << QStringList{"list", "--server", "--reveal"} << false << "--server needs a value";
        QTest::newRow("forgotten value at the end")
            << QStringList{"list", "--format"} << true << "--format needs a value";
        QTest::newRow("flag with a value") << QStringList{"list", "--reveal=yes"} << true << "--reveal";
        QTest::newRow("init without a store")
            << QStringList{"init", "--sample"} << false << "give FOLDER or --server CONNINFO";
        QTest::newRow("init --grant for a folder")
            << QStringList{"init", "/tmp", "--grant", "x"} << false << "are for a server, not a FOLDER";
        QTest::newRow("configure with a password")
            << QStringList{"configure", "--server", "host=h password=x"} << false << "must not hold a password";
        QTest::newRow("two numbers") << QStringList{"show", "111-11-1111", "222-22-2222"} << true << "give one NUMBER";
        QTest::newRow("number from an empty input")
            << QStringList{"erase", "-", "--yes"} << true << "no NUMBER on the standard input";
        QTest::newRow("xlsx to the standard output")
            << QStringList{"export", "-", "--format", "xlsx"} << true << "an xlsx workbook is written to a FILE";
        QTest::newRow("bad export format")
            << QStringList{"export", "-", "--format", "ods"} << true << "--format is csv or xlsx";
        QTest::newRow("workbook's name, CSV format") << QStringList{"export", "/tmp/out.xlsx", "--format", "csv"}
                                                     << true << "/tmp/out.xlsx is named .xlsx but --format is csv";
        QTest::newRow("CSV's name, workbook format")
            << QStringList{"export", "/tmp/out.csv", "--format=xlsx"} << true << "is named .csv but --format is xlsx";
        QTest::newRow("a name of another program's format")
            << QStringList{"export", "/tmp/out.ods"} << true << "name it .csv or .xlsx";
        QTest::newRow("bad encoding") << QStringList{"import", "-", "--encoding", "koi8-r"} << true
                                      << "--encoding is utf-8, windows-1252 or latin1";
        QTest::newRow("bad delimiter") << QStringList{"import", "-", "--delimiter", "|"} << true
                                       << "--delimiter is ',', ';' or tab";
    }
    void usageErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, withStore);
        QFETCH(QString, message);
        const auto target = store();
        const Run run = tool(withStore ? args + target->selector() : args);
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(QString::fromUtf8(run.err).contains(message), run.err.constData());
        QVERIFY(run.out.isEmpty());
    }
};

QTEST_GUILESS_MAIN(CandidateDbOfficerTest)
#include "candidate_db_officer_test.moc"
