#pragma once

#include <QString>

#include <optional>

// Where the candidate store lives: an SQLite file (the default) or a PostgreSQL server. Only
// the data-access layer looks at the engine; everything above it takes a location and goes on.
struct StoreLocation
{
    enum class Engine { SQLite, PostgreSQL };

    Engine engine = Engine::SQLite;
    // SQLite: the database file's path. PostgreSQL: a libpq connection string, never holding a
    // password (libpq reads it from ~/.pgpass or a service file).
    QString target;

    static StoreLocation file(const QString &path) { return {Engine::SQLite, path}; }
    static StoreLocation server(const QString &conninfo) { return {Engine::PostgreSQL, conninfo}; }
    bool isServer() const { return engine == Engine::PostgreSQL; }
    // The store as a message names it: the file's path, or "the server" (never the connection
    // string, which may say more than a message should).
    QString describe() const { return isServer() ? QStringLiteral("the server") : target; }
};

namespace dao {

// Why `location` cannot be opened as it stands (a server connection string holding a
// password, or not of keyword=value pairs), or nothing when it may be tried. Opening checks
// the same; this lets a tool refuse a setting before it records it.
std::optional<QString> checkLocation(const StoreLocation &location);

// The check of checkLocation() for a libpq connection string, read by libpq's own parser as the
// connection reads it: keyword=value pairs only, no password or sslpassword (libpq reads them
// from ~/.pgpass or a service file) and no ';' (Qt's driver reads it as a separator). The
// refusal never quotes the string.
std::optional<QString> checkConnectionString(const QString &conninfo);

// A warning for a connection string that reaches a host on the network with an sslmode weaker
// than verify-full written out (it is obeyed); nothing otherwise. Without an sslmode such a
// host is reached with verify-full.
std::optional<QString> connectionWarning(const QString &conninfo);

// Why a role name may not be given rights: empty, a name PostgreSQL reads as a keyword in a
// GRANT (public, none, current_user, ...) or one of its reserved pg_ names. Nothing when it may.
std::optional<QString> roleNameRefusal(const QString &role);

}  // namespace dao
