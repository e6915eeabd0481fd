#pragma once

// The engine units are the data-access layer's own: only its sources (and its own tests) are
// built with PRJDARO_DB_LAYER. Everything else reaches a store through db/Database.h.
#ifndef PRJDARO_DB_LAYER
#error "the engines are the data-access layer's own: use db/Database.h"
#endif

#include "db/Database.h"
#include "db/Station.h"
#include "db/StoreLog.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <unordered_map>

class QSqlError;

// Inside the data-access layer only (src/db and its tests): an engine unit. This class runs
// the store's operations over Qt SQL in the engine-neutral way; each unit (SqliteEngine.cpp,
// ServerEngine.cpp) derives from it and fills in everything that differs: how to open, the
// statements that begin and serialise a write, what orders "the first row", how a text is bound
// and read back whole, how a failure maps to the layer's codes, and any operation it runs its
// own way. Engine::open() picks the unit, once, when a Database opens.
namespace dao {

class Engine
{
public:
    // The unit for `location`, opened. Throws DaoError as Database's constructor documents.
    static std::unique_ptr<Engine> open(const StoreLocation &location);
    // Why `location` may not be opened; see checkLocation().
    static std::optional<QString> refusal(const StoreLocation &location);

    virtual ~Engine();
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    const Capabilities &capabilities() const { return m_capabilities; }

    // The operations, as Database documents them. Each unit may run one its own way.
    virtual QStringList tableColumns();

    // --- The schema and its versions (Migrations.h runs the steps) -----------------------------
    // The folder of the engine's SQL files among the layer's resources ("sqlite", "postgres").
    virtual QString sqlFolder() const = 0;
    // Runs the SQL file `name` of the engine's folder, statement by statement, psql's variables
    // put in from `variables`; inside the caller's transaction.
    void runScript(const QString &name, const QHash<QString, QString> &variables = {});
    // The version the store records; 0 when it records none.
    virtual int storedVersion() = 0;
    // Records that the store is at `version`, reached by `step`, in the open transaction.
    virtual void recordVersion(int version, const QString &step) = 0;
    // How a store that records no version was made, seen by what it holds: the version of this
    // program's it matches, in words, and the roles its earlier release gave a station's rights
    // (to be given them as this version has them). Mends in place what each earlier release
    // left out that its version holds (an index). Throws ErrRefused for a store it does not
    // recognise.
    struct Recognition
    {
        int version = 0;
        QString description;
        QStringList stationRoles;
    };
    virtual Recognition recognise() = 0;
    // Readies the open transaction for an upgrade: refuses (ErrRefused) a role that may not
    // change the schema, and keeps other upgrades and every save out until it ends.
    virtual void readyUpgrade() { }
    // Gives each role what `options` ask for; refuses (ErrRefused) where the engine has no roles.
    virtual void grantRoles(const SchemaOptions &options) = 0;
    // Reads again what the session learnt of the store when it opened (after its schema changed).
    virtual void reviewSession() { }
    virtual std::optional<CandidateRow> firstRow(const QString *number);
    virtual void forEachRow(const QString *number, const std::function<bool(const CandidateRow &)> &visit);
    // Every row as UTF-8 bytes; by default forEachRow's texts encoded.
    virtual void forEachRowUtf8(const std::function<bool(const Utf8Row &)> &visit);
    virtual void insert(std::span<const CandidateRow *const> rows);
    // Rows given as UTF-8 bytes; by default decoded and stored by insert().
    virtual void insertUtf8(std::span<const Utf8Row> rows);
    virtual QSet<QString> storedNumbers(const QStringList &numbers);
    virtual int erase(const QString &number);
    // Nothing by default: a unit that can rewrite its files without the erased rows does so.
    virtual void clearTraces();
    // Nothing by default: a unit whose planner reads statistics has them gathered anew.
    // Whether the statistics were gathered (false: the role may not); nothing where the engine
    // keeps none.
    virtual std::optional<bool> refreshStatistics();
    virtual void replace(const QString &number, const CandidateRow &row);
    // Inside a write transaction on the number's lock: stores `row` as the number's one row
    // when its first row holds `expected` (none: no row); Saved also when it already holds
    // `row`. Database::saveRow() documents it.
    virtual Database::SaveResult save(const QString &number, const CandidateRow &row,
                                      const std::optional<CandidateRow> &expected);

    // The station's look-up and save. Where runsStationFunctions(), each runs as the table
    // owner's functions, in transactions of their own, which record it. Otherwise the look-up
    // is a plain read of the number's first row, outside any transaction, that writes nothing;
    // the layer runs the save inside a write transaction on the number's lock, and the default
    // save reads, checks, writes and audits with the engine's statements.
    virtual bool runsStationFunctions() const { return false; }
    virtual std::optional<CandidateRow> lookup(const QString &number);
    // Readies a new connection for the station's first look-up (Database::warmUp()); nothing by
    // default.
    virtual void warmUp() { }
    // Forgets what the login that ends learnt for its look-ups (Database::endLogin()).
    virtual void endLogin() { }
    // Whether the number's first row holds `row` (a save's answer read back).
    virtual bool holds(const QString &number, const CandidateRow &row);
    // The officer's entries, in the open transaction: `what` for each number; an erase of a
    // number (its earlier entries masked).
    virtual void audit(const QString &what, const QStringList &numbers);
    // The same for numbers given as UTF-8; by default decoded and written by audit().
    virtual void auditUtf8(const QString &what, std::span<const QByteArrayView> numbers);
    // A change the officer's import made to a stored registration, naming the columns it altered.
    virtual void auditChange(const QString &number, const QString &columns);
    virtual void auditErase(const QString &number);
    virtual void forEachAuditEntry(const AuditFilter &filter, const std::function<bool(const AuditEntry &)> &visit);
    virtual std::optional<QString> officerRefusal();
    // A centre's stations (Database::addStation() and the rest); a file has none (ErrRefused).
    virtual StationAccount addStation(const QString &name, int connectionLimit);
    virtual void removeStation(const QString &name);
    virtual std::vector<StationInfo> stations();
    virtual void setLookupBudget(const QString &station, const LookupBudget &budget);
    virtual LookupBudget lookupBudget();
    // What a station needs of the store, found as the connected role (Database::diagnose()).
    virtual StoreFacts diagnose() = 0;
    virtual QStringList superuserStatements() { return {}; }

    void begin(const Lock &lock);
    void commit();
    void rollback() noexcept;
    bool inTransaction() const { return m_inTransaction; }
    void reopen();
    // Reopens a lost connection, trying again while the bound leaves time for a connect
    // (a server restarting or failing over); throws the last failure when it runs out.
    void reconnect();
    void close();

    // The bound of the operation under way (Database::Bound); forever when none.
    QDeadlineTimer deadline() const { return m_deadline; }
    void setDeadline(const QDeadlineTimer &deadline);
    // Whether the bound has cut the connection or cancelled a statement since it was set.
    bool boundStruck() const;
    // Where the store is, for the log: the file, or the server's host and port.
    virtual QString whereForLog() const = 0;
    // Logs a failure (through lcStore) and gives it back, to be thrown.
    DaoError logged(const DaoError &error) const;

    // The Qt connection, for the units and the layer's tests.
    QSqlDatabase connection() const;

protected:
    // Registers a connection of Qt's `driver`; ErrOpen with `missingDriver` when Qt lacks it.
    Engine(const QString &driver, const QString &missingDriver, const Capabilities &capabilities);

    // Opens the connection and readies the session; each unit's constructor calls it last.
    void start();

    // --- What a unit fills in ---------------------------------------------------------------
    // Lets go of statements the unit keeps on the connection itself, before it closes (a unit's
    // destructor does so too: the layer's close runs after it).
    virtual void releaseStatements();
    // Gives the connection its options and opens it; throws DaoError (ErrOpen) on failure.
    virtual void openConnection(QSqlDatabase &db) = 0;
    // Session settings, run after every (re)open.
    virtual void setUpSession() = 0;
    // The layer's code for a failure of this engine.
    virtual int codeFor(const QSqlError &error) const = 0;
    // Whether the failure may pass by trying again.
    virtual bool transientFor(const QSqlError &error) const;
    // Watches the connection until the deadline (unwatch() ends it): a unit whose waits the
    // engine itself cannot bound (a server) cancels, then cuts, a call still waiting then.
    virtual void watch(const QDeadlineTimer &deadline);
    virtual void unwatch();
    virtual bool watchStruck() const;
    // The statement that begins a write transaction.
    virtual QString beginStatement() const = 0;
    // Serialises the open transaction with other writes of `number` (needsNumberLock).
    virtual void lockNumber(const QString &number);
    // Keeps every save out until the open transaction ends (needsTableLock).
    virtual void lockTable();
    // Readies the open transaction for a bulk change (one begun with Lock::onTable(): the
    // officer's import), after any table lock; bulkChangeEnded() undoes it once the transaction
    // has ended, committed or rolled back. Nothing by default.
    virtual void readyBulkChange();
    virtual void bulkChangeEnded() noexcept;
    // The column whose order is insertion order.
    virtual QString orderColumn() const = 0;
    // A table or column name as this engine must write it.
    virtual QString quoted(const QString &name) const;
    // The select-list expression that reads the text column `quotedName` with every character,
    // and the text as the driver then gives it back: a QString, or a null QString.
    virtual QString readText(const QString &quotedName) const = 0;
    virtual QVariant textValue(const QVariant &raw) const;
    // The column names of a table, the table's name bound as its one value.
    virtual QString columnsStatement() const = 0;
    // A text as it must be bound to be stored with every character (never holding a NUL).
    virtual QVariant bindText(const QString &text) const;
    // Whether a statement without bound values is prepared too (the server prepares only
    // queries and row changes, not BEGIN, SET or CREATE: there such a statement runs as it
    // stands).
    virtual bool preparesEverything() const = 0;
    // The most rows one INSERT of insert() carries.
    virtual int rowsPerInsert() const = 0;
    // Hands each row of an audit query (entry, time, what, number, station, role, address,
    // columns) to `visit` until it returns false.
    static void visitAuditEntries(QSqlQuery &query, const std::function<bool(const AuditEntry &)> &visit);
    // Whether the store keeps an audit trail (a server's made before it had one does not).
    virtual bool keepsAudit() const { return true; }
    // One audit entry, with the engine's statements (the defaults above use it).
    void writeAuditEntry(const QString &what, const QString &number, const QString &columns);

    // --- What the units use -------------------------------------------------------------------
    [[noreturn]] void fail(const QSqlError &error) const;

    static QString errorText(const QSqlError &error);
    // Prepares (or takes the kept) `sql`, binds and runs it; the caller reads and finishes it.
    // Outside a transaction a lost connection is reopened once and the statement rerun.
    QSqlQuery &run(const QString &sql, const QVariantList &binds = {});
    // Runs one statement written in code and finishes it; values are bound, never spliced in.
    void exec(const QString &sql, const QVariantList &binds = {});
    // `value` as bindText() binds a text, a value never set as a null text; other values as
    // they are.
    QVariant bindable(const QVariant &value) const;
    QString table() const;

private:
    // The statement `sql`, prepared on first use and kept until the connection closes: a
    // look-up then costs no parsing. A statement that failed is dropped, to be prepared anew.
    QSqlQuery &prepared(const QString &sql);
    void forget(const QString &sql);
    // Undoes readyBulkChange() when the transaction that ended was a bulk change.
    void endBulkChange() noexcept;
    // The kept statement texts, made on first use.
    struct Statements;
    const Statements &statements();
    const QString &insertStatement(int rows);
    void readRow(const QSqlQuery &query, CandidateRow &row) const;

    const QString m_driver;
    const Capabilities m_capabilities;
    QString m_connectionName;
    std::unordered_map<QString, QSqlQuery> m_kept;
    std::unique_ptr<Statements> m_statements;
    bool m_inTransaction = false;
    bool m_bulkChange = false;  // the open transaction is a bulk change (readyBulkChange())
    QDeadlineTimer m_deadline{QDeadlineTimer::Forever};
};

// Two rows alike value by value, a NULL told apart from an empty text.
bool sameRow(const CandidateRow &a, const CandidateRow &b);

// A text from an engine as the log may show it: its first line, with anything shaped like a
// trainee's number hidden.
QString forLog(const QString &text);

}  // namespace dao
