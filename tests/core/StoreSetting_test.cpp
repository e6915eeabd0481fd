// The store setting of a station as a centre rolls it out: a system-wide default (XDG_CONFIG_DIRS)
// under the user's own setting, and a log line with its reason for every fault of the setting,
// which the trainee sees only as "Database access error".

#include "db/Error.h"
#include "officer/StoreFiles.h"
#include "platform/Settings.h"
#include "record/clsDatabaseAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Folder = std::optional<QString>;

// XDG_CONFIG_HOME (the user's settings) and XDG_CONFIG_DIRS (the system-wide ones) pointed at
// folders of the test; the test's own values come back afterwards.
class ConfigFolders
{
public:
    // The temporary folders get mode 0755 so that a child that has given up root can still reach
    // the settings files inside them.
    ConfigFolders()
        : m_oldHome(qgetenv("XDG_CONFIG_HOME")), m_oldDirs(qgetenv("XDG_CONFIG_DIRS")),
          m_hadDirs(qEnvironmentVariableIsSet("XDG_CONFIG_DIRS"))
    {
        for (QTemporaryDir *dir : {&m_home, &m_system1, &m_system2})
            QFile::setPermissions(dir->path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                      | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path()));
        // The system-wide folders are joined with ':' in order, system1 before system2, which the
        // rows that pick between them rely on.
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_system1.path() + QLatin1Char(':') + m_system2.path()));
    }
    ~ConfigFolders()
    {
        qputenv("XDG_CONFIG_HOME", m_oldHome);
        // The test tells unset apart from set-but-empty, so the variable comes back in exactly the
        // state it was in.
        if (m_hadDirs)
            qputenv("XDG_CONFIG_DIRS", m_oldDirs);
        else
            qunsetenv("XDG_CONFIG_DIRS");
    }

    QString userFile() const { return m_home.filePath(QStringLiteral("ziv_ede/ziv_ede.conf")); }
    QString systemFile(int which) const
    {
        // Any value other than 1 picks the second system-wide folder.
        return (which == 1 ? m_system1 : m_system2).filePath(QStringLiteral("ziv_ede/ziv_ede.conf"));
    }

private:
    // The folders are declared, and so built, before the constructor body sets their permissions
    // and names them in the environment.
    QTemporaryDir m_home;
    QTemporaryDir m_system1;
    QTemporaryDir m_system2;
    QByteArray m_oldHome;
    QByteArray m_oldDirs;
    bool m_hadDirs;
};

// The parent folders are made first. A failed mkpath, a failed open or a short write all give
// false.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    return file.write(bytes) == bytes.size();
}

// The value goes into the INI text as given, with no quoting, so commas and backslashes reach the
// reader raw.
QByteArray folderSetting(const QString &folder)
{
    return "[database]\nlocaldb path=" + folder.toUtf8() + "\n";
}

// The lines logged under prjdaro.store while one is installed.
QStringList storeLines;
// This is a global because captureStore is a plain function pointer and cannot capture the handler
// it replaced.
QtMessageHandler previousHandler = nullptr;

// Lines of prjdaro.store are kept and not passed on. Every other category goes to the handler that
// was there before.
void captureStore(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (qstrcmp(context.category, "prjdaro.store") == 0)
        storeLines << text;
    else if (previousHandler)
        previousHandler(type, context, text);
}

// What a station's OK does with the setting: finds the store it names and opens it. The lines
// it logged; `opened` says whether the store opened.
QStringList stationOk(bool *opened = nullptr)
{
    // Lines from an earlier call are dropped, so the list holds only this OK's lines.
    storeLines.clear();
    previousHandler = qInstallMessageHandler(captureStore);
    // The guard puts the old handler back on every way out of this function.
    const auto uninstall = qScopeGuard([] { qInstallMessageHandler(previousHandler); });
    bool open = false;
    // An empty location means no store is tried, so open stays false and only the lines logged so
    // far are returned.
    if (const auto location = clsDatabaseAccess::configuredLocation()) {
        try {
            // A store that builds without a DaoError counts as opened. The error itself is
            // swallowed, because the test judges by the logged line.
            clsDatabaseAccess store(*location);
            open = true;
        } catch (const dao::DaoError &) {
        }
    }
    if (opened)
        *opened = open;
    return storeLines;
}

}  // namespace

class StoreSettingTest : public QObject
{
    Q_OBJECT

private slots:
    void systemWideDefault_data();
    void systemWideDefault();
    void systemWideStoreOpens();
    void faultsAreLogged_data();
    void faultsAreLogged();
    void unreadableDatabaseFileIsLogged();
};

void StoreSettingTest::systemWideDefault_data()
{
    // Each file's content, empty for no file.
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("system1");
    QTest::addColumn<QByteArray>("system2");
    // Worked example: source 2 maps to files[1], the first system-wide file, and source 3 maps to
    // files[2].
    QTest::addColumn<int>("source");  // 0 none, 1 the user's file, 2 and 3 the system-wide ones
    QTest::addColumn<Folder>("folder");
    QTest::addColumn<QString>("server");

    const QByteArray centre = folderSetting(QStringLiteral("/srv/centre"));
    const QByteArray other = folderSetting(QStringLiteral("/srv/other"));
    const QByteArray own = folderSetting(QStringLiteral("/home/db"));
    // A server setting in the same file as a folder setting shadows it, as the rows below show.
    const QByteArray server = "[database]\nserver=host=db.example.org dbname=candidates\n";

    QTest::newRow("system-wide only") << QByteArray() << centre << QByteArray() << 2 << Folder("/srv/centre") << "";
    QTest::newRow("the user's folder wins") << own << centre << QByteArray() << 1 << Folder("/home/db") << "";
    // The user's server setting alone decides the store, so the system-wide folder is never read
    // and folder stays empty.
    QTest::newRow("the user's server wins, the system's folder unread")
        << server << centre << QByteArray() << 1 << Folder() << "host=db.example.org dbname=candidates";
    QTest::newRow("the user's folder, the system's server unread")
        << own << server << QByteArray() << 1 << Folder("/home/db") << "";
    QTest::newRow("a user file without the setting")
        << QByteArray("[window]\nx=1\n") << centre << QByteArray() << 2 << Folder("/srv/centre") << "";
    QTest::newRow("the first system-wide folder first")
        << QByteArray() << centre << other << 2 << Folder("/srv/centre") << "";
    // A [database] section without the key counts as no setting, so the look-up goes on to the
    // next system-wide file.
    QTest::newRow("the next system-wide folder")
        << QByteArray() << QByteArray("[database]\n") << other << 3 << Folder("/srv/other") << "";
    QTest::newRow("no setting anywhere") << QByteArray() << QByteArray() << QByteArray() << 0 << Folder() << "";
}

void StoreSettingTest::systemWideDefault()
{
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, system1);
    QFETCH(QByteArray, system2);
    QFETCH(int, source);
    QFETCH(Folder, folder);
    QFETCH(QString, server);

    // Each row gets fresh folders, so no file left over from another row can answer.
    const ConfigFolders config;
    const QStringList files{config.userFile(), config.systemFile(1), config.systemFile(2)};
    const QList<QByteArray> contents{user, system1, system2};
    for (int i = 0; i < 3; ++i) {
        // Empty content means no file at all, not an empty file.
        if (!contents[i].isEmpty())
            QVERIFY(writeFile(files[i], contents[i]));
    }

    // Both system-wide paths are listed in order even when the files do not exist.
    QCOMPARE(Settings::systemFiles(), (QStringList{config.systemFile(1), config.systemFile(2)}));
    const Settings::StoreSetting setting = Settings::storeSetting();
    // No source means no file is named. Otherwise this is the file the setting was read from.
    QCOMPARE(setting.file, source == 0 ? QString() : files[source - 1]);
    QCOMPARE(setting.systemWide, source > 1);
    QCOMPARE(setting.folder, folder);
    QCOMPARE(setting.server, server);
    QVERIFY(setting.unreadable.isEmpty());
    QCOMPARE(Settings::hasDatabaseFolder(), folder.has_value());
    // With no folder anywhere, the setting reads as "c:".
    QCOMPARE(Settings::databaseFolder(), folder.value_or(QStringLiteral("c:")));
    QCOMPARE(Settings::databaseServer(), server);

    // A write is the user's, and wins from then on; the system-wide files stay as they were.
    QVERIFY(Settings::setDatabaseFolder(QStringLiteral("/home/mine")));
    // The server is cleared so that, in the rows where the user's server won, the folder just
    // written decides.
    QVERIFY(Settings::setDatabaseServer(QString()));
    // After the write, the setting comes from the user's file, whichever file it came from before.
    QCOMPARE(Settings::storeSetting().file, config.userFile());
    QCOMPARE(Settings::databaseFolder(), QStringLiteral("/home/mine"));
    QCOMPARE(Settings::databaseServer(), QString());
    // A system-wide file that was never written fails to open, reads as empty, and so matches its
    // empty content.
    for (int i = 1; i < 3; ++i) {
        QFile file(files[i]);
        QCOMPARE(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray(), contents[i]);
    }
}

// Without XDG_CONFIG_DIRS (or with only relative folders in it) the system-wide file is
// /etc/xdg's; a station's store opens from a system-wide setting.
void StoreSettingTest::systemWideStoreOpens()
{
    const ConfigFolders config;
    for (const QByteArray &dirs : {QByteArray(), QByteArray("relative/xdg")}) {
        qputenv("XDG_CONFIG_DIRS", dirs);
        // qputenv with an empty array sets the variable to empty. Both the empty value and a
        // relative-only value fall back to /etc/xdg.
        QCOMPARE(Settings::systemFiles(), QStringList{QStringLiteral("/etc/xdg/ziv_ede/ziv_ede.conf")});
    }
    // The folder as written, cleaned.
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(QFileInfo(config.systemFile(1)).path() + QStringLiteral("/..")));

    QTemporaryDir folder;
    // This makes a store file in the folder and returns its path.
    const QString path = StoreFiles::createDatabase(folder.path(), {});
    QVERIFY(writeFile(config.systemFile(1), folderSetting(folder.path())));
    bool opened = false;
    // A store that opens logs nothing under prjdaro.store.
    QCOMPARE(stationOk(&opened), QStringList());
    QVERIFY(opened);
    clsDatabaseAccess store;
    // Canonical paths are compared so that two spellings of the same file count as equal.
    QCOMPARE(QFileInfo(store.database().path()).canonicalFilePath(), QFileInfo(path).canonicalFilePath());
}

void StoreSettingTest::faultsAreLogged_data()
{
    QTest::addColumn<QString>("fault");
    // Only a part of the line is checked, with contains().
    QTest::addColumn<QString>("reason");  // what the one line says
    QTest::addColumn<bool>("opens");

    QTest::newRow("no setting") << "none"
                                << "no store setting" << false;
    QTest::newRow("a missing folder") << "missing folder"
                                      << "does not exist" << false;
    QTest::newRow("a folder without the file") << "empty folder"
                                               << "holds no dbLocal.mdb" << false;
    QTest::newRow("a file where the folder belongs") << "file as folder"
                                                     << "is not a folder" << false;
    QTest::newRow("a network share") << "share"
                                     << "is a network share" << false;
    // The line names the system-wide file the setting came from.
    QTest::newRow("the system-wide setting names the file") << "system missing folder"
                                                            << "the system-wide setting in " << false;
    QTest::newRow("a refused server setting") << "password"
                                              << "is refused" << false;
    QTest::newRow("a server setting libpq cannot read") << "unreadable conninfo"
                                                        << "is refused" << false;
    // The user's file cannot be read, yet the system-wide file is read instead and the store
    // opens. One line is still logged.
    QTest::newRow("an unreadable settings file, the system-wide one used") << "unreadable settings"
                                                                           << "cannot read the settings file" << true;
    QTest::newRow("not a candidate store") << "foreign store"
                                           << "is not a candidate store" << false;
    QTest::newRow("not a database") << "not a database"
                                    << "failed" << false;
}

void StoreSettingTest::faultsAreLogged()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    QFETCH(bool, opens);

    const ConfigFolders config;
    QTemporaryDir folder;
    // This writes the user's own settings file, which is read before the system-wide ones.
    const auto setUser = [&](const QByteArray &bytes) { QVERIFY(writeFile(config.userFile(), bytes)); };
    const auto writeIn
        = [&](const QString &name, const QByteArray &bytes) { QVERIFY(writeFile(folder.filePath(name), bytes)); };
    // A non-empty secret must never show up in the logged line.
    QString secret;
    if (fault == QLatin1String("missing folder")) {
        setUser(folderSetting(folder.filePath(QStringLiteral("gone"))));
    } else if (fault == QLatin1String("empty folder")) {
        // Only a similar name is in the folder, so the folder exists but holds no dbLocal.mdb.
        writeIn(QStringLiteral("dbLocal.mdb.bak"), "x");
        setUser(folderSetting(folder.path()));
    } else if (fault == QLatin1String("file as folder")) {
        writeIn(QStringLiteral("plain"), "x");
        setUser(folderSetting(folder.filePath(QStringLiteral("plain"))));
    } else if (fault == QLatin1String("share")) {
        // In the file the backslashes are doubled. The INI reader reads each pair as one, giving
        // \\fileserver\stations.
        setUser(folderSetting(QStringLiteral("\\\\\\\\fileserver\\\\stations")));
    } else if (fault == QLatin1String("system missing folder")) {
        // Only the second system-wide file is written, so the first is missing and the setting
        // comes from the second.
        QVERIFY(writeFile(config.systemFile(2), folderSetting(folder.filePath(QStringLiteral("gone")))));
    } else if (fault == QLatin1String("password")) {
        secret = QStringLiteral("Tr0ub4dor");
        // A server setting with a password in it is refused, and the password must be masked in
        // the line.
        setUser("[database]\nserver=host=db.example.org user=station12 password=" + secret.toUtf8() + "\n");
    } else if (fault == QLatin1String("unreadable conninfo")) {
        secret = QStringLiteral("Tr0ub4dor");
        // The quote after password= is never closed, so the conninfo cannot be read.
        setUser("[database]\nserver=host=db.example.org password='" + secret.toUtf8() + "\n");
    } else if (fault == QLatin1String("unreadable settings")) {
        // A folder where the user's file belongs: it exists and cannot be read as a file.
        QVERIFY(QDir().mkpath(config.userFile()));
        // A real store is created and the first system-wide file names it, so the station opens
        // despite the unreadable user file.
        StoreFiles::createDatabase(folder.path(), {});
        QVERIFY(writeFile(config.systemFile(1), folderSetting(folder.path())));
    } else if (fault == QLatin1String("foreign store")) {
        {
            // Some other program's SQLite file under the store's name.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("foreign"));
            // The file holds only tblOther, not the candidate store's tables.
            db.setDatabaseName(folder.filePath(QStringLiteral("dbLocal.mdb")));
            QVERIFY(db.open());
            QVERIFY(QSqlQuery(db).exec(QStringLiteral("CREATE TABLE tblOther (ss_no TEXT)")));
            db.close();
        }
        // The handle is gone by now, since the block has ended. Qt wants no live QSqlDatabase for
        // a connection name when it is removed.
        QSqlDatabase::removeDatabase(QStringLiteral("foreign"));
        setUser(folderSetting(folder.path()));
    } else if (fault == QLatin1String("not a database")) {
        // 4096 bytes of 'x' are not an SQLite file, so opening fails.
        writeIn(QStringLiteral("dbLocal.mdb"), QByteArray(4096, 'x'));
        setUser(folderSetting(folder.path()));
    } else {
        // The none row writes no settings file at all.
        QCOMPARE(fault, QStringLiteral("none"));
        // The default folder, the root, holds no store here.
        QVERIFY(!QFileInfo::exists(QStringLiteral("/dbLocal.mdb")));
    }

    bool opened = false;
    const QStringList lines = stationOk(&opened);
    QCOMPARE(opened, opens);
    // Each fault gives exactly one line. If not, all the lines are shown.
    QVERIFY2(lines.size() == 1, qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY2(lines.first().contains(reason), qPrintable(lines.first()));
    // The line is printed so that the test log shows what a station would log.
    qInfo("%s", qPrintable(lines.first()));
    if (!secret.isEmpty())
        QVERIFY2(!lines.first().contains(secret), qPrintable(lines.first()));
    // What the line names: the file the setting was read from, or every file looked at.
    if (fault == QLatin1String("none")) {
        // With no setting, the line names every file looked at, from the user's file to the last
        // system-wide one.
        QVERIFY(lines.first().contains(config.userFile()));
        QVERIFY(lines.first().contains(config.systemFile(2)));
    } else if (fault == QLatin1String("password")) {
        QVERIFY2(lines.first().contains(config.userFile()) && lines.first().contains(QLatin1String("password=***")),
                 qPrintable(lines.first()));
    }
}

// A database file the station's user may not read (mode 0600, another owner): the line says so.
// Root reads any file, so as root the station runs in a child that has given up root.
void StoreSettingTest::unreadableDatabaseFileIsLogged()
{
    const ConfigFolders config;
    QTemporaryDir folder(QStringLiteral("/tmp/prjdaro-unreadable-XXXXXX"));
    QVERIFY(folder.isValid());
    // The folder is given 0755 so that the unprivileged child can enter it.
    QVERIFY(QFile::setPermissions(folder.path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                      | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    const QString path = StoreFiles::createDatabase(folder.path(), {});
    // As root the file becomes 0600 owned by root, which the child with uid 65534 cannot open. As
    // a normal user the file gets no permissions at all, so even its owner cannot open it.
    QVERIFY(
        QFile::setPermissions(path, ::geteuid() == 0 ? QFile::ReadOwner | QFile::WriteOwner : QFile::Permissions()));
    QVERIFY(writeFile(config.systemFile(1), folderSetting(folder.path())));
    // The settings file is made readable by everyone and its folder 0755, so the child can read
    // the setting but not the store.
    QVERIFY(QFile::setPermissions(config.systemFile(1),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    QVERIFY(QFile::setPermissions(QFileInfo(config.systemFile(1)).path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                      | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));

    // 0 one line with the reason, 1 it opened, 2 another log, 3 could not give up root.
    const auto station = [] {
        bool opened = false;
        const QStringList lines = stationOk(&opened);
        if (opened)
            return 1;
        // The child can report only a number through its exit status, so the lines go to stderr to
        // be seen.
        if (lines.size() != 1 || !lines.first().contains(QLatin1String("may not read and write the file"))) {
            fprintf(stderr, "%s\n", qPrintable(lines.join(QLatin1Char('\n'))));
            return 2;
        }
        return 0;
    };
    int result = 0;
    if (::geteuid() != 0) {
        result = station();
    } else {
        // A forked child, run when the test is root.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // setgid comes before setuid because once root is given up the group can no longer be
            // changed. Either failing exits with 3.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(3);
            ::_exit(station());
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // A child that crashed or was killed fails here instead of giving a code.
        QVERIFY(WIFEXITED(status));
        result = WEXITSTATUS(status);
    }
    // Zero is the only passing code, whether the check ran in this process or in the child.
    QCOMPARE(result, 0);
}

QTEST_GUILESS_MAIN(StoreSettingTest)
#include "StoreSetting_test.moc"
