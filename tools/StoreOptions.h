#pragma once

#include "db/Database.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>

#include <functional>

// The store an officer's command works on (list, show, export, import, erase, log): --folder DIR
// (the database file in DIR), --server CONNINFO, or else the store this user's setting names.
namespace StoreOptions {

// --folder DIR and --server CONNINFO, for a command's table of options.
QList<QCommandLineOption> options();
// The store options and the exit status table, as the general help says them.
QString help();
// Opens the store the options name, as the officer (OfficerStore::open), and returns what
// `body` returns on it. A store that cannot be named or opened, or a DaoError from `body`, is
// said on the standard error with the status it calls for.
int withStore(const QCommandLineParser &options, const std::function<int(dao::Database &)> &body);

}  // namespace StoreOptions
