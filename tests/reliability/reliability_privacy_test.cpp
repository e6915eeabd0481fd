// Privacy of the stored registrations: the modes of the database file and of the journal
// SQLite makes beside it, no trace of a replaced registration's old values in the file, and
// no full number on the console of the demo host, the tool or the station program.

#include "Reliability.h"
#include "officer/StoreFiles.h"

#include "db/Transaction.h"
#include "platform/Settings.h"
#include "record/clsDatabaseAccess.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Reliability;

namespace {

// Returns the permission bits of path (mode & 07777, which keeps setuid, setgid and sticky), or
// mode_t(-1), which matches no expected mode, when stat fails, for example on an absent file.
mode_t modeOf(const QString &path)
{
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

}  // namespace

class PrivacyTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fileModes_data();
    void fileModes();
    void replacedRegistrationLeavesNoTrace();
    void consoleShowsNoFullNumber_data();
    void consoleShowsNoFullNumber();

private:
    std::unique_ptr<TempStation> m_station;
};

void PrivacyTest::initTestCase()
{
    m_station = std::make_unique<TempStation>();
    m_station->insertRow(sampleRow(QStringLiteral("123-45-6789")));
}

// The expected mode does not follow the umask: with umask 000 an own file is still 0600, and with
// 077 a shared one is still 0660.
void PrivacyTest::fileModes_data()
{
    QTest::addColumn<bool>("shared");
    QTest::addColumn<int>("umask");
    QTest::addColumn<int>("mode");
    QTest::newRow("own, umask 022") << false << 022 << 0600;
    QTest::newRow("own, umask 000") << false << 0 << 0600;
    QTest::newRow("shared, umask 022") << true << 022 << 0660;
    QTest::newRow("shared, umask 077") << true << 077 << 0660;
}

void PrivacyTest::fileModes()
{
    QFETCH(bool, shared);
    QFETCH(int, umask);
    QFETCH(int, mode);
    QTemporaryDir folder;
    // The umask is per process and the tool child inherits it; the scope guard restores the old
    // value on every exit from the slot, QVERIFY failures included.
    const mode_t previous = ::umask(mode_t(umask));
    const auto restore = qScopeGuard([previous] { ::umask(previous); });

    QStringList args{QStringLiteral("init"), folder.path()};
    if (shared)
        args << QStringLiteral("--shared");
    const ChildResult tool = run(program("RELIABILITY_CANDIDATE_DB"), args);
    QVERIFY2(tool.exitedNormally(), qPrintable(tool.describe()));
    // The tool's init places the database in the given folder under this fixed name.
    const QString path = folder.filePath(QStringLiteral("dbLocal.mdb"));
    QCOMPARE(modeOf(path), mode_t(mode));

    // The journal exists while a write is under way.
    dao::Database db(path);
    {
        // The open transaction holds the journal beside the file so its mode can be checked; once
        // the transaction's scope ends, the journal must be gone.
        dao::Transaction transaction(db);
        CandidateRow row;
        row[CandidateSchema::ss_no] = QStringLiteral("000-00-0000");
        db.addRow(row);
        // The journal must get the same mode as the file, not one taken from the umask.
        QCOMPARE(modeOf(path + QStringLiteral("-journal")), mode_t(mode));
    }
    QVERIFY(!QFileInfo::exists(path + QStringLiteral("-journal")));
}

void PrivacyTest::replacedRegistrationLeavesNoTrace()
{
    QTemporaryDir folder;
    const QString path = StoreFiles::createDatabase(folder.path(), {});
    const QString number = QStringLiteral("321-54-9876");
    // Old values much longer than the new ones: without secure_delete the new row would not
    // cover all of the old one.
    const QStringList oldValues{QStringLiteral("Quillfeatherstone-Whistlethorpe"),
                                QStringLiteral("4172 Xylophone Terrace, Apartment 19B"),
                                QStringLiteral("quillfeatherstone.oldmarker@example.org")};
    const QStringList newValues{QStringLiteral("Lee"), QStringLiteral("1 Elm St"), QStringLiteral("lee@ex.net")};
    // The three fields written twice, paired by position with oldValues and newValues.
    const auto fields = {Field::last_name, Field::h_addr1, Field::email};
    {
        clsDatabaseAccess store(path);
        store.setSocialNumber(number);
        FormValues form;
        // fillForm fills the rest of the registration; the three fields are then overwritten.
        fillForm(form, 1);
        int i = 0;
        for (Field f : fields)
            form.setText(f, oldValues[i++]);
        QVERIFY(SaveRegistration(store, number, form));
    }
    {
        // The change, as the control makes it: look-up, load, edit, save with EditExisting.
        clsDatabaseAccess store(path);
        store.setSocialNumber(number);
        QVERIFY(store.found());
        FormValues form;
        LoadRegistration(store, form);
        int i = 0;
        for (Field f : fields)
            form.setText(f, newValues[i++]);
        // -1 marks the save as an edit of the row just found, as the control sets it, not a new
        // registration.
        store.setEditExisting(-1);
        QVERIFY(SaveRegistration(store, number, form));
    }

    // Only the database file may remain in the folder: no journal or other hidden file holding old
    // pages.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("dbLocal.mdb")});
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Finding the new values shows that the raw bytes can be searched as UTF-8, so the absence of
    // the old values below means something.
    for (const QString &value : newValues)
        QVERIFY2(bytes.contains(value.toUtf8()), qPrintable(value));
    for (const QString &value : oldValues)
        QVERIFY2(!bytes.contains(value.toUtf8()), qPrintable(QStringLiteral("the file still holds ") + value));
}

void PrivacyTest::consoleShowsNoFullNumber_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("drive");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("shows");
    // The program columns hold names of environment variables that Reliability::program resolves
    // to executables.
    const QString tool = QStringLiteral("RELIABILITY_CANDIDATE_DB");
    const QString host = QStringLiteral("RELIABILITY_LOGIN_HOST");
    const QString station = QStringLiteral("RELIABILITY_STATION");
    QTest::newRow("tool init --sample") << tool << QStringList{"init", "FOLDER", "--sample"} << "" << 0
                                        << QByteArray("sample trainee: ***-**-6789");
    // With no arguments the tool exits with code 2 and prints a masked example number, so the
    // check confirms the number is masked rather than left out.
    QTest::newRow("tool usage") << tool << QStringList{} << "" << 2 << QByteArray("(number ***-**-6789)");
    QTest::newRow("host, registered, continue") << host << QStringList{} << "123-45-6789;cmdGoAhead;Continue" << 0
                                                << QByteArray("\"mstrSocialNumber\":\"***-**-6789\"");
    QTest::newRow("host, viewed, continue")
        << host << QStringList{} << "123-45-6789;cmdViewReg;cmdOK;Continue" << 0 << QByteArray("\"mblnExam\":-1");
    QTest::newRow("host, new trainee, exit")
        << host << QStringList{} << "987-65-4321;Exit" << 0 << QByteArray("\"mstrSocialNumber\":\"***-**-4321\"");
    QTest::newRow("station login") << station << QStringList{"login", "987-65-4321", "cmdRegisterNew", "cmdQuit"} << ""
                                   << 0 << QByteArray("\"mstrSocialNumber\":\"***-**-4321\"");
}

void PrivacyTest::consoleShowsNoFullNumber()
{
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(QString, drive);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, shows);
    QTemporaryDir folder;
    args.replaceInStrings(QStringLiteral("FOLDER"), folder.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!drive.isEmpty()) {
        // Only rows with a drive preload the library named by RELIABILITY_DRIVE_HOST and pass it
        // the ';'-separated steps in RELIABILITY_DRIVE; other rows run the program as it is.
        env.insert(QStringLiteral("LD_PRELOAD"), Reliability::program("RELIABILITY_DRIVE_HOST"));
        env.insert(QStringLiteral("RELIABILITY_DRIVE"), drive);
    }
    // The fetched local named program hides the function, hence the Reliability:: qualifier;
    // qPrintable gives it the variable name as a C string.
    const ChildResult result = run(Reliability::program(qPrintable(program)), args, env);
    // Checks only that the child started, finished and did not crash; the exit code is compared
    // separately because one row expects 2.
    QVERIFY2(result.started && result.finished && result.status == QProcess::NormalExit, qPrintable(result.describe()));
    QCOMPARE(result.exitCode, exitCode);
    const QByteArray console = result.out + result.err;
    // On failure the console is shown through masked, so the failure message itself never carries
    // a full number.
    QVERIFY2(console.contains(shows), qPrintable(masked(console)));
    QVERIFY2(!showsFullNumber(console), "a full number reached the console");
}

QTEST_GUILESS_MAIN(PrivacyTest)
#include "reliability_privacy_test.moc"
