#pragma once

#include <QCommandLineOption>
#include <QString>

// The --server CONNINFO option of the commands that set up a store or a station (init,
// configure, check, upgrade); the officer's commands have their own (StoreOptions).
namespace ServerOption {

// The option's name, "server".
QString name();
// The option itself, with its help text.
QCommandLineOption option();
// Whether the control would accept `conninfo`: a refusal is said and false returned, before
// anything is done; a connection string that is accepted but weak (a network host without
// verify-full) is warned about.
bool accepted(const QString &conninfo);

}  // namespace ServerOption
