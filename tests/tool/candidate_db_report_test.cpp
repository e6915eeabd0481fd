// candidate-db report and codes, run as the officer runs them: the real executable in a child
// process. The counts are checked against a GROUP BY of the test's own on both engines; the
// workbook is read back by openpyxl and the HTML parsed by Python's own parser, readers that
// are not ours.

#include "officer/Codes.h"
#include "officer/StoreFiles.h"
#include "record/CandidateSchema.h"
#include "support/Program.h"
#include "support/RawSql.h"
#include "support/TestServer.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <map>

namespace {

// Runs the candidate_db executable's report and codes commands in child processes against a fresh
// store of each engine, and checks what comes back. Store builds the store (a SQLite file in a
// temporary folder, or a new server schema that grants the officer role), fills it and its trail
// through the owner's connection, and counts by its own GROUP BY. selector() gives the tool the
// arguments that point it at that store, on a server as the officer. reportJson runs a JSON report
// and table() picks one of its tables by its grouping columns. initTestCase must run before any
// child connects: it writes the password file and creates the officer role.
const QString kOfficerRole = QStringLiteral("report_officer");

struct Run
{
    // Stays -1 only if tool() never fills it; tool() always overwrites it with the child's exit
    // code.
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the executable whose path CANDIDATE_DB names, with these arguments, and copies the exit
// code and the two captured streams of the ProgramRun into a Run.
Run tool(const QStringList &arguments)
{
    const ProgramRun run = runProgram(QStringLiteral(CANDIDATE_DB), arguments);
    return {run.exitCode, run.out, run.err};
}

// A store of either engine; on a server its report runs as an officer's role that holds only
// the officer's rights (not the table's owner).
class Store
{
public:
    // m_dir is made for both engines, but only the SQLite store lives in it. Its files go when the
    // Store is destroyed.
    explicit Store(StoreLocation::Engine engine) : m_engine(engine)
    {
        // The SQLite owner location is the dbLocal.mdb file that createDatabase leaves in the
        // folder. On a server it is the conninfo of the new schema.
        if (engine == StoreLocation::Engine::SQLite) {
            StoreFiles::createDatabase(m_dir.path(), {});
            m_owner = StoreLocation::file(QDir(m_dir.path()).filePath(QStringLiteral("dbLocal.mdb")));
        } else {
            const QString conninfo = TestServer::shared().createSchema();
            StoreFiles::ServerOptions options;
            options.officerRoles = {kOfficerRole};
            StoreFiles::createServerTable(conninfo, options);
            m_owner = StoreLocation::server(conninfo);
        }
    }
    // The tool is pointed at the store here, while setup writes go through m_owner. A report
    // therefore sees only what the officer's rights let it read.
    QStringList selector() const
    {
        if (m_engine == StoreLocation::Engine::SQLite)
            return {QStringLiteral("--folder"), m_dir.path()};
        QString officer = m_owner.target;
        // Only a literal "user=postgres" is replaced. The officer's password then comes from the
        // PGPASSFILE that initTestCase set.
        officer.replace(QLatin1String("user=postgres"), QStringLiteral("user=") + kOfficerRole);
        return {QStringLiteral("--server"), officer};
    }
    // Rows of `values` (column -> value), every other column a valid sample's.
    void insert(const std::vector<QMap<QString, QVariant>> &rows, int first = 0) const
    {
        // Writes go through the owner's location, not selector(), so the officer role's limited
        // rights never block the setup.
        RawSql raw(m_owner);
        QSqlDatabase db = raw.connection();
        // All rows go in one transaction, committed at the end. Inserting hundreds of rows stays
        // quick, and a failed row aborts the run before any commit.
        db.transaction();
        const auto &columns = CandidateSchema::columns();
        // One placeholder per column. This assumes kColumnCount equals the size of
        // CandidateSchema::columns(), which the binding loop walks.
        QStringList marks;
        for (int c = 0; c < CandidateSchema::kColumnCount; ++c)
            marks << QStringLiteral("?");
        QSqlQuery query(db);
        query.prepare(
            QStringLiteral("INSERT INTO tblCandidate (%1) VALUES (%2)")
                .arg(QStringList(columns.begin(), columns.end()).join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
        // `first` lets a second call continue the numbering instead of repeating numbers the first
        // call already used.
        int n = first;
        for (const auto &values : rows) {
            // Builds the number from n. n=0 gives "100-00-0000" and n=1234 gives "100-12-1234"
            // (1234/100%100 = 12). n=20000 gives "102-00-0000". Numbers below 100 all start
            // "100-00-", which monthsFromTheTrail relies on.
            const QString number = QStringLiteral("%1-%2-%3")
                                       .arg(100 + n / 10000, 3, 10, QLatin1Char('0'))
                                       .arg(n / 100 % 100, 2, 10, QLatin1Char('0'))
                                       .arg(n % 10000, 4, 10, QLatin1Char('0'));
            // The sample gives a complete row for this number. Each column named in `values`
            // overrides the sample's value, and an empty map inserts the sample unchanged.
            const QMap<QString, QVariant> sample = sampleRow(number);
            for (const QString &column : columns)
                query.addBindValue(values.contains(column) ? values.value(column) : sample.value(column));
            // qFatal ends the whole test process, not just the current test, since a store that is
            // half filled would make every later count meaningless.
            if (!query.exec())
                qFatal("insert: %s", qPrintable(query.lastError().text()));
            ++n;
        }
        db.commit();
    }
    // A trail entry as the store writes one.
    void trail(const QString &what, const QString &number, const QString &atUtc) const
    {
        // A fresh connection per call; the trail rows are not in insert's transaction. ss_no ties
        // the entry to a candidate row, and at_utc is written exactly as the string given.
        RawSql raw(m_owner);
        QSqlQuery query(raw.connection());
        query.prepare(
            QStringLiteral("INSERT INTO tblCandidateAudit (at_utc, what, ss_no, station) VALUES (?, ?, ?, ?)"));
        query.addBindValue(atUtc);
        query.addBindValue(what);
        query.addBindValue(number);
        query.addBindValue(QStringLiteral("test@host"));
        if (!query.exec())
            qFatal("trail: %s", qPrintable(query.lastError().text()));
    }
    // The test's own count: value(s) -> count, by one or two columns.
    std::map<QStringList, qint64> groupBy(const QStringList &columns) const
    {
        // Returns a map from the list of values to its row count. With columns {"ty_org","stat"},
        // a key looks like {"1","0"}.
        RawSql raw(m_owner);
        QSqlQuery query(raw.connection());
        // The column names are put into the SQL as they are, so only the test's own fixed names
        // may be passed.
        const QString list = columns.join(QLatin1Char(','));
        // %1 is filled twice: once in the select list and once in GROUP BY, so the count always
        // comes after the key columns.
        if (!query.exec(QStringLiteral("SELECT %1, count(*) FROM tblCandidate GROUP BY %1").arg(list)))
            qFatal("group by: %s", qPrintable(query.lastError().text()));
        std::map<QStringList, qint64> counts;
        while (query.next()) {
            QStringList key;
            for (int i = 0; i < columns.size(); ++i)
                key << query.value(i).toString();
            // The count is the column right after the key columns.
            counts[key] = query.value(int(columns.size())).toLongLong();
        }
        return counts;
    }

private:
    StoreLocation::Engine m_engine;
    QTemporaryDir m_dir;
    // The owner's location, used for every setup write and for groupBy.
    StoreLocation m_owner;
};

QJsonObject reportJson(const Store &store, const QStringList &arguments)
{
    // The JSON format comes first, then the test's own arguments, then the store selector last.
    const Run run = tool(QStringList{QStringLiteral("report"), QStringLiteral("--format"), QStringLiteral("json")}
                         + arguments + store.selector());
    // A failed report aborts the run with its exit code and stderr. The stdout of a failed run is
    // never parsed.
    if (run.status != 0)
        qFatal("report failed (%d): %s", run.status, run.err.constData());
    // Output that is not a JSON object yields an empty object, and a later table() lookup then
    // aborts.
    return QJsonDocument::fromJson(run.out).object();
}

QJsonObject table(const QJsonObject &report, const QStringList &by)
{
    for (const QJsonValue &t : report.value(QStringLiteral("tables")).toArray()) {
        // The grouping list must match exactly and in order, so {"ty_org","stat"} does not find a
        // table grouped the other way round.
        if (t[QStringLiteral("by")].toVariant().toStringList() == by)
            return t.toObject();
    }
    // qFatal does not return, so no value follows.
    qFatal("no table by %s", qPrintable(by.join(QLatin1Char(','))));
}

// A deterministic mix with groups of every size.
std::vector<QMap<QString, QVariant>> mixedRows(int count)
{
    std::vector<QMap<QString, QVariant>> rows;
    for (int i = 0; i < count; ++i) {
        // For i=0: juris "0" (0*7%10 = 0 < 8), ty_org "1" (i%3 == 0), stat "0", h_st "Old
        // Dominion" (i%11 == 0), cur_pos "000". For i=4: 28%10 = 8, so juris becomes "9". i*i%5
        // only gives 0, 1 or 4, and every eleventh row carries a home state that is no code.
        rows.push_back({{QStringLiteral("juris"), QString::number(i * 7 % 10 < 8 ? i % 4 : 9)},
                        {QStringLiteral("ty_org"), QString::number(i % 3 == 0 ? 1 : i % 5)},
                        {QStringLiteral("stat"), QString::number(i * i % 5)},
                        {QStringLiteral("h_st"), i % 11 == 0 ? QStringLiteral("Old Dominion") : QStringLiteral("VA")},
                        {QStringLiteral("cur_pos"), i % 2 ? QStringLiteral("173") : QStringLiteral("000")}});
    }
    // Deterministic, so two runs on the two engines get the same rows.
    return rows;
}

// What openpyxl reads of each sheet: the rows of its table, its charts' ranges.
const char kWorkbookScript[]
    = "import json, sys, openpyxl\n"
      "book = openpyxl.load_workbook(sys.argv[1])\n"
      "out = []\n"
      "for ws in book.worksheets:\n"
      "    last = 4\n"
      "    while ws.cell(row=last + 1, column=2).value not in (None, \"Total\"):\n"
      "        last += 1\n"
      "    charts = []\n"
      "    for chart in ws._charts:\n"
      "        charts.append([[s.cat.strRef.f if s.cat.strRef else s.cat.numRef.f, s.val.numRef.f] for s in "
      "chart.series])\n"
      "    out.append({\"title\": ws.title, \"last\": last, \"charts\": charts,\n"
      "                \"total\": ws.cell(row=last + 1, column=2).value, \"header\": [c.value for c in ws[4]]})\n"
      "print(json.dumps(out))\n";

// What Python's own HTML parser finds: the tags, anything that names another resource.
const char kPageScript[]
    = "import json, sys\n"
      "from html.parser import HTMLParser\n"
      "class Page(HTMLParser):\n"
      "    def __init__(self):\n"
      "        super().__init__()\n"
      "        self.tags = {}\n"
      "        self.references = []\n"
      "        self.text = []\n"
      "    def handle_starttag(self, tag, attrs):\n"
      "        self.tags[tag] = self.tags.get(tag, 0) + 1\n"
      "        for name, value in attrs:\n"
      "            if name in (\"src\", \"href\", \"xlink:href\", \"action\", \"srcset\", \"data\", \"background\") or "
      "name.startswith(\"on\"):\n"
      "                self.references.append(name)\n"
      "            if value and (\"url(\" in value or \"://\" in value):\n"
      "                self.references.append(value)\n"
      "    def handle_data(self, data):\n"
      "        self.text.append(data)\n"
      "page = Page()\n"
      "page.feed(open(sys.argv[1], encoding=\"utf-8\").read())\n"
      "styles = \"\".join(page.text)\n"
      "print(json.dumps({\"tags\": page.tags, \"references\": page.references,\n"
      "                  \"external_css\": \"@import\" in styles or \"url(\" in styles or \"://\" in styles}))\n";

// The python3 the system has, with Debian's openpyxl.
QByteArray python(const QString &script, const QStringList &arguments)
{
    QProcess process;
    // With -c, the script is the program and the first of `arguments` becomes sys.argv[1], the
    // file the script opens.
    process.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + arguments);
    // Gives up after two minutes. A timeout or a nonzero exit aborts the run with python's stderr.
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        qFatal("python3 failed: %s", process.readAllStandardError().constData());
    return process.readAllStandardOutput();
}

}  // namespace

class CandidateDbReportTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The officer's password beside the station's, for the children (before the server starts).
        static QTemporaryDir passwords;
        const QString path = passwords.filePath(QStringLiteral("pgpass"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("*:*:*:%1:station-secret\n*:*:*:%2:officer-secret\n")
                       .arg(TestServer::kStationRole, kOfficerRole)
                       .toUtf8());
        file.close();
        // libpq ignores a password file that group or others can read, so the file is narrowed to
        // its owner.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        qputenv("PGPASSFILE", QFile::encodeName(path));
        // Creates the role only when it is missing, so the step does not fail on a server where
        // the role already exists. Its password must match the officer line written above.
        TestServer::shared().psql(QString(),
                                  QStringLiteral("DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = "
                                                 "'%1') THEN CREATE ROLE %1 LOGIN PASSWORD 'officer-secret'; END IF; "
                                                 "END $$")
                                      .arg(kOfficerRole));
    }

    void initTestCase_data()
    {
        // These rows are global, so every test below runs once per engine and reads its engine
        // with QFETCH_GLOBAL.
        QTest::addColumn<StoreLocation::Engine>("engine");
        for (const auto &[name, engine] : engines())
            QTest::newRow(name) << engine;
    }

    // Every cell, margin and total against the test's own GROUP BY.
    void countsMatchGroupBy()
    {
        QFETCH_GLOBAL(StoreLocation::Engine, engine);
        // Each test builds its own store, so no test sees another's rows.
        Store store(engine);
        store.insert(mixedRows(400));
        // --reveal lifts the hiding of small counts, so every cell can be compared with the raw
        // GROUP BY. smallCountsHidden covers the hidden case.
        const QJsonObject report = reportJson(
            store,
            {QStringLiteral("--reveal"), QStringLiteral("--by"), QStringLiteral("juris"), QStringLiteral("--by"),
             QStringLiteral("ty_org,stat"), QStringLiteral("--by"), QStringLiteral("h_st")});

        const QJsonObject juris = table(report, {QStringLiteral("juris")});
        const auto byJuris = store.groupBy({QStringLiteral("juris")});
        const QJsonArray rows = juris[QStringLiteral("rows")].toArray();
        QCOMPARE(rows.size(), 10);  // a short list shows every entry
        for (int r = 0; r < rows.size(); ++r) {
            const QString code = rows[r][QStringLiteral("code")].toString();
            // Each row's meaning must be the code list's own text for that code.
            QCOMPARE(rows[r][QStringLiteral("meaning")].toString(), *Codes::meaning(QStringLiteral("juris"), code));
            const auto found = byJuris.find({code});
            // A code listed in the table but absent from the data must count 0.
            QCOMPARE(juris[QStringLiteral("cells")][r][QStringLiteral("registrations")].toInteger(),
                     found == byJuris.end() ? 0 : found->second);
        }
        QCOMPARE(juris[QStringLiteral("total")][QStringLiteral("registrations")].toInteger(), 400);

        const QJsonObject crossed = table(report, {QStringLiteral("ty_org"), QStringLiteral("stat")});
        const auto byBoth = store.groupBy({QStringLiteral("ty_org"), QStringLiteral("stat")});
        const QJsonArray rowCodes = crossed[QStringLiteral("rows")].toArray();
        const QJsonArray columnCodes = crossed[QStringLiteral("columns")].toArray();
        // The crossed cells must add up to all 400 inserted rows, so no row falls outside the
        // crossed table.
        qint64 sum = 0;
        for (int r = 0; r < rowCodes.size(); ++r) {
            qint64 rowSum = 0;
            for (int c = 0; c < columnCodes.size(); ++c) {
                const QStringList key{rowCodes[r][QStringLiteral("code")].toString(),
                                      columnCodes[c][QStringLiteral("code")].toString()};
                const auto found = byBoth.find(key);
                const qint64 expected = found == byBoth.end() ? 0 : found->second;
                QCOMPARE(crossed[QStringLiteral("cells")][r][c][QStringLiteral("registrations")].toInteger(), expected);
                rowSum += expected;
            }
            // Each row margin must equal the sum of that row's expected cells.
            QCOMPARE(crossed[QStringLiteral("row_totals")][r][QStringLiteral("registrations")].toInteger(), rowSum);
            sum += rowSum;
        }
        QCOMPARE(sum, 400);

        // A value no list holds is counted, never shown: it could be anything typed.
        const QJsonObject states = table(report, {QStringLiteral("h_st")});
        const auto byState = store.groupBy({QStringLiteral("h_st")});
        // Two rows: the listed value, then one row whose code is null. The null row holds every
        // value outside the list.
        QCOMPARE(states[QStringLiteral("rows")].toArray().size(), 2);
        QVERIFY(states[QStringLiteral("rows")][1][QStringLiteral("code")].isNull());
        // The null row's count must be the GROUP BY count of the unlisted value.
        QCOMPARE(states[QStringLiteral("cells")][1][QStringLiteral("registrations")].toInteger(),
                 byState.at({QStringLiteral("Old Dominion")}));
        // The default text format is checked too: it must not print the raw value and must say
        // instead that the value is not on the list.
        const Run text = tool(QStringList{QStringLiteral("report"), QStringLiteral("--by"), QStringLiteral("h_st")}
                              + store.selector());
        QCOMPARE(text.status, 0);
        QVERIFY(!text.out.contains("Dominion"));
        QVERIFY(text.out.contains("not a value of the list"));
    }

    // Counts 1 to 4 read "fewer than 5", and so does no count that subtraction would give back.
    void smallCountsHidden()
    {
        QFETCH_GLOBAL(StoreLocation::Engine, engine);
        Store store(engine);
        std::vector<QMap<QString, QVariant>> rows;
        // Adds `count` rows with these two codes. Every other column comes from the sample.
        const auto add = [&](const char *juris, const char *stat, int count) {
            for (int i = 0; i < count; ++i)
                rows.push_back({{QStringLiteral("juris"), QString::fromLatin1(juris)},
                                {QStringLiteral("stat"), QString::fromLatin1(stat)}});
        };
        // The juris totals come out as 1:3, 2:21 (12+9) and 3:70 (40+30), 94 in all. Juris 0 has
        // no rows.
        add("1", "1", 3);  // small
        add("2", "1", 12);
        add("3", "1", 40);
        add("2", "2", 9);
        add("3", "2", 30);
        store.insert(rows);
        const QJsonObject report = reportJson(
            store,
            {QStringLiteral("--by"), QStringLiteral("juris"), QStringLiteral("--by"), QStringLiteral("juris,stat")});

        const QJsonObject juris = table(report, {QStringLiteral("juris")});
        const auto shown = [](const QJsonValue &cell) { return cell[QStringLiteral("shown")].toString(); };
        // Without --reveal the threshold is 5, so the 3 reads "fewer than 5", with its count and
        // share both null.
        QCOMPARE(shown(juris[QStringLiteral("cells")][1]), QStringLiteral("fewer than 5"));
        QVERIFY(juris[QStringLiteral("cells")][1][QStringLiteral("registrations")].isNull());
        QVERIFY(juris[QStringLiteral("cells")][1][QStringLiteral("share")].isNull());
        // The smallest other count goes too, else total minus the rest gives the 3 back.
        QCOMPARE(shown(juris[QStringLiteral("cells")][2]), QStringLiteral("withheld"));
        QCOMPARE(shown(juris[QStringLiteral("cells")][3]), QStringLiteral("70"));
        QCOMPARE(shown(juris[QStringLiteral("total")]), QStringLiteral("94"));
        // A zero is shown as 0, not hidden.
        QCOMPARE(shown(juris[QStringLiteral("cells")][0]), QStringLiteral("0"));

        // Crossed: no row, column or margin line keeps exactly one hidden member.
        const QJsonObject crossed = table(report, {QStringLiteral("juris"), QStringLiteral("stat")});
        const QJsonArray cells = crossed[QStringLiteral("cells")].toArray();
        const QJsonArray rowTotals = crossed[QStringLiteral("row_totals")].toArray();
        const QJsonArray columnTotals = crossed[QStringLiteral("column_totals")].toArray();
        const auto hidden = [](const QJsonValue &cell) { return cell[QStringLiteral("registrations")].isNull(); };
        // Juris 1 with stat 1 holds the 3 and must be hidden.
        QVERIFY(hidden(cells[1][1]));
        for (int r = 0; r < cells.size(); ++r) {
            // A row's margin counts as a member of that row. A row where exactly one member is
            // hidden would give it back by subtraction.
            int count = hidden(rowTotals[r]) ? 1 : 0;
            for (const QJsonValue &cell : cells[r].toArray())
                count += hidden(cell) ? 1 : 0;
            QVERIFY2(count != 1, qPrintable(QStringLiteral("row %1").arg(r)));
        }
        // The same rule applied down each column, with the column margin as a member.
        for (int c = 0; c < columnTotals.size(); ++c) {
            int count = hidden(columnTotals[c]) ? 1 : 0;
            for (const QJsonValue &row : cells)
                count += hidden(row[c]) ? 1 : 0;
            QVERIFY2(count != 1, qPrintable(QStringLiteral("column %1").arg(c)));
        }
        // The same counts in the two tables are hidden alike: one table cannot give back what
        // the other hides.
        for (int r = 0; r < rowTotals.size(); ++r)
            QCOMPARE(hidden(rowTotals[r]), hidden(juris[QStringLiteral("cells")][r]));
        // The grand total and the row margins form one more line that must not have exactly one
        // hidden member.
        int margin = hidden(crossed[QStringLiteral("total")]) ? 1 : 0;
        for (const QJsonValue &cell : rowTotals)
            margin += hidden(cell) ? 1 : 0;
        QVERIFY(margin != 1);

        // --min-cell raises the bar; lowering it needs --reveal.
        const QJsonObject raised = reportJson(
            store,
            {QStringLiteral("--by"), QStringLiteral("juris"), QStringLiteral("--min-cell"), QStringLiteral("10")});
        // At --min-cell 10 the 3 still hides, now reading "fewer than 10".
        QCOMPARE(
            table(raised, {QStringLiteral("juris")})[QStringLiteral("cells")][1][QStringLiteral("shown")].toString(),
            QStringLiteral("fewer than 10"));
        const Run refused
            = tool(QStringList{QStringLiteral("report"), QStringLiteral("--min-cell"), QStringLiteral("2")}
                   + store.selector());
        // A bar below the default without --reveal is refused with exit code 2 and a message
        // naming --reveal.
        QCOMPARE(refused.status, 2);
        QVERIFY(refused.err.contains("--reveal"));
        const QJsonObject revealed
            = reportJson(store, {QStringLiteral("--by"), QStringLiteral("juris"), QStringLiteral("--reveal")});
        // With --reveal the 3 is shown as it is.
        QCOMPARE(table(revealed, {QStringLiteral("juris")})[QStringLiteral("cells")][1][QStringLiteral("registrations")]
                     .toInteger(),
                 3);
    }

    // Two hidden counts are not enough where their sum pins them: 1 and 1 beside a total, or a
    // 1 beside a withheld 5.
    void pinnedSums()
    {
        QFETCH_GLOBAL(StoreLocation::Engine, engine);
        // The rule belongs to the report, not the engine, so one engine is enough here.
        if (engine != StoreLocation::Engine::SQLite)
            return;  // the rule is the report's own, the counts as in countsMatchGroupBy
        Store store(engine);
        std::vector<QMap<QString, QVariant>> rows;
        const auto add = [&](const char *juris, const char *stat, int count) {
            for (int i = 0; i < count; ++i)
                rows.push_back({{QStringLiteral("juris"), QString::fromLatin1(juris)},
                                {QStringLiteral("stat"), QString::fromLatin1(stat)}});
        };
        // Juris totals are 1:1, 2:5, 3:40 and 9:32 (1+1+30). Stat totals are 1:1, 2:1, 3:30 and
        // 4:46. The total is 78.
        add("1", "4", 1);
        add("2", "4", 5);
        add("3", "4", 40);
        add("9", "1", 1);
        add("9", "2", 1);
        add("9", "3", 30);
        store.insert(rows);
        const QJsonObject report = reportJson(
            store, {QStringLiteral("--by"), QStringLiteral("juris"), QStringLiteral("--by"), QStringLiteral("stat")});
        // Looks the table up again on each call. The index r is the row's position in the table.
        const auto shown = [&](const QString &by, int r) {
            return table(report, {by})[QStringLiteral("cells")][r][QStringLiteral("shown")].toString();
        };
        // 1 beside a withheld 5 would be 1: the next smallest (32) goes too.
        QCOMPARE(shown(QStringLiteral("juris"), 1), QStringLiteral("fewer than 5"));
        // A withheld count is at least 5 and the hidden one is 1 to 4. If only the 1 and the 5
        // went, their sum 78 - 40 - 32 = 6 could only be 1+5, so the 32 goes too.
        QCOMPARE(shown(QStringLiteral("juris"), 2), QStringLiteral("withheld"));
        QCOMPARE(shown(QStringLiteral("juris"), 3), QStringLiteral("40"));
        QCOMPARE(shown(QStringLiteral("juris"), 9), QStringLiteral("withheld"));
        // Two hidden adding up to 2 would be 1 and 1.
        QCOMPARE(shown(QStringLiteral("stat"), 1), QStringLiteral("fewer than 5"));
        QCOMPARE(shown(QStringLiteral("stat"), 2), QStringLiteral("fewer than 5"));
        QCOMPARE(shown(QStringLiteral("stat"), 3), QStringLiteral("withheld"));
        QCOMPARE(shown(QStringLiteral("stat"), 4), QStringLiteral("46"));
    }

    // The month a number first entered the store, from the trail; --since and --until on it.
    void monthsFromTheTrail()
    {
        QFETCH_GLOBAL(StoreLocation::Engine, engine);
        Store store(engine);
        // Sixteen empty maps insert sixteen sample rows, numbered from "100-00-0000" to
        // "100-00-0015".
        std::vector<QMap<QString, QVariant>> rows(16);
        store.insert(rows);
        // Rebuilds the number insert() gave row n, which holds for n below 100.
        const auto number = [](int n) { return QStringLiteral("100-00-%1").arg(n, 4, 10, QLatin1Char('0')); };
        for (int n = 0; n < 6; ++n)
            store.trail(QStringLiteral("registration"), number(n), QStringLiteral("2026-01-15T10:00:00Z"));
        // The last second of the third month. The test expects it to stay in that month.
        for (int n = 6; n < 12; ++n)
            store.trail(QStringLiteral("import"), number(n), QStringLiteral("2026-03-31T23:59:59Z"));
        // A later change and a re-import do not move the first date.
        store.trail(QStringLiteral("change"), number(0), QStringLiteral("2026-03-01T00:00:00Z"));
        store.trail(QStringLiteral("import"), number(1), QStringLiteral("2026-03-01T00:00:00Z"));
        // numbers 12..15 have no entry: stored before the trail.

        const QJsonObject all
            = table(reportJson(store, {QStringLiteral("--reveal"), QStringLiteral("--by"), QStringLiteral("month")}),
                    {QStringLiteral("month")});
        QStringList months;
        QStringList counts;
        for (int r = 0; r < all[QStringLiteral("rows")].toArray().size(); ++r) {
            months << all[QStringLiteral("rows")][r][QStringLiteral("code")].toString();
            counts << all[QStringLiteral("cells")][r][QStringLiteral("shown")].toString();
        }
        // The month with no entries is still listed, with 0. The last row, with an empty code,
        // holds the four numbers that have no trail entry.
        QCOMPARE(months, (QStringList{"2026-01", "2026-02", "2026-03", ""}));
        QCOMPARE(counts, (QStringList{"6", "0", "6", "4"}));

        const QJsonObject since
            = table(reportJson(store,
                               {QStringLiteral("--reveal"), QStringLiteral("--by"), QStringLiteral("juris"),
                                QStringLiteral("--since"), QStringLiteral("2026-02-01")}),
                    {QStringLiteral("juris")});
        // Only the six numbers first entered in the third month fall after --since. The later
        // entries for numbers 0 and 1 do not bring them in.
        QCOMPARE(since[QStringLiteral("total")][QStringLiteral("shown")].toString(), QStringLiteral("6"));
        const QJsonObject until
            = table(reportJson(store,
                               {QStringLiteral("--reveal"), QStringLiteral("--by"), QStringLiteral("month"),
                                QStringLiteral("--until"), QStringLiteral("2026-01-15")}),
                    {QStringLiteral("month")});
        // Only the first month's six pass --until. The numbers with no trail entry are left out,
        // so one row remains.
        QCOMPARE(until[QStringLiteral("total")][QStringLiteral("shown")].toString(), QStringLiteral("6"));
        QCOMPARE(until[QStringLiteral("rows")].toArray().size(), 1);
    }

    // An empty store, and a store of one trainee: every count of the one hidden.
    void emptyAndOne()
    {
        QFETCH_GLOBAL(StoreLocation::Engine, engine);
        Store store(engine);
        const QJsonObject empty = reportJson(store, {});
        // With no --by, the report has nine tables, and each totals 0 on an empty store.
        QCOMPARE(empty[QStringLiteral("tables")].toArray().size(), 9);
        for (const QJsonValue &t : empty[QStringLiteral("tables")].toArray())
            QCOMPARE(t[QStringLiteral("total")][QStringLiteral("shown")].toString(), QStringLiteral("0"));
        // Every other text format must also finish on an empty store.
        for (const QString &format : {QStringLiteral("table"), QStringLiteral("csv"), QStringLiteral("html")}) {
            const Run run
                = tool(QStringList{QStringLiteral("report"), QStringLiteral("--format"), format} + store.selector());
            QCOMPARE(run.status, 0);
        }

        // One empty map inserts one sample row, numbered "100-00-0000".
        store.insert({{}});
        const QJsonObject one = reportJson(store, {});
        for (const QJsonValue &t : one[QStringLiteral("tables")].toArray()) {
            QCOMPARE(t[QStringLiteral("total")][QStringLiteral("shown")].toString(), QStringLiteral("fewer than 5"));
            for (const QJsonValue &cell : t[QStringLiteral("cells")].toArray())
                QVERIFY(cell[QStringLiteral("registrations")].isNull() || cell[QStringLiteral("registrations")] == 0);
        }
        const Run text = tool(QStringList{QStringLiteral("report")} + store.selector());
        QCOMPARE(text.status, 0);
        // Neither the trainee's number, names nor address.
        const QMap<QString, QVariant> sample = sampleRow(QStringLiteral("100-00-0000"));
        for (const QString &column : {QStringLiteral("ss_no"), QStringLiteral("first_name"),
                                      QStringLiteral("last_name"), QStringLiteral("h_addr1")})
            QVERIFY2(!text.out.contains(sample.value(column).toString().toUtf8()), qPrintable(column));
    }

    // The workbook as openpyxl reads it: a chart on each sheet, its ranges the sheet's table.
    void workbookCharts()
    {
        QFETCH_GLOBAL(StoreLocation::Engine, engine);
        Store store(engine);
        store.insert(mixedRows(120));
        QTemporaryDir out;
        const QString file = out.filePath(QStringLiteral("report.xlsx"));
        // Two tables are asked for, so the workbook must hold two sheets.
        const Run run = tool(QStringList{QStringLiteral("report"), QStringLiteral("--format"), QStringLiteral("xlsx"),
                                         QStringLiteral("--out"), file, QStringLiteral("--by"), QStringLiteral("juris"),
                                         QStringLiteral("--by"), QStringLiteral("juris,stat")}
                             + store.selector());
        QVERIFY2(run.status == 0, run.err.constData());
        // The script reads row 4 as the header and walks column B down from row 5. It stops before
        // the first empty or "Total" cell, and `last` is the last data row.
        const QByteArray seen = python(QString::fromUtf8(kWorkbookScript), {file});
        const QJsonArray sheets = QJsonDocument::fromJson(seen).array();
        QCOMPARE(sheets.size(), 2);
        for (const QJsonValue &sheet : sheets) {
            const QString name = sheet[QStringLiteral("title")].toString();
            const int last = sheet[QStringLiteral("last")].toInt();
            // The row right after the data must be the total row.
            QCOMPARE(sheet[QStringLiteral("total")].toString(), QStringLiteral("Total"));
            const QJsonArray charts = sheet[QStringLiteral("charts")].toArray();
            QCOMPARE(charts.size(), 1);
            const QJsonArray series = charts[0].toArray();
            // One series per count column: 1, or each stat entry (5).
            QCOMPARE(series.size(), name.contains(QLatin1String(" x ")) ? 5 : 1);
            for (int s = 0; s < series.size(); ++s) {
                // Series s draws from the count column C + s: C for the first, D for the second,
                // and so on.
                const QString column = QString(QChar(u'C' + s));
                // Categories are always the code column B, from row 5 to `last`. With last 14 that
                // reads "$B$5:$B$14" on the sheet named by the title.
                QCOMPARE(series[s][0].toString(), QStringLiteral("'%1'!$B$5:$B$%2").arg(name).arg(last));
                QCOMPARE(series[s][1].toString(), QStringLiteral("'%1'!$%2$5:$%2$%3").arg(name, column).arg(last));
            }
        }
    }

    // One page: its charts inline SVG, no script, nothing it would fetch.
    void htmlSelfContained()
    {
        QFETCH_GLOBAL(StoreLocation::Engine, engine);
        Store store(engine);
        store.insert(mixedRows(60));
        const Run run = tool(QStringList{QStringLiteral("report"), QStringLiteral("--format"), QStringLiteral("html")}
                             + store.selector());
        QCOMPARE(run.status, 0);
        QTemporaryDir out;
        QFile page(out.filePath(QStringLiteral("report.html")));
        QVERIFY(page.open(QIODevice::WriteOnly));
        // The HTML goes to stdout, so it is written to a file for the script to parse.
        page.write(run.out);
        page.close();
        const QByteArray seen = python(QString::fromUtf8(kPageScript), {page.fileName()});
        const QJsonObject result = QJsonDocument::fromJson(seen).object();
        const QJsonObject tags = result[QStringLiteral("tags")].toObject();
        // One inline svg per table, and the default report has nine tables.
        QCOMPARE(tags[QStringLiteral("svg")].toInt(), 9);  // one chart a table
        QCOMPARE(tags[QStringLiteral("script")].toInt(), 0);
        QCOMPARE(tags[QStringLiteral("link")].toInt(), 0);
        QCOMPARE(tags[QStringLiteral("img")].toInt(), 0);
        // The script records any attribute that could load or run something (src, href, on*
        // handlers and the like). It also records any value holding "url(" or "://". None may
        // appear.
        QCOMPARE(result[QStringLiteral("references")].toArray().size(), 0);
        // This also covers style text: no @import, url( or :// anywhere in the page's text.
        QVERIFY(!result[QStringLiteral("external_css")].toBool());
    }

    void codesListed_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("line");
        // Each expected line is the code left-aligned in six characters, then the meaning, with no
        // change to the list's own spelling.
        QTest::newRow("jurisdiction") << "juris"
                                      << "3     City/Town/Villiage";
        QTest::newRow("position") << "cur_pos"
                                  << "173   FIRE CAPTAIN";
        QTest::newRow("no response") << "cur_pos"
                                     << "000   No Response";
        // The h_st list is looked up by the column's name, like the others.
        QTest::newRow("state by column") << "h_st"
                                         << "VA    Virginia";
        QTest::newRow("race") << "race"
                              << "5     Hispanic";
        QTest::newRow("sex") << "sex"
                             << "F     Female";
    }

    void codesListed()
    {
        QFETCH_GLOBAL(StoreLocation::Engine, engine);
        // codes reads no store, so it runs once only.
        if (engine != StoreLocation::Engine::SQLite)
            return;  // codes needs no store
        QFETCH(QString, list);
        QFETCH(QString, line);
        const Run run = tool({QStringLiteral("codes"), list});
        QCOMPARE(run.status, 0);
        // The whole line must appear, after two spaces and before a newline, so a longer code or
        // meaning that merely contains it does not pass.
        QVERIFY2(run.out.contains(("  " + line + "\n").toUtf8()), run.out.constData());
        const Run unknown = tool({QStringLiteral("codes"), QStringLiteral("ss_no")});
        // ss_no has no code list, and asking for it exits with 2.
        QCOMPARE(unknown.status, 2);
    }
};

// Runs the test without a GUI application object, so no display is needed.
QTEST_GUILESS_MAIN(CandidateDbReportTest)
#include "candidate_db_report_test.moc"
