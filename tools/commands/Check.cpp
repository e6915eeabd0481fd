// candidate-db check: what a station needs of its store, and whether it works.

#include "Commands.h"

#include "Exit.h"
#include "ServerOption.h"
#include "StationCheck.h"
#include "StoreArgument.h"
#include "Terminal.h"

#include <cstdio>

using Terminal::print;
using Terminal::printable;

namespace Commands {

namespace {

// The command's name, passed to StoreArgument so that its usage errors name this command.
const QString kName = QStringLiteral("check");

// Finds the store from the optional FOLDER or --server, runs every station check on it, and prints
// one line per check. A failed check gets a fix line under it, and any check that gives a warning
// gets a warning line.
int run(const QCommandLineParser &options, const QStringList &args)
{
    // status goes to StoreArgument::location by reference. When no location comes back, it is
    // returned as that call left it, or as kFailed if the call did not set it.
    int status = Exit::kFailed;
    const std::optional<StoreLocation> location = StoreArgument::location(kName, options, args, status);
    if (!location)
        return status;
    // passed stays true only while every item has passed. The loop goes on after a failure, so
    // every check is printed.
    bool passed = true;
    for (const StationCheck::Item &item : StationCheck::run(*location)) {
        passed = passed && item.passed;
        print(stdout,
              QStringLiteral("%1 %2: %3")
                  .arg(item.passed ? QStringLiteral("ok    ") : QStringLiteral("FAILED"), item.what,
                       printable(item.said)));
        if (!item.passed)
            print(stdout, QStringLiteral("       fix: %1").arg(printable(item.fix)));
        if (!item.warning.isEmpty())
            print(stdout, QStringLiteral("       warning: %1").arg(printable(item.warning)));
    }
    // kPartly when any check failed, kDone only when all of them passed, as the help text
    // promises.
    return passed ? Exit::kDone : Exit::kPartly;
}

}  // namespace

Command check()
{
    // Name, synopsis, help text and the --server option. The 0 and 1 bound the positional
    // arguments, with the message for giving more than one FOLDER.
    return {kName,
            QStringLiteral("[FOLDER | --server CONNINFO]"),
            QStringLiteral("  Says, as this user, what a station needs of its store (this user's, or the one named)\n"
                           "  and whether it works: the setting, the driver, the file or the server (the host and\n"
                           "  the sslmode libpq will use, with the service file and the environment), the password\n"
                           "  file, TLS and its root certificate, the role's rights, the table and its schema\n"
                           "  version, its index and the planner's statistics; each fault with its fix. A mode\n"
                           "  weaker than verify-ca to a host on the network fails. A warning line (not a fault)\n"
                           "  says when the role is the table's owner or may read it, as the officer's does.\n"
                           "  Exit status 0 only when all pass."),
            {ServerOption::option()},
            0,
            1,
            QStringLiteral("give at most one FOLDER"),
            run};
}

}  // namespace Commands
