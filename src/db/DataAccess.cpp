/*
 * Database wraps one Engine for a store location and adds transactions, retries after a lost
 * connection, and time bounds around the engine's calls. Workspace keeps at most one server
 * connection per location on the application thread; the connection is either opened ahead by
 * prepare() on another thread or handed back by release(), and OpenDatabase() gives it out once.
 * Recordset is a row cursor over the candidate table on top of a Database. Writes go through
 * write(), which opens a Transaction under a Lock, runs the body and commits.
 */
#include "db/DataAccess.h"

#include "db/engine/Engine.h"

#include <QCoreApplication>
#include <QSqlDriver>
#include <QSysInfo>
#include <QThread>

#include <pwd.h>
#include <unistd.h>

#include <future>
#include <utility>

namespace dao {

// The what() text joins code and text with a colon: code 3 with text "x" gives "3: x".
DaoError::DaoError(int code, const QString &text, bool transient, const QString &nativeCode)
    : std::runtime_error(QStringLiteral("%1: %2").arg(code).arg(text).toStdString()), m_code(code), m_text(text),
      m_transient(transient), m_nativeCode(nativeCode)
{
}

// Read once per process: an unset, non-numeric or negative PRJDARO_BUSY_TIMEOUT_MS gives 5000 ms,
// while 0 is kept as 0.
int busyTimeoutMs()
{
    static const int timeout = [] {
        bool ok = false;
        const int fromEnv = qEnvironmentVariableIntValue("PRJDARO_BUSY_TIMEOUT_MS", &ok);
        return ok && fromEnv >= 0 ? fromEnv : 5000;
    }();
    return timeout;
}

QString stationName()
{
    // Computed once; the account name of the effective user id wins over USER, which is used only
    // when getpwuid finds no entry.
    static const QString name = [] {
        QString user = qEnvironmentVariable("USER");
        if (const passwd *account = ::getpwuid(::geteuid()))
            user = QString::fromLocal8Bit(account->pw_name);
        return user + QLatin1Char('@') + QSysInfo::machineHostName();
    }();
    return name;
}

// The time in ms that a station call (look-up, save, warm-up, opening ahead) may take, applied
// through Bound.
int stationBoundMs()
{
    return 10000;
}

std::optional<QString> checkLocation(const StoreLocation &location)
{
    return Engine::refusal(location);
}

// --- Database -------------------------------------------------------------------------------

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

// An empty column list is read as a missing table. Otherwise each missing column is named, with a
// plural when there is more than one: two missing give "lacks the columns a, b".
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
}

void Database::createSchema(const SchemaOptions &options)
{
    write(Lock::none(), [&] {
        // CREATE TABLE would fail too, even for a table made since this check; this says why.
        if (!m_engine->tableColumns().isEmpty())
            throw DaoError(ErrRefused,
                           QStringLiteral("%1 already exists; nothing was changed").arg(CandidateSchema::kTable));
        m_engine->createTable(options);
        // The table and the sample row share one write() body, so after a lost connection the
        // whole body runs again, including the existence check above.
        if (options.sample) {
            const CandidateRow sample = CandidateSchema::sampleTrainee();
            const CandidateRow *rows[] = {&sample};
            m_engine->insert(rows);
        }
    });
}

std::optional<CandidateRow> Database::firstRow()
{
    return m_engine->firstRow(nullptr);
}

std::optional<CandidateRow> Database::firstRow(const QString &number)
{
    Bound bound(*this, stationBoundMs());
    return m_engine->firstRow(&number);
}

std::vector<CandidateRow> Database::rows(const QString &number)
{
    std::vector<CandidateRow> rows;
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
    // Inside a caller's transaction the insert joins it and is not retried; on its own it gets a
    // transaction, with retry, through write().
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
    // Inside a caller's transaction the erase simply joins it; outside one, it takes a transaction
    // locked on this number.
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
    if (inTransaction())
        throw DaoError(ErrRefused, QStringLiteral("the store cannot be rewritten inside a transaction"));
    m_engine->clearTraces();
}

void Database::refreshStatistics()
{
    m_engine->refreshStatistics();
}

void Database::replaceRows(const QString &number, const CandidateRow &row)
{
    // A commit cut off before its answer may have landed; running the replace again leaves the
    // same one row either way.
    write(Lock::onNumber(number), [&] { m_engine->replace(number, row); });
}

// Case is ignored: "PUBLIC" is refused with a text naming "public", and "Pg_x" is refused as
// beginning with pg_. An empty name is refused first.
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

std::optional<CandidateRow> Database::lookup(const QString &number)
{
    Bound bound(*this, stationBoundMs());
    // An engine that runs station functions is asked directly, with no write() transaction.
    // Otherwise the look-up runs inside one, and the three errors listed below fall back to a
    // plain read of the first matching row.
    if (m_engine->runsStationFunctions())
        return m_engine->lookup(number);
    std::optional<CandidateRow> row;
    try {
        write(Lock::none(), [&] { row = m_engine->lookup(number); });
    } catch (const DaoError &error) {
        // A file the station may read and not write (its mode is the boundary there), or one an
        // import holds beyond the busy timeout, still answers, without the entry it cannot
        // record now.
        if (error.code() != ErrWrite && error.code() != ErrOpen && error.code() != ErrLocked)
            throw;
        row = m_engine->firstRow(&number);
    }
    return row;
}

// Looks up a fixed number under the station bound, inside a transaction that is never committed.
// Any DaoError is swallowed, so a failed warm-up costs only time.
void Database::warmUp()
{
    try {
        Bound bound(*this, stationBoundMs());
        Transaction transaction(*this);
        m_engine->lookup(QStringLiteral("000-00-0000"));
    } catch (const DaoError &) {
    }
}

int Database::eraseRegistration(const QString &number)
{
    // The trail entry goes into the erase's own transaction, and only when at least one row was
    // removed.
    Transaction transaction(*this, Lock::onNumber(number));
    const int removed = m_engine->erase(number);
    if (removed > 0)
        m_engine->auditErase(number);
    transaction.commit();
    return removed;
}

void Database::audit(const QString &what, const QStringList &numbers)
{
    // An empty list passes the transaction check and then writes nothing.
    if (!inTransaction())
        throw DaoError(ErrRefused, QStringLiteral("an audit entry is written inside the change's transaction"));
    if (!numbers.isEmpty())
        m_engine->audit(what, numbers);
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

std::optional<QString> Database::officerRefusal()
{
    return m_engine->officerRefusal();
}

Database::SaveResult Database::saveRow(const QString &number, const CandidateRow &row,
                                       const std::optional<CandidateRow> &expected)
{
    // result starts as Changed and is set only by a save that completes; if the body runs twice,
    // the last run's answer counts.
    Bound bound(*this, stationBoundMs());
    SaveResult result = SaveResult::Changed;
    write(Lock::onNumber(number), [&] { result = m_engine->save(number, row, expected); });
    // Only a Saved result is checked. When the bound struck, holds() reads the row back, and an
    // absent row turns the answer into a transient lost-connection error.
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

// Without a bound, a lost connection on attempt 0 reconnects and retries, and a second loss is
// thrown. With a bound, the loop ends only by a commit or by a thrown error, including one from
// reconnect(). Any error other than a lost connection is thrown at once.
void Database::write(const Lock &lock, const std::function<void()> &body)
{
    // Without a bound the transaction is run again once after a lost connection; within a
    // bound, as long as the bound leaves time to reconnect (Engine::reconnect()).
    const bool bounded = !m_engine->deadline().isForever();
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

// Only the outermost Bound sets a deadline and clears it on leaving. A nested one, such as
// warmUp() inside prepare()'s Bound, changes nothing, so the outer limit governs the whole span.
Database::Bound::Bound(Database &db, int ms) : m_db(db)
{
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
    // Only type 2 and the candidate table, matched case-insensitively, are offered. The Recordset
    // keeps the Database it was given, so that Database must outlive it.
    if (type != 2)
        throw DaoError(ErrRefused, QStringLiteral("Only dynaset row sets are offered."));
    if (table.compare(CandidateSchema::kTable, Qt::CaseInsensitive) != 0)
        throw DaoError(ErrNoTable, QStringLiteral("Cannot find the table '%1'.").arg(table));
    return std::make_unique<Recordset>(*this);
}

void Database::Close()
{
    m_engine->close();
}

// --- Workspace, engine ----------------------------------------------------------------------

namespace {

// Whether the calling thread is the application's: only there are connections kept, since
// only there do controls come and go, and only there can the kept ones be closed at exit.
bool onApplicationThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && app->thread() == QThread::currentThread();
}

bool sameLocation(const StoreLocation &a, const StoreLocation &b)
{
    // Locations match on engine and target alone.
    return a.engine == b.engine && a.target == b.target;
}

}  // namespace

// At most one entry per location: prepare() and release() both add an entry only when find() comes
// back empty.
struct Workspace::Kept
{
    struct Entry
    {
        StoreLocation location;
        // An opening under way (or done and not yet taken), or a connection kept.
        std::future<std::unique_ptr<Database>> opening;
        std::unique_ptr<Database> open;
    };
    std::vector<Entry> entries;
    bool closesAtExit = false;

    Entry *find(const StoreLocation &location)
    {
        for (Entry &entry : entries) {
            if (sameLocation(entry.location, location))
                return &entry;
        }
        return nullptr;
    }
    // The pointer must point into entries; after the erase, it and any other Entry pointer are
    // stale.
    void remove(const Entry *entry) { entries.erase(entries.begin() + (entry - entries.data())); }
    // Qt's connections must close while the application still exists.
    void closeAtExit()
    {
        // The post routine is registered once; it closes workspace 0, the only workspace DBEngine
        // gives out.
        if (closesAtExit)
            return;
        closesAtExit = true;
        qAddPostRoutine([] { DBEngine::instance().Workspaces(0).Close(); });
    }
};

Workspace::Workspace() : m_kept(std::make_unique<Kept>()) { }

Workspace::~Workspace() = default;

std::unique_ptr<Database> Workspace::OpenDatabase(const StoreLocation &location, const QDeadlineTimer &bound)
{
    // Only a server location on the application thread uses a kept entry; everything else opens a
    // new Database.
    if (location.isServer() && onApplicationThread()) {
        if (Kept::Entry *entry = m_kept->find(location)) {
            // A kept connection is handed out once: its entry is removed, so the next call for the
            // location opens a new one.
            if (entry->open) {
                std::unique_ptr<Database> db = std::move(entry->open);
                m_kept->remove(entry);
                return db;
            }
            const bool answered = entry->opening.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            if (!answered) {
                // An opening still running is waited for, either forever or for what is left of
                // the bound. If time runs out, the entry stays, still opening, and a transient
                // ErrOpen is thrown.
                if (bound.isForever()) {
                    entry->opening.wait();
                } else if (entry->opening.wait_for(
                               std::chrono::milliseconds(std::max<qint64>(0, bound.remainingTime())))
                           != std::future_status::ready) {
                    const DaoError late(ErrOpen, QStringLiteral("the connection opened ahead was not ready in time"),
                                        true);
                    qCWarning(lcStore, "the server failed (may pass, code %d): %s", late.code(),
                              qPrintable(late.text()));
                    throw late;
                }
            }
            auto opening = std::move(entry->opening);
            m_kept->remove(entry);
            try {
                // get() rethrows the opening's error. If the opening had failed before this call,
                // that failure is stale and a fresh open follows; if it failed while being waited
                // for, the error is thrown.
                return opening.get();
            } catch (const DaoError &) {
                // Failed before it was asked for: the server may be back by now.
                if (!answered)
                    throw;
            }
        }
    }
    return std::make_unique<Database>(location);
}

void Workspace::prepare(const StoreLocation &location)
{
    // Nothing starts for a file, off the application thread, or when the location already has an
    // entry.
    if (!location.isServer() || !onApplicationThread() || m_kept->find(location))
        return;
    m_kept->closeAtExit();
    QThread *target = QThread::currentThread();
    Kept::Entry entry{location, {}, {}};
    // The opening runs on its own thread, with the station bound around the schema check and
    // warm-up. The bound ends before the driver is handed to the calling thread.
    entry.opening = std::async(std::launch::async, [location, target] {
        auto db = std::make_unique<Database>(location);
        {
            Database::Bound bound(*db, stationBoundMs());
            db->checkSchema();
            db->warmUp();
        }
        // Qt gives a connection to the thread whose driver it is: hand it over, from here.
        if (QSqlDriver *driver = db->engineUnit().connection().driver())
            driver->moveToThread(target);
        return db;
    });
    m_kept->entries.push_back(std::move(entry));
}

void Workspace::release(std::unique_ptr<Database> db)
{
    if (!db)
        return;
    // A connection is kept only if it is a server connection on the application thread, open,
    // outside a transaction, and its location has no entry yet; any other is closed.
    if (db->location().isServer() && onApplicationThread() && !db->inTransaction()
        && db->engineUnit().connection().isOpen() && !m_kept->find(db->location())) {
        m_kept->closeAtExit();
        const StoreLocation location = db->location();
        m_kept->entries.push_back(Kept::Entry{location, {}, std::move(db)});
        return;
    }
    db->Close();
}

void Workspace::Close()
{
    // The list is taken out first. Every pending opening is waited for and its DaoError ignored,
    // and each connection obtained is closed.
    std::vector<Kept::Entry> entries = std::move(m_kept->entries);
    m_kept->entries.clear();
    for (Kept::Entry &entry : entries) {
        if (entry.opening.valid()) {
            try {
                entry.open = entry.opening.get();
            } catch (const DaoError &) {
            }
        }
        if (entry.open)
            entry.open->Close();
    }
}

DBEngine &DBEngine::instance()
{
    static DBEngine engine;
    return engine;
}

Workspace &DBEngine::Workspaces(int index)
{
    if (index != 0)
        throw DaoError(ErrRefused, QStringLiteral("Only workspace 0 exists."));
    return m_default;
}

// --- Recordset ------------------------------------------------------------------------------

Recordset::Recordset(Database &db) : m_db(db)
{
    // The first row is read at once; an empty table leaves no current row, with BOF and EOF both
    // set.
    take(m_db.firstRow(), false);
}

Recordset::~Recordset() = default;

void Recordset::take(std::optional<CandidateRow> row, bool search) const
{
    // A search with no match sets NoMatch and leaves the current row and BOF/EOF as they were; an
    // empty non-search read clears them.
    m_noMatch = !row;
    if (row) {
        m_current = std::move(*row);
        m_hasCurrent = true;
        m_bof = m_eof = false;
    } else if (!search) {
        m_hasCurrent = false;
        m_bof = m_eof = true;
    }
}

void Recordset::settle() const
{
    // A pending first row is read only here, on the next Fields(). After a failed find, the
    // NoMatch from that find survives the move.
    const Pending pending = std::exchange(m_pendingFirst, Pending::None);
    if (pending == Pending::None)
        return;
    const bool noMatch = m_noMatch;
    take(m_db.firstRow(), false);
    if (pending == Pending::FirstAfterFind)
        m_noMatch = noMatch;
}

void Recordset::MoveFirst()
{
    m_pendingFirst = Pending::First;
}

void Recordset::findFirst(const QString &number)
{
    // Without a match the current row stays where the search began: a pending first row
    // stays pending.
    const bool fromFirst = std::exchange(m_pendingFirst, Pending::None) != Pending::None;
    // MoveFirst() followed by a find with no match leaves the first row pending as FirstAfterFind.
    // A match drops the pending move, and the found row becomes current.
    take(m_db.lookup(number), true);
    if (fromFirst && m_noMatch)
        m_pendingFirst = Pending::FirstAfterFind;
}

int Recordset::checkedColumn(const QString &column)
{
    const int index = CandidateSchema::columnIndex(column);
    if (index < 0)
        throw DaoError(ErrUnknownField, QStringLiteral("Item not found in this collection: %1.").arg(column));
    return index;
}

// Any pending first row is settled before reading; an unknown column name throws ErrUnknownField.
QVariant Recordset::Fields(const QString &column) const
{
    settle();
    if (!m_hasCurrent)
        throw DaoError(ErrNoCurrentRow, QStringLiteral("No current record."));
    return m_current[checkedColumn(column)];
}

void Recordset::AddNew()
{
    m_adding = true;
    m_new = {};
}

void Recordset::Collect(const QString &column, const QVariant &value)
{
    if (!m_adding)
        throw DaoError(ErrRefused, QStringLiteral("Update or CancelUpdate without AddNew or Edit."));
    m_new[checkedColumn(column)] = value;
}

void Recordset::Update()
{
    if (!m_adding)
        throw DaoError(ErrRefused, QStringLiteral("Update or CancelUpdate without AddNew or Edit."));
    // The adding state and the buffer are cleared before addRow, so even a failed add ends the
    // AddNew. The current row does not move to the new one.
    m_adding = false;
    const CandidateRow row = std::exchange(m_new, {});
    m_db.addRow(row);
    m_bof = m_eof = false;
}

void Recordset::Close()
{
    // Clears only the cursor state; the Database stays open.
    m_pendingFirst = Pending::None;
    m_hasCurrent = false;
    m_current = {};
    m_adding = false;
    m_new = {};
}

}  // namespace dao
