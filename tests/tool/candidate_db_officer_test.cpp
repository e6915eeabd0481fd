// The training officer's commands of candidate-db, run as the officer runs them: the real
// executable in a child process; exit status, output, and the store afterwards.
//
// Every test runs once per engine named in initTestCase_data(); a store of that engine comes
// from makeStore(), and everything the test itself reads or writes in it goes through the
// data-access layer, so a new engine needs only a row there and a TestStore subclass.

#include "platform/Settings.h"
#include "store/CandidateSchema.h"
#include "store/Csv.h"
#include "store/OfficerStore.h"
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

#include <sys/stat.h>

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

    void insert(const CandidateRow &row) const
    {
        const auto db = OfficerStore::open(location());
        QStringList marks;
        QVariantList values;
        for (const QVariant &value : row) {
            marks << QStringLiteral("?");
            values << value;
        }
        QStringList names;
        for (const QString &name : CandidateSchema::columns())
            names << db->quoted(name);
        dao::Transaction transaction(*db);
        db->exec(
            QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(db->quoted(CandidateSchema::kTable), names.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
            values);
        transaction.commit();
    }
    std::vector<CandidateRow> rows() const
    {
        const auto db = OfficerStore::open(location());
        std::vector<CandidateRow> rows;
        OfficerStore::forEachRow(*db, [&](const CandidateRow &row) {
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
    SqliteStore() { CandidateSchema::createDatabase(m_dir.path(), {}); }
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

Run tool(const QStringList &args, const QByteArray &input = {})
{
    QProcess process;
    process.start(QStringLiteral(CANDIDATE_DB), args);
    if (!process.waitForStarted())
        qFatal("cannot start %s", CANDIDATE_DB);
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(120000))
        qFatal("candidate-db %s did not finish", qPrintable(args.join(QLatin1Char(' '))));
    Run run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// No whole number in what the tool printed.
bool showsNoNumber(const Run &run)
{
    static const QRegularExpression number(QStringLiteral("\\d{3}-\\d{2}-\\d{4}"));
    return !QString::fromUtf8(run.out).contains(number) && !QString::fromUtf8(run.err).contains(number);
}

const QString kStored = QStringLiteral("111-11-1111");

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
                                       << QStringList() << 2 << unchanged << "line 4: a field is not valid UTF-8";
        QTest::newRow("NUL byte") << h + csvLine(a) + QByteArray("x\0y\n", 4) << QStringList() << 2 << unchanged
                                  << "line 3: a NUL byte";
        QTest::newRow("unclosed quote") << good + "\"333" << QStringList() << 2 << unchanged
                                        << "line 4: a quoted field is not closed";

        QTest::newRow("too few fields, fail") << h + csvLine(a) + tail24 << QStringList() << 1 << unchanged
                                              << "line 3: ***-**-3333 refused: 23 fields where the header has 24";
        QTest::newRow("too few fields, skip") << h + csvLine(a) + tail24 << QStringList{"--on-conflict", "skip"} << 1
                                              << QStringList{kStored, a} << "1 refused";
        QTest::newRow("bad birth date") << h + csvLine(a) + csvLine(b, {{"birth_date", "13/01/1964"}}) << QStringList()
                                        << 1 << unchanged << "line 3: ***-**-3333 refused: birth_date: not a birthday";
        QTest::newRow("bad number, dry run refuses the same")
            << h + csvLine(QStringLiteral("333 33 3333")) << QStringList{"--dry-run"} << 1 << unchanged
            << "ss_no: not a number";
        QTest::newRow("list position out of range, replace")
            << h + csvLine(a, {{"juris", "10"}}) + csvLine(b) << QStringList{"--on-conflict=replace"} << 1
            << QStringList{kStored, b} << "juris: not a position of its list (-1 to 9)";

        QTest::newRow("conflict, fail") << good + csvLine(kStored) << QStringList() << 1 << unchanged
                                        << "line 4: ***-**-1111 refused: number already stored";
        QTest::newRow("conflict, skip") << good + csvLine(kStored) << QStringList{"--on-conflict", "skip"} << 1 << both
                                        << "line 4: ***-**-1111 skipped";
        QTest::newRow("conflict, replace")
            << csvLine(kStored).prepend(h) + csvLine(a) << QStringList{"--on-conflict", "replace"} << 0
            << QStringList{kStored, a} << "line 2: ***-**-1111 replaced";
        QTest::newRow("same number twice in the file, replace")
            << h + csvLine(a) + csvLine(a, {{"first_name", "Second"}}) << QStringList{"--on-conflict", "replace"} << 0
            << QStringList{kStored, a} << "1 added, 1 replaced";
        QTest::newRow("same number twice in the file, fail")
            << h + csvLine(a) + csvLine(a) << QStringList() << 1 << unchanged << "line 3: ***-**-2222 refused";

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
            << many + csvLine(firstOfMany, {{"first_name", "Again"}}) + csvLine(kStored)
            << QStringList{"--on-conflict", "replace"} << 0 << replacedLast << "600 added, 2 replaced";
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
        const QString longText = QString(1024 * 1024, QLatin1Char('x'));
        source->insert(sample(QStringLiteral("222-22-2222"),
                              {{"first_name", " Zoë \"Q\", "},
                               {"last_name", "line\r\nbreak\nand\rreturn"},
                               {"h_addr1", kNull},
                               {"o_name", ""},
                               {"email", longText},
                               {"cur_years", "\U0001F600"}}));
        source->insert(sample(QStringLiteral("333-33-3333"), {{"birth_date", "1/5/64"}, {"h_zip", "22150"}}));
        source->insert(sample(QStringLiteral("444-44-4444"), {{"race", kNull}, {"o_phone", ""}, {"f_phone", "-"}}));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.csv"));
        const Run exported = tool(QStringList{QStringLiteral("export"), path} + source->selector());
        QCOMPARE(exported.exitCode, 0);
        QVERIFY(exported.err.contains("exported 3 rows"));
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
        // for a byte-order mark.
        const QMap<QString, QVariant> changes{
            {"first_name", value}, {"last_name", value}, {"h_addr1", value}, {"email", value}, {"o_name", value}};
        CandidateRow row = sample(QStringLiteral("222-22-2222"), changes);
        QByteArray file = header();
        file += csvLine(row);
        QByteArray reordered;  // first_name first, so the value opens a record
        {
            Csv::Record head;
            Csv::Record line;
            head.push_back(Csv::Field::of(QStringLiteral("first_name")));
            line.push_back(Csv::Field::of(value));
            for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
                if (c == Col::first_name)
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

    // A station's file moved to this engine's store through a pipe, as the README shows it:
    //   candidate-db export --folder DIR - | candidate-db import --server CONNINFO -
    void moveFromStationFile()
    {
        SqliteStore station;
        station.insert(sample(QStringLiteral("222-22-2222"), {{"h_addr1", kNull}, {"o_name", ""}}));
        station.insert(sample(QStringLiteral("333-33-3333"), {{"last_name", "O'Neil \"Jr\", III"}}));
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
        file += "\"555-55-5555\",\"Ann \"\"Nan\"\"\",\"O'Neil\",\"1/5/64\",\"F\",\"12 Elm St\napt 3\",\"Salem\",\"VA\","
                "\"24153\",\"540 555-0199\",\"### ###-####\",\"-\",\"4\",\"Salem FD\",\"1 Fire Rd\",\"Salem\",\"VA\","
                "\"24153-1234\",\"173\",\"3\",\"2\",\"1\",\"12\",\n";
        file += "\"666-66-6666\",\"Bo\",\"Li\",\"11/30/1980\",\"M\",\"9 Oak\",\"Roanoke\",\"VA\",\"24011-####\","
                "\"540 "
                "555-0100\",,,\"0\",\"\",\"\",\"\",\"\",\"#####-####\",\"000\",\"0\",\"0\",\"0\",\"\",\"bo@example."
                "org\"\n";
        QTemporaryDir dir;
        const Run run = tool(QStringList{QStringLiteral("import"), writeFile(dir, QStringLiteral("old.csv"), file)}
                             + target->selector());
        QVERIFY2(run.exitCode == 0, run.err.constData());
        const auto rows = target->rows();
        QCOMPARE(rows.size(), std::size_t(2));
        QCOMPARE(rows[0][Col::first_name].toString(), QStringLiteral("Ann \"Nan\""));
        QCOMPARE(rows[0][Col::h_addr1].toString(), QStringLiteral("12 Elm St\napt 3"));
        QCOMPARE(rows[0][Col::birth_date].toString(), QStringLiteral("1/5/64"));  // stored as it stands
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

        const Run table = tool(QStringList{QStringLiteral("list")} + target->selector());
        QCOMPARE(table.exitCode, 0);
        QVERIFY(showsNoNumber(table));
        const QList<QByteArray> lines = table.out.split('\n');
        QCOMPARE(lines.size(), 4);  // header, two rows, the final line end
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
        QCOMPARE(array.size(), 2);
        QCOMPARE(array[0].toObject().value("ss_no").toString(), QStringLiteral("987-65-4321"));
        QVERIFY(array[1].toObject().value("o_name").isNull());

        const Run csv = tool(QStringList{QStringLiteral("list"), QStringLiteral("--format=csv")} + target->selector());
        QCOMPARE(csv.exitCode, 0);
        QCOMPARE(csv.out,
                 QByteArray("ss_no,first_name,last_name,h_city,o_name\r\n"
                            "***-**-4321,Zed,Doe,Springfield,Salem FD\r\n"
                            "***-**-6789,Amy\x1b[2J,Doe%3,Springfield,\r\n"));

        // Without --folder or --server: the store of this user's setting.
        if (target->makeDefault()) {
            const Run byDefault = tool({QStringLiteral("list")});
            QCOMPARE(byDefault.exitCode, 0);
            QCOMPARE(byDefault.out, table.out);
        }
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
        QVERIFY(run.err.contains("3 rows read: 1 added, 0 replaced, 1 skipped, 1 refused; committed"));
        QCOMPARE(modeOf(report), 0600);
        QCOMPARE(readFile(report),
                 QByteArray("line,number,action,reason\r\n"
                            "2,***-**-2222,added,\"\"\r\n"
                            "3,***-**-1111,skipped,number already stored\r\n"
                            "4,***-**-3333,refused,race: not a position of its list (-1 to 5)\r\n"
                            "total,,rows,3\r\ntotal,,added,1\r\ntotal,,replaced,0\r\n"
                            "total,,skipped,1\r\ntotal,,refused,1\r\ntotal,,result,committed\r\n"));
        QCOMPARE(target->numbers(), (QStringList{kStored, QStringLiteral("222-22-2222")}));

        // An existing report is not overwritten, and then nothing is imported.
        const Run again
            = tool(QStringList{QStringLiteral("import"), in, QStringLiteral("--report"), report} + target->selector());
        QCOMPARE(again.exitCode, 2);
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
