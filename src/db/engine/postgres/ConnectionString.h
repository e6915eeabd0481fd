#pragma once

#ifndef PRJDARO_DB_LAYER
#error "the engines are the data-access layer's own: use db/Database.h"
#endif

#include <QHash>
#include <QString>

#include <optional>

// A server's connection string as libpq reads it, and the whole string a station hands libpq.
namespace dao {

// The options libpq reads from a connection string, by its own parser: the string is then read
// exactly as the connection will read it (it splits on ASCII blanks only, for one). Keys are
// libpq's keywords; an option the string does not give is absent. Nothing when libpq refuses the
// string.
std::optional<QHash<QString, QString>> libpqOptions(const QString &conninfo);

// Whether the string reaches some host over a network: its hosts by name where it names them
// (the name is what verify-full checks), else its addresses.
bool reachesNetwork(const QHash<QString, QString> &options);

// The whole string a server connection hands libpq: the station's defaults, its name as
// application_name, `conninfo`, and sslmode=verify-full for a host on the network when
// `conninfo` names no sslmode.
QString connectionOptions(const QString &conninfo);

}  // namespace dao
