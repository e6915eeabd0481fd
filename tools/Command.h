#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// One of candidate-db's commands: its arguments, its options (parsed by a QCommandLineParser of
// its own) and what runs it. Cli holds the table of them all.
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
