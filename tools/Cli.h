#pragma once

#include <QStringList>

// candidate-db's command line: the table of its commands, the general help, and the parsing of
// one command's arguments with a QCommandLineParser of its own. A usage error changes nothing.
namespace Cli {

// Runs candidate-db with `arguments` (without the program's name): the general help, a
// command's help, or the command; returns the exit status (Exit). Needs a QCoreApplication.
int run(const QStringList &arguments);

}  // namespace Cli
