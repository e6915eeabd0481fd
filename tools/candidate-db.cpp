// candidate-db: creates the candidate database a station's control reads, records which store
// a station uses, and gives the training officer the store as a whole (OfficerCommands).
//
//   candidate-db --help                 every command
//   candidate-db COMMAND --help         one command and its options
//
// Every command has its own QCommandLineParser, built from one table of commands; a usage
// error changes nothing. Exit status, for every command: 0 done, 1 partly done or rows
// refused, 2 a usage, file or store error, 3 no store set.

#include "Commands.h"
#include "StationCheck.h"
#include "Terminal.h"
#include "db/Database.h"
#include "db/StoreLocation.h"
#include "officer/StoreFiles.h"
#include "platform/Settings.h"
#include "record/CandidateSchema.h"
#include "record/clsDatabaseAccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>

#include <cstdio>

using Terminal::print;
using Terminal::printable;

namespace Cli {

int usageError(const QString &command, const QString &text)
{
    print(stderr, QStringLiteral("candidate-db %1: %2").arg(command, printable(text)));
    print(stderr, QStringLiteral("Run candidate-db %1 --help for its arguments and options.").arg(command));
    return Exit::kFailed;
}

int error(const QString &text, int status)
{
    print(stderr, QStringLiteral("candidate-db: %1").arg(text));
    return status;
}

}  // namespace Cli

namespace {

const QString kConfigure = QStringLiteral("configure");
const QString kServer = QStringLiteral("server");

// The station would go on using the old store: say so rather than report success.
int settingNotWritten(int status)
{
    return Cli::error(
        QStringLiteral("cannot write the store setting to %1").arg(printable(Settings::open()->fileName())), status);
}

// A connection string the control would refuse is refused here too, before anything is done.
bool acceptedServer(const QString &conninfo)
{
    if (const auto refused = dao::checkLocation(StoreLocation::server(conninfo))) {
        Cli::error(printable(*refused));
        return false;
    }
    if (const auto warning = dao::connectionWarning(conninfo))
        Cli::error(*warning);
    return true;
}

bool recordServer(const QString &conninfo)
{
    if (!Settings::setDatabaseServer(conninfo))
        return false;
    print(stdout, QStringLiteral("database server set to %1").arg(printable(conninfo)));
    return true;
}

bool recordFolder(const QString &folder)
{
    const QString absolute = QFileInfo(folder).absoluteFilePath();
    // The folder is read only when no server is set.
    if (!Settings::setDatabaseFolder(absolute) || !Settings::setDatabaseServer(QString()))
        return false;
    print(stdout, QStringLiteral("database folder set to %1").arg(printable(absolute)));
    return true;
}

int init(const QCommandLineParser &options, const QStringList &args)
{
    const bool server = options.isSet(kServer);
    if (server == !args.isEmpty())
        return Cli::usageError(QStringLiteral("init"), QStringLiteral("give FOLDER or --server CONNINFO, one of them"));
    if (server && options.isSet(QStringLiteral("shared")))
        return Cli::usageError(QStringLiteral("init"), QStringLiteral("--shared is for a FOLDER, not a server"));
    const QStringList stationRoles
        = options.values(QStringLiteral("grant-station")) + options.values(QStringLiteral("grant"));
    const QStringList officerRoles = options.values(QStringLiteral("grant-officer"));
    if (!server && !(stationRoles + officerRoles).isEmpty())
        return Cli::usageError(
            QStringLiteral("init"),
            QStringLiteral("--grant, --grant-station and --grant-officer are for a server, not a FOLDER"));
    for (const QString &role : stationRoles + officerRoles) {
        if (const auto refused = dao::roleNameRefusal(role))
            return Cli::usageError(QStringLiteral("init"), *refused);
    }
    const bool configure = options.isSet(kConfigure);
    const bool sample = options.isSet(QStringLiteral("sample"));
    if (server) {
        const QString conninfo = options.value(kServer);
        if (!acceptedServer(conninfo))
            return Exit::kFailed;
        StoreFiles::ServerOptions serverOptions;
        serverOptions.sample = sample;
        serverOptions.stationRoles = stationRoles;
        serverOptions.officerRoles = officerRoles;
        try {
            StoreFiles::createServerTable(conninfo, serverOptions);
        } catch (const dao::DaoError &failure) {
            return Cli::error(printable(failure.text()));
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
            print(stdout,
                  QStringLiteral("created %1").arg(printable(StoreFiles::createDatabase(args.first(), fileOptions))));
        } catch (const dao::DaoError &failure) {
            return Cli::error(printable(failure.text()));
        }
    }
    if (sample)
        print(stdout, QStringLiteral("sample trainee: %1").arg(Privacy::maskNumber(CandidateSchema::kSampleNumber)));
    if (configure && !(server ? recordServer(options.value(kServer)) : recordFolder(args.first())))
        return settingNotWritten(Exit::kPartly);  // the store exists; only the setting is missing
    return Exit::kDone;
}

int configure(const QCommandLineParser &options, const QStringList &args)
{
    const bool server = options.isSet(kServer);
    if (server == !args.isEmpty())
        return Cli::usageError(kConfigure, QStringLiteral("give FOLDER or --server CONNINFO, one of them"));
    if (server) {
        const QString conninfo = options.value(kServer);
        if (!acceptedServer(conninfo))
            return Exit::kFailed;
        // A station set up against a server it cannot reach would fail only at the trainee's
        // first OK: tried now, unless the server is not there yet (--no-check).
        if (!options.isSet(QStringLiteral("no-check"))) {
            if (const auto fault = StationCheck::tryStore(StoreLocation::server(conninfo))) {
                for (const QString &line : *fault)
                    Cli::error(printable(line));
                Cli::error(QStringLiteral("nothing recorded; --no-check records the setting all the same"));
                return Exit::kFailed;
            }
        }
        return recordServer(conninfo) ? Exit::kDone : settingNotWritten(Exit::kFailed);
    }
    if (!recordFolder(args.first()))
        return settingNotWritten(Exit::kFailed);
    // Kept: a folder may be filled later. Until then the control finishes with its database error.
    const QString absolute = QFileInfo(args.first()).absoluteFilePath();
    if (!Paths::findDatabaseFile(absolute))
        Cli::error(QStringLiteral("no database in %1 yet (%2); create one with: candidate-db init %1")
                       .arg(printable(absolute), Paths::kDatabaseFileName),
                   Exit::kDone);
    return Exit::kDone;
}

int check(const QCommandLineParser &options, const QStringList &args)
{
    if (options.isSet(kServer) && !args.isEmpty())
        return Cli::usageError(QStringLiteral("check"), QStringLiteral("give FOLDER or --server CONNINFO, not both"));
    std::optional<StoreLocation> location;
    if (options.isSet(kServer)) {
        location = StoreLocation::server(options.value(kServer));
    } else if (!args.isEmpty()) {
        const auto file = Paths::findDatabaseFile(args.first());
        location = StoreLocation::file(
            file.value_or(QDir(QFileInfo(args.first()).absoluteFilePath()).filePath(Paths::kDatabaseFileName)));
    } else {
        if (Settings::databaseServer().trimmed().isEmpty() && !Settings::hasDatabaseFolder())
            return Cli::error(QStringLiteral("no store is set for this user: candidate-db configure FOLDER, or "
                                             "configure --server CONNINFO"),
                              Exit::kNoStore);
        location = clsDatabaseAccess::configuredLocation().value_or(
            StoreLocation::file(QDir(Settings::databaseFolder()).filePath(Paths::kDatabaseFileName)));
    }
    bool passed = true;
    for (const StationCheck::Item &item : StationCheck::run(*location)) {
        passed = passed && item.passed;
        print(stdout,
              QStringLiteral("%1 %2: %3")
                  .arg(item.passed ? QStringLiteral("ok    ") : QStringLiteral("FAILED"), item.what,
                       printable(item.said)));
        if (!item.passed)
            print(stdout, QStringLiteral("       fix: %1").arg(printable(item.fix)));
    }
    return passed ? Exit::kDone : Exit::kPartly;
}

int showSetting(const QCommandLineParser &, const QStringList &)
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

std::vector<Command> commandTable()
{
    const QCommandLineOption server(kServer,
                                    QStringLiteral("the PostgreSQL server, a libpq connection string "
                                                   "without a password (libpq reads ~/.pgpass)"),
                                    QStringLiteral("CONNINFO"));
    std::vector<Command> commands{
        {QStringLiteral("init"),
         QStringLiteral("FOLDER [--configure] [--shared] [--sample]\n"
                        "       candidate-db init --server CONNINFO [--configure] [--grant-station ROLE]\n"
                        "            [--grant-officer ROLE] [--sample]"),
         QStringLiteral("  Creates an empty candidate database dbLocal.mdb in FOLDER (mode 0600), or the table\n"
                        "  tblCandidate on the PostgreSQL server CONNINFO names, run as its owner, with the audit\n"
                        "  trail and the functions the stations use. Refuses when it exists.\n"
                        "  --sample adds one sample trainee (number %1).")
             .arg(Privacy::maskNumber(CandidateSchema::kSampleNumber)),
         {QCommandLineOption(kConfigure, QStringLiteral("record the new store as this user's store")),
          QCommandLineOption(QStringLiteral("shared"),
                             QStringLiteral("mode 0660, for a folder that several station accounts share through "
                                            "a group")),
          QCommandLineOption(QStringLiteral("sample"),
                             QStringLiteral("add one sample trainee (number %1)")
                                 .arg(Privacy::maskNumber(CandidateSchema::kSampleNumber))),
          server,
          QCommandLineOption(QStringLiteral("grant-station"),
                             QStringLiteral("ROLE may only look up one number (at most 30 a minute) and save one "
                                            "registration, through the owner's functions; no right on the table"),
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
         init},
        {kConfigure,
         QStringLiteral("FOLDER | --server CONNINFO [--no-check]"),
         QStringLiteral("  Records FOLDER as this user's database folder (and forgets a server setting), or the\n"
                        "  server as this user's store (the folder is then not read). The server is tried first:\n"
                        "  when it cannot be used, nothing is recorded and the reason is said."),
         {server,
          QCommandLineOption(QStringLiteral("no-check"),
                             QStringLiteral("record the server without trying it (a station set up before its "
                                            "server)"))},
         0,
         1,
         QStringLiteral("give one FOLDER"),
         configure},
        {QStringLiteral("check"),
         QStringLiteral("[FOLDER | --server CONNINFO]"),
         QStringLiteral("  Says, as this user, what a station needs of its store (this user's, or the one named)\n"
                        "  and whether it works: the setting, the driver, the file or the server, TLS and its\n"
                        "  certificate, the password file, the role's rights, the table, its index and the\n"
                        "  planner's statistics; each fault with its fix. Exit status 0 only when all pass."),
         {server},
         0,
         1,
         QStringLiteral("give at most one FOLDER"),
         check},
        {QStringLiteral("show-setting"),
         QString(),
         QStringLiteral("  Prints this user's database folder, or \"server: CONNINFO\" when a server is set;\n"
                        "  exit status 3 when neither is set."),
         {},
         0,
         0,
         QStringLiteral("takes no arguments"),
         showSetting},
    };
    for (Command &command : OfficerCommands::commands())
        commands.push_back(std::move(command));
    return commands;
}

QString synopsisLine(const Command &command)
{
    return QStringLiteral("usage: candidate-db %1%2")
        .arg(command.name, command.synopsis.isEmpty() ? QString() : QLatin1Char(' ') + command.synopsis);
}

QString commandHelp(const Command &command)
{
    QStringList lines{synopsisLine(command), command.description};
    if (!command.options.isEmpty()) {
        lines << QStringLiteral("options:");
        for (const QCommandLineOption &option : command.options) {
            QString name = QStringLiteral("--") + option.names().first();
            if (!option.valueName().isEmpty())
                name += QLatin1Char(' ') + option.valueName();
            lines << QStringLiteral("  %1  %2").arg(name, -24).arg(option.description());
        }
        lines << QStringLiteral("  %1  %2").arg(QStringLiteral("-h, --help"), -24).arg(QStringLiteral("this help"));
    }
    return lines.join(QLatin1Char('\n'));
}

QString generalHelp(const std::vector<Command> &commands)
{
    QStringList parts;
    for (const Command &command : commands)
        parts << synopsisLine(command) + QLatin1Char('\n') + command.description;
    parts << OfficerCommands::storeHelp();
    parts << QStringLiteral("candidate-db COMMAND --help shows a command's options. Put -- before a FILE whose "
                            "name begins with -.");
    return parts.join(QLatin1Char('\n'));
}

// The command's options that take a value, by every name.
bool takesValue(const Command &command, const QString &name)
{
    for (const QCommandLineOption &option : command.options) {
        if (option.names().contains(name))
            return !option.valueName().isEmpty();
    }
    return false;
}

// QCommandLineParser takes whatever follows an option as its value: "--server --yes" would
// name a server "--yes". A value that looks like an option is a forgotten value here; a value
// that truly begins with "-" is given as --name=VALUE.
QString forgottenValue(const Command &command, const QStringList &args)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (arg == QLatin1String("--"))
            break;
        if (!arg.startsWith(QLatin1Char('-')) || arg.contains(QLatin1Char('=')))
            continue;
        const QString name = arg.mid(arg.startsWith(QLatin1String("--")) ? 2 : 1);
        if (!takesValue(command, name))
            continue;
        if (i + 1 == args.size() || (args.at(i + 1).startsWith(QLatin1Char('-')) && args.at(i + 1) != u"-"))
            return QStringLiteral("--%1 needs a value").arg(name);
        ++i;
    }
    return {};
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const std::vector<Command> commands = commandTable();
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        print(stderr, generalHelp(commands));
        return Exit::kFailed;
    }
    const QString name = args.first();
    if (name == QLatin1String("--help") || name == QLatin1String("-h") || name == QLatin1String("help")) {
        const auto asked = args.size() > 1
            ? std::find_if(commands.begin(), commands.end(), [&](const Command &c) { return c.name == args.at(1); })
            : commands.end();
        print(stdout, asked != commands.end() ? commandHelp(*asked) : generalHelp(commands));
        return Exit::kDone;
    }
    const auto command
        = std::find_if(commands.begin(), commands.end(), [&](const Command &c) { return c.name == name; });
    if (command == commands.end()) {
        print(stderr, QStringLiteral("candidate-db: unknown command \"%1\"").arg(printable(name, true)));
        print(stderr, QStringLiteral("Run candidate-db --help for the commands."));
        return Exit::kFailed;
    }

    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions(command->options);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    parser.addOption(help);
    const QStringList rest = args.mid(1);
    if (const QString fault = forgottenValue(*command, rest); !fault.isEmpty())
        return Cli::usageError(name, fault);
    if (!parser.parse(QStringList{QStringLiteral("candidate-db")} + rest)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (unknown.isEmpty())
            return Cli::usageError(name, parser.errorText());
        // An option of another command is named as such.
        const QString option = unknown.first();
        for (const Command &other : commands) {
            for (const QCommandLineOption &known : other.options) {
                if (known.names().contains(option))
                    return Cli::usageError(name,
                                           QStringLiteral("--%1 does not go with %2 (it is an option of %3)")
                                               .arg(option, name, other.name));
            }
        }
        return Cli::usageError(name, QStringLiteral("unknown option --%1").arg(option));
    }
    if (parser.isSet(help)) {
        print(stdout, commandHelp(*command));
        return Exit::kDone;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() < command->minPositional || positional.size() > command->maxPositional)
        return Cli::usageError(name, command->positionalFault);
    return command->run(parser, positional);
}
