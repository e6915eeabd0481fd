// The server unit of the data-access layer: a PostgreSQL server reached through Qt's QPSQL
// driver, shared by the stations of a centre.

#include "store/Engine.h"

#include <QSqlDriver>
#include <QSqlError>

#include <libpq-fe.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace dao {

namespace {

// The server's SQLSTATE. Qt's driver reports none once the connection is gone.
int serverCode(const QSqlError &error)
{
    const QString state = error.nativeErrorCode();
    if (state.isEmpty() || state.startsWith(QLatin1String("08")) || state == QLatin1String("57P01")
        || state == QLatin1String("57P02") || state == QLatin1String("57P03") || state == QLatin1String("25P03"))
        return ErrConnectionLost;
    if (state == QLatin1String("42P01"))
        return ErrNoTable;
    if (state == QLatin1String("42501") || state == QLatin1String("25006"))  // no privilege; read-only (a standby)
        return ErrWrite;
    if (state == QLatin1String("55P03") || state == QLatin1String("40P01") || state == QLatin1String("40001")
        || state == QLatin1String("57014"))
        return ErrLocked;
    if (state.startsWith(QLatin1String("28")) || state == QLatin1String("3D000"))
        return ErrOpen;
    return ErrQuery;
}

// Whether a failure to connect may pass: the server down, restarting, failing over or out of
// reach; not a login refused, a database or role that does not exist, or a certificate that
// does not verify. libpq gives no SQLSTATE for a failed connect: its message is all there is.
bool transientConnectFailure(const QString &message)
{
    static const char *const lasting[]
        = {"authentication",    "password", "does not exist", "certificate", "SSL",     "pg_hba.conf",
           "permission denied", "sslmode",  "invalid",        "unsupported", "root.crt"};
    for (const char *marker : lasting) {
        if (message.contains(QLatin1String(marker), Qt::CaseInsensitive))
            return false;
    }
    return true;
}

// libpq's defaults for a station, before the setting's own options (the last one named wins):
// a bounded connect and keepalives, so that a vanished server is noticed. 5 s: fifty stations
// connecting at once to a busy server took over 2 s.
const QString kServerDefaults
    = QStringLiteral("connect_timeout=5 keepalives=1 keepalives_idle=10 keepalives_interval=5 keepalives_count=3 "
                     "application_name=prjDaro");

// The keyword=value pairs of a libpq connection string; nullopt when it does not parse.
std::optional<std::vector<std::pair<QString, QString>>> connectionPairs(const QString &text)
{
    std::vector<std::pair<QString, QString>> pairs;
    qsizetype i = 0;
    const qsizetype n = text.size();
    const auto skipBlanks = [&] {
        while (i < n && text.at(i).isSpace())
            ++i;
    };
    for (;;) {
        skipBlanks();
        if (i >= n)
            return pairs;
        QString key;
        while (i < n && !text.at(i).isSpace() && text.at(i) != QLatin1Char('='))
            key += text.at(i++);
        skipBlanks();
        if (key.isEmpty() || i >= n || text.at(i) != QLatin1Char('='))
            return std::nullopt;
        ++i;
        skipBlanks();
        QString value;
        if (i < n && text.at(i) == QLatin1Char('\'')) {
            ++i;
            bool closed = false;
            while (i < n) {
                const QChar c = text.at(i++);
                if (c == QLatin1Char('\\') && i < n) {
                    value += text.at(i++);
                } else if (c == QLatin1Char('\'')) {
                    closed = true;
                    break;
                } else {
                    value += c;
                }
            }
            if (!closed)
                return std::nullopt;
        } else {
            while (i < n && !text.at(i).isSpace()) {
                const QChar c = text.at(i++);
                value += c == QLatin1Char('\\') && i < n ? text.at(i++) : c;
            }
        }
        pairs.emplace_back(key, value);
    }
}

using Clock = std::chrono::steady_clock;

// Ends a call on the server connection that is still waiting near the end of its bound: first
// a cancel request (it ends a statement, a lock wait, and a commit waiting for a synchronous
// standby, which statement_timeout does not), then, if the call still waits (a backend that
// no longer runs, a server gone silent), the connection's socket is shut, so that libpq gives
// up at once. Runs on a thread of its own, since the call it ends blocks the station's.
class Watchdog
{
public:
    Watchdog() = default;
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            disarmLocked();
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

    void arm(PGconn *connection, Clock::time_point cancelAt, Clock::time_point cutAt)
    {
        {
            std::lock_guard lock(m_mutex);
            disarmLocked();
            if (!connection || PQsocket(connection) < 0)
                return;
            m_socket = PQsocket(connection);
            m_cancel = PQgetCancel(connection);
            m_cancelAt = cancelAt;
            m_cutAt = cutAt;
            m_cancelled = false;
            m_armed = true;
            if (!m_thread.joinable())
                m_thread = std::thread([this] { run(); });
        }
        m_wake.notify_all();
    }

    // Once this returns the socket is never touched: the connection may close.
    void disarm()
    {
        std::lock_guard lock(m_mutex);
        disarmLocked();
    }

    bool struck() const { return m_struck; }
    void clearStruck() { m_struck = false; }

private:
    void disarmLocked()
    {
        m_armed = false;
        m_socket = -1;
        if (m_cancel)
            PQfreeCancel(m_cancel);
        m_cancel = nullptr;
    }

    void run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            if (!m_armed) {
                m_wake.wait(lock);
                continue;
            }
            const Clock::time_point now = Clock::now();
            if (!m_cancelled && now >= m_cancelAt) {
                m_cancelled = true;
                m_struck = true;
                // PQcancel opens a connection of its own and waits for the server: on a thread
                // of its own, with its own cancel object, so that a silent server never holds
                // up the cut below.
                if (PGcancel *cancel = std::exchange(m_cancel, nullptr)) {
                    std::thread([cancel] {
                        char error[256];
                        PQcancel(cancel, error, int(sizeof error));
                        PQfreeCancel(cancel);
                    }).detach();
                }
                continue;
            }
            if (m_cancelled && now >= m_cutAt) {
                ::shutdown(m_socket, SHUT_RDWR);
                m_struck = true;
                disarmLocked();
                continue;
            }
            m_wake.wait_until(lock, m_cancelled ? m_cutAt : m_cancelAt);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_thread;
    bool m_armed = false;
    bool m_stopping = false;
    bool m_cancelled = false;
    int m_socket = -1;
    PGcancel *m_cancel = nullptr;
    Clock::time_point m_cancelAt;
    Clock::time_point m_cutAt;
    std::atomic<bool> m_struck{false};
};

// Ahead of the bound's end: the cancel, then the cut, leaving time to reconnect and save once
// more; after a strike, the reconnected call is cut just before the end.
constexpr int kCancelLeadMs = 3000;
constexpr int kCutLeadMs = 2500;
constexpr int kFinalCancelLeadMs = 800;
constexpr int kFinalCutLeadMs = 300;

// The index a station's look-up reads (candidate-db check looks for it by its columns).
const QString kLookupIndex = QStringLiteral("idxcandidatessnoorder");

class ServerEngine final : public Engine
{
public:
    explicit ServerEngine(const QString &conninfo)
        : Engine(QStringLiteral("QPSQL"), QStringLiteral("The PostgreSQL driver of Qt (QPSQL) is not installed."),
                 // Many writers at once: saves of one number take a lock on it, a bulk change a
                 // lock on the table. Old row versions stay in the table's files until VACUUM.
                 {.erasesSecurely = false, .needsNumberLock = true, .needsTableLock = true}),
          m_conninfo(conninfo)
    {
        start();
    }

    void createTable(const SchemaOptions &options) override
    {
        QStringList definitions;
        for (const QString &column : CandidateSchema::columns())
            definitions << column + QStringLiteral(" TEXT");
        // The server has no rowid: an insertion-order key after the 24 columns stands for it, so
        // that "the first row of a number" means the same on both engines.
        definitions << orderColumn() + QStringLiteral(" bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY");
        exec(QStringLiteral("CREATE TABLE %1 (%2)")
                 .arg(CandidateSchema::kTable, definitions.join(QStringLiteral(", "))));
        // "The first row of a number" read straight from the index, in order: a look-up then
        // needs no statistics (none right after a bulk load or a crash) to be planned well.
        exec(QStringLiteral("CREATE INDEX %1 ON %2 (ss_no, %3)")
                 .arg(kLookupIndex, CandidateSchema::kTable, orderColumn()));
        if (!options.grantRole.isEmpty()) {
            // A station needs no more than to find, add and remove rows.
            exec(QStringLiteral("GRANT SELECT, INSERT, DELETE ON %1 TO %2")
                     .arg(CandidateSchema::kTable, quoteName(options.grantRole, false)));
        }
    }

protected:
    void openConnection(QSqlDatabase &db) override
    {
        // The whole connection string goes to libpq as it stands, after the station defaults;
        // the driver joins its options with blanks. Without a password libpq reads ~/.pgpass.
        db.setConnectOptions(kServerDefaults + QLatin1Char(' ') + m_conninfo);
        if (!db.open()) {
            const QString message = errorText(db.lastError()).trimmed();
            throw DaoError(ErrOpen, message, transientConnectFailure(message), db.lastError().nativeErrorCode());
        }
    }

    bool transientFor(const QSqlError &error) const override
    {
        // A standby that refuses writes is one being failed over to, or from.
        const QString state = error.nativeErrorCode();
        return Engine::transientFor(error) || state == QLatin1String("25006") || state.startsWith(QLatin1String("53"));
    }

    QString whereForLog() const override
    {
        QStringList where;
        if (const auto pairs = connectionPairs(m_conninfo)) {
            for (const auto &[key, value] : *pairs) {
                if (key == QLatin1String("host") || key == QLatin1String("hostaddr") || key == QLatin1String("port")
                    || key == QLatin1String("service"))
                    where << key + QLatin1Char('=') + value;
            }
        }
        return QStringLiteral("the server (%1)")
            .arg(where.isEmpty() ? QStringLiteral("libpq's defaults") : where.join(QLatin1Char(' ')));
    }

    void watch(const QDeadlineTimer &deadline) override
    {
        // A new bound is a new call: what struck the last one is forgotten.
        if (deadline != m_watched) {
            m_watchdog.clearStruck();
            m_watched = deadline;
        }
        const QVariant handle = connection().driver() ? connection().driver()->handle() : QVariant();
        // Qt names the handle's type by libpq's struct tag (pg_conn*), older Qt by its typedef.
        if (!handle.isValid()
            || (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0)) {
            qCWarning(lcStore, "the server connection's handle is not libpq's: its waits are not bounded");
            return;
        }
        PGconn *pg = *static_cast<PGconn *const *>(handle.data());
        const Clock::time_point end = Clock::now() + std::chrono::milliseconds(deadline.remainingTime());
        const bool struck = m_watchdog.struck();
        m_watchdog.arm(pg, end - std::chrono::milliseconds(struck ? kFinalCancelLeadMs : kCancelLeadMs),
                       end - std::chrono::milliseconds(struck ? kFinalCutLeadMs : kCutLeadMs));
    }

    void unwatch() override { m_watchdog.disarm(); }

    // The planner's statistics, after a bulk change; a role that does not own the table is
    // told so by a warning of the server's, not refused.
    void refreshStatistics() override { exec(QStringLiteral("ANALYZE %1").arg(table())); }
    bool watchStruck() const override { return m_watchdog.struck(); }

    void setUpSession() override
    {
        // Another station's save of the same number is waited for no longer than SQLite would.
        // Run on a query of its own: a failure here must not try to reopen the connection.
        QSqlQuery query(connection());
        if (!query.exec(QStringLiteral("SET lock_timeout = %1").arg(busyTimeoutMs())))
            fail(query.lastError());
    }

    int codeFor(const QSqlError &error) const override { return serverCode(error); }
    QString beginStatement() const override { return QStringLiteral("BEGIN"); }

    // Held until the transaction ends; a hash collision only makes two numbers wait.
    void lockNumber(const QString &number) override
    {
        exec(QStringLiteral("SELECT pg_advisory_xact_lock(hashtextextended(?, 0))"), {number});
    }

    // SHARE ROW EXCLUSIVE conflicts with the row changes of a save, not with look-ups; the
    // DELETE right of a station's role is enough to take it.
    void lockTable() override { exec(QStringLiteral("LOCK TABLE %1 IN SHARE ROW EXCLUSIVE MODE").arg(table())); }

    QString orderColumn() const override { return QStringLiteral("row_order"); }

    // The server folds unquoted names to lower case: the table made as tblCandidate is
    // tblcandidate.
    QString quoted(const QString &name) const override { return quoteName(name, true); }

    // Qt's PostgreSQL driver decodes every text with QString::fromUtf8, which drops one leading
    // U+FEFF: the server sends one more in front.
    QString readText(const QString &quotedName) const override
    {
        return QStringLiteral("chr(65279) || %1").arg(quotedName);
    }

    QString columnsStatement() const override
    {
        return QStringLiteral("SELECT a.attname FROM pg_catalog.pg_attribute a WHERE a.attrelid = "
                              "to_regclass(quote_ident(lower(?))) AND a.attnum > 0 AND NOT a.attisdropped AND "
                              "a.attname <> 'row_order' ORDER BY a.attnum");
    }

    bool preparesEverything() const override { return false; }

    // Every statement is a round trip: going from one row a statement to 32 halved an import
    // of 100,000 rows; 32 to 256 changed little. 24 values a row stay far below the server's
    // 65,535 bound values.
    int rowsPerInsert() const override { return 128; }

private:
    static QString quoteName(const QString &name, bool fold)
    {
        QString text = fold ? name.toLower() : name;
        text.replace(QLatin1Char('"'), QLatin1String("\"\""));
        return QLatin1Char('"') + text + QLatin1Char('"');
    }

    QString m_conninfo;
    QDeadlineTimer m_watched;
    // Last: it goes first, before the connection closes.
    Watchdog m_watchdog;
};

}  // namespace

std::optional<QString> checkConnectionString(const QString &conninfo)
{
    const QString trimmed = conninfo.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("The server connection string is empty.");
    if (trimmed.startsWith(QLatin1String("postgresql:")) || trimmed.startsWith(QLatin1String("postgres:")))
        return QStringLiteral("Write the server connection string as keyword=value pairs (host=... dbname=...), "
                              "not as a URI.");
    if (conninfo.contains(QLatin1Char(';')))
        return QStringLiteral("The server connection string must not contain ';'.");
    const auto pairs = connectionPairs(conninfo);
    if (!pairs)
        return QStringLiteral("The server connection string is not a list of keyword=value pairs.");
    for (const auto &[key, value] : *pairs) {
        if (key.compare(QLatin1String("password"), Qt::CaseInsensitive) == 0)
            return QStringLiteral("The server connection string must not hold a password: put it in ~/.pgpass "
                                  "(or the file PGPASSFILE names) or in a service file.");
    }
    return std::nullopt;
}

std::unique_ptr<Engine> openServerEngine(const QString &conninfo)
{
    return std::make_unique<ServerEngine>(conninfo);
}

}  // namespace dao
