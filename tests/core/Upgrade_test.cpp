// Stores made by earlier releases, rebuilt here from the SQL those releases ran (kept as
// fixtures), brought forward by the upgrade: every row and audit entry kept, then used by a
// station as a store made new would be, and left alone by a second upgrade. A store newer than
// the program, or one no release made, is refused and not written.

#include "db/Database.h"
#include "db/Migrations.h"
#include "db/SqlScript.h"
#include "officer/OfficerStore.h"
#include "officer/StoreFiles.h"
#include "record/clsDatabaseAccess.h"
#include "support/RawSql.h"
#include "support/TestServer.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Created by initTestCase if absent, then granted to by the fixtures and grant scripts as the
// officer's role.
const QString kOfficerRole = QStringLiteral("test_officer");

QString fixture(const QString &name)
{
    // Fixtures are read from the upgrade folder under the path the build defines. A missing one
    // ends the whole run through qFatal rather than failing one test.
    QFile file(QStringLiteral(PRJDARO_FIXTURES "/upgrade/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("no fixture %s", qPrintable(name));
    return QString::fromUtf8(file.readAll());
}

// Runs a script statement by statement on a connection of the test's own.
void runScript(const StoreLocation &location, const QString &script, const QHash<QString, QString> &variables = {})
{
    // `variables` are substituted while splitting. A script that does not split ends the run
    // before any statement runs.
    const SqlScript::Result statements = SqlScript::split(script, variables);
    if (!statements.error.isEmpty())
        qFatal("script: %s", qPrintable(statements.error));
    // Each statement runs in turn on the test's own connection. The first that fails ends the run,
    // quoting up to 200 characters of it.
    RawSql raw(location);
    for (const QString &statement : statements.statements) {
        QSqlQuery query(raw.connection());
        if (!query.exec(statement))
            qFatal("%s: %s", qPrintable(statement.left(200)), qPrintable(query.lastError().text()));
    }
}

// Every row of `sql`, its columns joined by '|', one text per row.
QStringList rowsOf(const StoreLocation &location, const QString &sql)
{
    // Each row's columns are printed as text joined by '|'. NULL is printed as the word "NULL", so
    // it differs from an empty text.
    RawSql raw(location);
    QSqlQuery query(raw.connection());
    if (!query.exec(sql))
        qFatal("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
    QStringList rows;
    while (query.next()) {
        QStringList values;
        for (int i = 0; i < query.record().count(); ++i)
            values << (query.value(i).isNull() ? QStringLiteral("NULL") : query.value(i).toString());
        rows << values.join(QLatin1Char('|'));
    }
    return rows;
}

// Three registrations, one of a number stored twice (the first is the one a look-up finds).
const QStringList kNumbers{QStringLiteral("111-11-1111"), QStringLiteral("222-22-2222"), QStringLiteral("111-11-1111")};

// Writes the three registrations as one script of INSERTs, every value quoted as a text literal,
// with first names First0, First1 and First2. `withTrail` must be false for a store without
// tblCandidateAudit, or the insert fails and qFatal ends the run.
void plantRows(const StoreLocation &location, bool withTrail)
{
    QString sql;
    for (int i = 0; i < kNumbers.size(); ++i) {
        const auto values = sampleRow(kNumbers.at(i), QStringLiteral("First%1").arg(i));
        QStringList columns;
        QStringList texts;
        for (auto it = values.begin(); it != values.end(); ++it) {
            columns << it.key();
            texts << SqlScript::quoteLiteral(it.value().toString());
        }
        sql += QStringLiteral("INSERT INTO tblCandidate (%1) VALUES (%2);\n")
                   .arg(columns.join(QLatin1Char(',')), texts.join(QLatin1Char(',')));
    }
    // Two audit entries: the registration of the first number and a look-up of the second.
    if (withTrail)
        sql += QStringLiteral("INSERT INTO tblCandidateAudit (at_utc, what, ss_no, station) VALUES "
                              "('2026-01-02T03:04:05Z', 'registration', '111-11-1111', 'a@b');\n"
                              "INSERT INTO tblCandidateAudit (at_utc, what, ss_no, station) VALUES "
                              "('2026-01-02T03:04:06Z', 'look-up', '222-22-2222', 'a@b');\n");
    runScript(location, sql);
}

// Lists each stored row as "number first-name". The callback returns true for every row, and the
// expected lists hold all three rows.
QStringList storedRows(dao::Database &db)
{
    QStringList rows;
    db.forEachRow([&](const CandidateRow &row) {
        rows << row[CandidateSchema::ss_no].toString() + QLatin1Char(' ') + row[CandidateSchema::first_name].toString();
        return true;
    });
    return rows;
}

// In planting order, the duplicate number included. The first 111-11-1111 row is the one
// useAsStation finds.
const QStringList kRowsPlanted{QStringLiteral("111-11-1111 First0"), QStringLiteral("222-22-2222 First1"),
                               QStringLiteral("111-11-1111 First2")};

const QStringList kTrailPlanted{QStringLiteral("registration 111-11-1111"), QStringLiteral("look-up 222-22-2222")};

// Lists every audit entry as "what number". The empty first argument puts no filter on the walk.
QStringList trail(dao::Database &db)
{
    QStringList entries;
    db.forEachAuditEntry({}, [&](const dao::AuditEntry &entry) {
        entries << entry.what + QLatin1Char(' ') + entry.number;
        return true;
    });
    return entries;
}

// A look-up and a changed registration, as a station makes them.
void useAsStation(const StoreLocation &location)
{
    // Opening through clsDatabaseAccess is what throws for an out-of-date store. Here it must
    // succeed.
    clsDatabaseAccess store(location);
    store.setSocialNumber(QStringLiteral("111-11-1111"));
    QVERIFY(store.found());
    // "First0 Doe" shows that the look-up found the first of the two rows with this number.
    QCOMPARE(store.StudentName(), QStringLiteral("First0 Doe"));
    CandidateRow changed = *store.foundRow();
    changed[CandidateSchema::first_name] = QStringLiteral("Changed");
    // The row found is passed as the one being replaced, and the save must report Saved. The audit
    // trail then ends with "change 111-11-1111".
    QCOMPARE(store.database().saveRow(QStringLiteral("111-11-1111"), changed, store.foundRow()),
             dao::Database::SaveResult::Saved);
}

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives an empty array. Comparing before and after then still
    // fails if the file appears or vanishes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What a file's schema holds, for comparing two files: its objects and their columns.
QStringList fileSchema(const QString &path)
{
    // Compares the object list, the columns with their NOT NULL and key flags for both tables, and
    // the user_version that records the file's version.
    const StoreLocation location = StoreLocation::file(path);
    QStringList schema
        = rowsOf(location, QStringLiteral("SELECT type, name, tbl_name FROM sqlite_schema ORDER BY name"));
    for (const QString &table : {QStringLiteral("tblCandidate"), QStringLiteral("tblCandidateAudit")})
        schema += rowsOf(location,
                         QStringLiteral("SELECT name, type, \"notnull\", pk FROM pragma_table_info('%1')").arg(table));
    schema += rowsOf(location, QStringLiteral("PRAGMA user_version"));
    return schema;
}

// What a server schema holds, for comparing two: its tables' columns, its indexes, its
// functions as the server prints them, and the versions recorded; the schema's own name left out.
QStringList serverSchema(const QString &conninfo, const QString &schema)
{
    // Every occurrence of the schema's name becomes "SCHEMA", so two schemas of different names
    // compare equal when their contents match.
    const StoreLocation location = StoreLocation::server(conninfo);
    QStringList described;
    described += rowsOf(location,
                        QStringLiteral("SELECT table_name, column_name, data_type, is_nullable, "
                                       "column_default, is_identity FROM information_schema.columns WHERE "
                                       "table_schema = '%1' ORDER BY table_name, ordinal_position")
                            .arg(schema));
    described += rowsOf(location,
                        QStringLiteral("SELECT indexname, indexdef FROM pg_indexes WHERE schemaname = "
                                       "'%1' ORDER BY indexname")
                            .arg(schema));
    // Each function's full definition is included, plus whether it has no access list, so grants
    // count in the comparison.
    described += rowsOf(location,
                        QStringLiteral("SELECT pg_get_functiondef(p.oid), p.proacl IS NULL FROM pg_proc "
                                       "p JOIN pg_namespace n ON n.oid = p.pronamespace WHERE n.nspname = "
                                       "'%1' ORDER BY p.proname")
                            .arg(schema));
    described += rowsOf(location,
                        QStringLiteral("SELECT t.tgname, pg_get_triggerdef(t.oid) FROM pg_trigger t JOIN pg_class c ON "
                                       "c.oid = t.tgrelid JOIN pg_namespace n ON n.oid = c.relnamespace WHERE "
                                       "n.nspname = '%1' AND NOT t.tgisinternal ORDER BY t.tgname")
                            .arg(schema));
    // The rows of tblstationlimit are compared as well as its shape.
    described += rowsOf(location, QStringLiteral("SELECT * FROM tblstationlimit"));
    for (QString &line : described)
        line.replace(schema, QStringLiteral("SCHEMA"));
    return described;
}

QStringList serverVersions(const QString &conninfo)
{
    // Version and step title, ordered by version. Comparing these lists before and after shows
    // whether an upgrade recorded anything.
    return rowsOf(StoreLocation::server(conninfo),
                  QStringLiteral("SELECT version, step FROM tblschemaversion ORDER "
                                 "BY version"));
}

}  // namespace

class UpgradeTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TestServer &server = TestServer::shared();
        // PostgreSQL's CREATE ROLE has no IF NOT EXISTS form. The DO block lets the test run
        // against a server where the role remains from an earlier run.
        server.psql(QString(),
                    QStringLiteral("DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = "
                                   "'%1') THEN CREATE ROLE %1 LOGIN; END IF; END $$")
                        .arg(kOfficerRole));
    }

    // Each case gives the fixture that built the file, whether an audit trail is planted, whether
    // the look-up index is dropped first, and the recognition text and steps the upgrade must
    // report.
    void fileGenerations_data()
    {
        QTest::addColumn<QString>("made");
        QTest::addColumn<bool>("withTrail");
        QTest::addColumn<bool>("dropIndex");
        QTest::addColumn<QString>("recognisedAs");
        QTest::addColumn<QStringList>("applied");
        // A file without an audit table needs step 2 added.
        QTest::newRow("before the audit trail")
            << "sqlite_before_audit.sql" << false << false << "a database file made before the audit trail"
            << QStringList{QStringLiteral("2 audit trail")};
        // This file has its audit table already, so the upgrade only recognises it and applies
        // nothing.
        QTest::newRow("with the audit trail")
            << "sqlite_with_audit.sql" << true << false
            << "a database file with its audit trail, made before versions were recorded" << QStringList{};
        // A file brought in by other means, without the index every look-up reads.
        QTest::newRow("without its index")
            << "sqlite_before_audit.sql" << false << true << "a database file made before the audit trail"
            << QStringList{QStringLiteral("2 audit trail")};
    }

    void fileGenerations()
    {
        QFETCH(QString, made);
        QFETCH(bool, withTrail);
        QFETCH(bool, dropIndex);
        QFETCH(QString, recognisedAs);
        QFETCH(QStringList, applied);
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(QStringLiteral("dbLocal.mdb"));
        const StoreLocation location = StoreLocation::file(path);
        // The fixture builds the old schema, and plantRows fills it. No version is recorded, so
        // the upgrade must start from 0.
        runScript(location, fixture(made));
        if (dropIndex)
            runScript(location, QStringLiteral("DROP INDEX idxCandidateSsNo"));
        plantRows(location, withTrail);

        // Out of date: the station and the officer's tool are refused, with the way forward.
        for (const auto &open : std::initializer_list<std::function<void()>>{
                 [&] { clsDatabaseAccess store(location); },
                 [&] { OfficerStore::open(location); },
             }) {
            try {
                open();
                QFAIL("an out-of-date store was used");
            } catch (const dao::DaoError &error) {
                QCOMPARE(error.code(), int(dao::ErrVersion));
                QVERIFY2(error.text().contains(QLatin1String("candidate-db upgrade")), qPrintable(error.text()));
            }
        }

        {
            dao::Database db(location);
            // The report goes from version 0 to the program's current version for files.
            const dao::UpgradeReport report = db.upgrade();
            QCOMPARE(report.from, 0);
            QCOMPARE(report.to, dao::Migrations::currentVersion(QStringLiteral("sqlite")));
            QCOMPARE(report.recognisedAs, recognisedAs);
            QCOMPARE(report.applied, applied);
            // checkSchema must accept the upgraded file, and the rows and trail must come through
            // unchanged in content and order.
            db.checkSchema();
            QCOMPARE(storedRows(db), kRowsPlanted);
            QCOMPARE(trail(db), withTrail ? kTrailPlanted : QStringList{});
            // For the file whose index was dropped, this shows that the upgrade restores the index
            // even though no step is reported for it.
            QVERIFY(db.diagnose().lookupIndexed);
        }
        useAsStation(location);
        {
            dao::Database db(location);
            QCOMPARE(trail(db).last(), QStringLiteral("change 111-11-1111"));
        }

        // The same schema as a file made new; a second upgrade finds nothing to do and writes nothing.
        QTemporaryDir freshDir;
        // Default options give the reference file, made new, that the upgraded file is compared
        // against.
        const QString fresh = StoreFiles::createDatabase(freshDir.path(), {});
        QCOMPARE(fileSchema(path), fileSchema(fresh));
        // A byte-for-byte match after the second upgrade shows that it wrote nothing to the file.
        const QByteArray before = bytesOf(path);
        {
            dao::Database db(location);
            const dao::UpgradeReport again = db.upgrade();
            QCOMPARE(again.from, again.to);
            QVERIFY(again.applied.isEmpty());
            QVERIFY(again.recognisedAs.isEmpty());
        }
        QCOMPARE(bytesOf(path), before);
    }

    // A store newer than the program, or one no release made: refused, and not written.
    void fileRefused_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("said");
        // The store claims version 99, beyond any release.
        QTest::newRow("newer") << "PRAGMA user_version = 99" << int(dao::ErrVersion) << "newer release";
        // Dropping a column gives a shape no release made. The message must name the missing
        // column.
        QTest::newRow("a column missing")
            << "ALTER TABLE tblCandidate DROP COLUMN email" << int(dao::ErrRefused) << "lacks the columns email";
    }

    void fileRefused()
    {
        QFETCH(QString, sql);
        QFETCH(int, code);
        QFETCH(QString, said);
        QTemporaryDir dir;
        // A new file with sample rows, then altered by the case's SQL, then copied in bytes.
        const QString path = StoreFiles::createDatabase(dir.path(), {.shared = false, .sample = true});
        runScript(StoreLocation::file(path), sql);
        const QByteArray before = bytesOf(path);
        try {
            // Opening or upgrading may throw, and either one satisfies the test. Both must leave
            // the file's bytes unchanged.
            dao::Database db(path);
            db.upgrade();
            QFAIL("upgraded");
        } catch (const dao::DaoError &error) {
            QCOMPARE(error.code(), code);
            QVERIFY2(error.text().contains(said), qPrintable(error.text()));
        }
        QCOMPARE(bytesOf(path), before);
    }

    void serverGenerations_data()
    {
        // The other columns give the version the upgrade must start from, the recognition text and
        // the steps it must report.
        QTest::addColumn<QString>("made");  // a fixture, or "version N": the steps up to N, recorded
        QTest::addColumn<bool>("withTrail");
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("recognisedAs");
        QTest::addColumn<QStringList>("applied");
        QTest::newRow("before the station's functions")
            << "postgres_plain_table.sql" << false << 0 << "a server store made before the station's functions"
            << QStringList{QStringLiteral("2 audit trail"), QStringLiteral("3 station functions"),
                           QStringLiteral("4 station protocol"), QStringLiteral("5 registration rule"),
                           QStringLiteral("6 replacement as change")};
        QTest::newRow("the first station's functions")
            << "postgres_first_station_functions.sql" << true << 0
            << "a server store with the station's functions, made before versions were recorded"
            << QStringList{QStringLiteral("3 station functions"), QStringLiteral("4 station protocol"),
                           QStringLiteral("5 registration rule"), QStringLiteral("6 replacement as change")};
        QTest::newRow("the release before versions")
            << "postgres_station_functions.sql" << true << 0
            << "a server store with the station's functions, made before versions were recorded"
            << QStringList{QStringLiteral("3 station functions"), QStringLiteral("4 station protocol"),
                           QStringLiteral("5 registration rule"), QStringLiteral("6 replacement as change")};
        // A store at version 5 is recognised by its recorded versions, so the recognition text is
        // empty and only step 6 is left.
        QTest::newRow("version 5") << "version 5" << true << 5 << ""
                                   << QStringList{QStringLiteral("6 replacement as change")};
    }

    void serverGenerations()
    {
        QFETCH(QString, made);
        QFETCH(bool, withTrail);
        QFETCH(int, from);
        QFETCH(QString, recognisedAs);
        QFETCH(QStringList, applied);
        TestServer &server = TestServer::shared();
        QString schema;
        // createSchema fills in the schema's name and returns the owner's connection info, used
        // for everything the owner does.
        const QString owner = server.createSchema(&schema);
        const StoreLocation location = StoreLocation::server(owner);
        // Only the "version " prefix is read from `made`. The version to build up to comes from
        // the `from` column.
        if (made.startsWith(QLatin1String("version "))) {
            // As the release of that version made it: its steps (never changed once released),
            // each in a transaction of its own and recorded, and its grants.
            const QString postgres = QStringLiteral("postgres");
            // Creates tblschemaversion before any step is recorded in it.
            runScript(location, dao::Migrations::scriptText(postgres, QStringLiteral("versions.sql")));
            for (const dao::Migrations::Step &step : dao::Migrations::steps(postgres)) {
                // The loop stops at the first step past `from`, which relies on the steps coming
                // in ascending order.
                if (step.version > from)
                    break;
                // Each step and its record in tblschemaversion are committed together, as one
                // transaction.
                runScript(location,
                          QStringLiteral("BEGIN;\n%1\nINSERT INTO tblschemaversion (version, step) VALUES "
                                         "(%2, %3);\nCOMMIT;")
                              .arg(dao::Migrations::scriptText(postgres, step.file))
                              .arg(step.version)
                              .arg(SqlScript::quoteLiteral(step.title)));
            }
            // Grants for the station's role and the officer's role, each with its role substituted
            // into the script.
            for (const auto &[grant, role] : {std::pair{QStringLiteral("grant_station.sql"), TestServer::kStationRole},
                                              std::pair{QStringLiteral("grant_officer.sql"), kOfficerRole}})
                runScript(location,
                          QStringLiteral("BEGIN;\n%1\nCOMMIT;").arg(dao::Migrations::scriptText(postgres, grant)),
                          {{QStringLiteral("role"), role}});
        } else {
            // The fixtures take the schema and both roles as variables.
            runScript(location, fixture(made),
                      {{QStringLiteral("schema"), schema},
                       {QStringLiteral("station"), TestServer::kStationRole},
                       {QStringLiteral("officer"), kOfficerRole}});
        }
        plantRows(location, withTrail);
        // The same store reached through the station's role.
        const StoreLocation station = StoreLocation::server(TestServer::asStation(owner));

        try {
            clsDatabaseAccess store(station);
            QFAIL("a station used an out-of-date store");
        } catch (const dao::DaoError &error) {
            // As in the file case, the station is refused with ErrVersion and pointed to the
            // upgrade command.
            QVERIFY2(error.code() == int(dao::ErrVersion), qPrintable(error.text()));
            QVERIFY2(error.text().contains(QLatin1String("candidate-db upgrade")), qPrintable(error.text()));
        }
        // A station's role may not upgrade: it owns nothing.
        try {
            dao::Database db(station);
            db.upgrade();
            QFAIL("a station's role upgraded the store");
        } catch (const dao::DaoError &error) {
            QCOMPARE(error.code(), int(dao::ErrRefused));
            QVERIFY2(error.text().contains(QLatin1String("table's owner")), qPrintable(error.text()));
        }

        {
            dao::Database db(location);
            // Run as the owner. Stores built from fixtures start at 0, and the store built by
            // steps starts at its recorded version.
            const dao::UpgradeReport report = db.upgrade();
            QCOMPARE(report.from, from);
            QCOMPARE(report.to, dao::Migrations::currentVersion(QStringLiteral("postgres")));
            QCOMPARE(report.recognisedAs, recognisedAs);
            QCOMPARE(report.applied, applied);
            // The stations of a store made before versions are told; a later store's hold their
            // rights already.
            QCOMPARE(report.notes.size(), from == 0 ? 1 : 0);
            if (from == 0)
                QVERIFY(report.notes.first().contains(TestServer::kStationRole));
            db.checkSchema();
            QCOMPARE(storedRows(db), kRowsPlanted);
            QCOMPARE(trail(db), withTrail ? kTrailPlanted : QStringList{});
        }
        // The stations of the earlier release go on, as this release's stations do.
        useAsStation(station);
        {
            dao::Database db(location);
            // Skips the two planted entries when there are any. The station's use must add a
            // look-up and then a change.
            QCOMPARE(trail(db).mid(withTrail ? 2 : 0),
                     (QStringList{QStringLiteral("look-up 111-11-1111"), QStringLiteral("change 111-11-1111")}));
        }

        // The same schema as a store made new.
        QString freshSchema;
        const QString fresh = server.createSchema(&freshSchema);
        // The reference store, made new with the station's role, no officer roles and no sample
        // rows.
        StoreFiles::createServerTable(
            fresh, {.stationRoles = {TestServer::kStationRole}, .officerRoles = {}, .sample = false});
        QCOMPARE(serverSchema(owner, schema), serverSchema(fresh, freshSchema));
        // Only the count of recorded versions is compared, not their rows.
        QCOMPARE(serverVersions(owner).size(), serverVersions(fresh).size());

        const QStringList versions = serverVersions(owner);
        {
            dao::Database db(location);
            const dao::UpgradeReport again = db.upgrade();
            // The second upgrade starts at the current version and applies nothing.
            QCOMPARE(again.from, dao::Migrations::currentVersion(QStringLiteral("postgres")));
            QVERIFY(again.applied.isEmpty());
        }
        // The recorded versions are identical, so the second upgrade wrote none.
        QCOMPARE(serverVersions(owner), versions);
    }

    // The numbered steps make, function for function, what the release before versions made:
    // the SQL moved into its files unchanged.
    void serverStepsMakeThePreviousRelease()
    {
        // Builds the release before versions from its fixture in one schema, and runs steps up to
        // version 3 in another, without versions.sql or grants.
        TestServer &server = TestServer::shared();
        QString before;
        const QString previous = server.createSchema(&before);
        runScript(StoreLocation::server(previous), fixture(QStringLiteral("postgres_station_functions.sql")),
                  {{QStringLiteral("schema"), before},
                   {QStringLiteral("station"), TestServer::kStationRole},
                   {QStringLiteral("officer"), kOfficerRole}});
        QString after;
        const QString steps = server.createSchema(&after);
        for (const dao::Migrations::Step &step : dao::Migrations::steps(QStringLiteral("postgres"))) {
            if (step.version > 3)
                break;
            runScript(StoreLocation::server(steps), dao::Migrations::scriptText(QStringLiteral("postgres"), step.file));
        }
        // The step-built schema must match the fixture-built one on everything serverSchema
        // compares.
        QCOMPARE(serverSchema(steps, after), serverSchema(previous, before));
    }

    void serverNewerRefused()
    {
        TestServer &server = TestServer::shared();
        // A store made new, then given a recorded version 99.
        const QString owner = server.createCandidateDatabase();
        runScript(StoreLocation::server(owner),
                  QStringLiteral("INSERT INTO tblschemaversion (version, step) VALUES (99, 'from the future')"));
        const QStringList versions = serverVersions(owner);
        // Both the owner and a station are refused and told of a newer release.
        for (const StoreLocation &location :
             {StoreLocation::server(owner), StoreLocation::server(TestServer::asStation(owner))}) {
            try {
                clsDatabaseAccess store(location);
                QFAIL("a newer store was used");
            } catch (const dao::DaoError &error) {
                QCOMPARE(error.code(), int(dao::ErrVersion));
                QVERIFY2(error.text().contains(QLatin1String("newer release")), qPrintable(error.text()));
            }
        }
        // The upgrade is refused too, and the recorded versions stay as they were.
        try {
            dao::Database db(StoreLocation::server(owner));
            db.upgrade();
            QFAIL("a newer store was upgraded");
        } catch (const dao::DaoError &error) {
            QCOMPARE(error.code(), int(dao::ErrVersion));
        }
        QCOMPARE(serverVersions(owner), versions);
    }
};

QTEST_GUILESS_MAIN(UpgradeTest)
#include "Upgrade_test.moc"
