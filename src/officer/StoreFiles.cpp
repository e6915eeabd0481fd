/*
 * Creates new stores and refuses any that already exist. createDatabase checks the folder, makes
 * the file exclusively with the mode asked for, then lets dao::Database write the schema into it,
 * and removes the file again if that fails. createServerTable asks dao::Database for the schema on
 * the server and returns the statements a superuser still has to run. Both pass on a dao::DaoError
 * that names what could not be created.
 */
#include "officer/StoreFiles.h"

#include "db/Database.h"
#include "platform/Settings.h"
#include "record/CandidateSchema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace StoreFiles {

QString createDatabase(const QString &folder, const CreateOptions &options)
{
    if (!QFileInfo(folder).isDir())
        throw dao::DaoError(dao::ErrRefused, QStringLiteral("%1 is not a folder").arg(folder));
    // A name differing only in letter case counts as existing (a "DBLOCAL.MDB" refuses a new
    // "dbLocal.mdb"), because the station's lookup would match either one; the error names the
    // first in byte order.
    const QStringList existing = Paths::databaseFileVariants(folder);
    if (!existing.isEmpty())
        throw dao::DaoError(
            dao::ErrRefused,
            QStringLiteral("%1 already exists; nothing was changed").arg(QDir(folder).filePath(existing.first())));

    const QString path = QDir(folder).filePath(Paths::kDatabaseFileName);
    const mode_t mode = options.shared ? 0660 : 0600;
    // O_EXCL: never overwrite, even a file that appeared since the check above.
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        throw dao::DaoError(
            dao::ErrOpen,
            QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    ::fchmod(fd, mode);  // the umask must not narrow the mode asked for
    ::close(fd);

    // The file now exists and is empty; if the schema cannot be written, the file is removed so
    // that a later attempt is not refused by the check above.
    try {
        dao::Database db(path);
        db.createSchema({.sample = options.sample, .stationRoles = {}, .officerRoles = {}});
    } catch (const dao::DaoError &error) {
        QFile::remove(path);
        throw error.within(QStringLiteral("cannot create %1").arg(path));
    }
    return path;
}

QStringList createServerTable(const QString &conninfo, const ServerOptions &options)
{
    try {
        dao::Database db(StoreLocation::server(conninfo));
        db.createSchema(
            {.sample = options.sample, .stationRoles = options.stationRoles, .officerRoles = options.officerRoles});
        return db.superuserStatements();
    } catch (const dao::DaoError &error) {
        throw error.within(QStringLiteral("cannot create %1 on the server").arg(CandidateSchema::kTable));
    }
}

}  // namespace StoreFiles
