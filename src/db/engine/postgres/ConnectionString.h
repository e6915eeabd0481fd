#pragma once

#ifndef PRJDARO_DB_LAYER
#error "the engines are the data-access layer's own: use db/Database.h"
#endif

#include "db/ServerConnection.h"

#include <QHash>
#include <QString>

#include <optional>

// A server's connection string as libpq reads it, the options libpq will use with it, and the
// whole string a station hands libpq.
namespace dao {

// The options libpq reads from a connection string, by its own parser: the string is then read
// exactly as the connection will read it (it splits on ASCII blanks only, for one). Keys are
// libpq's keywords; an option the string does not give is absent. Nothing when libpq refuses the
// string.
std::optional<QHash<QString, QString>> libpqOptions(const QString &conninfo);

// The options libpq will connect with for the whole string `all`: the string, then the service
// file it (or PGSERVICE) names, the environment (PGHOST, PGSSLMODE, ...) and libpq's defaults.
// Found by libpq itself, with nothing sent anywhere. Never holds a password (password and
// sslpassword are dropped). Nothing when libpq refuses the options.
std::optional<QHash<QString, QString>> optionsInEffect(const QString &all);

// Whether the options reach some host over a network: their hosts by name where they name them
// (the name is what verify-full checks), else their addresses.
bool reachesNetwork(const QHash<QString, QString> &options);

// Where the sslmode in `effective` (the options in effect for `all`) was written.
SslModeSource sslModeSource(const QString &all, const QHash<QString, QString> &effective);

// The whole string a server connection hands libpq: the station's defaults, its name as
// application_name, `conninfo`, and sslmode=verify-full when libpq would reach a host on the
// network with no sslmode written anywhere (its own default, prefer, falls back to clear text).
QString connectionOptions(const QString &conninfo);

// How long libpq waits for one host with the options in effect, in milliseconds; nothing for
// no limit.
std::optional<int> connectTimeoutMs(const QHash<QString, QString> &effective);

// How many hosts libpq tries, one after another.
int hostsTried(const QHash<QString, QString> &effective);

// Why a connection with the whole string `all` fails, found by trying it with libpq directly for
// at most `budgetMs` (nothing: as long as libpq takes).
ServerFailure connectFailure(const QString &all, std::optional<int> budgetMs);

}  // namespace dao
