// The server unit of the data-access layer: a PostgreSQL server reached through Qt's QPSQL
// driver, shared by the stations of a centre.

#include "db/engine/Engine.h"

#include <QHash>
#include <QSqlDriver>
#include <QSqlError>

#include <arpa/inet.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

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
    = QStringLiteral("connect_timeout=5 keepalives=1 keepalives_idle=10 keepalives_interval=5 keepalives_count=3");

// A value as libpq reads it between single quotes.
QString quotedValue(const QString &value)
{
    QString text = value;
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// The options libpq reads from a connection string, by its own parser: the string is then read
// exactly as the connection will read it (it splits on ASCII blanks only, for one). Keys are
// libpq's keywords; an option the string does not give is absent. Nothing when libpq refuses the
// string.
std::optional<QHash<QString, QString>> libpqOptions(const QString &conninfo)
{
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(conninfo.toUtf8().constData(), &error);
    if (!options) {
        // The message may quote the string: it is never shown.
        PQfreemem(error);
        return std::nullopt;
    }
    QHash<QString, QString> given;
    for (const PQconninfoOption *option = options; option->keyword; ++option) {
        if (option->val)
            given.insert(QString::fromUtf8(option->keyword), QString::fromUtf8(option->val));
    }
    PQconninfoFree(options);
    return given;
}

// Whether a host of a connection string is reached over a network: not a Unix socket's folder
// (or abstract socket), not the loopback address or "localhost". An empty entry is the default
// socket.
bool isNetworkHost(const QString &host)
{
    const QString h = host.trimmed();
    if (h.isEmpty() || h.startsWith(QLatin1Char('/')) || h.startsWith(QLatin1Char('@')))
        return false;
    if (h.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || h == QLatin1String("::1"))
        return false;
    const QByteArray bytes = h.toLatin1();
    in_addr v4{};
    if (::inet_pton(AF_INET, bytes.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) != 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, bytes.constData(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6))
            return false;
        return !(IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
    }
    return true;
}

// Whether the string reaches some host over a network: its hosts by name where it names them
// (the name is what verify-full checks), else its addresses.
bool reachesNetwork(const QHash<QString, QString> &options)
{
    const QString hosts = options.value(QStringLiteral("host"), options.value(QStringLiteral("hostaddr")));
    const QStringList list = hosts.split(QLatin1Char(','));
    return std::any_of(list.begin(), list.end(), isNetworkHost);
}

// What a written-out sslmode weaker than verify-full leaves open, for the warning.
QString weakness(const QString &mode)
{
    if (mode == QLatin1String("verify-ca"))
        return QStringLiteral("the server's certificate is checked against the root certificate but not its name");
    if (mode == QLatin1String("require"))
        return QStringLiteral("the connection is encrypted, but any server can pretend to be the centre's server");
    return QStringLiteral("the connection may go unencrypted: registrations and the password can be read on "
                          "the network");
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
        createStationFunctions();
        QSqlQuery &schemaQuery = run(QStringLiteral("SELECT current_schema()"));
        const QString schema = schemaQuery.next() ? schemaQuery.value(0).toString() : QString();
        schemaQuery.finish();
        for (const QString &role : options.stationRoles)
            grant(role, schema, false);
        for (const QString &role : options.officerRoles)
            grant(role, schema, true);
    }

    bool runsStationFunctions() const override { return m_functions; }
    bool keepsAudit() const override { return m_functions; }

    std::optional<CandidateRow> firstRow(const QString *number) override
    {
        // A station's role may not read the table: whether it holds any row is not its business.
        // The control asks only to search from the first row, which a look-up then does; a row
        // of NULLs stands for "some row, not shown".
        if (!number && m_functions && !m_canRead)
            return CandidateRow{};
        return Engine::firstRow(number);
    }

    std::optional<CandidateRow> lookup(const QString &number) override
    {
        if (!m_functions)
            return Engine::lookup(number);
        QSqlQuery &query = run(lookupStatement(), {number});
        std::optional<CandidateRow> row;
        if (query.next()) {
            row.emplace();
            for (int c = 0; c < CandidateSchema::kColumnCount; ++c)
                (*row)[c] = textValue(query.value(c));
        }
        query.finish();
        return row;
    }

    Database::SaveResult save(const QString &number, const CandidateRow &row,
                              const std::optional<CandidateRow> &expected) override
    {
        if (!m_functions)
            return Engine::save(number, row, expected);
        QVariantList binds{number};
        for (const QVariant &value : row)
            binds << value;
        binds << QVariant(expected.has_value());
        for (const QVariant &value : expected.value_or(CandidateRow{}))
            binds << value;
        QSqlQuery &query = run(saveStatement(), binds);
        const int result = query.next() ? query.value(0).toInt() : -1;
        query.finish();
        return result >= 0 ? Database::SaveResult::Saved : Database::SaveResult::Changed;
    }

    bool holds(const QString &number, const CandidateRow &row) override
    {
        if (!m_functions)
            return Engine::holds(number, row);
        QVariantList binds{number};
        for (const QVariant &value : row)
            binds << value;
        QSqlQuery &query = run(holdsStatement(), binds);
        const bool held = query.next() && query.value(0).toBool();
        query.finish();
        return held;
    }

    void audit(const QString &what, const QStringList &numbers) override
    {
        // A store made before the trail has none to write to.
        if (m_functions)
            exec(QStringLiteral("SELECT candidate_audit_add(?, ?)"), {what, numbers.join(QLatin1Char('\n'))});
    }

    void auditErase(const QString &number) override
    {
        if (m_functions)
            exec(QStringLiteral("SELECT candidate_audit_erase(?)"), {number});
    }

    void forEachAuditEntry(const AuditFilter &filter, const std::function<bool(const AuditEntry &)> &visit) override
    {
        if (!m_functions)
            return;
        const QVariant number = filter.number.isEmpty() ? QVariant() : QVariant(filter.number);
        const QVariant since = filter.since.isEmpty() ? QVariant() : QVariant(filter.since);
        QSqlQuery &query
            = run(QStringLiteral("SELECT entry, to_char(at_utc AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'), "
                                 "what, ss_no, station, role_name, client_address, columns_changed FROM "
                                 "tblcandidateaudit WHERE (?::text IS NULL OR ss_no = ?::text) AND (?::text IS NULL "
                                 "OR at_utc >= (?::text || ' 00:00:00+00')::timestamptz) ORDER BY entry"),
                  {number, number, since, since});
        visitAuditEntries(query, visit);
    }

    std::optional<QString> officerRefusal() override
    {
        if (m_canRead)
            return std::nullopt;
        // Who may, from the table's own list of rights (every role may read the catalogue).
        QSqlQuery &query = run(QStringLiteral(
            "SELECT session_user, (SELECT string_agg(DISTINCT pg_get_userbyid(a.grantee), ', ') FROM pg_class c, "
            "aclexplode(c.relacl) a WHERE c.oid = to_regclass('tblcandidate') AND a.privilege_type = 'SELECT' AND "
            "a.grantee <> c.relowner)"));
        QString role;
        QString officers;
        if (query.next()) {
            role = query.value(0).toString();
            officers = query.value(1).toString();
        }
        query.finish();
        return QStringLiteral("the role %1 may not run the officer's commands: they need the officer's role%2, "
                              "given with candidate-db init --grant-officer (or the table's owner)")
            .arg(role, officers.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(officers));
    }

protected:
    void openConnection(QSqlDatabase &db) override
    {
        // The whole connection string goes to libpq as it stands, after the station defaults;
        // the driver joins its options with blanks. Without a password libpq reads ~/.pgpass.
        db.setConnectOptions(connectionOptions(m_conninfo));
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
        if (const auto options = libpqOptions(m_conninfo)) {
            for (const QString &key : {QStringLiteral("host"), QStringLiteral("hostaddr"), QStringLiteral("port"),
                                       QStringLiteral("service")}) {
                if (options->contains(key))
                    where << key + QLatin1Char('=') + options->value(key);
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
        // A store made with the station's functions is used through them; one made before is
        // used as it was. A role that may not read the table is a station's.
        if (!query.exec(QStringLiteral("SELECT to_regprocedure('candidate_lookup(text)') IS NOT NULL, "
                                       "coalesce(has_table_privilege(to_regclass('tblcandidate'), 'SELECT'), true)"))
            || !query.next())
            fail(query.lastError());
        m_functions = query.value(0).toBool();
        m_canRead = query.value(1).toBool();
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
    // The column list of tblCandidate in its order, and the same as ARRAY elements.
    static QString columnList(const QString &prefix = QString())
    {
        QStringList names;
        for (const QString &column : CandidateSchema::columns())
            names << prefix + column.toLower();
        return names.join(QStringLiteral(", "));
    }

    QString lookupStatement() const
    {
        QStringList read;
        for (const QString &column : CandidateSchema::columns())
            read << readText(quoted(column));
        return QStringLiteral("SELECT %1 FROM candidate_lookup(?)").arg(read.join(QLatin1Char(',')));
    }

    // A row's 24 values as one bound array.
    static QString rowArray()
    {
        QStringList marks;
        for (int c = 0; c < CandidateSchema::kColumnCount; ++c)
            marks << QStringLiteral("?::text");
        return QStringLiteral("ARRAY[%1]::text[]").arg(marks.join(QLatin1Char(',')));
    }

    static QString saveStatement()
    {
        return QStringLiteral("SELECT candidate_save(?::text, %1, ?::boolean, %1)").arg(rowArray());
    }

    static QString holdsStatement() { return QStringLiteral("SELECT candidate_holds(?::text, %1)").arg(rowArray()); }

    // The table owner's functions, the audit trail and the look-up limit. Each function runs
    // with its owner's rights and a search path of pg_catalog, the table's own schema and, last,
    // the caller's temporary schema (searched first when not named), so that no object of the
    // caller's can stand in for one of ours; nobody may execute one until granted.
    void createStationFunctions()
    {
        QSqlQuery &schemaQuery = run(QStringLiteral("SELECT quote_ident(current_schema())"));
        const QString schema = schemaQuery.next() ? schemaQuery.value(0).toString() : QString();
        schemaQuery.finish();
        if (schema.isEmpty())
            throw DaoError(ErrRefused, QStringLiteral("the connection has no schema to create the table in"));
        const QString header
            = QStringLiteral("SECURITY DEFINER SET search_path = pg_catalog, %1, pg_temp LANGUAGE plpgsql AS $body$")
                  .arg(schema);
        // When, as the audit trail and the look-up limit see it: the server's clock, or the one
        // the table's owner fixed (tests).
        const QString now = QStringLiteral("coalesce((SELECT clock FROM tblstationlimit), now())");
        const QString who
            = QStringLiteral("current_setting('application_name'), session_user, host(inet_client_addr())");

        exec(QStringLiteral("CREATE TABLE tblCandidateAudit (entry bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, "
                            "at_utc timestamptz NOT NULL, what text NOT NULL, ss_no text, station text, role_name "
                            "text, client_address text, columns_changed text)"));
        exec(QStringLiteral("CREATE INDEX idxCandidateAuditSsNo ON tblCandidateAudit (ss_no)"));
        // One row: how many numbers a station's role may look up in a minute, and a fixed clock.
        exec(QStringLiteral("CREATE TABLE tblStationLimit (only_row boolean PRIMARY KEY DEFAULT true CHECK (only_row), "
                            "lookups_per_minute integer NOT NULL DEFAULT 30 CHECK (lookups_per_minute >= 0), clock "
                            "timestamptz)"));
        exec(QStringLiteral("INSERT INTO tblStationLimit DEFAULT VALUES"));
        exec(QStringLiteral("CREATE TABLE tblLookupCount (role_name name PRIMARY KEY, window_start timestamptz NOT "
                            "NULL, lookups integer NOT NULL)"));

        exec(QStringLiteral(
                 "CREATE FUNCTION candidate_lookup(p_number text) RETURNS SETOF tblcandidate %1\n"
                 "DECLARE v_now timestamptz; v_limit integer; v_count integer; v_row tblcandidate;\n"
                 "BEGIN\n"
                 // The look-up's own bookkeeping (its count, its entry) commits without waiting for a
                 // synchronous standby: a station's look-up never waits on one, its save does.
                 "  PERFORM set_config('synchronous_commit', 'local', true);\n"
                 "  SELECT coalesce(clock, now()), lookups_per_minute INTO v_now, v_limit FROM tblstationlimit;\n"
                 "  INSERT INTO tbllookupcount AS c (role_name, window_start, lookups)\n"
                 "    VALUES (session_user, date_trunc('minute', v_now), 1)\n"
                 "    ON CONFLICT (role_name) DO UPDATE SET lookups = CASE WHEN c.window_start = "
                 "excluded.window_start THEN c.lookups + 1 ELSE 1 END, window_start = excluded.window_start\n"
                 "    RETURNING lookups INTO v_count;\n"
                 "  IF v_count > v_limit THEN\n"
                 "    RAISE EXCEPTION 'too many look-ups by the role %, at most % a minute', session_user, v_limit\n"
                 "      USING ERRCODE = '54000';\n"
                 "  END IF;\n"
                 "  SELECT * INTO v_row FROM tblcandidate WHERE ss_no = p_number ORDER BY row_order LIMIT 1;\n"
                 "  IF FOUND THEN\n"
                 "    INSERT INTO tblcandidateaudit (at_utc, what, ss_no, station, role_name, client_address)\n"
                 "      VALUES (v_now, 'look-up', p_number, %2);\n"
                 "    RETURN NEXT v_row;\n"
                 "  END IF;\n"
                 "END $body$")
                 .arg(header, who));

        QStringList oldValues;
        QStringList newValues;
        QStringList names;
        for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
            oldValues << QStringLiteral("v_old.") + CandidateSchema::columns()[c].toLower();
            newValues << QStringLiteral("p_row[%1]").arg(c + 1);
            names << QLatin1Char('\'') + CandidateSchema::columns()[c] + QLatin1Char('\'');
        }
        exec(QStringLiteral(
                 "CREATE FUNCTION candidate_save(p_number text, p_row text[], p_expect_row boolean, p_expected "
                 "text[]) RETURNS integer %1\n"
                 "DECLARE v_now timestamptz := %2; v_old tblcandidate; v_had boolean; v_values text[];\n"
                 "  v_names text[] := ARRAY[%3]; v_changed text;\n"
                 "BEGIN\n"
                 "  IF p_number IS NULL OR cardinality(p_row) IS DISTINCT FROM 24 OR p_row[1] IS DISTINCT FROM "
                 "p_number THEN\n"
                 "    RAISE EXCEPTION 'a save carries its number and the 24 values of its row' USING ERRCODE = "
                 "'22023';\n"
                 "  END IF;\n"
                 "  PERFORM pg_advisory_xact_lock(hashtextextended(p_number, 0));\n"
                 "  SELECT * INTO v_old FROM tblcandidate WHERE ss_no = p_number ORDER BY row_order LIMIT 1;\n"
                 "  v_had := FOUND;\n"
                 "  IF v_had THEN v_values := ARRAY[%4]; END IF;\n"
                 "  IF p_expect_row IS NOT NULL AND (p_expect_row IS DISTINCT FROM v_had OR (v_had AND "
                 "(cardinality(p_expected) IS DISTINCT FROM 24 OR EXISTS (SELECT 1 FROM generate_series(1, 24) i "
                 "WHERE v_values[i] IS DISTINCT FROM p_expected[i])))) THEN\n"
                 // Not what the station showed: saved already when it holds the new row (a save tried
                 // again after its answer was lost), else changed by someone else meanwhile.
                 "    IF v_had AND NOT EXISTS (SELECT 1 FROM generate_series(1, 24) i WHERE v_values[i] IS "
                 "DISTINCT FROM p_row[i]) THEN RETURN 2; END IF;\n"
                 "    RETURN -1;\n"
                 "  END IF;\n"
                 "  DELETE FROM tblcandidate WHERE ss_no = p_number;\n"
                 "  INSERT INTO tblcandidate (%5) VALUES (%6);\n"
                 "  IF v_had THEN\n"
                 "    SELECT string_agg(v_names[i], ',' ORDER BY i) INTO v_changed FROM generate_series(1, 24) i\n"
                 "      WHERE v_values[i] IS DISTINCT FROM p_row[i];\n"
                 "  END IF;\n"
                 "  INSERT INTO tblcandidateaudit (at_utc, what, ss_no, station, role_name, client_address, "
                 "columns_changed)\n"
                 "    VALUES (v_now, CASE WHEN v_had THEN 'change' ELSE 'registration' END, p_number, %7, "
                 "v_changed);\n"
                 "  RETURN CASE WHEN v_had THEN 1 ELSE 0 END;\n"
                 "END $body$")
                 .arg(header, now, names.join(QLatin1Char(',')), oldValues.join(QLatin1Char(',')), columnList(),
                      newValues.join(QLatin1Char(',')), who));

        // Whether a number's first row holds a row: a save's answer, read back.
        exec(QStringLiteral(
                 "CREATE FUNCTION candidate_holds(p_number text, p_row text[]) RETURNS boolean %1\n"
                 "DECLARE v_old tblcandidate;\n"
                 "BEGIN\n"
                 "  SELECT * INTO v_old FROM tblcandidate WHERE ss_no = p_number ORDER BY row_order LIMIT 1;\n"
                 "  RETURN FOUND AND cardinality(p_row) = 24 AND NOT EXISTS (SELECT 1 FROM generate_series(1, 24) "
                 "i WHERE (ARRAY[%2])[i] IS DISTINCT FROM p_row[i]);\n"
                 "END $body$")
                 .arg(header, oldValues.join(QLatin1Char(','))));

        // The officer's entries: an import's numbers (one a line), and an erase, which masks the
        // number in its earlier entries; refused while the number still has a row.
        exec(
            QStringLiteral("CREATE FUNCTION candidate_audit_add(p_what text, p_numbers text) RETURNS void %1\n"
                           "BEGIN\n"
                           "  IF p_what IS DISTINCT FROM 'import' THEN\n"
                           "    RAISE EXCEPTION 'only an import is recorded so' USING ERRCODE = '22023';\n"
                           "  END IF;\n"
                           "  INSERT INTO tblcandidateaudit (at_utc, what, ss_no, station, role_name, client_address)\n"
                           "    SELECT %2, p_what, n, %3 FROM unnest(string_to_array(p_numbers, E'\\n')) AS n;\n"
                           "END $body$")
                .arg(header, now, who));
        exec(
            QStringLiteral("CREATE FUNCTION candidate_audit_erase(p_number text) RETURNS void %1\n"
                           "DECLARE v_masked text := '***-**-' || right(p_number, 4);\n"
                           "BEGIN\n"
                           "  IF EXISTS (SELECT 1 FROM tblcandidate WHERE ss_no = p_number) THEN\n"
                           "    RAISE EXCEPTION 'the number still has a registration' USING ERRCODE = '22023';\n"
                           "  END IF;\n"
                           "  UPDATE tblcandidateaudit SET ss_no = v_masked WHERE ss_no = p_number;\n"
                           "  INSERT INTO tblcandidateaudit (at_utc, what, ss_no, station, role_name, client_address)\n"
                           "    VALUES (%2, 'erase', v_masked, %3);\n"
                           "END $body$")
                .arg(header, now, who));
        for (const QString &function : kFunctions)
            exec(QStringLiteral("REVOKE ALL ON FUNCTION %1 FROM PUBLIC").arg(function));
    }

    // What a station's role (`officer` false) or the officer's role may do, and nothing more.
    void grant(const QString &role, const QString &schema, bool officer)
    {
        if (const auto refused = roleNameRefusal(role))
            throw DaoError(ErrRefused, *refused);
        const QString name = quoteName(role, false);
        QSqlQuery &usage = run(QStringLiteral("SELECT has_schema_privilege(?, ?, 'USAGE')"), {role, schema});
        const bool hasUsage = usage.next() && usage.value(0).toBool();
        usage.finish();
        if (!hasUsage)
            exec(QStringLiteral("GRANT USAGE ON SCHEMA %1 TO %2").arg(quoteName(schema, false), name));
        if (!officer) {
            exec(QStringLiteral("GRANT EXECUTE ON FUNCTION %1, %2, %3 TO %4")
                     .arg(kFunctions[0], kFunctions[1], kFunctions[4], name));
            return;
        }
        exec(QStringLiteral("GRANT SELECT, INSERT, DELETE ON tblCandidate TO %1").arg(name));
        exec(QStringLiteral("GRANT SELECT ON tblCandidateAudit TO %1").arg(name));
        exec(QStringLiteral("GRANT EXECUTE ON FUNCTION %1, %2 TO %3").arg(kFunctions[2], kFunctions[3], name));
    }

    static inline const QString kFunctions[]
        = {QStringLiteral("candidate_lookup(text)"), QStringLiteral("candidate_save(text, text[], boolean, text[])"),
           QStringLiteral("candidate_audit_add(text, text)"), QStringLiteral("candidate_audit_erase(text)"),
           QStringLiteral("candidate_holds(text, text[])")};

    static QString quoteName(const QString &name, bool fold)
    {
        QString text = fold ? name.toLower() : name;
        text.replace(QLatin1Char('"'), QLatin1String("\"\""));
        return QLatin1Char('"') + text + QLatin1Char('"');
    }

    QString m_conninfo;
    bool m_functions = false;
    bool m_canRead = true;
    QDeadlineTimer m_watched;
    // Last: it goes first, before the connection closes.
    Watchdog m_watchdog;
};

}  // namespace

std::optional<QString> checkConnectionString(const QString &conninfo)
{
    // No message quotes the string: a refused one may hold a password.
    const QString trimmed = conninfo.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("The server connection string is empty.");
    if (trimmed.startsWith(QLatin1String("postgresql:")) || trimmed.startsWith(QLatin1String("postgres:")))
        return QStringLiteral("Write the server connection string as keyword=value pairs (host=... dbname=...), "
                              "not as a URI.");
    if (conninfo.contains(QLatin1Char(';')))
        return QStringLiteral("The server connection string must not contain ';'.");
    if (conninfo.contains(QChar(0)))
        return QStringLiteral("The server connection string is not a list of keyword=value pairs.");
    // Read as the connection reads it, with the options put in front of it.
    const auto options = libpqOptions(connectionOptions(conninfo));
    if (!options)
        return QStringLiteral("The server connection string is not a list of keyword=value pairs libpq accepts.");
    if (options->contains(QStringLiteral("password")) || options->contains(QStringLiteral("sslpassword")))
        return QStringLiteral("The server connection string must not hold a password (password or sslpassword): "
                              "put it in ~/.pgpass (or the file PGPASSFILE names) or in a service file.");
    return std::nullopt;
}

std::optional<QString> connectionWarning(const QString &conninfo)
{
    const auto options = libpqOptions(conninfo);
    if (!options || !options->contains(QStringLiteral("sslmode")) || !reachesNetwork(*options))
        return std::nullopt;
    const QString mode = options->value(QStringLiteral("sslmode"));
    // verify-full is what it should be; a mode libpq does not know fails to connect anyway.
    const QStringList weaker{QStringLiteral("disable"), QStringLiteral("allow"), QStringLiteral("prefer"),
                             QStringLiteral("require"), QStringLiteral("verify-ca")};
    if (!weaker.contains(mode))
        return std::nullopt;
    return QStringLiteral("warning: the server connection string asks for sslmode=%1 for a host on the network: %2. "
                          "Leave sslmode out (verify-full is then used) or write sslmode=verify-full.")
        .arg(mode, weakness(mode));
}

QString connectionOptions(const QString &conninfo)
{
    QString all = kServerDefaults;
    // Who is at the station, for the server's audit trail; the setting may name it otherwise.
    all += QStringLiteral(" application_name=") + quotedValue(stationName()) + QLatin1Char(' ') + conninfo;
    // A host on the network is reached only over TLS with the server's name checked, unless the
    // string says otherwise.
    if (const auto options = libpqOptions(conninfo);
        options && !options->contains(QStringLiteral("sslmode")) && reachesNetwork(*options))
        all += QStringLiteral(" sslmode=verify-full");
    return all;
}

std::unique_ptr<Engine> openServerEngine(const QString &conninfo)
{
    return std::make_unique<ServerEngine>(conninfo);
}

}  // namespace dao
