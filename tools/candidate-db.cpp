// candidate-db: creates the candidate database a station's control reads, records which store
// a station uses, brings a store to this program's schema, and gives the training officer the
// store as a whole.
//
//   candidate-db --help                 every command
//   candidate-db COMMAND --help         one command and its options
//
// Each command is a file of tools/commands; Cli parses the arguments. Exit status, for every
// command: 0 done, 1 partly done or rows refused, 2 a usage, file or store error, 3 no store
// set.

#include "Cli.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    return Cli::run(app.arguments().mid(1));
}
