// candidate-db configure, run as the real executable: it records an existing folder, and says on
// stderr when the folder holds no database yet (exit 0: the folder may be filled later); a
// folder that is not there is refused and nothing recorded, unless --no-check.

#include "officer/StoreFiles.h"
#include "platform/Settings.h"
#include "record/CandidateSchema.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class CandidateDbConfigureTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void reportsFolderWithoutDatabase_data();
    void reportsFolderWithoutDatabase();
    void refusesMissingFolder_data();
    void refusesMissingFolder();
};

namespace {

// Result of one tool run; exitCode stays -1 when the tool timed out or did not exit normally,
// which fails every comparison with 0 or 2 below.
struct Run
{
    int exitCode = -1;
    QString err;
};

// Runs the tool with "configure" followed by args; QProcess gives the child this process's
// environment, so the tool reads and writes the same settings store as the Settings calls in the
// test.
Run configure(const QStringList &args)
{
    QProcess tool;
    tool.start(qEnvironmentVariable("PRJDARO_TEST_BIN_DIR") + QStringLiteral("/tools/candidate-db"),
               QStringList{QStringLiteral("configure")} + args);
    // A run that does not end within 60 s, or that crashes, yields the default Run, with exit code
    // -1 and empty stderr.
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit)
        return {};
    return {tool.exitCode(), QString::fromLocal8Bit(tool.readAllStandardError())};
}

}  // namespace

void CandidateDbConfigureTest::initTestCase()
{
    // The first variable locates the tool; the second decides where the settings are stored, for
    // this process and for the tool alike.
    if (qEnvironmentVariable("PRJDARO_TEST_BIN_DIR").isEmpty() || qEnvironmentVariable("XDG_CONFIG_HOME").isEmpty())
        QSKIP("runs only through ctest, which names the build folder and a settings folder of the test's own");
}

void CandidateDbConfigureTest::reportsFolderWithoutDatabase_data()
{
    QTest::addColumn<QString>("content");  // "database", a file name to create, or "" for nothing
    QTest::addColumn<bool>("reported");

    // A folder holding only other files is reported just as an empty one is.
    QTest::newRow("empty folder") << QString() << true;
    QTest::newRow("other files only") << QStringLiteral("notes.txt") << true;
    QTest::newRow("database") << QStringLiteral("database") << false;
    // The control finds the file in any letter case, so the tool must not call it missing.
    QTest::newRow("database, other letter case") << QStringLiteral("DBLOCAL.MDB") << false;
}

void CandidateDbConfigureTest::reportsFolderWithoutDatabase()
{
    QFETCH(QString, content);
    QFETCH(bool, reported);

    QTemporaryDir dir;
    // canonicalPath resolves symbolic links in the temporary path, so the folder handed to the
    // tool is the same string the stored setting is compared with.
    const QString folder = QDir(dir.path()).canonicalPath();
    if (content == QLatin1String("database")) {
        StoreFiles::createDatabase(folder, {});
    } else if (!content.isEmpty()) {
        QFile file(QDir(folder).filePath(content));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // A known prior value: the comparison after the run shows the tool replaced it with the
    // folder, also when it reports that no database is there.
    QVERIFY(Settings::setDatabaseFolder(QStringLiteral("c:")));

    QProcess tool;
    tool.start(qEnvironmentVariable("PRJDARO_TEST_BIN_DIR") + QStringLiteral("/tools/candidate-db"),
               {QStringLiteral("configure"), folder});
    QVERIFY2(tool.waitForFinished(60000), qPrintable(tool.errorString()));
    const QString err = QString::fromLocal8Bit(tool.readAllStandardError());
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 0);
    QCOMPARE(Settings::databaseFolder(), folder);
    if (reported) {
        // The report is one line: it starts with the folder, names the expected file dbLocal.mdb,
        // and holds exactly one line break.
        QVERIFY2(err.startsWith(QStringLiteral("candidate-db: no database in %1 yet").arg(folder)), qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("dbLocal.mdb")), qPrintable(err));
        QCOMPARE(err.count(QLatin1Char('\n')), 1);
    } else {
        // With a database present, in any letter case, stderr stays empty.
        QVERIFY2(err.isEmpty(), qPrintable(err));
    }
}

void CandidateDbConfigureTest::refusesMissingFolder_data()
{
    QTest::addColumn<QString>("name");  // under a new temporary folder
    QTest::addColumn<bool>("isFile");
    QTest::addColumn<QString>("reason");
    // "no/such" lies two levels below the new temporary folder, so neither level exists; the
    // second row is an ordinary file under the database's own name, which is refused all the same.
    QTest::newRow("missing") << QStringLiteral("no/such") << false << QStringLiteral("does not exist");
    QTest::newRow("a file") << QStringLiteral("dbLocal.mdb") << true << QStringLiteral("is not a folder");
}

void CandidateDbConfigureTest::refusesMissingFolder()
{
    QFETCH(QString, name);
    QFETCH(bool, isFile);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).canonicalPath() + QLatin1Char('/') + name;
    if (isFile) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(Settings::setDatabaseFolder(QStringLiteral("c:")));

    Run run = configure({path});
    // Exit code 2, one message naming the path and the reason, and the setting still holds "c:".
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(QStringLiteral("%1 %2; nothing recorded").arg(path, reason)), qPrintable(run.err));
    QCOMPARE(Settings::databaseFolder(), QStringLiteral("c:"));

    // With --no-check the same path is recorded, though it still does not exist or is a file.
    run = configure({path, QStringLiteral("--no-check")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(Settings::databaseFolder(), path);
}

QTEST_GUILESS_MAIN(CandidateDbConfigureTest)
#include "CandidateDbConfigure_test.moc"
