/*
 * Gives a candidate store a data-access layer: Database hands every read and write to an Engine
 * opened from a store location, and adds schema checks and a write wrapper. The wrapper runs a
 * body inside a Transaction and, when the connection is lost, reopens it and runs the body once
 * more. Recordset keeps a copy of one current row plus BOF, EOF and no-match flags. MoveFirst only
 * marks the first row as pending, and settle() reads it when the row or a flag is next needed.
 * AddNew must come before Collect and Update, which throw ErrRefused otherwise. DBEngine is one
 * process-wide object that offers only workspace 0.
 */
#include "store/DataAccess.h"

#include "store/Engine.h"

#include <utility>

namespace dao {

// The message joins code and text, so 3021 with "No current record." reads "3021: No current
// record."; code() and text() still return the two parts separately.
DaoError::DaoError(int code, const QString &text)
    : std::runtime_error(QStringLiteral("%1: %2").arg(code).arg(text).toStdString()), m_code(code), m_text(text)
{
}

int busyTimeoutMs()
{
    // Worked out once, on the first call, by a static initialiser, so a later change to the
    // variable has no effect in this process.
    static const int timeout = [] {
        bool ok = false;
        const int fromEnv = qEnvironmentVariableIntValue("PRJDARO_BUSY_TIMEOUT_MS", &ok);
        // "-1" or a value that is not a number falls back to 5000, and "0" is kept as 0.
        return ok && fromEnv >= 0 ? fromEnv : 5000;
    }();
    return timeout;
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

// An empty column list means the table is missing (ErrNoTable). Otherwise every missing column is
// named in one ErrUnknownField, and "s" is added when more than one is missing.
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
    // Inside write(), the existence check, the table creation and the optional sample row commit
    // together or not at all.
    write(Lock::none(), [&] {
        // CREATE TABLE would fail too, even for a table made since this check; this says why.
        if (!m_engine->tableColumns().isEmpty())
            throw DaoError(ErrRefused,
                           QStringLiteral("%1 already exists; nothing was changed").arg(CandidateSchema::kTable));
        m_engine->createTable(options);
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
    return m_engine->firstRow(&number);
}

// The visitor always returns true, so every row of the number is collected, in the order
// forEachRow visits them.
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
    // Inside a caller's open transaction the insert joins it; otherwise write() gives it a
    // transaction of its own, with one retry after a lost connection.
    if (inTransaction())
        m_engine->insert(rows);
    else
        write(Lock::none(), [&] { m_engine->insert(rows); });
}

void Database::insertRows(std::span<const CandidateRow *const> rows)
{
    // Opens no transaction itself: the rows go into whatever transaction is open, such as the
    // table-wide one importCsv holds.
    m_engine->insert(rows);
}

QSet<QString> Database::storedNumbers(const QStringList &numbers)
{
    return m_engine->storedNumbers(numbers);
}

int Database::eraseRows(const QString &number)
{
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

void Database::replaceRows(const QString &number, const CandidateRow &row)
{
    // A commit cut off before its answer may have landed; running the replace again leaves the
    // same one row either way.
    write(Lock::onNumber(number), [&] { m_engine->replace(number, row); });
}

void Database::write(const Lock &lock, const std::function<void()> &body)
{
    // Only the first attempt may retry, and only on ErrConnectionLost; any other error, or any
    // error on the second attempt, is rethrown. Leaving the try block destroys the uncommitted
    // Transaction before the catch runs.
    for (int attempt = 0;; ++attempt) {
        try {
            Transaction transaction(*this, lock);
            body();
            transaction.commit();
            return;
        } catch (const DaoError &error) {
            if (attempt > 0 || error.code() != ErrConnectionLost)
                throw;
            reopen();
        }
    }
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
    // Only type 2 and the candidate table, in any letter case, are accepted; the new Recordset
    // reads the first row at once.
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

std::unique_ptr<Database> Workspace::OpenDatabase(const StoreLocation &location)
{
    return std::make_unique<Database>(location);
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
    take(m_db.firstRow(), false);
}

Recordset::~Recordset() = default;

// `search` decides what a miss does. A FindFirst miss sets only m_noMatch, so the current row, BOF
// and EOF stay as they were. A plain miss means no rows at all: there is no current row, and BOF
// and EOF are both true.
void Recordset::take(std::optional<CandidateRow> row, bool search) const
{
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

// Taking the first row clears m_noMatch. After a FindFirst that missed from a pending first row,
// the miss's true value is put back, so NoMatch() still reports it.
void Recordset::settle() const
{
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

// With MoveFirst then a matching FindFirst, the pending mark is dropped and the found row becomes
// current, so the first row is never read. On a miss the mark becomes FirstAfterFind.
void Recordset::findFirst(const QString &number)
{
    // Without a match the current row stays where the search began: a pending first row
    // stays pending.
    const bool fromFirst = std::exchange(m_pendingFirst, Pending::None) != Pending::None;
    take(m_db.firstRow(number), true);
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

QVariant Recordset::Fields(const QString &column) const
{
    settle();
    if (!m_hasCurrent)
        throw DaoError(ErrNoCurrentRow, QStringLiteral("No current record."));
    // checkedColumn throws ErrUnknownField for a name the schema lacks; otherwise the index is the
    // column's position in the row.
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
    // Add mode ends and m_new is emptied before addRow runs, so a failing insert leaves the
    // recordset out of add mode with the collected values gone.
    m_adding = false;
    const CandidateRow row = std::exchange(m_new, {});
    m_db.addRow(row);
    // The current row is not moved to the new one; only BOF and EOF are cleared, since the set now
    // holds a row.
    m_bof = m_eof = false;
}

void Recordset::Close()
{
    // Drops any pending first-row read, the current row and an unfinished AddNew; the Database
    // stays open.
    m_pendingFirst = Pending::None;
    m_hasCurrent = false;
    m_current = {};
    m_adding = false;
    m_new = {};
}

}  // namespace dao
