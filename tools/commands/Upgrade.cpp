// candidate-db upgrade: brings a store made by an earlier release to this program's schema.

#include "Commands.h"

#include "Errors.h"
#include "ServerOption.h"
#include "StoreArgument.h"
#include "Terminal.h"
#include "db/Database.h"

#include <QFileInfo>

#include <cstdio>

using Terminal::print;
using Terminal::printable;

namespace Commands {

namespace {

const QString kName = QStringLiteral("upgrade");

int run(const QCommandLineParser &options, const QStringList &args)
{
    // Preset to failure and returned unchanged when StoreArgument::location yields no location, so
    // any outcome other than a resolved store exits as failed unless that call sets another
    // status.
    int status = Exit::kFailed;
    const std::optional<StoreLocation> location = StoreArgument::location(kName, options, args, status);
    if (!location)
        return status;
    // A server target must pass ServerOption::accepted, while a file target only needs to exist on
    // disk before the database is opened.
    if (location->isServer()) {
        if (!ServerOption::accepted(location->target))
            return Exit::kFailed;
    } else if (!QFileInfo::exists(location->target)) {
        return Errors::say(QStringLiteral("no database file at %1").arg(printable(location->target)));
    }
    // Report lines are gathered first and printed only after the try block finishes, so a DaoError
    // thrown partway leaves no partial report on stdout.
    QStringList lines;
    try {
        // No checkSchema(): a store of another version is what this command is for.
        dao::Database db(*location);
        const dao::UpgradeReport report = db.upgrade();
        if (!report.recognisedAs.isEmpty())
            lines << QStringLiteral("recognised: %1").arg(printable(report.recognisedAs));
        for (const QString &step : report.applied)
            lines << QStringLiteral("applied step %1").arg(printable(step));
        for (const QString &note : report.notes)
            lines << QStringLiteral("note: %1").arg(printable(note));
        // A recognised earlier-release store always gets the arrow line, even when from equals to;
        // for example, from 3 and to 5 print "schema version 3 -> 5".
        if (report.from != report.to || !report.recognisedAs.isEmpty())
            lines << QStringLiteral("schema version %1 -> %2").arg(report.from).arg(report.to);
        else
            lines << QStringLiteral("schema version %1: nothing to do").arg(report.to);
    } catch (const dao::DaoError &failure) {
        // The message goes to Errors::say, and its return value becomes the exit status.
        return Errors::say(printable(failure.text()));
    }
    for (const QString &line : lines)
        print(stdout, line);
    return Exit::kDone;
}

}  // namespace

// Bundles the command's name, usage, help text, the server option, argument bounds 0 and 1 with
// their message, and run as the handler.
Command upgrade()
{
    return {
        kName,
        QStringLiteral("[FOLDER | --server CONNINFO]"),
        QStringLiteral("  Brings the store (this user's, or the one named) to this program's schema version, as the\n"
                       "  table's owner on a server: recognises a store made by an earlier release, applies each\n"
                       "  missing step in one transaction and records it. A store at this version is left as it is;\n"
                       "  one made by a newer release is refused."),
        {ServerOption::option()},
        0,
        1,
        QStringLiteral("give at most one FOLDER"),
        run};
}

}  // namespace Commands
