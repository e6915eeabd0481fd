// The server unit of the data-access layer: a PostgreSQL server reached through Qt's QPSQL
// driver, shared by the stations of a centre.

#include "ServerEngine.h"

#include "ConnectionString.h"
#include "Engine.h"
#include "PgCall.h"
#include "Watchdog.h"
#include "db/Station.h"
#include "db/StoreWait.h"

#include <QElapsedTimer>
#include <QHash>
#include <QRandomGenerator>
#include <QSqlDriver>
#include <QSqlError>

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace dao {

namespace {

using Clock = Watchdog::Clock;

// The layer's code for the server's SQLSTATE; none (Qt's driver reports none once the
// connection is gone) is a lost connection.
int codeOfState(const QString &state)
{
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
    if (state == QLatin1String("54000"))  // the station's look-ups over its limit
        return ErrLimited;
    if (state.startsWith(QLatin1String("28")) || state == QLatin1String("3D000"))
        return ErrOpen;
    return ErrQuery;
}

int serverCode(const QSqlError &error)
{
    return codeOfState(error.nativeErrorCode());
}

// Whether a failure may pass by trying again: a lost connection, a lock or statement timeout,
// a standby that refuses writes (one being failed over to, or from), a server short of
// resources.
bool transientState(const QString &state)
{
    const int code = codeOfState(state);
    return code == ErrConnectionLost || code == ErrLocked || state == QLatin1String("25006")
        || state.startsWith(QLatin1String("53"));
}

// Whether a failure to connect may pass, from libpq's own facts (its messages and the server's
// are translated): no server answered (down, restarting, out of reach), or one answered that it
// is starting, stopping or out of connections; not a login refused, a password missing, a
// database or role that does not exist, TLS that could not be set up or options libpq refuses.
bool connectMayPass(const ServerFailure &failure)
{
    switch (failure.cause) {
    case ServerFailure::Cause::None:  // it connects now
    case ServerFailure::Cause::NoAnswer:
        return true;
    case ServerFailure::Cause::Server:
        return transientState(failure.state);
    case ServerFailure::Cause::Options:
    case ServerFailure::Cause::Tls:
    case ServerFailure::Cause::NoPassword:
    case ServerFailure::Cause::Authentication:
        break;
    }
    return false;
}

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

    QString sqlFolder() const override { return QStringLiteral("postgres"); }

    int storedVersion() override
    {
        if (!exists(QStringLiteral("SELECT to_regclass('tblschemaversion') IS NOT NULL")))
            return 0;
        QSqlQuery &query = run(QStringLiteral("SELECT coalesce(max(version), 0) FROM tblschemaversion"));
        const int version = query.next() ? query.value(0).toInt() : 0;
        query.finish();
        return version;
    }

    void recordVersion(int version, const QString &step) override
    {
        if (!exists(QStringLiteral("SELECT to_regclass('tblschemaversion') IS NOT NULL")))
            runScript(QStringLiteral("versions.sql"));
        exec(QStringLiteral("INSERT INTO tblschemaversion (version, step) VALUES (?, ?)"), {version, step});
    }

    Recognition recognise() override
    {
        if (!exists(QStringLiteral("SELECT EXISTS (SELECT 1 FROM pg_attribute WHERE attrelid = "
                                   "to_regclass('tblcandidate') AND attname = 'row_order' AND NOT attisdropped)")))
            throw DaoError(ErrRefused,
                           QStringLiteral("tblcandidate has no row_order column: it was not made by "
                                          "candidate-db init; make a store with it and import the rows"));
        const bool functions = exists(QStringLiteral("SELECT to_regprocedure('candidate_lookup(text)') IS NOT NULL"));
        const bool trail = exists(QStringLiteral(
            "SELECT to_regclass('tblcandidateaudit') IS NOT NULL AND to_regclass('tblstationlimit') IS NOT NULL AND "
            "to_regclass('tbllookupcount') IS NOT NULL"));
        if (functions != trail)
            throw DaoError(ErrRefused,
                           QStringLiteral("the store holds the station's functions or the audit trail "
                                          "without the other: no release made it so"));
        // Earlier releases looked a number up by an index on ss_no alone, which the index on
        // (ss_no, row_order) serves in its place.
        if (!lookupIndexed())
            exec(lookupIndexStatement());
        if (exists(QStringLiteral("SELECT to_regclass('idxcandidatessno') IS NOT NULL")))
            exec(QStringLiteral("DROP INDEX idxcandidatessno"));
        Recognition found;
        if (functions) {
            found.version = 2;
            found.description = QStringLiteral("a server store with the station's functions, made before versions "
                                               "were recorded");
            found.stationRoles = grantees(QStringLiteral(
                "SELECT DISTINCT pg_get_userbyid(a.grantee) FROM pg_proc p, aclexplode(p.proacl) a WHERE p.oid = "
                "to_regprocedure('candidate_lookup(text)') AND a.privilege_type = 'EXECUTE' AND a.grantee NOT IN "
                "(0, p.proowner) ORDER BY 1"));
        } else {
            // Its stations read and wrote the table: the roles that may add rows to it.
            found.version = 1;
            found.description = QStringLiteral("a server store made before the station's functions");
            found.stationRoles = grantees(QStringLiteral(
                "SELECT DISTINCT pg_get_userbyid(a.grantee) FROM pg_class c, aclexplode(c.relacl) a WHERE c.oid = "
                "to_regclass('tblcandidate') AND a.privilege_type = 'INSERT' AND a.grantee NOT IN (0, c.relowner) "
                "ORDER BY 1"));
        }
        return found;
    }

    void readyUpgrade() override
    {
        QSqlQuery &owner = run(QStringLiteral(
            "SELECT pg_get_userbyid(relowner), relowner = (SELECT oid FROM pg_roles WHERE rolname = current_user), "
            "pg_has_role(relowner, 'MEMBER') FROM pg_class WHERE oid = to_regclass('tblcandidate')"));
        QString name;
        bool owns = false;
        bool member = false;
        if (owner.next()) {
            name = owner.value(0).toString();
            owns = owner.value(1).toBool();
            member = owner.value(2).toBool();
        }
        owner.finish();
        if (!owns && !member) {
            QSqlQuery &who = run(QStringLiteral("SELECT current_user"));
            const QString role = who.next() ? who.value(0).toString() : QString();
            who.finish();
            throw DaoError(ErrRefused,
                           QStringLiteral("the role %1 may not change the store's schema: run candidate-db "
                                          "upgrade as the table's owner, %2")
                               .arg(role, name));
        }
        // Whatever is made belongs to the table's owner, as init made it.
        if (!owns)
            exec(QStringLiteral("SET LOCAL ROLE %1").arg(quoteName(name, false)));
        // Self-conflicting: a second upgrade waits for this one; saves wait, look-ups go on.
        lockTable();
    }

    void grantRoles(const SchemaOptions &options) override
    {
        for (const QString &role : options.stationRoles + options.officerRoles) {
            if (const auto refused = roleNameRefusal(role))
                throw DaoError(ErrRefused, *refused);
        }
        for (const QString &role : options.stationRoles)
            runScript(QStringLiteral("grant_station.sql"), {{QStringLiteral("role"), role}});
        for (const QString &role : options.officerRoles)
            runScript(QStringLiteral("grant_officer.sql"), {{QStringLiteral("role"), role}});
    }

    void reviewSession() override { learnStore(); }

    bool runsStationFunctions() const override { return m_functions; }
    bool keepsAudit() const override { return m_functions; }

    std::optional<CandidateRow> firstRow(const QString *number) override
    {
        // A station's role may not read the table: whether it holds any row is not its business.
        // The control asks only to search from the first row, which a look-up then does; a row
        // of NULLs stands for "some row, not shown".
        if (!number && m_functions && !m_canRead)
            return CandidateRow{};
        if (!number)
            return Engine::firstRow(number);
        const PgResult rows = call(rowsOf(true), {*number});
        return rows.rows() > 0 ? std::optional<CandidateRow>(rowAt(rows, 0)) : std::nullopt;
    }

    void forEachRow(const QString *number, const std::function<bool(const CandidateRow &)> &visit) override
    {
        if (!number)
            return Engine::forEachRow(number, visit);
        const PgResult rows = call(rowsOf(false), {*number});
        for (int r = 0; r < rows.rows(); ++r) {
            if (!visit(rowAt(rows, r)))
                break;
        }
    }

    // A look-up as the station's protocol asks it: the request committed in a statement of its
    // own (the server counts and records it there), the answer read in the next. A second
    // look-up of the number in the same login reads the answer again and counts nothing.
    std::optional<CandidateRow> lookup(const QString &number) override
    {
        try {
            const PgResult answer = call(QStringLiteral("SELECT %1 FROM candidate_answer(?::bigint)").arg(columnList()),
                                         {requestFor(number)});
            return answer.rows() > 0 ? std::optional<CandidateRow>(rowAt(answer, 0)) : std::nullopt;
        } catch (const DaoError &) {
            // A request refused (or gone) is asked anew next time.
            m_request.reset();
            throw;
        }
    }

    void warmUp() override { call(QStringLiteral("SELECT * FROM candidate_answer(NULL::bigint)"), {}); }

    void endLogin() override { m_request.reset(); }

    Database::SaveResult save(const QString &number, const CandidateRow &row,
                              const std::optional<CandidateRow> &expected) override
    {
        QVariantList binds{requestFor(number), number};
        for (const QVariant &value : row)
            binds << value;
        binds << QVariant(expected.has_value());
        for (const QVariant &value : expected.value_or(CandidateRow{}))
            binds << value;
        const PgResult saved = call(
            QStringLiteral("SELECT candidate_save(?::bigint, ?::text, %1, ?::boolean, %1)").arg(rowArray()), binds);
        const int result = saved.rows() > 0 ? saved.text(0, 0).toInt() : -1;
        return result >= 0 ? Database::SaveResult::Saved : Database::SaveResult::Changed;
    }

    bool holds(const QString &number, const CandidateRow &row) override
    {
        QVariantList binds{requestFor(number)};
        for (const QVariant &value : row)
            binds << value;
        const PgResult held = call(QStringLiteral("SELECT candidate_holds(?::bigint, %1)").arg(rowArray()), binds);
        return held.rows() > 0 && held.text(0, 0).toString() == QLatin1String("t");
    }

    void insert(std::span<const CandidateRow *const> rows) override
    {
        // INSERTs of rowsPerInsert() rows and of the powers of two below it for the rest.
        std::size_t done = 0;
        while (done < rows.size()) {
            int count = rowsPerInsert();
            while (std::size_t(count) > rows.size() - done)
                count /= 2;
            QVariantList binds;
            binds.reserve(count * CandidateSchema::kColumnCount);
            for (int r = 0; r < count; ++r) {
                for (const QVariant &value : *rows[done + std::size_t(r)])
                    binds << value;
            }
            call(insertOf(count), binds);
            done += std::size_t(count);
        }
    }

    QSet<QString> storedNumbers(const QStringList &numbers) override
    {
        QSet<QString> stored;
        if (numbers.isEmpty())
            return stored;
        const PgResult found
            = call(QStringLiteral("SELECT DISTINCT ss_no FROM tblcandidate WHERE ss_no = ANY (?::text[])"),
                   {textArray(numbers)});
        for (int r = 0; r < found.rows(); ++r)
            stored.insert(found.text(r, 0).toString());
        return stored;
    }

    int erase(const QString &number) override
    {
        return call(QStringLiteral("DELETE FROM tblcandidate WHERE ss_no = ?"), {number}).changed();
    }

    // The server's own triggers record each row the officer's import adds.
    void audit(const QString &, const QStringList &) override { }
    void auditUtf8(const QString &, std::span<const QByteArrayView>) override { }
    void auditChange(const QString &, const QString &) override { }

    void auditErase(const QString &number) override
    {
        call(QStringLiteral("SELECT candidate_audit_erase(?)"), {number});
    }

    void forEachAuditEntry(const AuditFilter &filter, const std::function<bool(const AuditEntry &)> &visit) override
    {
        const QVariant number = filter.number.isEmpty() ? QVariant() : QVariant(filter.number);
        const QVariant since = filter.since.isEmpty() ? QVariant() : QVariant(filter.since);
        const PgResult entries
            = call(QStringLiteral("SELECT entry, to_char(at_utc AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'), "
                                  "what, ss_no, station, role_name, client_address, columns_changed FROM "
                                  "tblcandidateaudit WHERE ($1::text IS NULL OR ss_no = $1::text) AND ($2::text IS "
                                  "NULL OR at_utc >= ($2::text || ' 00:00:00+00')::timestamptz) ORDER BY entry"),
                   {number, since});
        for (int r = 0; r < entries.rows(); ++r) {
            const AuditEntry entry{entries.text(r, 0).toLongLong(), entries.text(r, 1).toString(),
                                   entries.text(r, 2).toString(),   entries.text(r, 3).toString(),
                                   entries.text(r, 4).toString(),   entries.text(r, 5).toString(),
                                   entries.text(r, 6).toString(),   entries.text(r, 7).toString()};
            if (!visit(entry))
                break;
        }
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

    StationAccount addStation(const QString &name, int connectionLimit) override
    {
        // 24 letters and digits from the system's random source: about 143 bits.
        static const char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
        QString password;
        for (int i = 0; i < 24; ++i)
            password += QLatin1Char(kAlphabet[QRandomGenerator::system()->bounded(int(sizeof kAlphabet) - 1)]);
        char *verifier
            = PQencryptPasswordConn(pg(), password.toUtf8().constData(), name.toUtf8().constData(), "scram-sha-256");
        if (!verifier)
            throw logged(DaoError(ErrQuery,
                                  QStringLiteral("libpq could not make the password's verifier: %1")
                                      .arg(QString::fromUtf8(PQerrorMessage(pg())).trimmed())));
        const QString scram = QString::fromUtf8(verifier);
        PQfreemem(verifier);
        runScript(QStringLiteral("station_add.sql"),
                  {{QStringLiteral("role"), name},
                   {QStringLiteral("connections"), QString::number(connectionLimit)},
                   {QStringLiteral("verifier"), scram}});
        return {name, password, connectionLimit};
    }

    void removeStation(const QString &name) override
    {
        runScript(QStringLiteral("station_remove.sql"), {{QStringLiteral("role"), name}});
    }

    std::vector<StationInfo> stations() override
    {
        const PgResult rows
            = call(QStringLiteral(
                       "SELECT r.rolname, r.rolconnlimit, r.rolcanlogin, b.found_per_minute, b.not_found_per_minute "
                       "FROM pg_roles r LEFT JOIN tblstationbudget b ON b.role_name = r.rolname WHERE "
                       "r.rolcanlogin AND pg_has_role(r.oid, 'candidate_station', 'MEMBER') AND r.rolname <> "
                       "'candidate_station' ORDER BY r.rolname"),
                   {});
        std::vector<StationInfo> found;
        for (int r = 0; r < rows.rows(); ++r) {
            StationInfo station{rows.text(r, 0).toString(), rows.text(r, 1).toInt(),
                                rows.text(r, 2).toString() == QLatin1String("t"), std::nullopt};
            if (!rows.isNull(r, 3))
                station.budget = LookupBudget{rows.text(r, 3).toInt(), rows.text(r, 4).toInt()};
            found.push_back(station);
        }
        return found;
    }

    void setLookupBudget(const QString &station, const LookupBudget &budget) override
    {
        if (station.isEmpty()) {
            call(QStringLiteral("UPDATE tblstationlimit SET found_per_minute = ?::integer, not_found_per_minute = "
                                "?::integer"),
                 {budget.foundPerMinute, budget.notFoundPerMinute});
            return;
        }
        if (call(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = ?"), {station}).rows() == 0)
            throw DaoError(ErrRefused, QStringLiteral("there is no role %1").arg(station));
        call(QStringLiteral("INSERT INTO tblstationbudget (role_name, found_per_minute, not_found_per_minute) VALUES "
                            "(?, ?::integer, ?::integer) ON CONFLICT (role_name) DO UPDATE SET found_per_minute = "
                            "excluded.found_per_minute, not_found_per_minute = excluded.not_found_per_minute"),
             {station, budget.foundPerMinute, budget.notFoundPerMinute});
    }

    LookupBudget lookupBudget() override
    {
        const PgResult row
            = call(QStringLiteral("SELECT found_per_minute, not_found_per_minute FROM tblstationlimit"), {});
        return {row.text(0, 0).toInt(), row.text(0, 1).toInt()};
    }

    QStringList superuserStatements() override
    {
        QStringList statements = grantees(
            QStringLiteral("SELECT format('REVOKE EXECUTE ON FUNCTION %s FROM PUBLIC;', p.oid::regprocedure) "
                           "FROM pg_proc p WHERE p.pronamespace = 'pg_catalog'::regnamespace AND p.proname "
                           "LIKE '%advisory%' AND has_function_privilege('public', p.oid, 'EXECUTE') ORDER "
                           "BY 1"));
        statements += grantees(QStringLiteral("SELECT format('REVOKE CREATE ON SCHEMA %I FROM PUBLIC;', "
                                              "current_schema()) WHERE has_schema_privilege('public', "
                                              "current_schema(), 'CREATE')"));
        statements += grantees(QStringLiteral("SELECT format('REVOKE TEMPORARY ON DATABASE %I FROM PUBLIC;', "
                                              "current_database()) WHERE has_database_privilege('public', "
                                              "current_database(), 'TEMPORARY')"));
        return statements;
    }

    StoreFacts diagnose() override
    {
        StoreFacts facts;
        QSqlQuery &who = run(QStringLiteral("SELECT current_user, (SELECT ssl FROM pg_stat_ssl WHERE pid = "
                                            "pg_backend_pid())"));
        if (who.next()) {
            facts.role = who.value(0).toString();
            if (!who.value(1).isNull())
                facts.tls = who.value(1).toBool();
        }
        who.finish();
        // A member of the owner's role may act as the owner.
        QSqlQuery &table = run(QStringLiteral("SELECT pg_get_userbyid(relowner), pg_has_role(relowner, 'MEMBER'), "
                                              "has_table_privilege(oid, 'SELECT') FROM pg_class WHERE oid = "
                                              "to_regclass('tblcandidate')"));
        if (table.next()) {
            facts.tableOwner = table.value(0).toString();
            facts.ownsTable = table.value(1).toBool();
            facts.readsTable = table.value(2).toBool();
        }
        table.finish();
        facts.stationFunctions = m_functions;
        facts.superuserStatements = superuserStatements();
        // A store with the owner's station functions is used through them, and a station's role
        // needs only to execute them; an older store, SELECT, INSERT and DELETE on the table.
        const bool owner = facts.ownsTable.value_or(false);
        const bool officer = !owner && facts.readsTable.value_or(false);
        if (owner) {
            facts.rightsOf = StoreFacts::Rights::Owner;
        } else if (officer && m_functions) {
            // The officer reads, imports and erases: what grant_officer.sql gives, nothing a
            // station needs beyond it.
            facts.rightsOf = StoreFacts::Rights::Officer;
            QSqlQuery &may = run(QStringLiteral(
                "SELECT p || ' on tblcandidate' FROM unnest(ARRAY['SELECT', 'INSERT', 'DELETE']) AS p WHERE NOT "
                "has_table_privilege(to_regclass('tblcandidate'), p) UNION ALL SELECT 'SELECT on tblcandidateaudit' "
                "WHERE NOT has_table_privilege(to_regclass('tblcandidateaudit'), 'SELECT') UNION ALL SELECT 'EXECUTE "
                "on ' || f FROM unnest(ARRAY['candidate_audit_erase(text)', 'candidate_lock_number(text)']) AS f "
                "WHERE NOT has_function_privilege(f, 'EXECUTE')"));
            while (may.next())
                facts.missingRights << may.value(0).toString();
            may.finish();
            facts.rightsFix = QStringLiteral("as the table's owner: GRANT SELECT, INSERT, DELETE ON tblcandidate TO "
                                             "ROLE; GRANT SELECT ON tblcandidateaudit TO ROLE; GRANT EXECUTE ON "
                                             "FUNCTION candidate_audit_erase(text), candidate_lock_number(text) TO "
                                             "ROLE (ROLE: the officer's)");
        } else if (m_functions) {
            for (const QString &function : kStationFunctions) {
                QSqlQuery &may = run(QStringLiteral("SELECT has_function_privilege(?, 'EXECUTE')"), {function});
                if (may.next() && !may.value(0).toBool())
                    facts.missingRights << function;
                may.finish();
            }
            facts.rightsFix = QStringLiteral("as the table's owner: candidate-db station add NAME for a station of "
                                             "its own, or GRANT candidate_station TO the station's role");
        } else {
            QSqlQuery &may = run(QStringLiteral("SELECT p FROM unnest(ARRAY['SELECT', 'INSERT', 'DELETE']) AS p WHERE "
                                                "NOT has_table_privilege(to_regclass('tblcandidate'), p)"));
            while (may.next())
                facts.missingRights << may.value(0).toString();
            may.finish();
            facts.rightsFix = QStringLiteral("as the table's owner: GRANT SELECT, INSERT, DELETE ON tblcandidate TO "
                                             "the station's role");
        }
        facts.lookupIndexed = lookupIndexed();
        facts.indexFix = lookupIndexStatement();
        QSqlQuery &statistics
            = run(QStringLiteral("SELECT reltuples >= 0 FROM pg_class WHERE oid = to_regclass('tblcandidate')"));
        facts.statisticsGathered = statistics.next() && statistics.value(0).toBool();
        statistics.finish();
        return facts;
    }

protected:
    void openConnection(QSqlDatabase &db) override
    {
        // The whole connection string goes to libpq as it stands, after the station defaults;
        // the driver joins its options with blanks. Without a password libpq reads ~/.pgpass.
        const QString all = connectionOptions(m_conninfo);
        db.setConnectOptions(all);
        QElapsedTimer took;
        took.start();
        bool opened = false;
        {
            StoreWait wait(kLibpqStartUp);  // the driver's open is libpq's connect
            opened = db.open();
        }
        if (opened)
            return;
        const QString message = errorText(db.lastError()).trimmed();
        const ServerFailure failure = whyNotConnected(all, took.elapsed());
        throw DaoError(ErrOpen, message, connectMayPass(failure), failure.state);
    }

    // Why the driver could not connect. It keeps libpq's connection to itself, so libpq tries
    // once more here, within one connect's time and what is left of the call's bound. A try that
    // took a host's whole connect_timeout met a server that did not answer in time: that may
    // pass, and is not waited for twice (libpq counts whole seconds, so a timeout ends up to one
    // second early).
    ServerFailure whyNotConnected(const QString &all, qint64 tookMs) const
    {
        const auto effective = optionsInEffect(all);
        if (!effective)
            return {ServerFailure::Cause::Options, {}};
        const std::optional<int> perHost = connectTimeoutMs(*effective);
        if (perHost && tookMs >= *perHost - 1000)
            return {ServerFailure::Cause::NoAnswer, {}};
        std::optional<int> budget;
        if (perHost)
            budget = *perHost * hostsTried(*effective);
        if (!deadline().isForever()) {
            const int left = int(std::max<qint64>(0, deadline().remainingTime()));
            budget = budget ? std::min(*budget, left) : left;
        }
        return connectFailure(all, budget);
    }

    bool transientFor(const QSqlError &error) const override { return transientState(error.nativeErrorCode()); }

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
    // Only the table's owner, the database's owner or a superuser may gather them; anyone else's
    // ANALYZE only warns and skips the table.
    std::optional<bool> refreshStatistics() override
    {
        const PgResult may
            = call(QStringLiteral("SELECT pg_has_role(c.relowner, 'USAGE') OR pg_has_role(d.datdba, 'USAGE') OR "
                                  "(SELECT r.rolsuper FROM pg_roles r WHERE r.rolname = current_user) FROM pg_class c, "
                                  "pg_database d WHERE c.oid = to_regclass('tblcandidate') AND d.datname = "
                                  "current_database()"),
                   {});
        if (may.rows() == 0 || may.text(0, 0).toString() != QLatin1String("t"))
            return false;
        exec(QStringLiteral("ANALYZE %1").arg(table()));
        return true;
    }
    bool watchStruck() const override { return m_watchdog.struck(); }

    void setUpSession() override
    {
        // Another station's save of the same number is waited for no longer than SQLite would.
        // Run on a query of its own: a failure here must not try to reopen the connection.
        QSqlQuery query(connection());
        if (!query.exec(QStringLiteral("SET lock_timeout = %1").arg(busyTimeoutMs())))
            fail(query.lastError());
        learnStore(&query);
    }

    // A store made with the station's functions is used through them; one made before is used
    // as it was. A role that may not read the table is a station's.
    void learnStore(QSqlQuery *on = nullptr)
    {
        QSqlQuery own(connection());
        QSqlQuery &query = on ? *on : own;
        if (!query.exec(QStringLiteral("SELECT to_regprocedure('candidate_ask(text)') IS NOT NULL, "
                                       "coalesce(has_table_privilege(to_regclass('tblcandidate'), 'SELECT'), true)"))
            || !query.next())
            fail(query.lastError());
        m_functions = query.value(0).toBool();
        m_canRead = query.value(1).toBool();
        query.finish();
    }

    // Whether an index on (ss_no, row_order) serves a look-up, whatever its name.
    bool lookupIndexed()
    {
        return exists(QStringLiteral(
            "SELECT count(*) > 0 FROM pg_index i WHERE i.indrelid = to_regclass('tblcandidate') AND ARRAY(SELECT "
            "a.attname::text FROM unnest(i.indkey::int2[]) WITH ORDINALITY AS k(attnum, n) JOIN pg_attribute a ON "
            "a.attrelid = i.indrelid AND a.attnum = k.attnum ORDER BY k.n) = ARRAY['ss_no', 'row_order']"));
    }

    static QString lookupIndexStatement()
    {
        return QStringLiteral("CREATE INDEX %1 ON tblcandidate (ss_no, row_order)").arg(kLookupIndex);
    }

    // The answer of a query of one boolean.
    bool exists(const QString &sql)
    {
        QSqlQuery &query = run(sql);
        const bool answer = query.next() && query.value(0).toBool();
        query.finish();
        return answer;
    }

    // The first column of every row of `sql`.
    QStringList grantees(const QString &sql)
    {
        QSqlQuery &query = run(sql);
        QStringList names;
        while (query.next())
            names << query.value(0).toString();
        query.finish();
        return names;
    }

    int codeFor(const QSqlError &error) const override { return serverCode(error); }
    QString beginStatement() const override { return QStringLiteral("BEGIN"); }

    // A row lock held until the transaction ends, the one the station's save takes; two numbers
    // whose hashes share a row only wait for each other.
    void lockNumber(const QString &number) override
    {
        call(QStringLiteral("SELECT candidate_lock_number(?)"), {number});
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
    // The connection's libpq handle, for the statements that carry values.
    PGconn *pg() const
    {
        const QVariant handle = connection().driver() ? connection().driver()->handle() : QVariant();
        // Qt names the handle's type by libpq's struct tag (pg_conn*), older Qt by its typedef.
        if (!handle.isValid()
            || (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
            return nullptr;
        return *static_cast<PGconn *const *>(handle.data());
    }

    // Runs one statement with values as protocol parameters. Outside a transaction a lost
    // connection is reopened once and the statement run again, as run() does.
    PgResult call(const QString &sql, const QVariantList &params)
    {
        for (int attempt = 0;; ++attempt) {
            try {
                return pgCall(pg(), sql, params, codeOfState, transientState);
            } catch (const DaoError &error) {
                if (attempt > 0 || error.code() != ErrConnectionLost || inTransaction())
                    throw logged(error);
                reconnect();
            }
        }
    }

    // The look-up of `number` this login asked last, or a new one asked now (committed on its
    // own: the server counts and records it before anything of the number is answered).
    QVariant requestFor(const QString &number)
    {
        if (!m_request || m_request->number != number) {
            const PgResult asked = call(QStringLiteral("SELECT candidate_ask(?::text)"), {number});
            m_request = Request{number, asked.text(0, 0).toLongLong()};
        }
        return QVariant(m_request->id);
    }

    static CandidateRow rowAt(const PgResult &rows, int r)
    {
        CandidateRow row;
        for (int c = 0; c < CandidateSchema::kColumnCount; ++c)
            row[c] = rows.text(r, c);
        return row;
    }

    static QString columnList()
    {
        QStringList names;
        for (const QString &column : CandidateSchema::columns())
            names << column.toLower();
        return names.join(QStringLiteral(", "));
    }

    // A number's rows in order (its first, with `first`).
    static QString rowsOf(bool first)
    {
        return QStringLiteral("SELECT %1 FROM tblcandidate WHERE ss_no = ? ORDER BY row_order%2")
            .arg(columnList(), first ? QStringLiteral(" LIMIT 1") : QString());
    }

    static QString insertOf(int rows)
    {
        QStringList marks;
        for (int c = 0; c < CandidateSchema::kColumnCount; ++c)
            marks << QStringLiteral("?");
        const QString one = QLatin1Char('(') + marks.join(QLatin1Char(',')) + QLatin1Char(')');
        QStringList all;
        for (int r = 0; r < rows; ++r)
            all << one;
        return QStringLiteral("INSERT INTO tblcandidate (%1) VALUES %2").arg(columnList(), all.join(QLatin1Char(',')));
    }

    // A row's 24 values as one array of bound values.
    static QString rowArray()
    {
        QStringList marks;
        for (int c = 0; c < CandidateSchema::kColumnCount; ++c)
            marks << QStringLiteral("?::text");
        return QStringLiteral("ARRAY[%1]::text[]").arg(marks.join(QLatin1Char(',')));
    }

    // Texts as one array value, as the server reads an array's text: each element quoted.
    static QString textArray(const QStringList &texts)
    {
        QStringList elements;
        elements.reserve(texts.size());
        for (QString text : texts) {
            text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
            text.replace(QLatin1Char('"'), QLatin1String("\\\""));
            elements << QLatin1Char('"') + text + QLatin1Char('"');
        }
        return QLatin1Char('{') + elements.join(QLatin1Char(',')) + QLatin1Char('}');
    }

    // What a station executes (candidate-db check asks whether the role may).
    static inline const QString kStationFunctions[]
        = {QStringLiteral("candidate_ask(text)"), QStringLiteral("candidate_answer(bigint)"),
           QStringLiteral("candidate_save(bigint, text, text[], boolean, text[])"),
           QStringLiteral("candidate_holds(bigint, text[])")};

    struct Request
    {
        QString number;
        qint64 id = 0;
    };

    static QString quoteName(const QString &name, bool fold)
    {
        QString text = fold ? name.toLower() : name;
        text.replace(QLatin1Char('"'), QLatin1String("\"\""));
        return QLatin1Char('"') + text + QLatin1Char('"');
    }

    QString m_conninfo;
    std::optional<Request> m_request;
    bool m_functions = false;
    bool m_canRead = true;
    QDeadlineTimer m_watched;
    // Last: it goes first, before the connection closes.
    Watchdog m_watchdog;
};

}  // namespace

std::unique_ptr<Engine> openServerEngine(const QString &conninfo)
{
    return std::make_unique<ServerEngine>(conninfo);
}

}  // namespace dao
