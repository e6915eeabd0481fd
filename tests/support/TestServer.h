#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A throwaway PostgreSQL server of the test's own: initdb into a temporary folder, listening on
// 127.0.0.1 on a free port with its socket in that folder, stopped and removed afterwards.
// PostgreSQL refuses to run as root, so as root (CI) every server command runs as the
// unprivileged "postgres" account (runuser), which owns the folder. Any failure to set it up
// is fatal: a test that needs the server never skips.
//
// The superuser "postgres" is trusted on 127.0.0.1; every other role logs in with a password
// (scram-sha-256), as a station of a centre would.
class TestServer
{
public:
    struct Options
    {
        bool tls = false;  // a certificate for certificateHost made with openssl, ssl on
        QString certificateHost = QStringLiteral("localhost");
        bool primary = false;  // accepts a streaming standby; commits wait for it (synchronous)
        QString standbyOf;  // the connection string of a primary: the new server is its standby
        bool durable = false;  // fsync on, as a real server (benchmarks); tests go without
    };

    TestServer();
    explicit TestServer(const Options &options);
    ~TestServer();
    TestServer(const TestServer &) = delete;
    TestServer &operator=(const TestServer &) = delete;

    // One server for the whole test program, started on first use.
    static TestServer &shared();
    // Whether the shared server is running (true when it was never started).
    static bool sharedRunning();

    int port() const { return m_port; }
    QString folder() const { return m_dir.path(); }
    // The superuser's connection string for `dbname` ("postgres" when empty).
    QString conninfo(const QString &dbname = QString()) const;
    // The certificate the server presents (with tls), for sslrootcert.
    QString certificate() const;

    // The role every store of a test server grants a station's rights (and no right on its
    // table); it logs in with a password from a password file of the test's own (PGPASSFILE).
    static inline const QString kStationRole = QStringLiteral("test_station");
    // `conninfo` (the superuser's, of createCandidateDatabase()) logged in as kStationRole.
    static QString asStation(const QString &conninfo);

    // A new schema of its own on the server, empty; the superuser's connection string with it as
    // the search path, and its name in `name`.
    QString createSchema(QString *name = nullptr);
    // A new empty store holding tblCandidate (made by the store's own schema code) in a schema
    // of its own; its superuser connection string. Its look-ups are not limited (the tests that
    // run many stations as one role): setLookupLimit() sets a limit.
    QString createCandidateDatabase();
    // The look-ups a station may make a minute in the store of `conninfo`, of numbers registered
    // and of numbers not (the table owner's setting), and the clock the limit and the audit
    // trail read (empty: the server's).
    void setLookupLimit(const QString &conninfo, int perMinute) const;
    void setStoreClock(const QString &conninfo, const QString &timestamp) const;
    // Runs one SQL text as the superuser on `dbname` through psql; fatal on failure unless
    // `mayFail`. Returns psql's output (unaligned, tuples only).
    QString psql(const QString &dbname, const QString &sql, bool mayFail = false) const;

    void stopImmediate();  // as a crash of the server: no checkpoint, recovery at the next start
    // The same, signalled at once (SIGQUIT to the postmaster, as pg_ctl -m immediate sends it),
    // without the start-up time of pg_ctl; returns once the server is gone.
    void crash();
    void stopFast();
    void start();
    void promote();  // a standby becomes a primary
    bool running() const { return m_running; }

    // The folder of PostgreSQL's programs (initdb, pg_ctl, postgres, psql).
    static QString binDir();

private:
    QString dataDir() const;
    void pgCtl(const QStringList &arguments, bool mayFail = false);

    QTemporaryDir m_dir;
    int m_port = 0;
    bool m_running = false;
    int m_databases = 0;
};

// Runs `program` with `arguments` as the server account (runuser as root), its output into
// `output`; returns the exit status (-1 when it could not run).
int runAsServerUser(const QString &program, const QStringList &arguments, QByteArray *output = nullptr);
