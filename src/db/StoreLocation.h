#pragma once

#include <QString>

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
