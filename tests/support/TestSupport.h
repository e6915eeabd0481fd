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

// A small tmpfs of its own mounted over `folder` (mount(2): the tests run as root), holding
// the files the folder held; fill() fills it with a file of zeros until a write fails, empty()
// removes that file. Unmounted when it goes, whatever the test did.
class SmallFilesystem
{
public:
    explicit SmallFilesystem(const QString &folder, const QByteArray &options = "size=512k");
    ~SmallFilesystem();
    SmallFilesystem(const SmallFilesystem &) = delete;
    SmallFilesystem &operator=(const SmallFilesystem &) = delete;

    // Why it is not mounted; empty once it is.
    QString error() const { return m_error; }
    // Writes zeros until the file system refuses a write for want of space (true), or fails
    // otherwise (false, with error() saying why).
    bool fill();
    void empty();

private:
    QString m_folder;
    bool m_mounted = false;
    QString m_error;
};

// While it lives, the files' modes bind this thread as they bind a station's user even when
// the tests run as root: the capabilities that override them are dropped from the thread's
// effective set (and given back when it goes).
class FileModesBind
{
public:
    FileModesBind();
    ~FileModesBind();
    FileModesBind(const FileModesBind &) = delete;
    FileModesBind &operator=(const FileModesBind &) = delete;
    // Why they could not be dropped; empty when they were.
    QString error() const { return m_error; }

private:
    quint32 m_effective[2] = {};
    bool m_dropped = false;
    QString m_error;
};

// The officer's import under way on the store at `location`, on a thread of its own: once its
// transaction has stored `rows` rows (valid, numbers no trainee has) it waits, uncommitted,
// until this goes; then it ends as the dry run it is, rolled back.
class ImportUnderWay
{
public:
    ImportUnderWay(const StoreLocation &location, int rows);
    ~ImportUnderWay();
    ImportUnderWay(const ImportUnderWay &) = delete;
    ImportUnderWay &operator=(const ImportUnderWay &) = delete;
    // Why the import is not under way (it failed or ended); empty while it waits.
    QString error() const;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};
