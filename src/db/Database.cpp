/*
 * Each store operation is handed to the engine unit chosen when the store opens. The
 * engine-neutral parts are done here: the schema and version checks, the migration steps that
 * create or upgrade a store, the refusal of role names, and the rules for running work again after
 * ErrConnectionLost. write() wraps a body in a Transaction and runs it again once without a bound,
 * or as often as needed within one. stationCall() does the same for the engine's station
 * functions, but only within a bound. A Bound sets the engine's deadline only when none is set, so
 * the outermost guard owns it and puts it back to forever.
 */
#include "db/Database.h"

#include "db/Migrations.h"
#include "db/Recordset.h"
#include "db/Station.h"
#include "db/Transaction.h"
#include "db/engine/Engine.h"

#include <utility>

namespace dao {

std::optional<QString> checkLocation(const StoreLocation &location)
{
    return Engine::refusal(location);
}

// The engine is opened in the initialiser, so a refused or failed opening throws out of the
// constructor and no Database exists.
Database::Database(const StoreLocation &location) : m_location(location), m_engine(Engine::open(location)) { }

Database::Database(const QString &path) : Database(StoreLocation::file(path)) { }

Database::~Database() = default;

const Capabilities &Database::capabilities() const
{
    return m_engine->capabilities();
}

Engine &Database::engineUnit() const
{
    return *m_engine;
}

QStringList Database::tableColumns()
{
    return m_engine->tableColumns();
}

// The checks run in a fixed order: the table, then its columns, then the recorded version. So a
// missing table is reported as ErrNoTable before any version is read.
void Database::checkSchema()
{
    const QStringList columns = tableColumns();
    if (columns.isEmpty())
        throw DaoError(ErrNoTable, QStringLiteral("the store has no table %1").arg(CandidateSchema::kTable));
    const QStringList missing = CandidateSchema::missingColumns(columns);
    if (!missing.isEmpty())
        throw DaoError(ErrUnknownField,
                       QStringLiteral("the table %1 lacks the column%2 %3")
                           .arg(CandidateSchema::kTable, missing.size() > 1 ? QStringLiteral("s") : QString(),
                                missing.join(QStringLiteral(", "))));
    const SchemaVersion version = schemaVersion();
    // A stored version below the program's means the store needs an upgrade; one above means a
    // newer release made it. Both refuse the store rather than work on a schema this code does not
    // match.
    if (version.stored < version.current)
        throw DaoError(ErrVersion,
                       QStringLiteral("the store's schema is at version %1 and this program needs version %2: run "
                                      "candidate-db upgrade on it (on a server, as the table's owner)")
                           .arg(version.stored)
                           .arg(version.current));
    if (version.stored > version.current)
        throw DaoError(ErrVersion, newerStore(version));
}

QString Database::newerStore(const SchemaVersion &version)
{
    return QStringLiteral("the store's schema is at version %1, made by a newer release of this program than this "
                          "one (which knows versions up to %2): use that release")
        .arg(version.stored)
        .arg(version.current);
}

SchemaVersion Database::schemaVersion()
{
    return {m_engine->storedVersion(), Migrations::currentVersion(m_engine->sqlFolder())};
}

// The whole creation is one write() body, so a lost connection rolls it back and runs it again.
// The repeat then finds no table and starts afresh rather than refusing.
void Database::createSchema(const SchemaOptions &options)
{
    write(Lock::none(), [&] {
        // CREATE TABLE would fail too, even for a table made since this check; this says why.
        if (!m_engine->tableColumns().isEmpty())
            throw DaoError(ErrRefused,
                           QStringLiteral("%1 already exists; nothing was changed").arg(CandidateSchema::kTable));
        // A new store is what every step makes, in order: the same as a store upgraded to it.
        for (const Migrations::Step &step : Migrations::steps(m_engine->sqlFolder())) {
            m_engine->runScript(step.file);
            m_engine->recordVersion(step.version, step.title);
        }
        m_engine->grantRoles(options);
        if (options.sample) {
            const CandidateRow sample = CandidateSchema::sampleTrainee();
            const CandidateRow *rows[] = {&sample};
            m_engine->insert(rows);
        }
    });
    // Called only after the transaction has committed, outside the body that may be run twice.
    m_engine->reviewSession();
}

UpgradeReport Database::upgrade()
{
    UpgradeReport report;
    write(Lock::none(), [&] {
        // Reset because write() may run this body a second time after a lost connection. Without
        // it, the steps applied by the rolled-back attempt would be listed twice.
        report = {};
        if (m_engine->tableColumns().isEmpty())
            throw DaoError(ErrNoTable,
                           QStringLiteral("the store has no table %1: make one with candidate-db init")
                               .arg(CandidateSchema::kTable));
        m_engine->readyUpgrade();
        const QStringList missing = CandidateSchema::missingColumns(m_engine->tableColumns());
        if (!missing.isEmpty())
            throw DaoError(ErrRefused,
                           QStringLiteral("the table %1 lacks the columns %2: not a store this program made")
                               .arg(CandidateSchema::kTable, missing.join(QStringLiteral(", "))));
        const QString folder = m_engine->sqlFolder();
        SchemaVersion version{m_engine->storedVersion(), Migrations::currentVersion(folder)};
        if (version.stored > version.current)
            throw DaoError(ErrVersion, newerStore(version));
        report.from = version.stored;
        QStringList stationRoles;
        // A store holding no recorded version is matched against earlier releases. Example:
        // found.version 2 with steps 1 to 4 records steps 1 and 2 as found in place without
        // running them, sets stored to 2, and the loop below runs only steps 3 and 4.
        if (version.stored == 0) {
            // Made before versions were recorded: what it holds says which release made it.
            const Engine::Recognition found = m_engine->recognise();
            report.recognisedAs = found.description;
            stationRoles = found.stationRoles;
            for (const Migrations::Step &step : Migrations::steps(folder)) {
                // The loop stops at the first step past found.version. Steps listed after it are
                // never recorded here, even with a lower version.
                if (step.version > found.version)
                    break;
                m_engine->recordVersion(step.version, step.title + QStringLiteral(" (found in place)"));
            }
            version.stored = found.version;
        }
        for (const Migrations::Step &step : Migrations::steps(folder)) {
            if (step.version <= version.stored)
                continue;
            m_engine->runScript(step.file);
            m_engine->recordVersion(step.version, step.title);
            report.applied << QStringLiteral("%1 %2").arg(step.version).arg(step.title);
        }
        // Roles that held a station's rights before are granted this release's station rights, in
        // the same transaction as the steps.
        if (!stationRoles.isEmpty()) {
            // What a station did under the earlier release it may do under this one.
            m_engine->grantRoles({.sample = false, .stationRoles = stationRoles, .officerRoles = {}});
            for (const QString &role : stationRoles)
                report.notes << QStringLiteral("the role %1 held a station's rights under the earlier release: it "
                                               "now holds them as this release has them")
                                    .arg(role);
        }
        report.to = version.current;
    });
    m_engine->reviewSession();
    return report;
}

std::optional<CandidateRow> Database::firstRow()
{
    return m_engine->firstRow(nullptr);
}

std::optional<CandidateRow> Database::firstRow(const QString &number)
{
    // The bound ends when this call returns, and it is set only if no outer bound is already
    // running.
    Bound bound(*this, stationBoundMs());
    return m_engine->firstRow(&number);
}

std::vector<CandidateRow> Database::rows(const QString &number)
{
    std::vector<CandidateRow> rows;
    // The engine's stream, filtered to the number, copies every row. Unlike forEachRow, memory
    // grows with the number of rows.
    m_engine->forEachRow(&number, [&](const CandidateRow &row) {
        rows.push_back(row);
        return true;
    });
    return rows;
}

void Database::forEachRow(const std::function<bool(const CandidateRow &)> &visit)
{
    m_engine->forEachRow(nullptr, visit);
}

void Database::forEachRowUtf8(const std::function<bool(const Utf8Row &)> &visit)
{
    m_engine->forEachRowUtf8(visit);
}

void Database::addRow(const CandidateRow &row)
{
    const CandidateRow *rows[] = {&row};
    // Inside a caller's transaction the insert joins it and commits or rolls back with it.
    // Otherwise it gets a write of its own, run again once after a lost connection.
    if (inTransaction())
        m_engine->insert(rows);
    else
        write(Lock::none(), [&] { m_engine->insert(rows); });
}

void Database::insertRows(std::span<const CandidateRow *const> rows)
{
    m_engine->insert(rows);
}

void Database::insertRowsUtf8(std::span<const Utf8Row> rows)
{
    m_engine->insertUtf8(rows);
}

QSet<QString> Database::storedNumbers(const QStringList &numbers)
{
    return m_engine->storedNumbers(numbers);
}

int Database::eraseRows(const QString &number)
{
    // Inside a transaction the erase runs under whatever lock that transaction took, not the
    // number's lock.
    if (inTransaction())
        return m_engine->erase(number);
    // Not run again after a lost connection: an erase that landed would then count none.
    Transaction transaction(*this, Lock::onNumber(number));
    const int removed = m_engine->erase(number);
    transaction.commit();
    return removed;
}

void Database::clearTraces()
{
    // Refused inside a transaction, since a rewrite of the store's files cannot join an open
    // write.
    if (inTransaction())
        throw DaoError(ErrRefused, QStringLiteral("the store cannot be rewritten inside a transaction"));
    m_engine->clearTraces();
}

std::optional<bool> Database::refreshStatistics()
{
    return m_engine->refreshStatistics();
}

void Database::replaceRows(const QString &number, const CandidateRow &row)
{
    // A commit cut off before its answer may have landed; running the replace again leaves the
    // same one row either way.
    write(Lock::onNumber(number), [&] { m_engine->replace(number, row); });
}

std::optional<QString> roleNameRefusal(const QString &role)
{
    if (role.isEmpty())
        return QStringLiteral("a role name is empty");
    // What GRANT ... TO reads as something other than a role of that name.
    static const QStringList keywords{QStringLiteral("public"),       QStringLiteral("none"),
                                      QStringLiteral("current_user"), QStringLiteral("current_role"),
                                      QStringLiteral("session_user"), QStringLiteral("user"),
                                      QStringLiteral("all"),          QStringLiteral("group")};
    if (keywords.contains(role.toLower()))
        return QStringLiteral("\"%1\" is a word PostgreSQL reads as a keyword, not a role: name a role of its own")
            .arg(role.toLower());
    if (role.toLower().startsWith(QLatin1String("pg_")))
        return QStringLiteral("role names beginning with pg_ are PostgreSQL's own: name a role of the centre's own");
    return std::nullopt;
}

// Only ErrConnectionLost inside a bound leads to a reconnect and a new call. Any other error, or
// any error without a deadline, is thrown at once. The loop ends only by a return or a throw.
template<typename Result> Result Database::stationCall(const std::function<Result()> &call)
{
    // Each of the owner's functions is one statement, a transaction of its own that takes
    // whatever lock it needs. A connection lost on the way is reopened while the bound leaves
    // time (Engine::reconnect()), and the call made again: a save that landed then answers
    // "saved already", a look-up reads the answer to the request it asked.
    for (;;) {
        try {
            return call();
        } catch (const DaoError &error) {
            if (error.code() != ErrConnectionLost || m_engine->deadline().isForever())
                throw;
            m_engine->reconnect();
        }
    }
}

void Database::endLogin()
{
    m_engine->endLogin();
}

std::optional<CandidateRow> Database::lookup(const QString &number)
{
    // The bound covers the whole look-up, including any reconnects stationCall makes.
    Bound bound(*this, stationBoundMs());
    // On a server the table owner's functions ask, count and record it, in transactions of their
    // own. Elsewhere a plain read: whoever can run a station can read its file, so an entry there
    // would record only the look-ups of those who do not avoid it, and writing one would keep a
    // trainee out whenever the file cannot be written (a full disk, a read-only file).
    if (m_engine->runsStationFunctions())
        return stationCall<std::optional<CandidateRow>>([&] { return m_engine->lookup(number); });
    return m_engine->lookup(number);
}

void Database::warmUp()
{
    // The bound is inside the try, so its destructor has reset the deadline before the failure is
    // dropped. Every DaoError is swallowed; the real look-up will meet the same fault.
    try {
        Bound bound(*this, stationBoundMs());
        m_engine->warmUp();
    } catch (const DaoError &) {
    }
}

// This always opens its own transaction, even when a caller's is open. Unlike write(), it is not
// run again after a lost connection.
int Database::eraseRegistration(const QString &number)
{
    Transaction transaction(*this, Lock::onNumber(number));
    const int removed = m_engine->erase(number);
    // The audit entry is written only when rows went, and in the same transaction, so the erase
    // and its entry commit or roll back together.
    if (removed > 0)
        m_engine->auditErase(number);
    transaction.commit();
    return removed;
}

void Database::audit(const QString &what, const QStringList &numbers)
{
    // Refused outside a transaction so that no entry can stand without the change it records. An
    // empty list writes nothing.
    if (!inTransaction())
        throw DaoError(ErrRefused, QStringLiteral("an audit entry is written inside the change's transaction"));
    if (!numbers.isEmpty())
        m_engine->audit(what, numbers);
}

void Database::auditChange(const QString &number, const QString &columns)
{
    if (!inTransaction())
        throw DaoError(ErrRefused, QStringLiteral("an audit entry is written inside the change's transaction"));
    m_engine->auditChange(number, columns);
}

void Database::auditUtf8(const QString &what, std::span<const QByteArrayView> numbers)
{
    if (!inTransaction())
        throw DaoError(ErrRefused, QStringLiteral("an audit entry is written inside the change's transaction"));
    if (!numbers.empty())
        m_engine->auditUtf8(what, numbers);
}

void Database::forEachAuditEntry(const AuditFilter &filter, const std::function<bool(const AuditEntry &)> &visit)
{
    m_engine->forEachAuditEntry(filter, visit);
}

StationAccount Database::addStation(const QString &name, int connectionLimit)
{
    // Both checks run before any transaction opens, so a refused name or a limit of 0 leaves the
    // store untouched.
    if (const auto refused = roleNameRefusal(name))
        throw DaoError(ErrRefused, *refused);
    if (connectionLimit < 1)
        throw DaoError(ErrRefused, QStringLiteral("a station needs at least one connection"));
    StationAccount account;
    write(Lock::none(), [&] { account = m_engine->addStation(name, connectionLimit); });
    return account;
}

void Database::removeStation(const QString &name)
{
    write(Lock::none(), [&] { m_engine->removeStation(name); });
}

std::vector<StationInfo> Database::stations()
{
    return m_engine->stations();
}

void Database::setLookupBudget(const QString &station, const LookupBudget &budget)
{
    // A count of 0 is accepted; only negative counts are refused.
    if (budget.foundPerMinute < 0 || budget.notFoundPerMinute < 0)
        throw DaoError(ErrRefused, QStringLiteral("a budget is a count of look-ups, 0 or more"));
    write(Lock::none(), [&] { m_engine->setLookupBudget(station, budget); });
}

LookupBudget Database::lookupBudget()
{
    return m_engine->lookupBudget();
}

StoreFacts Database::diagnose()
{
    return m_engine->diagnose();
}

QStringList Database::superuserStatements()
{
    return m_engine->superuserStatements();
}

std::optional<QString> Database::officerRefusal()
{
    return m_engine->officerRefusal();
}

Database::SaveResult Database::saveRow(const QString &number, const CandidateRow &row,
                                       const std::optional<CandidateRow> &expected)
{
    Bound bound(*this, stationBoundMs());
    // The result starts as Changed, and only the engine's save replaces it. On a file the save
    // runs inside write() on the number's lock; on a server it runs as one station-function call.
    SaveResult result = SaveResult::Changed;
    if (m_engine->runsStationFunctions())
        result = stationCall<SaveResult>([&] { return m_engine->save(number, row, expected); });
    else
        write(Lock::onNumber(number), [&] { result = m_engine->save(number, row, expected); });
    // After a Saved answer on which the bound cut a wait, the row is read back. If it is absent, a
    // transient ErrConnectionLost is thrown. If it stands, a warning is logged and Saved is
    // returned.
    if (result == SaveResult::Saved && m_engine->boundStruck()) {
        // The bound cancelled a wait: a commit waiting for a synchronous standby answers as if
        // done while it stands only on the server. Say "saved" only of what is there.
        if (!m_engine->holds(number, row))
            throw m_engine->logged(DaoError(ErrConnectionLost,
                                            QStringLiteral("the save was cut by the time bound and "
                                                           "is not in the store"),
                                            true));
        qCWarning(lcStore).noquote() << QStringLiteral("%1: the time bound cut a save short (a commit waiting for "
                                                       "a synchronous standby, a server not answering); read back, it "
                                                       "stands in the store")
                                            .arg(m_engine->whereForLog());
    }
    return result;
}

void Database::write(const Lock &lock, const std::function<void()> &body)
{
    // Without a bound the transaction is run again once after a lost connection; within a
    // bound, as long as the bound leaves time to reconnect (Engine::reconnect()).
    const bool bounded = !m_engine->deadline().isForever();
    // The error code is checked before the reconnect. Without a bound, a first ErrConnectionLost
    // reconnects and the body runs once more; a second one is thrown. Within a bound, attempts go
    // on while reconnect() succeeds. The Transaction's destructor has rolled back before the catch
    // runs.
    for (int attempt = 0;; ++attempt) {
        try {
            Transaction transaction(*this, lock);
            body();
            transaction.commit();
            return;
        } catch (const DaoError &error) {
            if ((attempt > 0 && !bounded) || error.code() != ErrConnectionLost)
                throw;
            m_engine->reconnect();
        }
    }
}

Database::Bound::Bound(Database &db, int ms) : m_db(db)
{
    // Only the outermost guard sets the deadline. Example: a saveRow bound of 10,000 ms opened
    // inside a caller's bound of 3,000 ms leaves the 3,000 ms deadline, and its destructor leaves
    // it too.
    if (db.m_engine->deadline().isForever()) {
        m_outer = true;
        db.m_engine->setDeadline(QDeadlineTimer(ms));
    }
}

Database::Bound::~Bound()
{
    if (m_outer)
        m_db.m_engine->setDeadline(QDeadlineTimer(QDeadlineTimer::Forever));
}

bool Database::isOpen() const
{
    return m_engine->connection().isOpen();
}

bool Database::inTransaction() const
{
    return m_engine->inTransaction();
}

void Database::reopen()
{
    m_engine->reopen();
}

void Database::begin(const Lock &lock)
{
    m_engine->begin(lock);
}

void Database::commit()
{
    m_engine->commit();
}

void Database::rollback() noexcept
{
    m_engine->rollback();
}

std::unique_ptr<Recordset> Database::OpenRecordset(const QString &table, int type)
{
    // The type is checked before the table name. The name is matched without regard to case, so
    // "TBLCANDIDATE" opens the same dynaset.
    if (type != 2)
        throw DaoError(ErrRefused, QStringLiteral("Only dynaset row sets are offered."));
    if (table.compare(CandidateSchema::kTable, Qt::CaseInsensitive) != 0)
        throw DaoError(ErrNoTable, QStringLiteral("Cannot find the table '%1'.").arg(table));
    return std::make_unique<Recordset>(*this);
}

void Database::Close()
{
    // After this the engine's connection is closed, and the Database is not used again.
    m_engine->close();
}

}  // namespace dao
