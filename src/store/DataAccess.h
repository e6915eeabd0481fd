#pragma once

#include "store/StoreLocation.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <vector>

// A small data-access layer in the shape the candidate store expects of its database engine
// (engine, workspace, database, dynaset row set), over Qt SQL: an SQLite file, or a
// PostgreSQL server reached through Qt's QPSQL driver. Only this layer knows which; what
// differs between the two is one engine description chosen when the database opens.
//
// Two rules keep several stations sharing one store healthy: every statement is finished
// before a call returns (the current row is a copy in memory), and every write that spans
// statements runs in one write transaction that serialises saves of the same number.
namespace dao {

// Every failure of the layer: a code and a text.
class DaoError : public std::runtime_error
{
public:
    DaoError(int code, const QString &text);
    int code() const { return m_code; }
    QString text() const { return m_text; }

private:
    int m_code;
    QString m_text;
};

// Error codes of the layer.
enum ErrorCode {
    ErrOpen = 3044,  // the database file cannot be opened
    ErrNotDatabase = 3343,  // the file is not a database of ours
    ErrNoTable = 3078,  // the table does not exist
    ErrNoCurrentRow = 3021,  // no current row
    ErrUnknownField = 3265,  // no such column
    ErrRefused = 3075,  // a criteria or statement text that the layer does not accept
    ErrLocked = 3260,  // another station holds the file beyond the busy timeout
    ErrWrite = 3027,  // the database cannot be written
    ErrQuery = 3000,  // any other failure of the engine
    ErrConnectionLost = 3151,  // the server went away (restarted, failed over, network)
};

// How long a statement waits for another station's lock, in milliseconds: 5,000, or the
// value of PRJDARO_BUSY_TIMEOUT_MS (tests set it short).
int busyTimeoutMs();

// Checks a libpq connection string for the server engine: keyword=value pairs only, no
// password (libpq reads it from ~/.pgpass or a service file) and no ';' (Qt's driver reads it
// as a separator). Returns an explanation when the text is refused, nothing when it is fine.
std::optional<QString> checkConnectionString(const QString &conninfo);

class Recordset;

// A text column's value as a query read it through Database::readColumn(): the text with every
// character, or a null QString.
QVariant textValue(const QVariant &raw);

class Database
{
public:
    // Opens the SQLite file at `path`.
    explicit Database(const QString &path);
    // Opens the store at `location` (the SQLite file or the server).
    explicit Database(const StoreLocation &location);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // A dynaset over all rows of `table`. Only type 2 (dynaset) is offered.
    std::unique_ptr<Recordset> OpenRecordset(const QString &table, int type = 2);

    // Accepts exactly the delete statement of the candidate store,
    //   DELETE CD.* FROM tblCandidate as CD WHERE CD.ss_no = "<number>";
    // and runs it with the number bound as a parameter. Any other text is refused.
    void Execute(const QString &statement);

    void Close();

    // Our own additions: an explicit write transaction. beginWrite(key) begins it and waits
    // for any other write of the same key (a number) to end: BEGIN IMMEDIATE on SQLite, a
    // transaction-scoped advisory lock on the key on the server.
    void beginWrite(const QString &key);
    void beginImmediate() { beginWrite(QString()); }
    // A write transaction that no other write to `table` can interleave with, for a bulk
    // change of many numbers (the officer's import): BEGIN IMMEDIATE on SQLite (one writer for
    // the whole file, as ever); on the server a lock on the table that lets reads go on and
    // makes every save wait until the transaction ends.
    void beginTableWrite(const QString &table);
    void commit();
    void rollback() noexcept;
    bool inTransaction() const { return m_inTransaction; }

    // Runs `body` in one write transaction on `key` and commits it. When the server connection
    // was lost (a restart between the look-up and the save), it is reopened once and the whole
    // transaction run again: `body` must be idempotent, as replacing a number's rows is.
    void write(const QString &key, const std::function<void()> &body);
    // Closes the connection and opens it again; every kept statement is prepared anew.
    void reopen();

    QString path() const { return m_path; }
    StoreLocation location() const { return m_location; }
    StoreLocation::Engine engine() const { return m_engine; }
    // The column whose order is insertion order: "the first row of a number" is the lowest.
    QString insertionOrderColumn() const;
    QSqlDatabase connection() const;
    // The column names of a table, in their order; empty when the table does not exist. The
    // server's insertion-order key is not among them, as SQLite's rowid is not.
    QStringList columns(const QString &table);
    // A table or column name quoted for this engine (the server folds names to lower case).
    QString quoted(const QString &name) const;
    // A text column in a select list, as this engine must read it to get every character back.
    QString readColumn(const QString &name) const;

    // `value` as it must be bound for this engine to store every character of it. A text that
    // holds a NUL is refused (ErrRefused) on every engine: the server could not store it.
    QVariant bindable(const QVariant &value) const;

    // Runs one statement written in code; values are always bound, never spliced in.
    void exec(const QString &sql, const QVariantList &binds = {});

    // The statement `sql`, prepared on first use and kept until Close(): a look-up then costs
    // no parsing. Bound values are replaced by every use; call finish() once done with it.
    // A statement that failed to run is dropped with forget(), so that it is prepared anew.
    QSqlQuery &prepared(const QString &sql);
    void forget(const QString &sql);
    // Prepares (or takes the kept) `sql`, binds and runs it; the caller reads and finishes it.
    // Outside a transaction a lost server connection is reopened once and the statement rerun.
    QSqlQuery &run(const QString &sql, const QVariantList &binds);

    struct Engine;

private:
    void openSqlite();
    void openServer();
    void setUpServerSession();
    [[noreturn]] void fail(const QSqlError &error) const;

    QString m_path;
    StoreLocation m_location;
    StoreLocation::Engine m_engine = StoreLocation::Engine::SQLite;
    const Engine *m_traits = nullptr;
    std::unordered_map<QString, QSqlQuery> m_statements;
    QString m_connectionName;
    bool m_inTransaction = false;
};

class Workspace
{
public:
    std::unique_ptr<Database> OpenDatabase(const QString &path);
    void Close() { }
};

// One engine per process, made on first use.
class DBEngine
{
public:
    static DBEngine &instance();
    Workspace &Workspaces(int index);

private:
    DBEngine() = default;
    Workspace m_default;
};

class Recordset
{
public:
    Recordset(Database &db, const QString &table);
    ~Recordset();

    // Both true: the row set holds no rows.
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

    // The first row becomes current. It is read when first needed: a FindFirst that follows
    // at once and finds its row spares that read.
    void MoveFirst();
    // Accepts exactly the criteria text `ss_no = "<number>"` and binds the number. The first
    // matching row (the lowest in insertion order) becomes current, or NoMatch() is true.
    void FindFirst(const QString &criteria);
    bool NoMatch() const
    {
        settle();
        return m_noMatch;
    }

    // The current row's value of a column: text, or a null QVariant.
    QVariant Fields(const QString &column) const;

    void AddNew();
    void Collect(const QString &column, const QVariant &value);
    void Update();

    void Close();

private:
    // Reads the first row when a MoveFirst is still pending.
    void settle() const;
    void loadRow(const QString &sql, const QVariantList &binds) const;
    QString checkedColumn(const QString &column) const;

    Database &m_db;
    QString m_table;
    QString m_firstSql;
    QString m_findSql;
    QStringList m_columns;
    // The current row's values in the order of m_columns; read on demand, from const
    // accessors too. Kept as bare values: no QSqlRecord of 24 fields is copied per read.
    mutable std::vector<QVariant> m_current;
    mutable bool m_hasCurrent = false;
    mutable bool m_bof = true;
    mutable bool m_eof = true;
    mutable bool m_noMatch = false;
    // A MoveFirst not yet read; after a FindFirst without a match, NoMatch() stays true.
    enum class Pending { None, First, FirstAfterFind };
    mutable Pending m_pendingFirst = Pending::None;
    bool m_adding = false;
    std::vector<std::pair<QString, QVariant>> m_pending;
};

// A write transaction that rolls back unless committed; never throws from its destructor.
class Transaction
{
public:
    explicit Transaction(Database &db, const QString &key = QString()) : m_db(db) { m_db.beginWrite(key); }
    ~Transaction()
    {
        if (!m_done)
            m_db.rollback();
    }
    void commit()
    {
        m_db.commit();
        m_done = true;
    }

private:
    Database &m_db;
    bool m_done = false;
};

// Parsers of the two texts the candidate store hands to the engine. They return the number
// between the quotes, or nothing when the text is not exactly of that form.
std::optional<QString> parseCriteria(const QString &criteria);
std::optional<QString> parseDeleteStatement(const QString &statement);

}  // namespace dao
