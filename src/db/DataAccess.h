#pragma once

#include "db/StoreLocation.h"
#include "record/CandidateSchema.h"

#include <QByteArrayView>
#include <QDeadlineTimer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

// The data-access layer of the candidate store. It offers the store's operations on
// tblCandidate (find the first row of a number, replace a number's rows, add a row, list,
// stream, bulk insert, erase, create and check the schema), never SQL sentences, over Qt SQL:
// an SQLite file, or a PostgreSQL server reached through Qt's QPSQL driver. Each engine has
// its own unit (SqliteEngine.cpp, ServerEngine.cpp), chosen once when the store opens; what
// the code above must treat differently it learns from capabilities(), never from the engine's
// name.
//
// Two rules keep several stations sharing one store healthy: every statement is finished
// before a call returns (a row is a copy in memory), and every write that spans statements
// runs in one write transaction that serialises with the other writes it could disturb.
//
// Beside the operations stand the calls of the data-access component that the candidate
// store's design was written against (DBEngine, Workspace, OpenDatabase, OpenRecordset, the
// dynaset Recordset, Close), as thin calls of the operations.
namespace dao {

// Every failure of the layer: a code and a text, whether trying again later may succeed, and
// the engine's own code (the server's SQLSTATE, SQLite's result code) when it gave one.
class DaoError : public std::runtime_error
{
public:
    DaoError(int code, const QString &text, bool transient = false, const QString &nativeCode = QString());
    int code() const { return m_code; }
    QString text() const { return m_text; }
    // A fault that may pass: the server unreachable or restarting, a failover, a lock or
    // statement timeout, a wait cut by the bound. Refused rights or a broken table are not.
    bool transient() const { return m_transient; }
    QString nativeCode() const { return m_nativeCode; }

private:
    int m_code;
    QString m_text;
    bool m_transient;
    QString m_nativeCode;
};

// Error codes of the layer. Each engine maps its own failures to them (SQLite result codes,
// the server's SQLSTATE).
enum ErrorCode {
    ErrOpen = 3044,  // the store cannot be opened (file, server, login, database)
    ErrNotDatabase = 3343,  // the file is not a database of ours
    ErrNoTable = 3078,  // the table does not exist
    ErrNoCurrentRow = 3021,  // no current row
    ErrUnknownField = 3265,  // no such column
    ErrRefused = 3075,  // a text, value or setting that the layer does not accept
    ErrLocked = 3260,  // another station holds the store beyond the busy timeout
    ErrWrite = 3027,  // the store cannot be written (read-only file, no right, a standby)
    ErrQuery = 3000,  // any other failure of the engine
    ErrConnectionLost = 3151,  // the server went away (restarted, failed over, network)
};

// How long a statement waits for another station's lock, in milliseconds: 5,000, or the
// value of PRJDARO_BUSY_TIMEOUT_MS (tests set it short).
int busyTimeoutMs();

// The most a station's look-up or save may take in all, in milliseconds, whatever the server
// does (connects, lock waits, statements, a commit waiting for a synchronous standby,
// reconnects): 10,000.
int stationBoundMs();

// Why `location` cannot be opened as it stands (a server connection string holding a
// password, or not of keyword=value pairs), or nothing when it may be tried. Opening checks
// the same; this lets a tool refuse a setting before it records it.
std::optional<QString> checkLocation(const StoreLocation &location);

// The check of checkLocation() for a libpq connection string, read by libpq's own parser as the
// connection reads it: keyword=value pairs only, no password or sslpassword (libpq reads them
// from ~/.pgpass or a service file) and no ';' (Qt's driver reads it as a separator). The
// refusal never quotes the string.
std::optional<QString> checkConnectionString(const QString &conninfo);

// A warning for a connection string that reaches a host on the network with an sslmode weaker
// than verify-full written out (it is obeyed); nothing otherwise. Without an sslmode such a
// host is reached with verify-full.
std::optional<QString> connectionWarning(const QString &conninfo);

// Who is at this station, as the audit trail records it: the operating-system user and the
// host name, "user@host".
QString stationName();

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

// What a write transaction holds, beside the right to write.
struct Lock
{
    enum class Kind { Store, Number, Table };
    Kind kind = Kind::Store;
    QString number;

    // No more than the write itself (creating the schema, a test's own rows).
    static Lock none() { return {}; }
    // Other writes of `number` wait until the transaction ends: the replace of a number's rows,
    // the erase of a number.
    static Lock onNumber(const QString &number) { return {Kind::Number, number}; }
    // No save of any number comes between the transaction's statements (the officer's import);
    // look-ups go on.
    static Lock onTable() { return {Kind::Table, QString()}; }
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

// Why a role name may not be given rights: empty, a name PostgreSQL reads as a keyword in a
// GRANT (public, none, current_user, ...) or one of its reserved pg_ names. Nothing when it may.
std::optional<QString> roleNameRefusal(const QString &role);

// What the audit trail records, in its own words (the "what" of an entry).
namespace Audit {
inline const QString kLookup = QStringLiteral("look-up");
inline const QString kRegistration = QStringLiteral("registration");
inline const QString kChange = QStringLiteral("change");
inline const QString kErase = QStringLiteral("erase");
inline const QString kImport = QStringLiteral("import");
inline const QString kTable = QStringLiteral("tblCandidateAudit");
}  // namespace Audit

// One entry of the audit trail. Never a value of a registration: a change names the columns it
// altered.
struct AuditEntry
{
    qint64 entry = 0;  // its place in the trail
    QString at;  // UTC, "yyyy-MM-ddTHH:mm:ssZ"
    QString what;
    QString number;  // masked to its last four digits once the number was erased
    QString station;  // the station's user@host, as it named itself
    QString role;  // the server role that acted; empty on a file
    QString address;  // the client's address on a server; empty on a file or a local socket
    QString columns;  // the columns a change altered, comma-separated
};

struct AuditFilter
{
    QString number;  // only this number's entries, when set
    QString since;  // only entries at or after this UTC date "yyyy-MM-dd", when set
};

// A row as the engine holds its texts, for the streams that only pass them on (the export):
// each value the text's UTF-8 bytes, or a null view (isNull()) for NULL; an empty text is an
// empty view that is not null.
using Utf8Row = std::array<QByteArrayView, CandidateSchema::kColumnCount>;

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
    // Checks that the store holds tblCandidate with all 24 columns: throws ErrNoTable or
    // ErrUnknownField (naming the missing columns) otherwise. Done once when a store opens for
    // the control or the officer.
    void checkSchema();
    // Creates tblCandidate in one transaction: the 24 text columns, an index on ss_no (no key:
    // a number may have two rows), the engine's insertion-order key, and what `options` ask
    // for. Refuses (ErrRefused) when the table exists or a role is asked of a file.
    void createSchema(const SchemaOptions &options);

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
    // after a bulk load); nothing elsewhere. Outside a transaction.
    void refreshStatistics();
    // Replaces every row of `number` by `row`, in one transaction on the number's lock: the
    // old rows stay unless the new one is stored, and saves of one number follow each other,
    // so the number keeps exactly one row. A connection lost on the way is reopened once and
    // the whole replace run again.
    void replaceRows(const QString &number, const CandidateRow &row);

    // --- What a station does -------------------------------------------------------------------
    // On a server the look-up and the save (saveRow) run as the table owner's functions, which a
    // station's role may execute with no right on the table itself; each writes its audit entry
    // in the same transaction.

    // The first row of `number`, as the control looks a trainee up. One that finds a row leaves
    // an audit entry. On a server a station's role may look up only so many numbers a minute
    // (30 unless the administrator changes it): past that it fails with the server's message.
    std::optional<CandidateRow> lookup(const QString &number);
    // Readies a new connection for a station's first look-up, which on a server otherwise pays
    // for its session's first use of the look-up (the function compiled, its statements
    // planned, the tables' descriptions read): one look-up of a number no trainee has, in a
    // transaction rolled back, so that nothing is counted or recorded. A failure is left to
    // the real look-up to meet.
    void warmUp();

    // --- The officer's audit trail --------------------------------------------------------------

    // The officer's erase: removes every row of `number` and returns how many went; when some
    // did, masks the number in its earlier audit entries and records the erase, masked too.
    int eraseRegistration(const QString &number);
    // Records `what` (Audit::kImport) for each of `numbers`, in the open transaction.
    void audit(const QString &what, const QStringList &numbers);
    // The same for numbers given as UTF-8 bytes.
    void auditUtf8(const QString &what, std::span<const QByteArrayView> numbers);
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

    // The engine unit behind the store; only the layer's own units and its tests reach into it.
    Engine &engineUnit() const;

private:
    friend class Transaction;
    void begin(const Lock &lock);
    void commit();
    void rollback() noexcept;

    StoreLocation m_location;
    std::unique_ptr<Engine> m_engine;
};

// A write transaction that rolls back unless committed; never throws from its destructor.
class Transaction
{
public:
    explicit Transaction(Database &db, const Lock &lock = Lock::none()) : m_db(db) { m_db.begin(lock); }
    ~Transaction()
    {
        if (!m_done)
            m_db.rollback();
    }
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit()
    {
        m_db.commit();
        m_done = true;
    }

private:
    Database &m_db;
    bool m_done = false;
};

// The workspace of the component: opens databases. A server's connection takes a TLS handshake
// and a password exchange to open, so the application's thread keeps one ready per server:
// opened ahead on a thread of its own while the trainee types (prepare()), and kept when a
// store is let go (release()) for the next control of the process. A kept connection is never
// inside a transaction: a store is kept only between operations, each of which ends its own.
class Workspace
{
public:
    Workspace();
    ~Workspace();
    Workspace(const Workspace &) = delete;
    Workspace &operator=(const Workspace &) = delete;

    // The store at `location`: the connection kept or opened ahead for it on this thread when
    // there is one (waiting for an opening under way until `bound`, and throwing its failure),
    // else a new one. An opening ahead that failed before the call is not taken for the answer:
    // the store is opened anew. One still under way when `bound` passes is left to finish for a
    // later call, and this one fails (ErrOpen, may pass).
    std::unique_ptr<Database> OpenDatabase(const StoreLocation &location,
                                           const QDeadlineTimer &bound = QDeadlineTimer(QDeadlineTimer::Forever));
    // Starts opening the server at `location` on a thread of its own, for a later OpenDatabase
    // on this thread; nothing for a file, on a thread other than the application's, or when a
    // connection to it is kept or under way already.
    void prepare(const StoreLocation &location);
    // Lets go of a store: a server's connection outside a transaction is kept for the next
    // OpenDatabase of its location on this thread (one per location); anything else is closed.
    void release(std::unique_ptr<Database> db);
    // Closes every kept connection, after waiting for those under way.
    void Close();

private:
    struct Kept;
    std::unique_ptr<Kept> m_kept;
};

// One engine per process, made on first use; its workspace 0 is the default workspace.
class DBEngine
{
public:
    static DBEngine &instance();
    Workspace &Workspaces(int index);

private:
    DBEngine() = default;
    Workspace m_default;
};

// The dynaset row set of the component over tblCandidate: a current row held in memory, moved
// by MoveFirst and findFirst, and new rows added with AddNew, Collect and Update.
class Recordset
{
public:
    // Reads the first row, so that BOF and EOF say whether the table holds any.
    explicit Recordset(Database &db);
    ~Recordset();

    // Both true: the row set holds no rows (as of its last read).
    bool BOF() const
    {
        settle();
        return m_bof;
    }
    bool atEOF() const  // EOF is a C library macro
    {
        settle();
        return m_eof;
    }

    // The first row becomes current. It is read when first needed: a findFirst that follows
    // at once and finds its row spares that read.
    void MoveFirst();
    // The first row of `number` becomes current, or NoMatch() is true and the current row
    // stays. The number is bound, whatever it holds.
    void findFirst(const QString &number);
    bool NoMatch() const
    {
        settle();
        return m_noMatch;
    }

    // The current row's value of a column (named without regard to letter case): text, or a
    // null QVariant. ErrNoCurrentRow without a current row, ErrUnknownField for another name.
    QVariant Fields(const QString &column) const;

    // A new row: AddNew, then Collect once per column given (the last value counts; columns
    // not given are NULL), then Update stores it (Database::addRow).
    void AddNew();
    void Collect(const QString &column, const QVariant &value);
    void Update();

    void Close();

private:
    // Reads the first row when a MoveFirst is still pending.
    void settle() const;
    void take(std::optional<CandidateRow> row, bool search) const;
    static int checkedColumn(const QString &column);

    Database &m_db;
    mutable CandidateRow m_current;
    mutable bool m_hasCurrent = false;
    mutable bool m_bof = true;
    mutable bool m_eof = true;
    mutable bool m_noMatch = false;
    // A MoveFirst not yet read; after a findFirst without a match, NoMatch() stays true.
    enum class Pending { None, First, FirstAfterFind };
    mutable Pending m_pendingFirst = Pending::None;
    bool m_adding = false;
    CandidateRow m_new;
};

}  // namespace dao
