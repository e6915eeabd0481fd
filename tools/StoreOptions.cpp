/*
 * Names the store an officer's command works on, from --folder, --server or this user's setting,
 * and opens it for the command's body. storeLocation picks the location, holds a connection string
 * to the control's rule and sets the exit status for each fault. withStore turns that fault, or a
 * DaoError from opening or from the body, into a message on the standard error.
 */
#include "StoreOptions.h"

#include "Errors.h"
#include "Terminal.h"
#include "officer/OfficerStore.h"
#include "platform/Settings.h"
#include "record/clsDatabaseAccess.h"

#include <optional>

using Terminal::printable;

namespace StoreOptions {

namespace {

const QString kFolder = QStringLiteral("folder");
const QString kServer = QStringLiteral("server");

// The one place that decides which store a command works on: the options, or else the store
// the control itself would open (a server setting, when it holds a text, replaces the folder).
// A connection string is held to the control's own rule (no password in it) either way.
std::optional<StoreLocation> storeLocation(const QCommandLineParser &options, QString &fault, int &status)
{
    // Each fault below is a plain failure unless its case changes this; only a missing setting
    // gives Exit::kNoStore.
    status = Exit::kFailed;
    const QString folder = options.value(kFolder);
    const QString server = options.value(kServer);
    // isSet decides, not an empty value: --folder with an empty DIR still counts as given.
    if (options.isSet(kFolder) && options.isSet(kServer)) {
        fault = QStringLiteral("give --folder or --server, not both");
        return std::nullopt;
    }
    std::optional<StoreLocation> location;
    if (options.isSet(kServer)) {
        location = StoreLocation::server(server);
    } else if (options.isSet(kFolder)) {
        // Unlike the check and upgrade argument, a folder holding no database file is a fault
        // here, not a default file name.
        if (const auto path = Paths::findDatabaseFile(folder))
            location = StoreLocation::file(*path);
        else
            fault = QStringLiteral("no %1 in %2").arg(Paths::kDatabaseFileName, printable(folder));
    } else if (Settings::databaseServer().trimmed().isEmpty() && !Settings::hasDatabaseFolder()) {
        fault = QStringLiteral("no store is set for this user: give --folder DIR or --server CONNINFO, or record one "
                               "with candidate-db configure");
        status = Exit::kNoStore;
    } else {
        location = clsDatabaseAccess::configuredLocation(clsDatabaseAccess::Faults::Quiet);
        // The setting names a folder with no database file in it: said with that folder so the
        // user can see which one.
        if (!location)
            fault = QStringLiteral("no %1 in %2 (the folder of this user's setting)")
                        .arg(Paths::kDatabaseFileName, printable(Settings::databaseFolder()));
    }
    if (location) {
        // Only a connection string is ever refused: one from the setting is the server setting.
        if (const auto refused = dao::checkLocation(*location)) {
            // A refusal of a string taken from the setting is prefixed, so the user mends the
            // setting rather than looking for an option they never gave.
            fault = options.isSet(kServer) ? *refused : QStringLiteral("the server setting: %1").arg(*refused);
            return std::nullopt;
        }
        if (location->isServer()) {
            // A warning is said but the location stands: it never stops the command.
            if (const auto warning = dao::connectionWarning(location->target))
                Errors::say(*warning);
        }
    }
    return location;
}

QString where(const StoreLocation &location)
{
    return printable(location.describe());
}

}  // namespace

QList<QCommandLineOption> options()
{
    return {
        QCommandLineOption(kFolder, QStringLiteral("the store is the file dbLocal.mdb in DIR"), QStringLiteral("DIR")),
        QCommandLineOption(kServer,
                           QStringLiteral("the store is on this PostgreSQL server (no password in it: use "
                                          "~/.pgpass)"),
                           QStringLiteral("CONNINFO"))};
}

QString help()
{
    return QStringLiteral(
        "STORE: --folder DIR (the file dbLocal.mdb in DIR) or --server CONNINFO (no password in it: use\n"
        "  ~/.pgpass); without either, the store of this user's setting.\n"
        "Exit status: 0 done; 1 partly done (rows refused or skipped, a number not found, an erase declined);\n"
        "  2 a usage error, or a file or store that cannot be used (nothing done); 3 no store set.");
}

int withStore(const QCommandLineParser &options, const std::function<int(dao::Database &)> &body)
{
    QString fault;
    int status = Exit::kFailed;
    const std::optional<StoreLocation> location = storeLocation(options, fault, status);
    if (!location)
        return Errors::say(fault, status);
    try {
        // The store lives only while body runs and is released when withStore returns, whether by
        // value or by exception.
        const std::unique_ptr<dao::Database> db = OfficerStore::open(*location);
        return body(*db);
    } catch (const dao::DaoError &failure) {
        return Errors::say(QStringLiteral("%1: %2").arg(where(*location), printable(failure.text())));
    }
}

}  // namespace StoreOptions
