// candidate-db show-setting: the store this user's stations open.

#include "Commands.h"

#include "Errors.h"
#include "Exit.h"
#include "Terminal.h"
#include "db/ServerConnection.h"
#include "db/StoreLocation.h"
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
        // A hand-written setting the control refuses may hold a password: shown as libpq reads it,
        // with the secret masked, and never as written.
        if (const auto refused = dao::checkConnectionString(server)) {
            const auto shown = dao::connectionStringShown(server);
            print(stdout,
                  QStringLiteral("server: %1")
                      .arg(shown ? printable(*shown)
                                 : QStringLiteral("(not shown: libpq cannot read it, so what in it may be a "
                                                  "password cannot be told)")));
            return Errors::say(QStringLiteral("the control refuses this setting: %1 Record one it accepts with "
                                              "candidate-db configure --server CONNINFO, the password left out "
                                              "(libpq reads it from ~/.pgpass).")
                                   .arg(printable(*refused)),
                               Exit::kFailed);
        }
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
                           "  exit status 3 when neither is set. A server setting the control refuses (one holding\n"
                           "  a password, written by hand) is shown as libpq reads it with the password as ***,\n"
                           "  followed by the reason and its fix on the standard error; exit status 2."),
            {},
            0,
            0,
            QStringLiteral("takes no arguments"),
            run};
}

}  // namespace Commands
