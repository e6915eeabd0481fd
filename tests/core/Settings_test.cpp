// The folder setting, the mapping of a Windows folder text to a local folder, the search for
// the database file in it, and the masking of a number for the console.

#include "platform/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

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
    void folderSetting();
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
    QTest::addColumn<QString>("expected");     // empty: none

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

    QTest::newRow("number") << "123-45-6789" << "***-**-6789";
    QTest::newRow("blank mask") << "###-##-####" << "***-**-****";
    QTest::newRow("digits only") << "123456789" << "*****6789";
    QTest::newRow("four digits") << "6789" << "6789";
    QTest::newRow("shorter") << "89" << "89";
    QTest::newRow("empty") << "" << "";
}

void SettingsTest::maskNumber()
{
    QFETCH(QString, number);
    QFETCH(QString, masked);

    QCOMPARE(Privacy::maskNumber(number), masked);
}

QTEST_GUILESS_MAIN(SettingsTest)
#include "Settings_test.moc"
