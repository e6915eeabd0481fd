#pragma once

#include "db/Audit.h"
#include "db/Error.h"
#include "db/Lock.h"
#include "db/Stations.h"
#include "db/StoreLocation.h"
#include "record/CandidateSchema.h"

#include <QByteArrayView>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// The data-access layer of the candidate store. It offers the store's operations on
// tblCandidate (find the first row of a number, replace a number's rows, add a row, list,
// stream, bulk insert, erase, create, check and upgrade the schema), never SQL sentences, over
// Qt SQL: an SQLite file, or a PostgreSQL server reached through Qt's QPSQL driver. Each engine
// has its own unit (engine/sqlite, engine/postgres), chosen once when the store opens and
// reachable from nowhere else; what the code above must treat differently it learns from
// capabilities(), never from the engine's name.
//
// Two rules keep several stations sharing one store healthy: every statement is finished
// before a call returns (a row is a copy in memory), and every write that spans statements
// runs in one write transaction that serialises with the other writes it could disturb.
namespace dao {

// What differs between the engines in a way the code above the layer, or the layer's own
// engine-neutral part, must act on.
struct Capabilities
{
    // An erase followed by clearTraces() leaves no byte of the removed rows in the store's files
    // (a file is rewritten); false where old row versions stay until the engine reclaims them
    // in its own time (a server, its log, standbys and backups).
    bool erasesSecurely = false;
    // A write transaction alone does not keep two saves of one number apart (it does on a file,
    // which has one writer at a time): a write on a number also takes a lock on that number.
    bool needsNumberLock = false;
    // A bulk change must lock the table to keep every save out until it ends (a file's single
    // writer does so already).
    bool needsTableLock = false;
};

// What createSchema() makes beside the table.
struct SchemaOptions
{
    bool sample = false;  // add the sample trainee (CandidateSchema::sampleTrainee())
    // Server roles given what a station does (look up one number, save one registration, through
    // the table owner's functions, no right on the table) and what the officer does (list, show,
    // export, import, erase, read the audit trail). A file has no roles.
    QStringList stationRoles;
    QStringList officerRoles;
};

// A row as the engine holds its texts, for the streams that only pass them on (the export):
// each value the text's UTF-8 bytes, or a null view (isNull()) for NULL; an empty text is an
// empty view that is not null.
using Utf8Row = std::array<QByteArrayView, CandidateSchema::kColumnCount>;

// The schema's version as the store records it, beside this program's.
struct SchemaVersion
{
    int stored = 0;  // recorded in the store; 0 for a store made before versions were recorded
    int current = 0;  // the version this program makes and uses
};

// What upgrade() found and did.
struct UpgradeReport
{
    int from = 0;  // the store's version before (0: none recorded)
    int to = 0;  // after
    // How a store without a recorded version was recognised ("a file made before the audit
    // trail", ...); empty for a versioned one.
    QString recognisedAs;
    QStringList applied;  // each step, "3 station functions"
    QStringList notes;  // what the owner should know (rights given to earlier stations' roles, ...)
};

// What a station needs of its store, as candidate-db check reports it: found by the engine's
// unit, said in the layer's words. Absent items do not apply to the engine.
struct StoreFacts
{
    QString role;  // the role connected (a server)
    std::optional<bool> tls;  // whether the connection runs over TLS (a server)
    // Whether the role connected is (or may act as) the table's owner, and whether it may read
    // the table (the officer's right): credentials a station's ~/.pgpass should not hold (a
    // server with the table).
    std::optional<bool> ownsTable;
    std::optional<bool> readsTable;
    QString tableOwner;  // the table's owner (a server with the table)
    bool lookupIndexed = false;  // an index serves a look-up without statistics
    QString indexFix;  // the statement that makes that index
    std::optional<bool> statisticsGathered;  // the planner's statistics (a server)
    bool stationFunctions = false;  // the store's station functions (a server)
    // Whose rights the connected role was checked for: a station's, the officer's (it may read
    // the table) or the owner's (who may do everything).
    enum class Rights { Station, Officer, Owner };
    Rights rightsOf = Rights::Station;
    // What the connected role lacks for that work, and how the owner gives it.
    QStringList missingRights;
    QString rightsFix;
    // What a superuser has yet to do (Database::superuserStatements()).
    QStringList superuserStatements;
};

class Engine;
class Recordset;

// An open store. Every operation either does what it says or throws DaoError; outside a
// transaction, a statement that finds the server connection lost reopens it once and runs
// again.
class Database
{
public:
    // Opens the store at `location`. Throws DaoError: ErrRefused for a location that
    // checkLocation() refuses, ErrOpen when the file or server cannot be opened (a missing file
    // is never created), ErrNotDatabase for a file that is not a database.
    explicit Database(const StoreLocation &location);
    // Opens the SQLite file at `path`.
    explicit Database(const QString &path);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    StoreLocation location() const { return m_location; }
    // The file's path; empty for a server.
    QString path() const { return m_location.isServer() ? QString() : m_location.target; }
    const Capabilities &capabilities() const;

    // --- Schema --------------------------------------------------------------------------------

    // The names of tblCandidate's columns in their order; empty when the table does not exist.
    // An engine's own insertion-order key (SQLite's rowid, the server's row_order) is not
    // among them.
    QStringList tableColumns();
    // Checks that the store holds tblCandidate with all 24 columns (ErrNoTable, or
    // ErrUnknownField naming the missing columns), and that its schema is the version this
    // program uses (ErrVersion, saying to run candidate-db upgrade, or that a newer release made
    // it). Done once when a store opens for the control or the officer.
    void checkSchema();
    // Creates the store's schema in one transaction, as every upgrade step of this program
    // would leave it: tblCandidate (the 24 text columns, an index on ss_no, no key: a number may
    // have two rows; the engine's insertion-order key), the audit trail, on a server the
    // station's functions, and what `options` ask for. Refuses (ErrRefused) when the table
    // exists or a role is asked of a file.
    void createSchema(const SchemaOptions &options);
    // The version the store records and the one this program uses.
    SchemaVersion schemaVersion();
    // Brings the store to this program's version, in one transaction: recognises a store made
    // before versions were recorded (each earlier release's), applies every missing step and
    // records it; a store at the current version is left unchanged. Refuses (ErrVersion) a
    // store newer than this program, and (ErrRefused) one it does not recognise or a role that
    // does not own the table; nothing is written then.
    UpgradeReport upgrade();
    // What a station needs of the store, found as the connected role (candidate-db check).
    StoreFacts diagnose();
    // What the owner cannot do and a superuser must, for no station to reach beyond its own
    // (a server): each statement to run, in order; none when all is done, and none on a file.
    // Advisory locks (a station could take so many that no one else can connect, or hold the
    // one a save of some number waits for) and temporary objects, where the owner does not own
    // the database.
    QStringList superuserStatements();

    // --- Rows ------------------------------------------------------------------------------------
    // Rows come and go whole, as 24 values in the column order; "first" and "in order" mean
    // insertion order (the order the rows were stored in).

    // The first row of the table; nothing when the table is empty.
    std::optional<CandidateRow> firstRow();
    // The first row whose ss_no is `number` (bound, never spliced in); nothing without one.
    // A station's look-up: bounded as stationBoundMs() says.
    std::optional<CandidateRow> firstRow(const QString &number);
    // Every row of `number`, in order.
    std::vector<CandidateRow> rows(const QString &number);
    // Every row of the table, in order, read as a stream: memory does not grow with the table.
    // `visit` returns false to stop; the row it gets is valid only during the call.
    void forEachRow(const std::function<bool(const CandidateRow &)> &visit);
    // The same stream with each value as UTF-8 bytes: no text is made of any value. The views
    // are valid only during the call.
    void forEachRowUtf8(const std::function<bool(const Utf8Row &)> &visit);
    // Stores one row. A text holding a NUL is refused (ErrRefused) on every engine.
    void addRow(const CandidateRow &row);
    // Stores many rows in order, in few statements (the officer's import). Run it inside a
    // transaction: a failure leaves some of them stored until the transaction rolls back.
    void insertRows(std::span<const CandidateRow *const> rows);
    // The same for rows given as UTF-8 bytes (Utf8Row, each value valid UTF-8): stored as those
    // bytes where the engine can take them so, else as their texts.
    void insertRowsUtf8(std::span<const Utf8Row> rows);
    // The numbers among `numbers` that have a row (the import's look-up of a batch).
    QSet<QString> storedNumbers(const QStringList &numbers);
    // Removes every row of `number` and returns how many went. Outside a transaction it runs in
    // one of its own on the number's lock, so that it waits for a save of the number and a
    // save waits for it.
    int eraseRows(const QString &number);
    // Rewrites the store so that its files keep no byte of rows erased before, where the engine
    // can (erasesSecurely); nothing elsewhere. Outside a transaction: it waits for the stations'
    // writes like any write, and takes time in proportion to the store's size.
    void clearTraces();
    // Gathers the planner's statistics of the table anew where the engine keeps any (a server
    // after a bulk load); nothing elsewhere. Outside a transaction. Whether they were gathered:
    // false when the role may not (on a server only the table's owner may), and then nothing is
    // run; nothing where the engine keeps none.
    std::optional<bool> refreshStatistics();
    // Replaces every row of `number` by `row`, in one transaction on the number's lock: the
    // old rows stay unless the new one is stored, and saves of one number follow each other,
    // so the number keeps exactly one row. A connection lost on the way is reopened once and
    // the whole replace run again.
    void replaceRows(const QString &number, const CandidateRow &row);

    // --- What a station does -------------------------------------------------------------------
    // On a server the look-up and the save (saveRow) run as the table owner's functions, which a
    // station's role may execute with no right on any table; each records itself in the trail.
    // Their values travel as protocol parameters, never in a statement's text.

    // The first row of `number`, as the control looks a trainee up. On a server the look-up is
    // asked first, in a statement of its own that the server counts against the station's minute
    // and records in the trail, then answered; past the station's limit it fails with ErrLimited
    // (a pause: the station may try again in a minute). A second look-up of the number in the same
    // login (endLogin()) reads the answer again and is not counted. On a file it is a plain read
    // that writes nothing (the file's mode is the boundary there: whoever can run the station can
    // read the file), so a file that cannot be written now (a full disk, a read-only file, an
    // import holding it) still answers.
    std::optional<CandidateRow> lookup(const QString &number);
    // Readies a new connection for a station's first look-up, which on a server otherwise pays
    // for its session's first use of the look-up (the functions compiled, the tables'
    // descriptions read): an answer to no request, which counts and records nothing. A failure
    // is left to the real look-up to meet.
    void warmUp();
    // The login that looked numbers up ends (its control let go of the store): on a server, the
    // next look-up of a number is asked and counted anew, not read again from this login's.
    void endLogin();

    // --- A centre's stations (a server; ErrRefused on a file) ----------------------------------
    // Run as the table's owner, which may create roles (CREATEROLE).

    // Creates the login role `name` for one station: a member of the stations' group, at most
    // `connectionLimit` connections, a new random password (only its SCRAM verifier reaches the
    // server). Refuses (ErrRefused) a name PostgreSQL reads otherwise (roleNameRefusal()).
    StationAccount addStation(const QString &name, int connectionLimit);
    // Takes a station's login role away (it may no longer log in, and is dropped). Refuses a role
    // that is not a station's.
    void removeStation(const QString &name);
    // The stations' login roles, by name.
    std::vector<StationInfo> stations();
    // The look-ups every station (`station` empty) or one station may make a minute.
    void setLookupBudget(const QString &station, const LookupBudget &budget);
    // Every station's budget.
    LookupBudget lookupBudget();

    // --- The officer's audit trail --------------------------------------------------------------

    // The officer's erase: removes every row of `number` and returns how many went; when some
    // did, masks the number in its earlier audit entries and records the erase, masked too.
    int eraseRegistration(const QString &number);
    // Records `what` (Audit::kImport) for each of `numbers`, in the open transaction.
    void audit(const QString &what, const QStringList &numbers);
    // The same for numbers given as UTF-8 bytes.
    void auditUtf8(const QString &what, std::span<const QByteArrayView> numbers);
    // Records the import's change of `number`'s registration, naming the columns it altered
    // (comma-separated), as a station's change is recorded; in the open transaction.
    void auditChange(const QString &number, const QString &columns);
    // The entries `filter` selects, oldest first.
    void forEachAuditEntry(const AuditFilter &filter, const std::function<bool(const AuditEntry &)> &visit);
    // Why the connected role may not run the officer's commands (it lacks the officer's rights:
    // a station's role), naming the role that may; nothing when it may.
    std::optional<QString> officerRefusal();
    // What saveRow() did.
    enum class SaveResult {
        Saved,  // the number's one row now holds the new values
        Changed,  // the number's stored registration was not the one expected: nothing written
    };
    // A station's save of one registration: stores `row` as the one row of `number` when the
    // number's first row still holds exactly `expected` (values compared one by one, a NULL
    // told apart from an empty text), or, with `expected` empty, when the number has no row
    // yet. Both checks run inside the save's write transaction, on the number's lock. A number
    // whose first row already holds `row` counts as saved (a save whose answer was lost and
    // that is tried again). Bounded as stationBoundMs() says: a connection lost on the way is
    // reopened while the bound lasts and the save run again. Throws DaoError otherwise. A save
    // that wrote leaves an audit entry: a registration, or a change naming the columns it altered.
    SaveResult saveRow(const QString &number, const CandidateRow &row, const std::optional<CandidateRow> &expected);

    // --- Transactions ----------------------------------------------------------------------------

    // Runs `body` in one write transaction holding `lock` and commits it. When the server
    // connection was lost (a restart between two saves), it is reopened once and the whole
    // transaction run again: `body` must give the same result when run twice.
    void write(const Lock &lock, const std::function<void()> &body);
    bool inTransaction() const;
    // Closes the connection and opens it again.
    void reopen();
    // Whether the connection is open, as far as the driver knows (a server that went away is
    // found out only by the next statement).
    bool isOpen() const;

    // Bounds everything the store does until the returned guard goes: past `ms` milliseconds
    // a wait on the server is cancelled, then its connection cut, and no reconnect is tried.
    // Nested bounds keep the outer one.
    class Bound
    {
    public:
        Bound(Database &db, int ms);
        ~Bound();
        Bound(const Bound &) = delete;
        Bound &operator=(const Bound &) = delete;

    private:
        Database &m_db;
        bool m_outer = false;
    };

    // --- The component's own calls ---------------------------------------------------------------

    // A dynaset over all rows of `table`: only tblCandidate and type 2 (dynaset) are offered.
    std::unique_ptr<Recordset> OpenRecordset(const QString &table, int type = 2);
    // Ends any transaction (rolled back) and closes the connection; the store is unusable after.
    void Close();

    // The engine unit behind the store: usable only inside the layer, which alone sees its
    // declaration.
    Engine &engineUnit() const;

private:
    friend class Transaction;
    static QString newerStore(const SchemaVersion &version);
    template<typename Result> Result stationCall(const std::function<Result()> &call);
    void begin(const Lock &lock);
    void commit();
    void rollback() noexcept;

    StoreLocation m_location;
    std::unique_ptr<Engine> m_engine;
};

}  // namespace dao
