// candidate-db configure: records which store this user's stations open.

#include "Commands.h"

#include "Errors.h"
#include "ServerOption.h"
#include "StationCheck.h"
#include "StoreSetting.h"
#include "Terminal.h"
#include "db/StoreLocation.h"
#include "platform/Settings.h"

#include <QFileInfo>

using Terminal::printable;

namespace Commands {

namespace {

const QString kName = QStringLiteral("configure");

int run(const QCommandLineParser &options, const QStringList &args)
{
    const bool server = options.isSet(ServerOption::name());
    if (server == !args.isEmpty())
        return Errors::usage(kName, QStringLiteral("give FOLDER or --server CONNINFO, one of them"));
    if (server) {
        const QString conninfo = options.value(ServerOption::name());
        if (!ServerOption::accepted(conninfo))
            return Exit::kFailed;
        // A station set up against a server it cannot reach would fail only at the trainee's
        // first OK: tried now, unless the server is not there yet (--no-check).
        if (!options.isSet(QStringLiteral("no-check"))) {
            if (const auto fault = StationCheck::tryStore(StoreLocation::server(conninfo))) {
                for (const QString &line : *fault)
                    Errors::say(printable(line));
                Errors::say(QStringLiteral("nothing recorded; --no-check records the setting all the same"));
                return Exit::kFailed;
            }
        }
        return StoreSetting::recordServer(conninfo) ? Exit::kDone : StoreSetting::notWritten(Exit::kFailed);
    }
    const QFileInfo folder(args.first());
    const QString absolute = folder.absoluteFilePath();
    // A mistyped folder would be found out only at a trainee's first OK.
    if (!options.isSet(QStringLiteral("no-check")) && !folder.isDir()) {
        Errors::say(QStringLiteral("%1 %2; nothing recorded (create the folder, or --no-check records it all the "
                                   "same)")
                        .arg(printable(absolute),
                             folder.exists() ? QStringLiteral("is not a folder") : QStringLiteral("does not exist")));
        return Exit::kFailed;
    }
    if (!StoreSetting::recordFolder(args.first()))
        return StoreSetting::notWritten(Exit::kFailed);
    // Kept: a folder may be filled later. Until then the control finishes with its database error.
    if (!Paths::findDatabaseFile(absolute))
        Errors::say(QStringLiteral("no database in %1 yet (%2); create one with: candidate-db init %1")
                        .arg(printable(absolute), Paths::kDatabaseFileName),
                    Exit::kDone);
    return Exit::kDone;
}

}  // namespace

Command configure()
{
    return {kName,
            QStringLiteral("FOLDER | --server CONNINFO [--no-check]"),
            QStringLiteral("  Records FOLDER as this user's database folder (and forgets a server setting), or the\n"
                           "  server as this user's store (the folder is then not read). The folder must exist and\n"
                           "  the server is tried first: when either cannot be used, nothing is recorded and the\n"
                           "  reason is said."),
            {ServerOption::option(),
             QCommandLineOption(QStringLiteral("no-check"),
                                QStringLiteral("record the folder or server without trying it (a station set up "
                                               "before its store)"))},
            0,
            1,
            QStringLiteral("give one FOLDER"),
            run};
}

}  // namespace Commands
