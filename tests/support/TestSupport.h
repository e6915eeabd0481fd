#pragma once

#include "db/StoreLocation.h"
#include "record/CandidateSchema.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>

// A station of its own for one test: a temporary folder holding a candidate database, and
// the folder setting pointing at it; or, on the server engine, a new database holding
// tblCandidate on the test program's own server (TestServer::shared()), and the server
// setting naming it.
class TempStation
{
public:
    // Creates dbLocal.mdb (unless `createDatabase` is false) and records the folder in the
    // per-user setting (and no server).
    explicit TempStation(bool createDatabase = true);
    explicit TempStation(StoreLocation::Engine engine);
    ~TempStation();

    QString folder() const { return m_dir.path(); }
    QString databasePath() const;
    StoreLocation::Engine engine() const { return m_engine; }
    // Where the store lives: the file, or the server's connection string.
    StoreLocation location() const;

    // Adds a row through a separate connection; columns not given are empty texts.
    void insertRow(const QMap<QString, QVariant> &values);
    // All rows of a number, each as column -> value, first inserted first.
    QList<QMap<QString, QVariant>> rows(const QString &number) const;
    int rowCount() const;
    // Runs one statement on a separate connection (to plant triggers, drop columns, ...).
    void execute(const QString &sql) const;
    QByteArray fileBytes() const;
    // Closes the test's own connection (it reopens on the next use).
    void disconnect();

private:
    QTemporaryDir m_dir;
    QString m_connection;
    StoreLocation::Engine m_engine = StoreLocation::Engine::SQLite;
    QString m_conninfo;
};

// The engine column of a data-driven test: rows for the SQLite file and the server.
QList<std::pair<const char *, StoreLocation::Engine>> engines();

// A complete, valid registration's column values, for planting rows.
QMap<QString, QVariant> sampleRow(const QString &number, const QString &first = QStringLiteral("Jane"),
                                  const QString &last = QStringLiteral("Doe"));
