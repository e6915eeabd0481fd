/*
 * Runs candidate-db: the first argument picks a command from a fixed table, or asks for the
 * general help or one command's help. A chosen command gets a fresh QCommandLineParser holding its
 * own options plus -h/--help. The remaining arguments are first scanned for options left without a
 * value, then parsed, then their positional count is checked against the command's bounds. Only
 * then does the command's run function get the parser and the positionals. Every usage fault goes
 * through Errors::usage and returns before the command runs.
 */
#include "Cli.h"

#include "Errors.h"
#include "StoreOptions.h"
#include "Terminal.h"
#include "commands/Commands.h"

#include <algorithm>
#include <cstdio>
#include <vector>

using Terminal::print;
using Terminal::printable;

namespace Cli {

namespace {

// Every command, in the order the general help lists them.
std::vector<Command> commandTable()
{
    return {
        Commands::init(),        Commands::configure(), Commands::check(), Commands::upgrade(),     Commands::station(),
        Commands::showSetting(), Commands::list(),      Commands::show(),  Commands::exportStore(), Commands::import(),
        Commands::set(),         Commands::erase(),     Commands::log(),   Commands::report(),      Commands::codes(),
    };
}

QString synopsisLine(const Command &command)
{
    // An empty synopsis adds nothing, so no trailing space is left; a command "x" with synopsis
    // "FILE" reads "usage: candidate-db x FILE".
    return QStringLiteral("usage: candidate-db %1%2")
        .arg(command.name, command.synopsis.isEmpty() ? QString() : QLatin1Char(' ') + command.synopsis);
}

QString commandHelp(const Command &command)
{
    QStringList lines{synopsisLine(command), command.description};
    if (!command.options.isEmpty()) {
        lines << QStringLiteral("options:");
        for (const QCommandLineOption &option : command.options) {
            // Only the option's first name is shown, with "--" even when it is one letter long;
            // its other names are not listed.
            QString name = QStringLiteral("--") + option.names().first();
            if (!option.valueName().isEmpty())
                name += QLatin1Char(' ') + option.valueName();
            // A width of -24 left-aligns the name in 24 columns so the descriptions line up; a
            // longer name pushes its description to the right.
            lines << QStringLiteral("  %1  %2").arg(name, -24).arg(option.description());
        }
        // Listed only for commands with options of their own, though run accepts -h/--help for
        // every command.
        lines << QStringLiteral("  %1  %2").arg(QStringLiteral("-h, --help"), -24).arg(QStringLiteral("this help"));
    }
    return lines.join(QLatin1Char('\n'));
}

QString generalHelp(const std::vector<Command> &commands)
{
    QStringList parts;
    for (const Command &command : commands)
        parts << synopsisLine(command) + QLatin1Char('\n') + command.description;
    parts << StoreOptions::help();
    parts << QStringLiteral("candidate-db COMMAND --help shows a command's options. Put -- before a FILE whose "
                            "name begins with -.");
    return parts.join(QLatin1Char('\n'));
}

// The command's options that take a value, by every name.
bool takesValue(const Command &command, const QString &name)
{
    for (const QCommandLineOption &option : command.options) {
        // Matches any of the option's names. An unknown name yields false, so forgottenValue
        // passes it over and the parser reports it.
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
        // Whatever follows "--" is positional, so the scan stops there.
        if (arg == QLatin1String("--"))
            break;
        // Positionals and the --name=VALUE form are skipped; an attached value cannot be
        // forgotten.
        if (!arg.startsWith(QLatin1Char('-')) || arg.contains(QLatin1Char('=')))
            continue;
        // "-server" and "--server" both become "server", matching the ParseAsLongOptions mode that
        // run sets.
        const QString name = arg.mid(arg.startsWith(QLatin1String("--")) ? 2 : 1);
        if (!takesValue(command, name))
            continue;
        // For ["--server", "--yes"] the next argument starts with "-", so the result is "--server
        // needs a value"; a trailing "--server" fails the same way. A lone "-" counts as a value.
        if (i + 1 == args.size() || (args.at(i + 1).startsWith(QLatin1Char('-')) && args.at(i + 1) != u"-"))
            return QStringLiteral("--%1 needs a value").arg(name);
        // Steps over the consumed value so that a value of "-" is not examined as an option.
        ++i;
    }
    return {};
}

}  // namespace

int run(const QStringList &args)
{
    const std::vector<Command> commands = commandTable();
    // Bare invocation prints the general help to stderr and fails, unlike an explicit help
    // request.
    if (args.isEmpty()) {
        print(stderr, generalHelp(commands));
        return Exit::kFailed;
    }
    const QString name = args.first();
    if (name == QLatin1String("--help") || name == QLatin1String("-h") || name == QLatin1String("help")) {
        // "help NAME" gives that command's help. An unknown or missing NAME falls back to the
        // general help, still with kDone.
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
    // Makes "-server" mean "--server" rather than a cluster of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions(command->options);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    parser.addOption(help);
    const QStringList rest = args.mid(1);
    // Checked before parsing, since the parser would silently take the next option as the value.
    if (const QString fault = forgottenValue(*command, rest); !fault.isEmpty())
        return Errors::usage(name, fault);
    // The parser skips its first element as the program name, so one is prepended to the arguments
    // after the command name.
    if (!parser.parse(QStringList{QStringLiteral("candidate-db")} + rest)) {
        const QStringList unknown = parser.unknownOptionNames();
        // Faults other than an unknown option are reported in the parser's own words.
        if (unknown.isEmpty())
            return Errors::usage(name, parser.errorText());
        // An option of another command is named as such.
        const QString option = unknown.first();
        // Only the first unknown name is examined. The current command's own options cannot match
        // here, since they were known to the parser.
        for (const Command &other : commands) {
            for (const QCommandLineOption &known : other.options) {
                if (known.names().contains(option))
                    return Errors::usage(name,
                                         QStringLiteral("--%1 does not go with %2 (it is an option of %3)")
                                             .arg(option, name, other.name));
            }
        }
        return Errors::usage(name, QStringLiteral("unknown option --%1").arg(option));
    }
    // Help is checked after parsing but before the positional count, so "x --help" works without
    // the required arguments.
    if (parser.isSet(help)) {
        print(stdout, commandHelp(*command));
        return Exit::kDone;
    }
    const QStringList positional = parser.positionalArguments();
    // The command's own message explains the count it expects.
    if (positional.size() < command->minPositional || positional.size() > command->maxPositional)
        return Errors::usage(name, command->positionalFault);
    return command->run(parser, positional);
}

}  // namespace Cli
