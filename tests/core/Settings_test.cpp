// The folder setting, the mapping of a Windows folder text to a local folder, the search for
// the database file in it, and the masking of a number for the console.

#include "platform/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kKey = QStringLiteral("database/localdb path");

using Folder = std::optional<QString>;

// XDG_CONFIG_HOME for one scope; the test's own value comes back afterwards.
class ConfigHome
{
public:
    explicit ConfigHome(const QString &folder) : m_old(qgetenv("XDG_CONFIG_HOME"))
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder));
    }
    ~ConfigHome() { qputenv("XDG_CONFIG_HOME", m_old); }

private:
    QByteArray m_old;
};

}  // namespace

class SettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void localFolder_data();
    void localFolder();
    void findDatabaseFile_data();
    void findDatabaseFile();
    void findDatabaseFileThroughWindowsText();
    void findDatabaseFileInUnlistableFolder();
    void folderSetting();
    void listSettingReadsAsRoot();
    void unwritableSettingIsReported();
    void maskNumber_data();
    void maskNumber();
};

void SettingsTest::localFolder_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<Folder>("folder");

    QTest::newRow("drive alone") << "c:" << Folder(QStringLiteral("/"));
    QTest::newRow("drive and folder, blanks around") << "  D:\\data  " << Folder(QStringLiteral("/data"));
    QTest::newRow("trailing backslash") << "D:\\data\\" << Folder(QStringLiteral("/data/"));
    QTest::newRow("drive, backslash doubled") << "D:\\\\data" << Folder(QStringLiteral("/data"));
    QTest::newRow("nested") << "C:\\Program Files\\Sim" << Folder(QStringLiteral("/Program Files/Sim"));
    QTest::newRow("UNC") << "\\\\server\\share" << Folder();
    QTest::newRow("UNC, forward slashes") << "//server/share" << Folder();
    QTest::newRow("POSIX absolute") << "/var/lib/stations" << Folder(QStringLiteral("/var/lib/stations"));
    QTest::newRow("POSIX relative") << "stations/db" << Folder(QStringLiteral("stations/db"));
    // "" + "\dbLocal.mdb" is a path at the root, never the folder the host started in.
    QTest::newRow("empty") << "" << Folder(QStringLiteral("/"));
    QTest::newRow("blanks") << "   " << Folder(QStringLiteral("/"));
}

void SettingsTest::localFolder()
{
    QFETCH(QString, setting);
    QFETCH(Folder, folder);

    QCOMPARE(Paths::localFolder(setting), folder);
}

void SettingsTest::findDatabaseFile_data()
{
    QTest::addColumn<QStringList>("entries");  // a trailing "/" makes a folder
    QTest::addColumn<QString>("expected");  // empty: none

    QTest::newRow("exact name") << QStringList{"dbLocal.mdb"} << "dbLocal.mdb";
    QTest::newRow("exact name first") << QStringList{"DBLOCAL.MDB", "dbLocal.mdb", "dblocal.mdb"} << "dbLocal.mdb";
    QTest::newRow("variants in byte order") << QStringList{"dblocal.mdb", "DBLOCAL.MDB"} << "DBLOCAL.MDB";
    QTest::newRow("lower case alone") << QStringList{"dblocal.mdb"} << "dblocal.mdb";
    QTest::newRow("folder of that name skipped") << QStringList{"dbLocal.mdb/", "dblocal.mdb"} << "dblocal.mdb";
    QTest::newRow("only a folder") << QStringList{"dbLocal.mdb/"} << "";
    QTest::newRow("similar names") << QStringList{"dbLocal.mdb.bak", "dbLocal.md", "xdbLocal.mdb"} << "";
    QTest::newRow("empty folder") << QStringList{} << "";
}

void SettingsTest::findDatabaseFile()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    for (const QString &entry : entries) {
        if (entry.endsWith(QLatin1Char('/'))) {
            QVERIFY(QDir(dir.path()).mkdir(entry.chopped(1)));
        } else {
            QFile file(dir.filePath(entry));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }

    const std::optional<QString> found = Paths::findDatabaseFile(dir.path());
    QCOMPARE(found.has_value(), !expected.isEmpty());
    if (found)
        QCOMPARE(*found, dir.path() + QLatin1Char('/') + expected);
}

// The setting as a Windows station would hold it: drive, backslashes, blanks around.
void SettingsTest::findDatabaseFileThroughWindowsText()
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("dblocal.mdb")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QString windowsText = QStringLiteral(" C:") + QString(dir.path()).replace(QLatin1Char('/'), QLatin1Char('\\'))
        + QStringLiteral("\\ ");

    const std::optional<QString> found = Paths::findDatabaseFile(windowsText);
    QVERIFY(found);
    QVERIFY(QFileInfo(*found).isFile());
    QCOMPARE(QFileInfo(*found).canonicalFilePath(), QFileInfo(file).canonicalFilePath());
}

// A folder the station may enter but not list: the exact name is still found. Root lists any
// folder, so as root the look-up runs in a child that has given up root.
void SettingsTest::findDatabaseFileInUnlistableFolder()
{
    QTemporaryDir dir(QStringLiteral("/tmp/prjdaro-unlistable-XXXXXX"));
    QVERIFY(dir.isValid());
    const QString expected = dir.filePath(QStringLiteral("dbLocal.mdb"));
    QFile file(expected);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther));
    const auto restore = qScopeGuard(
        [&] { QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); });

    // 0 found, 1 not found, 2 the folder could be listed after all, 3 could not give up root.
    const auto lookUp = [&] {
        if (!Paths::databaseFileVariants(dir.path()).isEmpty())
            return 2;
        const auto found = Paths::findDatabaseFile(dir.path());
        return found && *found == expected ? 0 : 1;
    };
    int result = 0;
    if (::geteuid() != 0) {
        result = lookUp();
    } else {
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(3);
            ::_exit(lookUp());
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        result = WEXITSTATUS(status);
    }
    QCOMPARE(result, 0);
}

// A hand-edited value with an unquoted comma reads back as a list: it reads as an empty
// setting, which names the root.
void SettingsTest::listSettingReadsAsRoot()
{
    QTemporaryDir home;
    const ConfigHome scope(home.path());
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("ziv_ede")));
    QFile conf(home.filePath(QStringLiteral("ziv_ede/ziv_ede.conf")));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write("[database]\nlocaldb path=/data/a, b\n");
    conf.close();

    QCOMPARE(Paths::localFolder(Settings::databaseFolder()), Folder(QStringLiteral("/")));
}

void SettingsTest::folderSetting()
{
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome.isEmpty())
        QSKIP("runs only with a settings folder of its own (XDG_CONFIG_HOME), as ctest gives it");

    Settings::open()->remove(kKey);
    QVERIFY(!Settings::hasDatabaseFolder());
    QCOMPARE(Settings::databaseFolder(), QStringLiteral("c:"));

    // Stored as given: the blanks and the backslash are the readers' business.
    const QString folder = QStringLiteral(" D:\\data\\ ");
    QVERIFY(Settings::setDatabaseFolder(folder));
    QVERIFY(Settings::hasDatabaseFolder());
    QCOMPARE(Settings::databaseFolder(), folder);

    const QString file = configHome + QStringLiteral("/ziv_ede/ziv_ede.conf");
    QVERIFY2(QFile::exists(file), qPrintable(file));
    QCOMPARE(QSettings(file, QSettings::IniFormat).value(kKey).toString(), folder);
}

void SettingsTest::unwritableSettingIsReported()
{
    QTemporaryDir home;
    // A file where the settings folder belongs: nothing can be written below it.
    QFile blocker(home.filePath(QStringLiteral("ziv_ede")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    ConfigHome scope(home.path());
    QVERIFY(!Settings::setDatabaseFolder(QStringLiteral("/srv/stations")));
    QCOMPARE(Settings::databaseFolder(), QStringLiteral("c:"));
}

void SettingsTest::maskNumber_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("masked");

    QTest::newRow("number") << "123-45-6789"
                            << "***-**-6789";
    QTest::newRow("blank mask") << "###-##-####"
                                << "***-**-****";
    QTest::newRow("digits only") << "123456789"
                                 << "*****6789";
    QTest::newRow("four digits") << "6789"
                                 << "6789";
    QTest::newRow("shorter") << "89"
                             << "89";
    QTest::newRow("empty") << ""
                           << "";
}

void SettingsTest::maskNumber()
{
    QFETCH(QString, number);
    QFETCH(QString, masked);

    QCOMPARE(Privacy::maskNumber(number), masked);
    // The bytes a report writes for a whole number are the same masking.
    if (number.size() == 11 && number.at(3) == u'-' && number.at(6) == u'-' && number.at(0).isDigit()) {
        QByteArray bytes("x");
        Privacy::appendMaskedNumber(bytes, number);
        QCOMPARE(bytes, "x" + masked.toUtf8());
    }
}

QTEST_GUILESS_MAIN(SettingsTest)
#include "Settings_test.moc"
