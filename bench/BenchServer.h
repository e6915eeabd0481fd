#pragma once

#include "support/TestServer.h"

#include <QString>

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

    std::unique_ptr<TestServer> server;
    // The owner's connection string of the table's store.
    QString conninfo;
};

// The server without TLS, made on first use.
Server &plain();

// The server with TLS, its certificate made for the host name "db.test", made on first use,
// and the station role's connection string to its store as a station sets it: the name and
// its certificate verified (verify-full) over loopback, the password from the password file.
Server &tls();
QString tlsStation();

}  // namespace BenchServer
