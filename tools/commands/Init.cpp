// candidate-db init: creates a store, a database file in a folder or the table on a server.

#include "Commands.h"

#include "Errors.h"
#include "ServerOption.h"
#include "StoreSetting.h"
#include "Terminal.h"
#include "db/Database.h"
#include "officer/StoreFiles.h"
#include "platform/Settings.h"
#include "record/CandidateSchema.h"

#include <cstdio>

using Terminal::print;
using Terminal::printable;

namespace Commands {

namespace {

// Builds the init command: init() declares its options and help, and run() checks how the options
// and arguments combine, then creates either a database file in the one FOLDER argument with
// StoreFiles::createDatabase or the table on a server with StoreFiles::createServerTable. A server
// run gets back statements left for a superuser, which run prints last. After creating the store,
// --configure records it as the user's store and --sample prints the masked sample number. A
// dao::DaoError from the store layer becomes a printed error and its exit code. A setting that
// cannot be written after the store exists gives Exit::kPartly.
const QString kName = QStringLiteral("init");

int run(const QCommandLineParser &options, const QStringList &args)
{
    const bool server = options.isSet(ServerOption::name());
    // Exactly one of --server and a FOLDER must be given: with neither, server is false and
    // !args.isEmpty() is false, so the two sides are equal and the run is refused; with both, both
    // sides are true and it is refused as well.
    if (server == !args.isEmpty())
        return Errors::usage(kName, QStringLiteral("give FOLDER or --server CONNINFO, one of them"));
    if (server && options.isSet(QStringLiteral("shared")))
        return Errors::usage(kName, QStringLiteral("--shared is for a FOLDER, not a server"));
    // --grant is merged into the station roles, so the older and newer spellings behave alike and
    // may be mixed; duplicates are not removed here.
    const QStringList stationRoles
        = options.values(QStringLiteral("grant-station")) + options.values(QStringLiteral("grant"));
    const QStringList officerRoles = options.values(QStringLiteral("grant-officer"));
    // Grants only mean something on a server, so a folder run with any grant is refused before
    // anything is created.
    if (!server && !(stationRoles + officerRoles).isEmpty())
        return Errors::usage(
            kName, QStringLiteral("--grant, --grant-station and --grant-officer are for a server, not a FOLDER"));
    // Every role name is checked before the server is touched, and the first refusal's own text
    // becomes the usage message.
    for (const QString &role : stationRoles + officerRoles) {
        if (const auto refused = dao::roleNameRefusal(role))
            return Errors::usage(kName, *refused);
    }
    const bool configure = options.isSet(QStringLiteral("configure"));
    const bool sample = options.isSet(QStringLiteral("sample"));
    // Filled only on the server path; for a folder it stays empty, so the superuser section at the
    // end is skipped.
    QStringList superuser;
    if (server) {
        const QString conninfo = options.value(ServerOption::name());
        // ServerOption::accepted says why it refuses, so this line only returns the failure code.
        if (!ServerOption::accepted(conninfo))
            return Exit::kFailed;
        StoreFiles::ServerOptions serverOptions;
        serverOptions.sample = sample;
        serverOptions.stationRoles = stationRoles;
        serverOptions.officerRoles = officerRoles;
        try {
            // The returned statements are what the owner could not do; if a DaoError is thrown,
            // nothing is reported as created.
            superuser = StoreFiles::createServerTable(conninfo, serverOptions);
        } catch (const dao::DaoError &failure) {
            return Errors::say(printable(failure.text()));
        }
        print(stdout, QStringLiteral("created %1 on the server").arg(CandidateSchema::kTable));
        for (const QString &role : stationRoles)
            print(
                stdout,
                QStringLiteral("%1 may look up one number and save one registration (a station)").arg(printable(role)));
        for (const QString &role : officerRoles)
            print(stdout,
                  QStringLiteral("%1 may list, show, export, import, erase and read the log (an officer)")
                      .arg(printable(role)));
    } else {
        StoreFiles::CreateOptions fileOptions;
        fileOptions.shared = options.isSet(QStringLiteral("shared"));
        fileOptions.sample = sample;
        try {
            // args.first() exists here because the check at the top demands a FOLDER whenever
            // --server is absent; the printed path is the one createDatabase returns, escaped for
            // the terminal.
            print(stdout,
                  QStringLiteral("created %1").arg(printable(StoreFiles::createDatabase(args.first(), fileOptions))));
        } catch (const dao::DaoError &failure) {
            return Errors::say(printable(failure.text()));
        }
    }
    if (sample)
        print(stdout, QStringLiteral("sample trainee: %1").arg(Privacy::maskNumber(CandidateSchema::kSampleNumber)));
    // --configure records what was typed (the conninfo, or the FOLDER as given) and not the path
    // createDatabase printed. This runs only after the store was created and the sample line
    // printed, so a failed setting leaves all of that in place.
    if (configure
        && !(server ? StoreSetting::recordServer(options.value(ServerOption::name()))
                    : StoreSetting::recordFolder(args.first())))
        return StoreSetting::notWritten(Exit::kPartly);  // the store exists; only the setting is missing
    if (!superuser.isEmpty()) {
        // The owner cannot take these from every role; until a superuser does, a station could
        // hold the locks others need. Last, so that the statements can be taken as they stand.
        print(stdout,
              QStringLiteral("left for a superuser, who alone may take from every role what a station could "
                             "misuse; a superuser runs:"));
        // Each statement is printed escaped on a line of its own, in the order createServerTable
        // returned them.
        for (const QString &statement : superuser)
            print(stdout, printable(statement));
    }
    return Exit::kDone;
}

}  // namespace

// The help text and the --sample description both pass the sample number through
// Privacy::maskNumber, as run does when it prints it; --grant keeps working as a second name that
// run folds into the station roles.
Command init()
{
    return {
        kName,
        QStringLiteral("FOLDER [--configure] [--shared] [--sample]\n"
                       "       candidate-db init --server CONNINFO [--configure] [--grant-station ROLE]\n"
                       "            [--grant-officer ROLE] [--sample]"),
        QStringLiteral("  Creates an empty candidate database dbLocal.mdb in FOLDER (mode 0600), or the table\n"
                       "  tblCandidate on the PostgreSQL server CONNINFO names, run as its owner, with the audit\n"
                       "  trail and the functions the stations use, and says what a superuser has yet to run.\n"
                       "  Refuses when it exists, or in a schema every role may create in.\n"
                       "  --sample adds one sample trainee (number %1).")
            .arg(Privacy::maskNumber(CandidateSchema::kSampleNumber)),
        {QCommandLineOption(QStringLiteral("configure"), QStringLiteral("record the new store as this user's store")),
         QCommandLineOption(QStringLiteral("shared"),
                            QStringLiteral("mode 0660, for a folder that several station accounts share through "
                                           "a group")),
         QCommandLineOption(QStringLiteral("sample"),
                            QStringLiteral("add one sample trainee (number %1)")
                                .arg(Privacy::maskNumber(CandidateSchema::kSampleNumber))),
         ServerOption::option(),
         QCommandLineOption(QStringLiteral("grant-station"),
                            QStringLiteral("ROLE (shared by several stations) joins candidate_station: it may only "
                                           "look up one number and save one registration, through the owner's "
                                           "functions; no right on the table. A station of its own: station add"),
                            QStringLiteral("ROLE")),
         QCommandLineOption(QStringLiteral("grant-officer"),
                            QStringLiteral("ROLE may run the officer's commands: list, show, export, import, "
                                           "erase, log"),
                            QStringLiteral("ROLE")),
         QCommandLineOption(QStringLiteral("grant"), QStringLiteral("the older name of --grant-station"),
                            QStringLiteral("ROLE"))},
        0,
        1,
        QStringLiteral("give one FOLDER"),
        run};
}

}  // namespace Commands
