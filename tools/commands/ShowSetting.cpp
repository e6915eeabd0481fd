// candidate-db show-setting: the store this user's stations open.

#include "Commands.h"

#include "Exit.h"
#include "Terminal.h"
#include "platform/Settings.h"

#include <cstdio>

using Terminal::print;
using Terminal::printable;

namespace Commands {

namespace {

int run(const QCommandLineParser &, const QStringList &)
{
    // The same rule as the control's: a server, when one is set, replaces the folder.
    const QString server = Settings::databaseServer();
    if (!server.trimmed().isEmpty()) {
        print(stdout, QStringLiteral("server: %1").arg(printable(server)));
        return Exit::kDone;
    }
    if (!Settings::hasDatabaseFolder())
        return Exit::kNoStore;
    print(stdout, printable(Settings::databaseFolder()));
    return Exit::kDone;
}

}  // namespace

Command showSetting()
{
    return {QStringLiteral("show-setting"),
            QString(),
            QStringLiteral("  Prints this user's database folder, or \"server: CONNINFO\" when a server is set;\n"
                           "  exit status 3 when neither is set."),
            {},
            0,
            0,
            QStringLiteral("takes no arguments"),
            run};
}

}  // namespace Commands
