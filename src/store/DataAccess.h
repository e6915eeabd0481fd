#pragma once

#include "store/StoreLocation.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <vector>

// A small data-access layer in the shape the candidate store expects of its database engine
// (engine, workspace, database, dynaset row set), over Qt SQL and SQLite.
//
// Two rules keep several stations sharing one file healthy: every statement is finished
// before a call returns (the current row is a copy in memory), and every write that spans
// statements runs in a transaction begun with BEGIN IMMEDIATE.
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
    ErrQuery = 3000,  // any other failure of SQLite
};

// How long a statement waits for another station's lock, in milliseconds: 5,000, or the
// value of PRJDARO_BUSY_TIMEOUT_MS (tests set it short).
int busyTimeoutMs();

class Recordset;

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

    // Our own additions: an explicit write transaction.
    void beginImmediate();
    void commit();
    void rollback() noexcept;
    bool inTransaction() const { return m_inTransaction; }

    QString path() const { return m_path; }
    StoreLocation::Engine engine() const { return m_engine; }
    // The column whose order is insertion order: "the first row of a number" is the lowest.
    QString insertionOrderColumn() const;
    QSqlDatabase connection() const;
    // The column names of a table, in their order; empty when the table does not exist.
    QStringList columns(const QString &table);

    // Runs one statement written in code; values are always bound, never spliced in.
    void exec(const QString &sql, const QVariantList &binds = {});

    // The statement `sql`, prepared on first use and kept until Close(): a look-up then costs
    // no parsing. Bound values are replaced by every use; call finish() once done with it.
    // A statement that failed to run is dropped with forget(), so that it is prepared anew.
    QSqlQuery &prepared(const QString &sql);
    void forget(const QString &sql);

private:
    QString m_path;
    StoreLocation::Engine m_engine = StoreLocation::Engine::SQLite;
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
    // matching row (lowest rowid) becomes current, or NoMatch() is true.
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
    // The current row and the flags are read on demand, from const accessors too.
    mutable QSqlRecord m_current;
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
    explicit Transaction(Database &db) : m_db(db) { m_db.beginImmediate(); }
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
