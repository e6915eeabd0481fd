/*
 * Provides PostgreSQL servers for the benchmarks, each holding a store loaded with kRows generated
 * trainees. A Server starts a durable TestServer, then loadedStore creates a store and bulk-loads
 * it with COPY, keeping the owner's connection string in conninfo. addStations adds login roles
 * through the owner and records their passwords in a per-process password file set through
 * PGPASSFILE. plain and tls each build their server once on first call, and tlsStation connects to
 * the TLS one with full certificate checking.
 */
#include "BenchServer.h"

#include "BenchData.h"

#include "db/Database.h"
#include "record/CandidateSchema.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <stdexcept>
#include <string>

namespace BenchServer {

QString columnList()
{
    // The column order must match the order of BenchData::rowValues, since COPY maps each
    // tab-separated value by position.
    return QStringList(CandidateSchema::columns().begin(), CandidateSchema::columns().end()).join(QLatin1Char(','));
}

Server::Server(TestServer::Options options)
{
    // Durability is forced whatever the caller passed, and the server must exist before
    // loadedStore runs.
    options.durable = true;
    server = std::make_unique<TestServer>(options);
    conninfo = loadedStore();
}

QString Server::loadedStore() const
{
    const QString store = server->createCandidateDatabase();
    PGconn *db = PQconnectdb(store.toUtf8().constData());
    if (PQstatus(db) != CONNECTION_OK)
        throw std::runtime_error(PQerrorMessage(db));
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
    // ANALYZE gives the planner statistics for the freshly loaded rows before any benchmark
    // queries them.
    PQclear(PQexec(db, "ANALYZE tblCandidate"));
    PQfinish(db);
    return store;
}

QStringList Server::addStations(const QStringList &names, int connections) const
{
    // The file starts with whatever the one already in use held (the test station's password).
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/prjDaro-bench-pgpass-XXXXXX"));
    // This is built once per process: it copies the existing PGPASSFILE contents, adds a final
    // newline if needed, then points PGPASSFILE at the copy.
    static const QString path = [] {
        const QString file = QDir(folder.path()).filePath(QStringLiteral("pgpass"));
        QByteArray before;
        QFile current(QFile::decodeName(qgetenv("PGPASSFILE")));
        if (qEnvironmentVariableIsSet("PGPASSFILE") && current.open(QIODevice::ReadOnly))
            before = current.readAll();
        if (!before.isEmpty() && !before.endsWith('\n'))
            before += '\n';
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(before) < 0)
            throw std::runtime_error("cannot write the benchmark's password file");
        out.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        qputenv("PGPASSFILE", QFile::encodeName(file));
        return file;
    }();
    dao::Database owner(StoreLocation::server(conninfo));
    QFile file(path);
    // The file is opened for append on each call, so stations from earlier calls keep their lines.
    if (!file.open(QIODevice::Append))
        throw std::runtime_error("cannot write the benchmark's password file");
    for (const QString &name : names) {
        const dao::StationAccount account = owner.addStation(name, connections);
        // Password file lines are host:port:database:user:password; the wildcards make the
        // password match any server and database for that role.
        if (file.write(QStringLiteral("*:*:*:%1:%2\n").arg(name, account.password).toUtf8()) < 0)
            throw std::runtime_error("cannot write the benchmark's password file");
    }
    return names;
}

PGconn *Server::connect() const
{
    PGconn *db = PQconnectdb(conninfo.toUtf8().constData());
    if (PQstatus(db) != CONNECTION_OK)
        throw std::runtime_error(PQerrorMessage(db));
    return db;
}

QString asRole(const QString &conninfo, const QString &role)
{
    QString as = conninfo;
    // Only the literal "user=postgres" is replaced; a string without it comes back unchanged.
    as.replace(QLatin1String("user=postgres"), QStringLiteral("user=") + role);
    return as;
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
    // host=db.test is the name checked against the certificate, while hostaddr makes the
    // connection go to loopback without a name lookup.
    return TestServer::asStation(s.conninfo)
        + QStringLiteral(" host=db.test hostaddr=127.0.0.1 sslmode=verify-full sslrootcert=%1")
              .arg(s.server->certificate());
}

}  // namespace BenchServer
