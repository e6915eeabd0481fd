#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// candidate-db's commands, one table: each command's arguments, its options (parsed by a
// QCommandLineParser of its own) and what runs it.

// The exit status of every command.
namespace Exit {
constexpr int kDone = 0;  // done
constexpr int kPartly = 1;  // partly done: rows refused or skipped, a number not found, an erase declined
constexpr int kFailed = 2;  // a usage error, or a file or store that cannot be used: nothing was done
constexpr int kNoStore = 3;  // no store given and none set for this user
}  // namespace Exit

struct Command
{
    QString name;
    QString synopsis;  // the arguments, as "candidate-db NAME SYNOPSIS" shows them
    QString description;  // what it does, in a few indented lines
    QList<QCommandLineOption> options;
    int minPositional = 0;
    int maxPositional = 0;
    QString positionalFault;  // said when the count of arguments is wrong
    // Runs the command on the parsed options and the positional arguments; the exit status.
    std::function<int(const QCommandLineParser &, const QStringList &)> run;
};

namespace OfficerCommands {

// list, show, export, import, erase, log.
std::vector<Command> commands();
// What the officer's commands share: the store options, and the exit status table.
QString storeHelp();

}  // namespace OfficerCommands

namespace Cli {

// Says what went wrong and where to read about it; returns Exit::kFailed.
int usageError(const QString &command, const QString &text);
// "candidate-db: TEXT" on the standard error; returns `status`.
int error(const QString &text, int status = Exit::kFailed);

}  // namespace Cli
