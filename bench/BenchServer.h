#pragma once

#include "support/TestServer.h"

#include <QString>
#include <QStringList>

#include <libpq-fe.h>

#include <memory>

// A throwaway PostgreSQL server of the benchmarks' own (durable: fsync on), holding a
// candidate table of 100,000 trainees loaded with COPY, as BenchData::rowValues gives them.
namespace BenchServer {

constexpr std::int64_t kRows = 100000;

// The 24 column names joined by commas.
QString columnList();

struct Server
{
    explicit Server(TestServer::Options options);
    // A bare libpq connection as the table's owner; throws std::runtime_error on failure.
    PGconn *connect() const;
    // A new store on this server holding the kRows trainees; its owner's connection string.
    QString loadedStore() const;
    // Stations' login roles, added by the table's owner (Database::addStation, at most
    // `connections` connections each), their passwords put in a password file of the
    // benchmark's own (PGPASSFILE), as a station keeps its own in ~/.pgpass. Returns `names`.
    QStringList addStations(const QStringList &names, int connections) const;

    std::unique_ptr<TestServer> server;
    // The owner's connection string of the table's store.
    QString conninfo;
};

// `conninfo` (an owner's, as above) logged in as `role`.
QString asRole(const QString &conninfo, const QString &role);

// The server without TLS, made on first use.
Server &plain();

// The server with TLS, its certificate made for the host name "db.test", made on first use,
// and the station role's connection string to its store as a station sets it: the name and
// its certificate verified (verify-full) over loopback, the password from the password file.
Server &tls();
QString tlsStation();

}  // namespace BenchServer
