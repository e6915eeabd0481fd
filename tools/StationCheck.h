#pragma once

#include "db/StoreLocation.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// candidate-db check: what a station needs of its store, each item tried as the station's own
// user would, and said with how to mend it.
namespace StationCheck {

struct Item
{
    QString what;  // "driver", "password", "connection", ...
    bool passed = false;
    QString said;  // what was found
    QString fix;  // how to mend it; empty when it passed
    QString warning;  // what passed but should be otherwise (a line of its own, not a failure)
    // A fault the setting asks for (a weak sslmode written out): obeyed, so it keeps no station
    // from working, though check fails it.
    bool asked = false;
};

// Every item for `location`, in the order a station meets them; stops at the first item that
// leaves nothing further to try (no driver, no connection).
std::vector<Item> run(const StoreLocation &location);

// Tries to open the store at `location` as a station would: nothing when it opens and holds
// the candidate table at this program's schema version (a fault the setting asks for does not
// count); else the reason and its fix, one line each.
std::optional<QStringList> tryStore(const StoreLocation &location);

}  // namespace StationCheck
