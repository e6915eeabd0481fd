// Broken and read-only databases, with the real control in a child process standing in for
// the host. Each broken kind finishes the control with outcome 1 and the database message,
// the host process goes on to its normal end, and the folder is left exactly as it was. A
// database file the station may only read still lets a registered trainee log in and view;
// only a save fails.

#include "Reliability.h"
#include "officer/StoreFiles.h"

#include "platform/Settings.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <random>
#include <sys/stat.h>
#include <unistd.h>

using namespace Reliability;

namespace {

// The number every login in these tests offers; the host's console output is checked with
// showsFullNumber so that it never appears there in full.
const QString kNumber = QStringLiteral("123-45-6789");
// User and group id that setpriv runs the station program under in readOnlyDatabase; the settings
// folder there is also handed to this id.
constexpr int kNobody = 65534;

}  // namespace

class BrokenDatabaseTest : public QObject
{
    Q_OBJECT

private slots:
    void brokenDatabaseFinishesTheControl_data();
    void brokenDatabaseFinishesTheControl();
    void readOnlyDatabase_data();
    void readOnlyDatabase();
};

// One row per way of breaking the database. The row name is also the kind string that the test
// slot branches on, so the two must match character for character.
void BrokenDatabaseTest::brokenDatabaseFinishesTheControl_data()
{
    QTest::addColumn<QString>("kind");
    for (const char *kind : {"missing", "zero bytes", "random bytes", "directory", "other format", "no tblCandidate",
                             "missing column", "locked by another process"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

void BrokenDatabaseTest::brokenDatabaseFinishesTheControl()
{
    QFETCH(QString, kind);
    // Only the kinds that alter a table or hold a lock ask TempStation for a real database first.
    // The others write over or replace the path themselves, and "missing" relies on the path being
    // left without a file.
    TempStation station(kind == "no tblCandidate" || kind == "missing column" || kind == "locked by another process");
    const QString path = station.databasePath();
    // Replaces the whole file at path with the given bytes, creating it if needed; an empty array
    // gives a zero-byte file.
    const auto write = [&](const QByteArray &bytes) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    if (kind == "zero bytes") {
        write({});
    } else if (kind == "random bytes") {
        // The fixed seed 11 makes the 8192 bytes the same on every run, so a failure repeats.
        std::mt19937 random(11);
        QByteArray bytes(8192, '\0');
        for (char &b : bytes)
            b = char(random());
        write(bytes);
    } else if (kind == "directory") {
        // A directory takes the database file's name, so the path exists but cannot be opened as a
        // file.
        QVERIFY(QDir(station.folder()).mkdir(QStringLiteral("dbLocal.mdb")));
    } else if (kind == "other format") {
        // 19 header bytes followed by 4077 filler bytes give a 4096-byte file.
        write(QByteArray("\0\1\0\0Standard Jet DB\0", 19) + QByteArray(4077, 'J'));
    } else if (kind == "no tblCandidate") {
        station.execute(QStringLiteral("DROP TABLE tblCandidate"));
        station.execute(QStringLiteral("CREATE TABLE other (x TEXT)"));
    } else if (kind == "missing column") {
        station.execute(QStringLiteral("ALTER TABLE tblCandidate DROP COLUMN email"));
    }
    // Taken after the breakage and before any login, so the final comparisons show that the login
    // itself wrote, created and deleted nothing in the folder.
    const QMap<QString, QByteArray> before = snapshot(station.folder());

    // Declared outside the if so that kill and waitForFinished below are valid for every kind; for
    // the other kinds it never starts.
    QProcess locker;
    if (kind == "locked by another process") {
        locker.start(program("RELIABILITY_STATION"), {QStringLiteral("lock"), path});
        QVERIFY(locker.waitForStarted());
        QByteArray said;
        // Waits up to 10 s per read until a full line arrives. The helper's line must be exactly
        // "locked", so the login runs only once the lock is held.
        while (!said.contains('\n') && locker.waitForReadyRead(10000))
            said += locker.readAllStandardOutput();
        QCOMPARE(said, QByteArray("locked\n"));
    }
    // The control's login for kNumber runs in its own process, so a crash there shows up as an
    // abnormal exit instead of ending this test.
    const ChildResult host = run(program("RELIABILITY_STATION"), {QStringLiteral("login"), kNumber});
    locker.kill();  // SIGKILL; nothing when it never ran
    // Reaps the locker so that no child outlives the row.
    locker.waitForFinished();

    QVERIFY2(host.exitedNormally(), qPrintable(host.describe()));
    QVERIFY(!showsFullNumber(host.out + host.err));
    // The station reports the control's members as JSON. An empty login name and mblnExam 0 mean
    // the trainee was not let in.
    const QJsonObject members = host.json();
    QCOMPARE(members.value("mstrLoginName").toString(), QString());
    QCOMPARE(members.value("mblnExam").toInt(), 0);
    if (kind == "locked by another process") {
        // A lock may pass: the number screen stays for OK again.
        QCOMPARE(members.value("mblnGo").toInt(), 0);
        QVERIFY(snapshot(station.folder()) == before);
        return;
    }
    // mblnGo -1 here, against 0 in the lock case above, separates a finished control from a number
    // screen left waiting.
    QCOMPARE(members.value("mblnGo").toInt(), -1);
    QCOMPARE(members.value("lblNotify").toString(), QStringLiteral("Error in registering."));
    QCOMPARE(members.value("lblM").toString(),
             QStringLiteral("Database access error. Click 'Exit' to quit simulation."));
    QVERIFY(snapshot(station.folder()) == before);
}

void BrokenDatabaseTest::readOnlyDatabase_data()
{
    // Each row gives the control steps that follow the login command, then the expected mblnExam,
    // notify label and message label.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("exam");
    QTest::addColumn<QString>("notify");
    QTest::addColumn<QString>("message");
    const QString complete = QStringLiteral("Registration Complete.");
    const QString go = QStringLiteral("Click 'Continue' to begin simulation.");
    // Logging in and viewing only read the file, so both end with exam -1; the change row ends in
    // cmdSave, which has to write, so it ends with exam 0 and the save error.
    QTest::newRow("log in") << QStringList{"cmdGoAhead"} << -1 << complete << go;
    QTest::newRow("view") << QStringList{"cmdViewReg", "cmdOK"} << -1 << complete << go;
    QTest::newRow("change") << QStringList{"cmdViewReg", "cmdEditRegistration", "txtlast_name=Changed", "cmdSave"} << 0
                            << QStringLiteral("Error in registering.")
                            << QStringLiteral("Error saving record. Click 'Exit' to quit simulation.");
}

void BrokenDatabaseTest::readOnlyDatabase()
{
    QFETCH(QStringList, steps);
    QFETCH(int, exam);
    QFETCH(QString, notify);
    QFETCH(QString, message);
    // Running the station as another user and chown both need effective uid 0; without it the row
    // is skipped, not failed.
    if (::geteuid() != 0)
        QSKIP("needs root, to run the station as an unprivileged user on a file it cannot write");
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        QSKIP("setpriv (util-linux) is not installed");
    // setpriv switches the real and effective uid and gid to kNobody and drops supplementary
    // groups before starting the station; the station's own arguments are appended later.
    const QStringList asNobody{QStringLiteral("--reuid=%1").arg(kNobody), QStringLiteral("--regid=%1").arg(kNobody),
                               QStringLiteral("--clear-groups"), program("RELIABILITY_STATION")};

    // A folder and a file the unprivileged user can read and not write, and a settings folder of its own.
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/prjdaro-readonly-XXXXXX"));
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("station"));
    const QString config = dir.filePath(QStringLiteral("config"));
    QVERIFY(QDir().mkdir(folder) && QDir().mkdir(config));
    // With sample set, the file holds a sample trainee; the expected login name Jane Sample below
    // comes from that row, reached through kNumber.
    const QString path = StoreFiles::createDatabase(folder, {.shared = false, .sample = true});
    // 0755 on both folders and 0644 on the file let kNobody traverse and read but not write;
    // config is owned by kNobody with 0700, so the station still has a settings folder it can
    // write.
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
    QVERIFY(::chown(QFile::encodeName(config).constData(), kNobody, kNobody) == 0);
    QVERIFY(::chmod(QFile::encodeName(config).constData(), 0700) == 0);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Every home and XDG variable points at config, so the station under kNobody looks for its
    // settings only there.
    for (const char *variable : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "HOME"})
        env.insert(QString::fromLatin1(variable), config);

    // A run with no station arguments must end with exit code 2; any other result means kNobody
    // cannot run the program in this environment, so the row is skipped.
    const ChildResult reach = run(setpriv, asNobody, env);
    if (reach.exitCode != 2)
        QSKIP(qPrintable(
            QStringLiteral("the unprivileged user cannot run the station program here: %1").arg(reach.describe())));

    const QMap<QString, QByteArray> before = snapshot(folder);
    const QStringList login{QStringLiteral("login"), QStringLiteral("--configure"), folder, kNumber};
    const ChildResult host = run(setpriv, asNobody + login + steps, env);
    QVERIFY2(host.exitedNormally(), qPrintable(host.describe()));
    QVERIFY(!showsFullNumber(host.out + host.err));
    const QJsonObject members = host.json();
    // stoppedAt names a step where the run halted; empty means no step did.
    QCOMPARE(members.value("stoppedAt").toString(), QString());
    QCOMPARE(members.value("mblnGo").toInt(), -1);
    QCOMPARE(members.value("mblnExam").toInt(), exam);
    // Rows with exam 0 (the failed save) leave no login name; the others show the sample trainee's
    // name.
    QCOMPARE(members.value("mstrLoginName").toString(), exam ? QStringLiteral("Jane Sample") : QString());
    QCOMPARE(members.value("lblNotify").toString(), notify);
    QCOMPARE(members.value("lblM").toString(), message);
    // Even the change row, whose save fails, must leave the folder byte for byte as it was.
    QVERIFY(snapshot(folder) == before);
}

QTEST_GUILESS_MAIN(BrokenDatabaseTest)
#include "reliability_broken_test.moc"
