#pragma once

#include "Command.h"

// Each of candidate-db's commands, defined in a file of its own named after it. Cli puts them
// in one table.
namespace Commands {

// Setting up a store and a station.
Command init();
Command configure();
Command check();
Command upgrade();
Command station();
Command showSetting();

// The training officer's commands, on one store each (StoreOptions).
Command list();
Command show();
Command exportStore();
Command import();
Command set();
Command erase();
Command log();
Command report();
Command codes();

}  // namespace Commands
