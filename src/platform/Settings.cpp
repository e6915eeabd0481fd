#include "platform/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>

namespace Settings {

const QString kDefaultFolder = QStringLiteral("c:");

namespace {
const QString kKey = QStringLiteral("database/localdb path");
const QString kServerKey = QStringLiteral("database/server");
const QString kFileInFolder = QStringLiteral("/ziv_ede/ziv_ede.conf");
}  // namespace

QString userFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + kFileInFolder;
}

std::unique_ptr<QSettings> open()
{
    // The INI format that QSettings uses for application "ziv_ede" in the user scope, but in
    // the file ziv_ede.conf (the user-scope IniFormat default would be ziv_ede.ini).
    return std::make_unique<QSettings>(userFile(), QSettings::IniFormat);
}

QStringList systemFiles()
{
    // The XDG base directory rule: the folders in order of preference, relative ones ignored.
    QStringList files;
    const QStringList folders = qEnvironmentVariable("XDG_CONFIG_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &folder : folders) {
        if (QDir::isAbsolutePath(folder))
            files << QDir::cleanPath(folder) + kFileInFolder;
    }
    if (files.isEmpty())
        files << QStringLiteral("/etc/xdg") + kFileInFolder;
    return files;
}

StoreSetting storeSetting()
{
    StoreSetting setting;
    const QString user = userFile();
    QStringList files{user};
    files << systemFiles();
    for (const QString &path : std::as_const(files)) {
        if (!QFileInfo::exists(path))
            continue;
        // QSettings reads a file it cannot open as an empty one: the station's user would get
        // the next file's setting, or none, without a word.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            setting.unreadable << QStringLiteral("%1: %2").arg(path, file.errorString());
            continue;
        }
        file.close();
        const QSettings read(path, QSettings::IniFormat);
        if (read.status() == QSettings::FormatError) {
            setting.unreadable << QStringLiteral("%1: not a settings file").arg(path);
            continue;
        }
        const bool hasFolder = read.contains(kKey);
        if (!hasFolder && !read.contains(kServerKey))
            continue;
        setting.file = path;
        setting.systemWide = path != user;
        if (hasFolder)
            setting.folder = read.value(kKey).toString();
        setting.server = read.value(kServerKey).toString();
        break;
    }
    return setting;
}

QString databaseFolder()
{
    return storeSetting().folder.value_or(kDefaultFolder);
}

bool setDatabaseFolder(const QString &folder)
{
    auto settings = open();
    settings->setValue(kKey, folder);
    settings->sync();
    return settings->status() == QSettings::NoError;
}

bool hasDatabaseFolder()
{
    return storeSetting().folder.has_value();
}

QString databaseServer()
{
    return storeSetting().server;
}

bool setDatabaseServer(const QString &conninfo)
{
    auto settings = open();
    if (conninfo.isEmpty())
        settings->remove(kServerKey);
    else
        settings->setValue(kServerKey, conninfo);
    settings->sync();
    return settings->status() == QSettings::NoError;
}

}  // namespace Settings

namespace Paths {

const QString kDatabaseFileName = QStringLiteral("dbLocal.mdb");

std::optional<QString> localFolder(const QString &folderSetting)
{
    QString folder = folderSetting.trimmed();
    if (folder.startsWith(QLatin1String("\\\\")) || folder.startsWith(QLatin1String("//")))
        return std::nullopt;
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    if (drive.match(folder).hasMatch()) {
        // The drive stands for the root, once: a leading "//" would read as a network path.
        QString rest = folder.mid(2);
        while (rest.startsWith(QLatin1Char('/')))
            rest.remove(0, 1);
        folder = QLatin1Char('/') + rest;
    }
    // The file is the setting followed by "\dbLocal.mdb": an empty setting names the root, as
    // "c:" does, never the folder the host happened to start in.
    if (folder.isEmpty())
        folder = QStringLiteral("/");
    return folder;
}

QStringList databaseFileVariants(const QString &folder)
{
    QDir dir(folder);
    QStringList names;
    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
    for (const QString &name : entries) {
        if (name.compare(kDatabaseFileName, Qt::CaseInsensitive) == 0)
            names << name;
    }
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return a.toUtf8() < b.toUtf8(); });
    return names;
}

std::optional<QString> findDatabaseFile(const QString &folderSetting)
{
    const auto folder = localFolder(folderSetting);
    if (!folder)
        return std::nullopt;
    // The exact name first, without listing: a folder may let the station open its files
    // but not list them.
    const QString exact = QDir(*folder).filePath(kDatabaseFileName);
    if (QFileInfo(exact).isFile())
        return exact;
    QStringList names = databaseFileVariants(*folder);
    // The exact name first, then the rest in byte order.
    if (names.removeOne(kDatabaseFileName))
        names.prepend(kDatabaseFileName);
    for (const QString &name : std::as_const(names)) {
        const QString path = *folder + QLatin1Char('/') + name;
        if (QFileInfo(path).isFile())
            return path;
    }
    return std::nullopt;
}

}  // namespace Paths

namespace Privacy {

QString maskNumber(const QString &number)
{
    QString masked = number;
    int keep = 4;
    for (int i = int(masked.size()) - 1; i >= 0; --i) {
        const QChar c = masked.at(i);
        if (c == QLatin1Char('-') || c == QLatin1Char(' '))
            continue;
        if (keep > 0 && c.isDigit())
            --keep;
        else
            masked[i] = QLatin1Char('*');
    }
    return masked;
}

void appendMaskedNumber(QByteArray &out, QStringView wholeNumber)
{
    Q_ASSERT(wholeNumber.size() == 11);
    out += "***-**-";
    for (qsizetype i = 7; i < 11; ++i)
        out += char(wholeNumber.at(i).unicode());
}

}  // namespace Privacy
