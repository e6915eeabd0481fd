/*
 * Builds the --server option and screens a connection string before a command acts on it. A
 * location that dao::checkLocation refuses is said and stops the command. A warning from
 * dao::connectionWarning is said, and the string is still accepted.
 */
#include "ServerOption.h"

#include "Errors.h"
#include "Terminal.h"
#include "db/StoreLocation.h"

namespace ServerOption {

QString name()
{
    return QStringLiteral("server");
}

QCommandLineOption option()
{
    return QCommandLineOption(name(),
                              QStringLiteral("the PostgreSQL server, a libpq connection string "
                                             "without a password (libpq reads ~/.pgpass)"),
                              QStringLiteral("CONNINFO"));
}

bool accepted(const QString &conninfo)
{
    if (const auto refused = dao::checkLocation(StoreLocation::server(conninfo))) {
        // The refusal is passed through Terminal::printable before it is said. The warning is said
        // as it stands.
        Errors::say(Terminal::printable(*refused));
        return false;
    }
    if (const auto warning = dao::connectionWarning(conninfo))
        Errors::say(*warning);
    return true;
}

}  // namespace ServerOption
