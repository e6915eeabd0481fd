// candidate-db upgrade on database files, and check's version item: a file made by an earlier
// release is brought to this program's schema with its rows kept, a current one is left
// byte for byte, one made by a newer release is refused untouched. The real executable runs
// in a child process; the last test runs the same commands in this process, through the
// library the executable is built from.

#include "Cli.h"
#include "Exit.h"
#include "db/StoreLocation.h"
#include "officer/StoreFiles.h"
#include "platform/Settings.h"
#include "record/CandidateSchema.h"
#include "support/Program.h"
#include "support/RawSql.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run
{
    int status = -1;
    QString out;
    QString err;
};

// The tool as this user, with settings and a home of `home`'s own.
Run runTool(const QStringList &arguments, const QString &home)
{
    ProgramSetting setting;
    setting.environment = environmentWithHome(home);
    const ProgramRun run = runProgram(QStringLiteral(CANDIDATE_DB), arguments, setting);
    return {run.exitCode, QString::fromUtf8(run.out), QString::fromUtf8(run.err)};
}

QString databasePath(const QString &folder)
{
    return QDir(folder).filePath(Paths::kDatabaseFileName);
}

void exec(QSqlQuery &query, const QString &sql)
{
    if (!query.exec(sql))
        qFatal("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
}

// A database file in `folder` as a release before the audit trail made it: the 24 text columns,
// the index on ss_no, two trainees, no version recorded. With `auditTrail`, the audit trail of
// a later release that still recorded no version; `version` is written as the file's version.
void makeEarlierFile(const QString &folder, bool auditTrail = false, int version = 0)
{
    RawSql raw(StoreLocation::file(databasePath(folder)));
    QSqlQuery query(raw.connection());
    QStringList columns;
    for (const QString &column : CandidateSchema::columns())
        columns << column + QStringLiteral(" TEXT");
    exec(query, QStringLiteral("CREATE TABLE tblCandidate (%1)").arg(columns.join(QStringLiteral(", "))));
    exec(query, QStringLiteral("CREATE INDEX idxCandidateSsNo ON tblCandidate (ss_no)"));
    if (auditTrail) {
        exec(query,
             QStringLiteral("CREATE TABLE tblCandidateAudit (entry INTEGER PRIMARY KEY, at_utc TEXT NOT NULL, "
                            "what TEXT NOT NULL, ss_no TEXT, station TEXT, role_name TEXT, client_address "
                            "TEXT, columns_changed TEXT)"));
        exec(query, QStringLiteral("CREATE INDEX idxCandidateAuditSsNo ON tblCandidateAudit (ss_no)"));
    }
    const QStringList names(CandidateSchema::columns().begin(), CandidateSchema::columns().end());
    for (const auto &[number, first] : {std::pair{"123-45-6789", "Jane"}, std::pair{"987-65-4321", "John"}}) {
        const QMap<QString, QVariant> row = sampleRow(QString::fromLatin1(number), QString::fromLatin1(first));
        if (!query.prepare(QStringLiteral("INSERT INTO tblCandidate (%1) VALUES (?%2)")
                               .arg(names.join(QStringLiteral(", ")), QStringLiteral(", ?").repeated(23))))
            qFatal("%s", qPrintable(query.lastError().text()));
        for (const QString &column : names)
            query.addBindValue(row.value(column, QString()));
        if (!query.exec())
            qFatal("%s", qPrintable(query.lastError().text()));
    }
    if (version != 0)
        exec(query, QStringLiteral("PRAGMA user_version = %1").arg(version));
    // As a station's file is kept: its user's alone.
    QFile::setPermissions(databasePath(folder), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// Every row of the file, in order, each as its values joined.
QStringList storedRows(const QString &folder)
{
    RawSql raw(StoreLocation::file(databasePath(folder)));
    QSqlQuery query(raw.connection());
    exec(query, QStringLiteral("SELECT * FROM tblCandidate ORDER BY rowid"));
    QStringList rows;
    while (query.next()) {
        QStringList values;
        for (int c = 0; c < CandidateSchema::kColumnCount; ++c)
            values << query.value(c).toString();
        rows << values.join(QLatin1Char('|'));
    }
    return rows;
}

int storedVersion(const QString &folder)
{
    RawSql raw(StoreLocation::file(databasePath(folder)));
    QSqlQuery query(raw.connection());
    exec(query, QStringLiteral("PRAGMA user_version"));
    return query.next() ? query.value(0).toInt() : -1;
}

QByteArray fileBytes(const QString &folder)
{
    QFile file(databasePath(folder));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(file.fileName()));
    return file.readAll();
}

// The store `made` names, in `folder`: "before the audit trail", "audit trail, no version",
// "current" (as this program's init makes it) or "newer" (a version past this program's).
void makeStore(const QString &made, const QString &folder)
{
    if (made == QLatin1String("before the audit trail"))
        makeEarlierFile(folder);
    else if (made == QLatin1String("audit trail, no version"))
        makeEarlierFile(folder, true);
    else if (made == QLatin1String("current"))
        StoreFiles::createDatabase(folder, {});
    else if (made == QLatin1String("newer"))
        makeEarlierFile(folder, true, 99);
    else
        qFatal("no such store: %s", qPrintable(made));
}

}  // namespace

class UpgradeTest : public QObject
{
    Q_OBJECT

private slots:
    void upgrade_data();
    void upgrade();
    void checkSaysTheVersion_data();
    void checkSaysTheVersion();
    void storeNamedAsCheckNamesIt();
    void runsInProcess();
};

void UpgradeTest::upgrade_data()
{
    QTest::addColumn<QString>("made");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");  // the whole standard output
    QTest::addColumn<QString>("err");  // a part of the standard error; empty: nothing there

    QTest::newRow("made before the audit trail") << "before the audit trail" << 0
                                                 << "recognised: a database file made before the audit trail\n"
                                                    "applied step 2 audit trail\n"
                                                    "schema version 0 -> 2\n"
                                                 << "";
    QTest::newRow("audit trail, version not recorded")
        << "audit trail, no version" << 0
        << "recognised: a database file with its audit trail, made before versions were recorded\n"
           "schema version 0 -> 2\n"
        << "";
    QTest::newRow("current") << "current" << 0 << "schema version 2: nothing to do\n"
                             << "";
    QTest::newRow("made by a newer release")
        << "newer" << 2 << ""
        << "candidate-db: the store's schema is at version 99, made by a newer release";
}

// Rows are kept; an upgraded store passes check whole and a second upgrade leaves it byte for
// byte; a store that is not upgraded is not touched.
void UpgradeTest::upgrade()
{
    QFETCH(QString, made);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QTemporaryDir home;
    QTemporaryDir folder;
    QVERIFY(home.isValid() && folder.isValid());
    makeStore(made, folder.path());
    const QStringList rows = storedRows(folder.path());
    const QByteArray before = fileBytes(folder.path());

    Run run = runTool({"upgrade", folder.path()}, home.path());
    QVERIFY2(run.status == status, qPrintable(QString::number(run.status) + run.out + run.err));
    QCOMPARE(run.out, out);
    if (err.isEmpty())
        QCOMPARE(run.err, QString());
    else
        QVERIFY2(run.err.startsWith(err) && run.err.count(QLatin1Char('\n')) == 1, qPrintable(run.err));
    QCOMPARE(storedRows(folder.path()), rows);
    if (status != 0 || out.endsWith(QLatin1String("nothing to do\n"))) {
        QVERIFY(fileBytes(folder.path()) == before);
        if (status != 0)
            return;
    }
    QCOMPARE(storedVersion(folder.path()), 2);

    run = runTool({"check", folder.path()}, home.path());
    QVERIFY2(run.status == 0 && !run.out.contains("FAILED"), qPrintable(run.out + run.err));
    QVERIFY2(run.out.contains("ok     table: ") && run.out.contains("ok     version: schema version 2\n"),
             qPrintable(run.out));

    const QByteArray upgraded = fileBytes(folder.path());
    run = runTool({"upgrade", folder.path()}, home.path());
    QVERIFY2(run.status == 0, qPrintable(run.out + run.err));
    QCOMPARE(run.out, QStringLiteral("schema version 2: nothing to do\n"));
    QVERIFY(fileBytes(folder.path()) == upgraded);
}

void UpgradeTest::checkSaysTheVersion_data()
{
    QTest::addColumn<QString>("made");
    QTest::addColumn<QString>("said");
    QTest::addColumn<QString>("fix");  // "FOLDER" stands for the store's folder

    QTest::newRow("older") << "before the audit trail"
                           << "schema version 0, this program needs 2"
                           << "candidate-db upgrade FOLDER";
    QTest::newRow("newer") << "newer"
                           << "schema version 99, made by a newer release (this program knows up to 2)"
                           << "install the release that made it";
}

// A store of another version has its table all the same: the version item alone fails, with
// its fix, and check leaves the file as it was.
void UpgradeTest::checkSaysTheVersion()
{
    QFETCH(QString, made);
    QFETCH(QString, said);
    QFETCH(QString, fix);
    QTemporaryDir home;
    QTemporaryDir folder;
    makeStore(made, folder.path());
    const QByteArray before = fileBytes(folder.path());

    const Run run = runTool({"check", folder.path()}, home.path());
    QVERIFY2(run.status == 1, qPrintable(QString::number(run.status) + run.out + run.err));
    QVERIFY2(run.out.contains("ok     table: tblCandidate with its 24 columns\n"), qPrintable(run.out));
    QVERIFY2(run.out.contains(QStringLiteral("FAILED version: %1\n       fix: %2\n")
                                  .arg(said, QString(fix).replace("FOLDER", folder.path()))),
             qPrintable(run.out));
    QCOMPARE(run.out.count("FAILED"), qsizetype(1));
    QVERIFY(fileBytes(folder.path()) == before);
}

// Without FOLDER the store is this user's; a folder without a file is said, as check says it.
void UpgradeTest::storeNamedAsCheckNamesIt()
{
    QTemporaryDir home;
    QTemporaryDir folder;
    makeEarlierFile(folder.path());

    Run run = runTool({"upgrade"}, home.path());
    QCOMPARE(run.status, 3);
    QVERIFY2(run.err.startsWith("candidate-db: no store is set for this user"), qPrintable(run.err));
    QVERIFY(run.out.isEmpty());

    QTemporaryDir empty;
    run = runTool({"upgrade", empty.path()}, home.path());
    QCOMPARE(run.status, 2);
    QCOMPARE(run.err, QStringLiteral("candidate-db: no database file at %1\n").arg(databasePath(empty.path())));

    run = runTool({"upgrade", folder.path(), "--server", "host=db.example.org"}, home.path());
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.contains("give FOLDER or --server CONNINFO, not both"), qPrintable(run.err));
    QCOMPARE(storedVersion(folder.path()), 0);

    QCOMPARE(runTool({"configure", folder.path()}, home.path()).status, 0);
    run = runTool({"upgrade"}, home.path());
    QVERIFY2(run.status == 0, qPrintable(run.out + run.err));
    QVERIFY2(run.out.endsWith("schema version 0 -> 2\n"), qPrintable(run.out));
    QCOMPARE(storedVersion(folder.path()), 2);
}

// The commands run in this process through the library: the exit status, and the store's
// change.
void UpgradeTest::runsInProcess()
{
    QTemporaryDir folder;
    makeEarlierFile(folder.path());
    QCOMPARE(Cli::run({"upgrade", folder.path(), "--no-such-option"}), Exit::kFailed);
    QCOMPARE(storedVersion(folder.path()), 0);
    QCOMPARE(Cli::run({"upgrade", folder.path()}), Exit::kDone);
    QCOMPARE(storedVersion(folder.path()), 2);
    QCOMPARE(storedRows(folder.path()).size(), qsizetype(2));
    QCOMPARE(Cli::run({"check", folder.path()}), Exit::kDone);
}

QTEST_GUILESS_MAIN(UpgradeTest)
#include "candidate_db_upgrade_test.moc"
