/*
 * Turns a check or upgrade command's arguments into the store it works on: --server, else FOLDER,
 * else this user's setting, with both at once refused as a usage error. The location is only named
 * here and never opened.
 */
#include "StoreArgument.h"

#include "Errors.h"
#include "ServerOption.h"
#include "platform/Settings.h"
#include "record/clsDatabaseAccess.h"

#include <QDir>
#include <QFileInfo>

namespace StoreArgument {

std::optional<StoreLocation> location(const QString &command, const QCommandLineParser &options,
                                      const QStringList &args, int &status)
{
    // Checked before either is used, so a server given with a folder is a usage error rather than
    // one silently winning.
    if (options.isSet(ServerOption::name()) && !args.isEmpty()) {
        status = Errors::usage(command, QStringLiteral("give FOLDER or --server CONNINFO, not both"));
        return std::nullopt;
    }
    if (options.isSet(ServerOption::name()))
        return StoreLocation::server(options.value(ServerOption::name()));
    if (!args.isEmpty()) {
        const auto file = Paths::findDatabaseFile(args.first());
        // A folder with no database file found still yields a location: the default file name in
        // that folder, made absolute from the working directory.
        return StoreLocation::file(
            file.value_or(QDir(QFileInfo(args.first()).absoluteFilePath()).filePath(Paths::kDatabaseFileName)));
    }
    if (Settings::databaseServer().trimmed().isEmpty() && !Settings::hasDatabaseFolder()) {
        status = Errors::say(QStringLiteral("no store is set for this user: candidate-db configure FOLDER, or "
                                            "configure --server CONNINFO"),
                             Exit::kNoStore);
        return std::nullopt;
    }
    // When the configured location cannot be had, falls back to the file in the setting's folder
    // instead of failing.
    return clsDatabaseAccess::configuredLocation(clsDatabaseAccess::Faults::Quiet)
        .value_or(StoreLocation::file(QDir(Settings::databaseFolder()).filePath(Paths::kDatabaseFileName)));
}

}  // namespace StoreArgument
