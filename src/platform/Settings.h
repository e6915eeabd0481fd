#pragma once

#include <QString>

#include <memory>
#include <optional>

class QSettings;

// The per-user setting of the control: the folder that holds the candidate database, or the
// central server that holds it instead.
namespace Settings {

extern const QString kDefaultFolder;  // "c:"

// The settings store of application "ziv_ede": ~/.config/ziv_ede/ziv_ede.conf (honouring
// XDG_CONFIG_HOME).
std::unique_ptr<QSettings> open();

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
