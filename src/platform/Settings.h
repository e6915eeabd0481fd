#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QSettings;

// The setting of the control: the folder that holds the candidate database, or the central
// server that holds it instead. Each trainee account may have its own; a centre sets one for
// every account of a station in a system-wide file, which an account's own setting overrides.
namespace Settings {

extern const QString kDefaultFolder;  // "c:"

// The per-user settings store of application "ziv_ede": ~/.config/ziv_ede/ziv_ede.conf
// (honouring XDG_CONFIG_HOME). Every write goes there.
std::unique_ptr<QSettings> open();
// The path of that file.
QString userFile();

// The system-wide files, in the order they are read: ziv_ede/ziv_ede.conf in each folder of
// XDG_CONFIG_DIRS (/etc/xdg when it is unset or empty).
QStringList systemFiles();

// The store setting as the station reads it: from the user's file when it holds either key
// below, else from the first system-wide file that does. The two keys are taken from one file
// together, so a user's folder is never paired with the system's server.
struct StoreSetting
{
    QString file;  // where it was read; empty when no file holds it
    bool systemWide = false;
    std::optional<QString> folder;  // "localdb path"
    QString server;  // "server"; empty when absent
    // Files present that could not be read, each with the reason ("<file>: <why>"); they are
    // passed over.
    QStringList unreadable;
};
StoreSetting storeSetting();

// Section "database", key "localdb path"; "c:" when absent.
QString databaseFolder();
// False when the settings file could not be written.
bool setDatabaseFolder(const QString &folder);
bool hasDatabaseFolder();

// Section "database", key "server": a libpq connection string naming the central server, or
// empty (absent) for the database file in the folder above.
QString databaseServer();
// An empty text removes the key. False when the settings file could not be written.
bool setDatabaseServer(const QString &conninfo);

}  // namespace Settings

namespace Paths {

extern const QString kDatabaseFileName;  // "dbLocal.mdb", the name the store opens and the tool creates

// Maps a Windows-style folder text to a local folder: the text is trimmed, backslashes
// become "/", and a leading drive prefix such as "c:" stands for the file-system root, so
// "c:" names "/" and "D:\data\" names "/data/". A UNC path (\\server\share) cannot be
// reached this way: nullopt.
std::optional<QString> localFolder(const QString &folderSetting);

// The database file in that folder. Windows matched "dblocal.mdb" and "dbLocal.mdb" to one
// file; here the exact name "dbLocal.mdb" is preferred, else the first name in byte order
// that matches it without regard to letter case. Only a regular file counts (a directory of
// that name does not). nullopt when there is none.
std::optional<QString> findDatabaseFile(const QString &folderSetting);

// Names in `folder` that match the database file name without regard to letter case.
QStringList databaseFileVariants(const QString &folder);

}  // namespace Paths

namespace Privacy {

// A Social Security Number as it may appear on a console or in a log: every character
// before the last four digits hidden, "***-**-6789". The one masking of a number: the server's
// erase masks the trail the same way (a test holds the two together).
QString maskNumber(const QString &number);

// Appends maskNumber(number)'s UTF-8 bytes for a number whose form is "###-##-####" (ASCII
// digits), without making a text of it: a report of many rows writes one a row.
void appendMaskedNumber(QByteArray &out, QStringView wholeNumber);

}  // namespace Privacy
