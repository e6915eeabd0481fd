// The data-access layer over Qt SQL: the drivers, how it opens a file or reaches a server, the
// transaction and the row set, on both engines.

#include "Engine.h"
#include "db/Database.h"
#include "db/Recordset.h"
#include "db/Station.h"
#include "db/StoreWait.h"
#include "db/Transaction.h"
#include "format/Csv.h"
#include "format/Utf8.h"
#include "postgres/ConnectionString.h"
#include "support/TestServer.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Engine = StoreLocation::Engine;

// The engine column: every row added by `rows` once per engine.
template<typename Rows> void perEngine(Rows rows)
{
    for (const auto &[name, engine] : engines())
        rows(name, int(engine));
}

QVariant nullText()
{
    return QVariant(QMetaType::fromType<QString>());
}

// A row of `number` with `value` in first_name and email, the other columns plain texts.
CandidateRow bulkRow(const QString &number, const QVariant &value)
{
    CandidateRow row;
    for (int c = 0; c < CandidateSchema::kColumnCount; ++c)
        row[c] = QVariant(QStringLiteral("v%1").arg(c));
    row[CandidateSchema::ss_no] = QVariant(number);
    row[CandidateSchema::first_name] = value;
    row[CandidateSchema::email] = value;
    return row;
}

// Each value as a text, NULL told apart from an empty text.
QStringList described(const CandidateRow &row)
{
    QStringList values;
    for (const QVariant &value : row)
        values << (value.isNull() ? QStringLiteral("NULL") : QLatin1Char('<') + value.toString() + QLatin1Char('>'));
    return values;
}

QStringList described(const dao::Utf8Row &row)
{
    QStringList values;
    for (const QByteArrayView value : row)
        values << (value.isNull() ? QStringLiteral("NULL") : QLatin1Char('<') + Utf8::decode(value) + QLatin1Char('>'));
    return values;
}

QVariant pragma(const dao::Database &db, const QString &name)
{
    QSqlQuery query(db.engineUnit().connection());
    if (!query.exec(QStringLiteral("PRAGMA ") + name) || !query.next())
        return {};
    return query.value(0);
}

}  // namespace

class DataAccessTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void sqliteDriverAvailable();
    void connectionStrings_data();
    void connectionStrings();
    void tlsByDefault_data();
    void tlsByDefault();
    void serverOpenFails_data();
    void serverOpenFails();
    void lostConnectionIsReopened();
    void serverTableLayout();
    void lookUpNeedsNoStatistics_data();
    void lookUpNeedsNoStatistics();
    void openFails_data();
    void openFails();
    void connectionPragmas_data();
    void connectionPragmas();
    void transactionRollsBackUnlessCommitted_data();
    void transactionRollsBackUnlessCommitted();
    void lockNotHadLeavesNoTransaction_data();
    void lockNotHadLeavesNoTransaction();
    void fileLockIsWaitedForAndSaid();
    void addNewInserts_data();
    void addNewInserts();
    void unknownColumns_data();
    void unknownColumns();
    void bulkPathsKeepEveryValue_data();
    void bulkPathsKeepEveryValue();
    void bulkInsertRefusesNul_data();
    void bulkInsertRefusesNul();
    void bulkInsertFailingMidwayLeavesNothing_data();
    void bulkInsertFailingMidwayLeavesNothing();
    void bulkReadsOfOtherProgramsValues_data();
    void bulkReadsOfOtherProgramsValues();
    void bulkReadsWaitForALockedFile();
    void fullDiskSaveMayPass_data();
    void fullDiskSaveMayPass();
    void bulkChangeHoldsItsPagesUntilItEnds_data();
    void bulkChangeHoldsItsPagesUntilItEnds();
};

void DataAccessTest::init()
{
    // A connection removed while a handle to it lives on leaves queries that silently fail.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("still in use")));
}

void DataAccessTest::sqliteDriverAvailable()
{
    // The plugin is loaded at run time; a build without it still links.
    QVERIFY2(QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")),
             qPrintable(QSqlDatabase::drivers().join(QLatin1Char(' '))));
    QVERIFY2(QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")),
             qPrintable(QSqlDatabase::drivers().join(QLatin1Char(' '))));
}

// A server setting holds no password, and only a form the driver passes on unchanged.
void DataAccessTest::connectionStrings_data()
{
    QTest::addColumn<QString>("conninfo");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("keywords") << "host=db.example port=5432 dbname=candidates user=station sslmode=verify-full" << true;
    QTest::newRow("service") << "service=candidates" << true;
    QTest::newRow("quoted value") << "host=db dbname='training centre' sslrootcert='/etc/ssl/a b.crt'" << true;
    QTest::newRow("two hosts") << "host=a,b port=5432,5433 target_session_attrs=read-write" << true;
    QTest::newRow("blanks around =") << "host = db dbname = x" << true;
    QTest::newRow("password") << "host=db password=secret" << false;
    QTest::newRow("password, upper case") << "host=db PASSWORD=secret" << false;
    QTest::newRow("password, quoted") << "host=db password='a b'" << false;
    QTest::newRow("password after a quoted blank") << "dbname='x password=y' password=z" << false;
    QTest::newRow("URI") << "postgresql://station:secret@db/candidates" << false;
    QTest::newRow("semicolon") << "host=db;password=x" << false;
    QTest::newRow("no value") << "host" << false;
    QTest::newRow("unterminated quote") << "host='db" << false;
    QTest::newRow("empty") << "" << false;
    // libpq splits on ASCII blanks only: a Unicode space inside a value ends nothing, so the
    // quote after it opens nothing either and libpq reads the password that follows.
    const auto hiding = [](char16_t space) {
        return QStringLiteral("application_name=a") + QChar(space)
            + QStringLiteral("x='y password=secret fallback_application_name=z'");
    };
    QTest::newRow("U+00A0 before a quote") << hiding(0x00A0) << false;
    QTest::newRow("U+2003 before a quote") << hiding(0x2003) << false;
    QTest::newRow("U+0085 before a quote") << hiding(0x0085) << false;
    QTest::newRow("U+00A0 in a value, no password")
        << QStringLiteral("host=db application_name=a") + QChar(0xA0) + QStringLiteral("b") << true;
    QTest::newRow("sslpassword") << "host=db sslkey=/k sslpassword=secret" << false;
    QTest::newRow("empty password") << "host=db password=" << false;
    QTest::newRow("password in a quoted value is a value") << "host=db dbname='x password=secret'" << true;
    QTest::newRow("password twice, last empty") << "password=secret host=db password=''" << false;
    QTest::newRow("unknown keyword") << "host=db secret=1" << false;
    QTest::newRow("NUL") << QStringLiteral("host=db") + QChar(0) + QStringLiteral(" password=secret") << false;
}

void DataAccessTest::connectionStrings()
{
    QFETCH(QString, conninfo);
    QFETCH(bool, accepted);
    const auto refusal = dao::checkConnectionString(conninfo);
    QCOMPARE(!refusal.has_value(), accepted);
    if (!accepted) {
        // A refused setting is never repeated.
        QVERIFY2(!refusal->contains(QLatin1String("secret")), qPrintable(*refusal));
        // Refused before any connection is tried.
        try {
            dao::Database db(StoreLocation::server(conninfo));
            QFAIL("opened");
        } catch (const dao::DaoError &error) {
            QCOMPARE(error.code(), int(dao::ErrRefused));
            QVERIFY(!error.text().contains(QLatin1String("secret")));
        }
    }
}

// A host on the network gets verify-full unless the string names an sslmode; a weaker one
// written out is obeyed, with a warning.
void DataAccessTest::tlsByDefault_data()
{
    QTest::addColumn<QString>("conninfo");
    QTest::addColumn<bool>("verifyFullAdded");
    QTest::addColumn<bool>("warned");
    QTest::newRow("host name") << "host=db.example.org dbname=c" << true << false;
    QTest::newRow("name with a loopback address") << "host=db.test hostaddr=127.0.0.1" << true << false;
    QTest::newRow("address on the network") << "hostaddr=10.0.0.7" << true << false;
    QTest::newRow("IPv6 on the network") << "host=2001:db8::1" << true << false;
    QTest::newRow("two hosts, one on the network") << "host=localhost,db2 port=5432,5432" << true << false;
    QTest::newRow("loopback address") << "host=127.0.0.1 port=5432" << false << false;
    QTest::newRow("loopback, other address") << "host=127.3.4.5" << false << false;
    QTest::newRow("IPv6 loopback") << "host=::1" << false << false;
    QTest::newRow("localhost") << "host=LOCALHOST" << false << false;
    QTest::newRow("socket folder") << "host=/var/run/postgresql dbname=c" << false << false;
    QTest::newRow("no host: the default socket") << "dbname=c" << false << false;
    QTest::newRow("verify-full written") << "host=db sslmode=verify-full" << false << false;
    QTest::newRow("verify-ca written") << "host=db sslmode=verify-ca" << false << true;
    QTest::newRow("require written") << "host=db sslmode=require" << false << true;
    QTest::newRow("prefer written") << "host=db sslmode=prefer" << false << true;
    QTest::newRow("disable written") << "host=db sslmode=disable" << false << true;
    QTest::newRow("disable on loopback") << "host=127.0.0.1 sslmode=disable" << false << false;
}

void DataAccessTest::tlsByDefault()
{
    QFETCH(QString, conninfo);
    QFETCH(bool, verifyFullAdded);
    QFETCH(bool, warned);
    const QString all = dao::connectionOptions(conninfo);
    QVERIFY(all.contains(conninfo));
    QCOMPARE(all.endsWith(conninfo + QLatin1String(" sslmode=verify-full")), verifyFullAdded);
    QCOMPARE(dao::connectionWarning(conninfo).has_value(), warned);
    // The station names itself to the server; the setting's own options come after, and win.
    QVERIFY(all.contains(QStringLiteral("application_name='%1'").arg(dao::stationName())));
    QVERIFY(all.indexOf(QLatin1String("application_name")) < all.indexOf(conninfo));
}

void DataAccessTest::serverOpenFails_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("nothing listening") << "port";
    QTest::newRow("no such database") << "dbname";
    QTest::newRow("wrong password for the role") << "role";
}

void DataAccessTest::serverOpenFails()
{
    QFETCH(QString, what);
    TestServer &server = TestServer::shared();
    QString conninfo;
    if (what == QLatin1String("port")) {
        // The port of a server that is gone.
        int port = 0;
        {
            TestServer gone;
            port = gone.port();
        }
        conninfo = QStringLiteral("host=127.0.0.1 port=%1 dbname=postgres user=postgres connect_timeout=2").arg(port);
    } else if (what == QLatin1String("dbname")) {
        conninfo = server.conninfo(QStringLiteral("no_such_database"));
    } else {
        server.psql(QString(), QStringLiteral("DROP ROLE IF EXISTS nopass; CREATE ROLE nopass LOGIN PASSWORD 'right'"));
        qputenv("PGPASSFILE", "/nonexistent");
        conninfo = QStringLiteral("host=127.0.0.1 port=%1 dbname=postgres user=nopass").arg(server.port());
    }
    try {
        dao::Database db(StoreLocation::server(conninfo));
        QFAIL("opened");
    } catch (const dao::DaoError &error) {
        QCOMPARE(error.code(), int(dao::ErrOpen));
        QVERIFY(!error.text().isEmpty());
    }
    qunsetenv("PGPASSFILE");
}

// The server restarted under an open store: Qt's driver still calls the connection open and
// its prepared statements are gone. A read reconnects by itself; a write transaction is rerun.
void DataAccessTest::lostConnectionIsReopened()
{
    TestServer server;
    const QString conninfo = server.createCandidateDatabase();
    const QString number = QStringLiteral("111-11-1111");
    dao::Database db(StoreLocation::server(conninfo));
    auto rows = db.OpenRecordset(QStringLiteral("tblCandidate"));
    rows->findFirst(number);
    QVERIFY(rows->NoMatch());

    server.stopFast();
    server.start();
    QVERIFY(db.isOpen());  // what the driver believes
    rows->findFirst(number);
    QVERIFY(rows->NoMatch());

    // Lost inside the transaction: the whole of it runs again.
    CandidateRow row;
    row[CandidateSchema::ss_no] = number;
    int runs = 0;
    db.write(dao::Lock::onNumber(number), [&] {
        if (++runs == 1) {
            server.stopFast();
            server.start();
        }
        db.eraseRows(number);
        rows->AddNew();
        rows->Collect(QStringLiteral("ss_no"), number);
        rows->Update();
    });
    QCOMPARE(runs, 2);
    rows->findFirst(number);
    QVERIFY(!rows->NoMatch());

    // Still unreachable after the one reconnect: the save fails, nothing half-written.
    server.stopFast();
    QVERIFY_THROWS_EXCEPTION(dao::DaoError, db.replaceRows(number, row));
    QVERIFY(!db.inTransaction());
    server.start();
    QCOMPARE(server.psql(QString(), QStringLiteral("SELECT count(*) FROM station_1.tblCandidate")),
             QStringLiteral("1"));
}

void DataAccessTest::lookUpNeedsNoStatistics_data()
{
    QTest::addColumn<QString>("planMode");
    QTest::newRow("custom plan") << "force_custom_plan";
    QTest::newRow("generic plan") << "force_generic_plan";
}

// 300,000 rows loaded at once and no statistics at all (as right after a bulk load or a
// crash): the look-up of a number's first row still reads the number's index, in order, and
// never walks the table's key.
void DataAccessTest::lookUpNeedsNoStatistics()
{
    QFETCH(QString, planMode);
    TempStation station(Engine::PostgreSQL);
    station.execute(QStringLiteral("INSERT INTO tblCandidate (ss_no, first_name) SELECT to_char(i, "
                                   "'FM000-00-0000'), 'Trainee' FROM generate_series(1, 300000) AS i"));
    station.execute(QStringLiteral("DELETE FROM pg_statistic WHERE starelid = 'tblcandidate'::regclass"));
    dao::Database db(station.location());
    QCOMPARE(db.firstRow(QStringLiteral("000-29-9999")).value()[CandidateSchema::first_name].toString(),
             QStringLiteral("Trainee"));
    QSqlQuery query(db.engineUnit().connection());
    QVERIFY(query.exec(QStringLiteral("SET plan_cache_mode = %1").arg(planMode)));
    QVERIFY(query.exec(QStringLiteral("PREPARE lookup(text) AS SELECT * FROM tblcandidate WHERE ss_no = $1 ORDER BY "
                                      "row_order LIMIT 1")));
    QVERIFY(query.exec(QStringLiteral("EXPLAIN EXECUTE lookup('000-29-9999')")));
    QStringList plan;
    while (query.next())
        plan << query.value(0).toString();
    const QString text = plan.join(QLatin1Char('\n'));
    QVERIFY2(text.contains(QLatin1String("Index Scan using idxcandidatessnoorder")), qPrintable(text));
    QVERIFY2(!text.contains(QLatin1String("Sort")) && !text.contains(QLatin1String("pkey")), qPrintable(text));
}

// The server's table: the 24 columns in their order, then the insertion-order key, which the
// layer hides as SQLite hides its rowid.
void DataAccessTest::serverTableLayout()
{
    TempStation station(Engine::PostgreSQL);
    dao::Database db(station.location());
    const QStringList expected(CandidateSchema::columns().begin(), CandidateSchema::columns().end());
    QCOMPARE(db.tableColumns(), expected);
    QCOMPARE(station.rows(QStringLiteral("none")).size(), 0);
    // The key is there, and numbers the rows in the order they were stored.
    station.insertRow(sampleRow(QStringLiteral("1"), QStringLiteral("First")));
    station.insertRow(sampleRow(QStringLiteral("1"), QStringLiteral("Second")));
    QSqlQuery query(db.engineUnit().connection());
    QVERIFY(query.exec(QStringLiteral("SELECT first_name FROM tblCandidate ORDER BY row_order DESC LIMIT 1")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toString(), QStringLiteral("Second"));
    query.finish();
    QCOMPARE(db.firstRow(QStringLiteral("1")).value()[CandidateSchema::first_name].toString(), QStringLiteral("First"));
}

// The layer takes the search and delete texts of the candidate store and nothing else; the
// number between the quotes is bound, never spliced into SQL.
void DataAccessTest::openFails_data()
{
    QTest::addColumn<QByteArray>("content");  // empty: no file at all
    QTest::addColumn<int>("code");

    QTest::newRow("missing file") << QByteArray() << int(dao::ErrOpen);
    QTest::newRow("not a database") << QByteArray(4096, 'x') << int(dao::ErrNotDatabase);
}

void DataAccessTest::openFails()
{
    QFETCH(QByteArray, content);
    QFETCH(int, code);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dbLocal.mdb"));
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    try {
        dao::Database db(path);
        QFAIL("opened");
    } catch (const dao::DaoError &error) {
        QCOMPARE(error.code(), code);
    }
    // Never created, never changed.
    QCOMPARE(QFile::exists(path), !content.isEmpty());
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), content.isEmpty() ? 0 : 1);
}

void DataAccessTest::connectionPragmas_data()
{
    QTest::addColumn<bool>("leftInWal");
    QTest::newRow("new file") << false;
    QTest::newRow("file left in WAL mode") << true;
}

void DataAccessTest::connectionPragmas()
{
    QFETCH(bool, leftInWal);

    TempStation station;
    if (leftInWal) {
        const QString name = QStringLiteral("wal-setup");
        {
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            other.setDatabaseName(station.databasePath());
            QVERIFY(other.open());
            QSqlQuery query(other);
            QVERIFY(query.exec(QStringLiteral("PRAGMA journal_mode=WAL")) && query.next());
            QCOMPARE(query.value(0).toString(), QStringLiteral("wal"));
            query.finish();
            other.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    dao::Database db(station.databasePath());
    QCOMPARE(pragma(db, QStringLiteral("journal_mode")).toString(), QStringLiteral("delete"));
    QCOMPARE(pragma(db, QStringLiteral("synchronous")).toInt(), 2);
    QCOMPARE(pragma(db, QStringLiteral("secure_delete")).toInt(), 1);
    bool fromEnv = false;
    const int configured = qEnvironmentVariableIntValue("PRJDARO_BUSY_TIMEOUT_MS", &fromEnv);
    QCOMPARE(dao::busyTimeoutMs(), fromEnv ? configured : 5000);
}

void DataAccessTest::transactionRollsBackUnlessCommitted_data()
{
    QTest::addColumn<int>("engine");
    QTest::addColumn<bool>("commit");
    QTest::addColumn<int>("rowsAfter");
    perEngine([](const char *name, int engine) {
        QTest::addRow("%s, committed", name) << engine << true << 2;
        QTest::addRow("%s, not committed", name) << engine << false << 1;
    });
}

void DataAccessTest::transactionRollsBackUnlessCommitted()
{
    QFETCH(int, engine);
    QFETCH(bool, commit);
    QFETCH(int, rowsAfter);

    TempStation station{Engine(engine)};
    station.insertRow(sampleRow(QStringLiteral("111-11-1111")));
    dao::Database db(station.location());
    {
        dao::Transaction transaction(db);
        QVERIFY(db.inTransaction());
        CandidateRow row;
        row[CandidateSchema::ss_no] = QStringLiteral("222-22-2222");
        db.addRow(row);
        if (commit)
            transaction.commit();
    }
    QVERIFY(!db.inTransaction());
    QCOMPARE(station.rowCount(), rowsAfter);
    QCOMPARE(station.rows(QStringLiteral("111-11-1111")).size(), 1);
}

// Another station holds the lock a write needs past the busy timeout: the write fails, and
// nothing of its transaction stays open on the connection, so the next look-up and the next
// save work as soon as the lock is free.
void DataAccessTest::lockNotHadLeavesNoTransaction_data()
{
    addNewInserts_data();
}

void DataAccessTest::lockNotHadLeavesNoTransaction()
{
    QFETCH(int, engine);
    TempStation station{Engine(engine)};
    const QString number = QStringLiteral("111-11-1111");
    station.insertRow(sampleRow(number, QStringLiteral("Old")));
    dao::Database db(station.location());
    CandidateRow row = *db.firstRow(number);
    row[CandidateSchema::first_name] = QStringLiteral("New");

    station.execute(Engine(engine) == Engine::PostgreSQL ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"));
    if (Engine(engine) == Engine::PostgreSQL)
        station.execute(QStringLiteral("SELECT candidate_lock_number('%1')").arg(number));
    try {
        db.replaceRows(number, row);
        QFAIL("saved while another station held the lock");
    } catch (const dao::DaoError &error) {
        QCOMPARE(error.code(), int(dao::ErrLocked));
    }
    QVERIFY(!db.inTransaction());
    station.execute(QStringLiteral("ROLLBACK"));

    QCOMPARE(db.firstRow(number).value()[CandidateSchema::first_name].toString(), QStringLiteral("Old"));
    db.replaceRows(number, row);
    QCOMPARE(db.rows(number).size(), std::size_t(1));
    QCOMPARE(db.firstRow(number).value()[CandidateSchema::first_name].toString(), QStringLiteral("New"));
}

// A read meets another station's lock: it waits for it (the lock goes while it waits, and the
// read then succeeds) and tells its thread's watcher of the wait, as the control's store thread
// needs to know when it may be left behind.
void DataAccessTest::fileLockIsWaitedForAndSaid()
{
    TempStation station;
    const QString number = QStringLiteral("111-11-1111");
    station.insertRow(sampleRow(number, QStringLiteral("Old")));
    dao::Database db(station.location());
    station.execute(QStringLiteral("BEGIN EXCLUSIVE"));

    struct ReleaseOnWait final : dao::StoreWait::Watcher
    {
        TempStation *holder = nullptr;
        int entered = 0;
        int left = 0;
        void entering(std::chrono::milliseconds) noexcept override
        {
            if (entered++ == 0)
                holder->execute(QStringLiteral("ROLLBACK"));
        }
        void leaving() noexcept override { ++left; }
    } watcher;
    watcher.holder = &station;
    dao::StoreWait::watchThisThread(&watcher);
    const auto unwatch = qScopeGuard([] { dao::StoreWait::watchThisThread(nullptr); });

    QCOMPARE(db.firstRow(number).value()[CandidateSchema::first_name].toString(), QStringLiteral("Old"));
    QVERIFY(watcher.entered >= 1);
    QCOMPARE(watcher.left, watcher.entered);
}

void DataAccessTest::addNewInserts_data()
{
    QTest::addColumn<int>("engine");
    perEngine([](const char *name, int engine) { QTest::newRow(name) << engine; });
}

void DataAccessTest::addNewInserts()
{
    QFETCH(int, engine);
    TempStation station{Engine(engine)};
    dao::Database db(station.location());
    auto rows = db.OpenRecordset(QStringLiteral("tblCandidate"));
    QVERIFY(rows->BOF() && rows->atEOF());

    rows->AddNew();
    rows->Collect(QStringLiteral("ss_no"), QStringLiteral("123-45-6789"));
    rows->Collect(QStringLiteral("FIRST_NAME"), QStringLiteral("Jane "));  // column names ignore case
    rows->Collect(QStringLiteral("last_name"), QStringLiteral("Roe"));
    rows->Collect(QStringLiteral("last_name"), QStringLiteral("Doe"));  // the last value counts
    rows->Update();
    QVERIFY(!rows->BOF() && !rows->atEOF());

    const auto stored = station.rows(QStringLiteral("123-45-6789"));
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.first().value(QStringLiteral("first_name")).toString(), QStringLiteral("Jane "));
    QCOMPARE(stored.first().value(QStringLiteral("last_name")).toString(), QStringLiteral("Doe"));
    QVERIFY(stored.first().value(QStringLiteral("email")).isNull());

    rows->findFirst(QStringLiteral("123-45-6789"));
    QVERIFY(!rows->NoMatch());
    QCOMPARE(rows->Fields(QStringLiteral("last_name")).toString(), QStringLiteral("Doe"));

    // Update without AddNew stores nothing more.
    QVERIFY_THROWS_EXCEPTION(dao::DaoError, rows->Update());
    QCOMPARE(station.rowCount(), 1);
}

void DataAccessTest::unknownColumns_data()
{
    addNewInserts_data();
}

void DataAccessTest::unknownColumns()
{
    QFETCH(int, engine);
    TempStation station{Engine(engine)};
    dao::Database db(station.location());
    auto rows = db.OpenRecordset(QStringLiteral("tblCandidate"));
    try {
        rows->Fields(QStringLiteral("first_name"));
        QFAIL("read without a current row");
    } catch (const dao::DaoError &error) {
        QCOMPARE(error.code(), int(dao::ErrNoCurrentRow));
    }

    station.insertRow(sampleRow(QStringLiteral("123-45-6789")));
    rows->MoveFirst();
    QCOMPARE(rows->Fields(QStringLiteral("ss_no")).toString(), QStringLiteral("123-45-6789"));
    for (const QString &column :
         {QStringLiteral("middle_name"), QStringLiteral(""), QStringLiteral("rowid"), QStringLiteral("row_order")}) {
        try {
            rows->Fields(column);
            QFAIL(qPrintable(QStringLiteral("read column '%1'").arg(column)));
        } catch (const dao::DaoError &error) {
            QCOMPARE(error.code(), int(dao::ErrUnknownField));
        }
    }

    rows->AddNew();
    QVERIFY_THROWS_EXCEPTION(dao::DaoError, rows->Collect(QStringLiteral("middle_name"), QStringLiteral("x")));
}

// The bulk paths (many rows inserted at once, the streams of every row) keep every character and
// tell NULL from an empty text, and read back what the one-row reads read.
void DataAccessTest::bulkPathsKeepEveryValue_data()
{
    QTest::addColumn<int>("engine");
    QTest::addColumn<QVariant>("value");
    const QList<std::pair<const char *, QVariant>> values{
        {"U+FEFF begins", QStringLiteral("\uFEFFAnn")},
        {"U+FEFF twice, alone", QStringLiteral("\uFEFF\uFEFF")},
        {"U+FFFE begins, U+FFFF ends", QStringLiteral("\uFFFEAnn\uFFFF")},
        {"U+2028 and U+2029", QStringLiteral("a\u2028b\u2029c")},
        {"outside the BMP", QStringLiteral("\U0001F600 \U00010348")},
        {"quote, comma, line breaks", QStringLiteral("\"a\",b\r\nc")},
        {"empty text", QStringLiteral("")},
        {"NULL", nullText()},
    };
    perEngine([&](const char *engineName, int engine) {
        for (const auto &[valueName, value] : values)
            QTest::addRow("%s, %s", engineName, valueName) << engine << value;
    });
}

void DataAccessTest::bulkPathsKeepEveryValue()
{
    QFETCH(int, engine);
    QFETCH(QVariant, value);
    TempStation station{Engine(engine)};
    dao::Database db(station.location());
    std::vector<CandidateRow> rows;
    for (const char *number : {"1", "2", "3"})
        rows.push_back(bulkRow(QString::fromLatin1(number), value));
    std::vector<const CandidateRow *> pointers;
    for (const CandidateRow &row : rows)
        pointers.push_back(&row);
    db.write(dao::Lock::onTable(), [&] { db.insertRows(pointers); });

    std::vector<CandidateRow> streamed;
    db.forEachRow([&](const CandidateRow &row) {
        streamed.push_back(row);
        return true;
    });
    QCOMPARE(streamed.size(), rows.size());
    // QCOMPARE returns from the function it stands in: the rows are compared after the stream.
    std::vector<QStringList> utf8;
    QList<QByteArray> firstNames;
    QList<bool> nulls;
    db.forEachRowUtf8([&](const dao::Utf8Row &row) {
        utf8.push_back(described(row));
        firstNames << row[CandidateSchema::first_name].toByteArray();
        nulls << row[CandidateSchema::first_name].isNull();
        return true;
    });
    QCOMPARE(utf8.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        QCOMPARE(utf8[i], described(rows[i]));
        QCOMPARE(nulls.at(qsizetype(i)), value.isNull());
        if (!value.isNull())
            QCOMPARE(firstNames.at(qsizetype(i)), value.toString().toUtf8());
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const QString number = rows[i][CandidateSchema::ss_no].toString();
        QCOMPARE(described(streamed[i]), described(rows[i]));
        QCOMPARE(streamed[i][CandidateSchema::first_name].isNull(), value.isNull());
        // The one-row read of the same row agrees with the stream.
        QCOMPARE(described(db.firstRow(number).value()), described(rows[i]));
        QCOMPARE(db.rows(number).size(), std::size_t(1));
        QCOMPARE(described(db.rows(number).front()), described(rows[i]));
    }
    QCOMPARE(db.storedNumbers({QStringLiteral("2"), QStringLiteral("4"), QStringLiteral("\uFEFF1")}),
             QSet<QString>{QStringLiteral("2")});
}

// A NUL is refused on every engine by the bulk insert, as by a one-row save.
void DataAccessTest::bulkInsertRefusesNul_data()
{
    addNewInserts_data();
}

void DataAccessTest::bulkInsertRefusesNul()
{
    QFETCH(int, engine);
    TempStation station{Engine(engine)};
    dao::Database db(station.location());
    const CandidateRow good = bulkRow(QStringLiteral("1"), QStringLiteral("Ann"));
    const CandidateRow bad = bulkRow(QStringLiteral("2"), QStringLiteral("A") + QChar(0) + QStringLiteral("nn"));
    const CandidateRow *rows[] = {&good, &bad};
    try {
        db.write(dao::Lock::onTable(), [&] { db.insertRows(rows); });
        QFAIL("a NUL stored");
    } catch (const dao::DaoError &error) {
        QCOMPARE(error.code(), int(dao::ErrRefused));
    }
    QVERIFY(!db.inTransaction());
    QCOMPARE(station.rowCount(), 0);
    try {
        db.storedNumbers({QStringLiteral("1") + QChar(0)});
        QFAIL("a NUL looked up");
    } catch (const dao::DaoError &error) {
        QCOMPARE(error.code(), int(dao::ErrRefused));
    }
}

// A row the engine refuses halfway through a bulk insert (a constraint of the centre's own)
// fails the insert with the engine's message, and the rollback leaves none of the rows.
void DataAccessTest::bulkInsertFailingMidwayLeavesNothing_data()
{
    addNewInserts_data();
}

void DataAccessTest::bulkInsertFailingMidwayLeavesNothing()
{
    QFETCH(int, engine);
    TempStation station{Engine(engine)};
    if (Engine(engine) == Engine::SQLite)
        station.execute(QStringLiteral("CREATE TRIGGER refuseBad BEFORE INSERT ON tblCandidate "
                                       "WHEN NEW.first_name = 'bad' BEGIN SELECT RAISE(ABORT, 'no bad names'); END"));
    else
        station.execute(QStringLiteral("ALTER TABLE tblCandidate ADD CONSTRAINT no_bad_names "
                                       "CHECK (first_name <> 'bad') NOT VALID"));
    station.insertRow(sampleRow(QStringLiteral("0")));
    dao::Database db(station.location());
    std::vector<CandidateRow> rows;
    for (int i = 1; i <= 100; ++i)
        rows.push_back(bulkRow(QString::number(i), i == 70 ? QStringLiteral("bad") : QStringLiteral("good")));
    std::vector<const CandidateRow *> pointers;
    for (const CandidateRow &row : rows)
        pointers.push_back(&row);
    try {
        db.write(dao::Lock::onTable(), [&] {
            // Two calls, as an import makes one per batch: the first one's rows go too.
            db.insertRows(std::span(pointers).first(50));
            db.insertRows(std::span(pointers).subspan(50));
        });
        QFAIL("the refused row was stored");
    } catch (const dao::DaoError &error) {
        QCOMPARE(error.code(), int(dao::ErrQuery));
        QVERIFY2(error.text().contains(Engine(engine) == Engine::SQLite ? QStringLiteral("no bad names")
                                                                        : QStringLiteral("no_bad_names")),
                 qPrintable(error.text()));
    }
    QVERIFY(!db.inTransaction());
    QCOMPARE(station.rowCount(), 1);
    // The connection goes on working.
    const CandidateRow *one[] = {&rows.front()};
    db.write(dao::Lock::onTable(), [&] { db.insertRows(one); });
    QCOMPARE(station.rowCount(), 2);
}

// Values another program wrote into the file (bytes that are not UTF-8, a BLOB, numbers): the
// streams read them as the one-row read does, and give the UTF-8 of that text.
void DataAccessTest::bulkReadsOfOtherProgramsValues_data()
{
    QTest::addColumn<QString>("literal");
    QTest::addColumn<QString>("expected");
    QTest::newRow("not UTF-8") << "CAST(X'41FF42' AS TEXT)" << QStringLiteral("A\uFFFDB");
    QTest::newRow("BLOB") << "X'C3A9'" << QStringLiteral("\u00E9");
    QTest::newRow("integer") << "42" << QStringLiteral("42");
    QTest::newRow("real") << "CAST(1.5 AS REAL)" << QStringLiteral("1.5");
    QTest::newRow("U+FEFF") << "CAST(X'EFBBBF41' AS TEXT)" << QStringLiteral("\uFEFFA");
}

void DataAccessTest::bulkReadsOfOtherProgramsValues()
{
    QFETCH(QString, literal);
    QFETCH(QString, expected);
    TempStation station;
    station.execute(QStringLiteral("INSERT INTO tblCandidate (ss_no, first_name) VALUES ('1', %1)").arg(literal));
    dao::Database db(station.location());
    const CandidateRow first = db.firstRow(QStringLiteral("1")).value();
    QCOMPARE(first[CandidateSchema::first_name].toString(), expected);
    std::vector<QStringList> streamed;
    db.forEachRow([&](const CandidateRow &row) {
        streamed.push_back(described(row));
        return true;
    });
    QList<QByteArray> bytes;
    bool emailNull = false;
    db.forEachRowUtf8([&](const dao::Utf8Row &row) {
        bytes << row[CandidateSchema::first_name].toByteArray();
        emailNull = row[CandidateSchema::email].isNull();
        return true;
    });
    QCOMPARE(streamed.size(), std::size_t(1));
    QCOMPARE(streamed.front(), described(first));
    QCOMPARE(bytes, QList<QByteArray>{expected.toUtf8()});
    QVERIFY(emailNull);
}

// While another connection holds the file, the bulk reads wait out the busy timeout and fail as
// locked, as every other statement does.
void DataAccessTest::bulkReadsWaitForALockedFile()
{
    TempStation station;
    station.insertRow(sampleRow(QStringLiteral("1")));
    dao::Database db(station.location());
    station.execute(QStringLiteral("BEGIN EXCLUSIVE"));
    const auto expectLocked = [](const std::function<void()> &read) {
        try {
            read();
            QFAIL("read a locked file");
        } catch (const dao::DaoError &error) {
            QCOMPARE(error.code(), int(dao::ErrLocked));
        }
    };
    expectLocked([&] { db.forEachRow([](const CandidateRow &) { return true; }); });
    expectLocked([&] { db.forEachRowUtf8([](const dao::Utf8Row &) { return true; }); });
    expectLocked([&] { db.rows(QStringLiteral("1")); });
    expectLocked([&] { db.storedNumbers({QStringLiteral("1")}); });
    station.execute(QStringLiteral("ROLLBACK"));
    QCOMPARE(db.rows(QStringLiteral("1")).size(), std::size_t(1));
}

// A save on a file whose disk is full fails as a fault that may pass, leaving the file as it
// was and no journal; once space is freed the same save stores the number's one row. The disk
// is met full by the new row's insert, or by a change's removal of the old rows.
void DataAccessTest::fullDiskSaveMayPass_data()
{
    QTest::addColumn<bool>("stored");  // the number has a row: the save changes it
    QTest::newRow("new registration") << false;
    QTest::newRow("change of a registration") << true;
}

void DataAccessTest::fullDiskSaveMayPass()
{
    QFETCH(bool, stored);

    const QString number = QStringLiteral("111-11-1111");
    TempStation station;
    station.insertRow(sampleRow(QStringLiteral("222-22-2222"), QStringLiteral("Other")));
    if (stored)
        station.insertRow(sampleRow(number, QStringLiteral("Old")));
    station.disconnect();
    SmallFilesystem disk(station.folder());
    QVERIFY2(disk.error().isEmpty(), qPrintable(disk.error()));
    dao::Database db(station.location());
    const std::optional<CandidateRow> expected = db.firstRow(number);
    QCOMPARE(expected.has_value(), stored);
    const CandidateRow row = bulkRow(number, QStringLiteral("New"));

    QVERIFY2(disk.fill(), qPrintable(disk.error()));
    const QByteArray before = station.fileBytes();
    try {
        db.saveRow(number, row, expected);
        QFAIL("saved on a full disk");
    } catch (const dao::DaoError &error) {
        QCOMPARE(error.code(), int(dao::ErrWrite));
        QVERIFY2(error.transient(), qPrintable(error.text()));
    }
    QVERIFY(!db.inTransaction());
    QCOMPARE(station.fileBytes(), before);
    QVERIFY(!QFile::exists(station.databasePath() + QStringLiteral("-journal")));

    disk.empty();
    QCOMPARE(db.saveRow(number, row, expected), dao::Database::SaveResult::Saved);
    const std::vector<CandidateRow> rows = db.rows(number);
    QCOMPARE(rows.size(), std::size_t(1));
    QCOMPARE(rows.front()[CandidateSchema::first_name].toString(), QStringLiteral("New"));
    QCOMPARE(db.rows(QStringLiteral("222-22-2222")).size(), std::size_t(1));
}

// A bulk change on a file (the import's transaction) keeps its changed pages in memory, so that
// the stations go on reading; once it ends, committed or not, the connection writes its pages
// out as before (a later VACUUM of a large file holds no more memory than it did).
void DataAccessTest::bulkChangeHoldsItsPagesUntilItEnds_data()
{
    QTest::addColumn<bool>("commit");
    QTest::newRow("committed") << true;
    QTest::newRow("rolled back") << false;
}

void DataAccessTest::bulkChangeHoldsItsPagesUntilItEnds()
{
    QFETCH(bool, commit);
    TempStation station;
    dao::Database db(station.location());
    const int before = pragma(db, QStringLiteral("cache_spill")).toInt();
    QVERIFY(before > 0);
    {
        dao::Transaction transaction(db, dao::Lock::onTable());
        QVERIFY(pragma(db, QStringLiteral("cache_spill")).toInt() > 32 * before);
        db.addRow(bulkRow(QStringLiteral("111-11-1111"), QStringLiteral("New")));
        if (commit)
            transaction.commit();
    }
    QCOMPARE(pragma(db, QStringLiteral("cache_spill")).toInt(), before);
    {
        dao::Transaction transaction(db, dao::Lock::onNumber(QStringLiteral("111-11-1111")));
        QCOMPARE(pragma(db, QStringLiteral("cache_spill")).toInt(), before);
    }
    QCOMPARE(station.rowCount(), commit ? 1 : 0);
}

QTEST_GUILESS_MAIN(DataAccessTest)
#include "DataAccess_test.moc"
