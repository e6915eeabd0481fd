#include "BenchServer.h"

#include "BenchData.h"

#include "record/CandidateSchema.h"

#include <QStringList>

#include <stdexcept>
#include <string>

namespace BenchServer {

QString columnList()
{
    return QStringList(CandidateSchema::columns().begin(), CandidateSchema::columns().end()).join(QLatin1Char(','));
}

Server::Server(TestServer::Options options)
{
    options.durable = true;
    server = std::make_unique<TestServer>(options);
    conninfo = server->createCandidateDatabase();
    PGconn *db = connect();
    const QByteArray copy = QStringLiteral("COPY tblCandidate (%1) FROM STDIN").arg(columnList()).toUtf8();
    PGresult *result = PQexec(db, copy.constData());
    if (PQresultStatus(result) != PGRES_COPY_IN)
        throw std::runtime_error(PQerrorMessage(db));
    PQclear(result);
    for (std::int64_t i = 0; i < kRows; ++i) {
        std::string line;
        for (const std::string &value : BenchData::rowValues(i))
            line += (line.empty() ? "" : "\t") + value;
        line += '\n';
        PQputCopyData(db, line.data(), int(line.size()));
    }
    PQputCopyEnd(db, nullptr);
    result = PQgetResult(db);
    if (PQresultStatus(result) != PGRES_COMMAND_OK)
        throw std::runtime_error(PQerrorMessage(db));
    PQclear(result);
    PQclear(PQexec(db, "ANALYZE tblCandidate"));
    PQfinish(db);
}

PGconn *Server::connect() const
{
    PGconn *db = PQconnectdb(conninfo.toUtf8().constData());
    if (PQstatus(db) != CONNECTION_OK)
        throw std::runtime_error(PQerrorMessage(db));
    return db;
}

Server &plain()
{
    static Server s{TestServer::Options{}};
    return s;
}

Server &tls()
{
    static Server s{[] {
        TestServer::Options options;
        options.tls = true;
        options.certificateHost = QStringLiteral("db.test");
        return options;
    }()};
    return s;
}

QString tlsStation()
{
    Server &s = tls();
    return TestServer::asStation(s.conninfo)
        + QStringLiteral(" host=db.test hostaddr=127.0.0.1 sslmode=verify-full sslrootcert=%1")
              .arg(s.server->certificate());
}

}  // namespace BenchServer
