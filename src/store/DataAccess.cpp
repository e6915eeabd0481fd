#include "store/DataAccess.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <utility>

namespace dao {

namespace {

const QString kCriteriaPrefix = QStringLiteral("ss_no = \"");
const QString kDeletePrefix = QStringLiteral("DELETE CD.* FROM tblCandidate as CD WHERE CD.ss_no = \"");

QString quoteIdentifier(const QString &name)
{
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// SQLite's primary result codes, as Qt reports them in nativeErrorCode().
int codeFor(const QSqlError &error)
{
    bool ok = false;
    const int native = error.nativeErrorCode().toInt(&ok) & 0xff;
    if (!ok)
        return ErrQuery;
    switch (native) {
    case 5:  // SQLITE_BUSY
    case 6:  // SQLITE_LOCKED
        return ErrLocked;
    case 8:  // SQLITE_READONLY
        return ErrWrite;
    case 14:  // SQLITE_CANTOPEN
        return ErrOpen;
    case 11:  // SQLITE_CORRUPT
    case 26:  // SQLITE_NOTADB
        return ErrNotDatabase;
    default:
        return ErrQuery;
    }
}

[[noreturn]] void fail(const QSqlError &error)
{
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    throw DaoError(codeFor(error), text);
}

}  // namespace

DaoError::DaoError(int code, const QString &text)
    : std::runtime_error(QStringLiteral("%1: %2").arg(code).arg(text).toStdString()), m_code(code), m_text(text)
{
}

int busyTimeoutMs()
{
    static const int timeout = [] {
        bool ok = false;
        const int fromEnv = qEnvironmentVariableIntValue("PRJDARO_BUSY_TIMEOUT_MS", &ok);
        return ok && fromEnv >= 0 ? fromEnv : 5000;
    }();
    return timeout;
}

std::optional<QString> parseCriteria(const QString &criteria)
{
    if (criteria.size() < kCriteriaPrefix.size() + 1 || !criteria.startsWith(kCriteriaPrefix)
        || !criteria.endsWith(QLatin1Char('"')))
        return std::nullopt;
    return criteria.mid(kCriteriaPrefix.size(), criteria.size() - kCriteriaPrefix.size() - 1);
}

std::optional<QString> parseDeleteStatement(const QString &statement)
{
    static const QString suffix = QStringLiteral("\";");
    if (statement.size() < kDeletePrefix.size() + suffix.size() || !statement.startsWith(kDeletePrefix)
        || !statement.endsWith(suffix))
        return std::nullopt;
    return statement.mid(kDeletePrefix.size(), statement.size() - kDeletePrefix.size() - suffix.size());
}

// --- Database -----------------------------------------------------------------------------

Database::Database(const QString &path) : m_path(path)
{
    static QAtomicInt counter;
    m_connectionName = QStringLiteral("prjDaro-%1").arg(counter.fetchAndAddRelaxed(1));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    if (!db.isValid()) {
        QSqlDatabase::removeDatabase(m_connectionName);
        throw DaoError(ErrOpen, QStringLiteral("The SQLite driver of Qt is not installed."));
    }
    // mode=rw: never create a missing file (the driver would otherwise make an empty one).
    QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    url.setQuery(QStringLiteral("mode=rw"));
    db.setDatabaseName(url.toString(QUrl::FullyEncoded));
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs()));
    if (!db.open()) {
        const QSqlError error = db.lastError();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
        throw DaoError(ErrOpen, error.databaseText().isEmpty() ? error.text() : error.databaseText());
    }
    // Let go of the handle, so that Close() can remove the connection if a check below fails.
    db = QSqlDatabase();
    try {
        // A shared file: durable commits, a rollback journal (WAL fails on network folders),
        // and no trace of replaced values left in free pages.
        exec(QStringLiteral("PRAGMA synchronous=FULL"));
        exec(QStringLiteral("PRAGMA secure_delete=ON"));
        // Reading the schema is the first access to the file: a file that is not a database,
        // or one locked beyond the busy timeout, fails here.
        exec(QStringLiteral("SELECT count(*) FROM sqlite_schema"));
        QSqlQuery mode(connection());
        if (mode.exec(QStringLiteral("PRAGMA journal_mode")) && mode.next()
            && mode.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0) {
            mode.finish();
            exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
        }
    } catch (...) {
        Close();
        throw;
    }
}

namespace {
const QString &fileOf(const StoreLocation &location)
{
    if (location.isServer())
        throw DaoError(ErrOpen, QStringLiteral("This build cannot reach a database server."));
    return location.target;
}
}  // namespace

Database::Database(const StoreLocation &location) : Database(fileOf(location)) { }

QString Database::insertionOrderColumn() const
{
    return QStringLiteral("rowid");
}

Database::~Database()
{
    Close();
}

QSqlDatabase Database::connection() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

QSqlQuery &Database::prepared(const QString &sql)
{
    const auto kept = m_statements.find(sql);
    if (kept != m_statements.end())
        return kept->second;
    QSqlQuery query(connection());
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        fail(query.lastError());
    return m_statements.emplace(sql, std::move(query)).first->second;
}

void Database::forget(const QString &sql)
{
    m_statements.erase(sql);
}

void Database::exec(const QString &sql, const QVariantList &binds)
{
    QSqlQuery &query = prepared(sql);
    for (int i = 0; i < binds.size(); ++i)
        query.bindValue(i, binds.at(i));
    if (!query.exec()) {
        const QSqlError error = query.lastError();
        forget(sql);
        fail(error);
    }
    query.finish();
}

QStringList Database::columns(const QString &table)
{
    QSqlQuery query(connection());
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?)")))
        fail(query.lastError());
    query.addBindValue(table);
    if (!query.exec())
        fail(query.lastError());
    QStringList names;
    while (query.next())
        names << query.value(0).toString();
    return names;
}

std::unique_ptr<Recordset> Database::OpenRecordset(const QString &table, int type)
{
    if (type != 2)
        throw DaoError(ErrRefused, QStringLiteral("Only dynaset row sets are offered."));
    return std::make_unique<Recordset>(*this, table);
}

void Database::Execute(const QString &statement)
{
    const auto number = parseDeleteStatement(statement);
    if (!number)
        throw DaoError(ErrRefused, QStringLiteral("Statement not accepted."));
    exec(QStringLiteral("DELETE FROM tblCandidate WHERE ss_no = ?"), {*number});
}

void Database::beginImmediate()
{
    exec(QStringLiteral("BEGIN IMMEDIATE"));
    m_inTransaction = true;
}

void Database::commit()
{
    exec(QStringLiteral("COMMIT"));
    m_inTransaction = false;
}

void Database::rollback() noexcept
{
    if (!m_inTransaction)
        return;
    m_inTransaction = false;
    QSqlQuery query(connection());
    query.exec(QStringLiteral("ROLLBACK"));
}

void Database::Close()
{
    if (m_connectionName.isEmpty())
        return;
    rollback();
    // Kept statements belong to the connection and go before it.
    m_statements.clear();
    {
        QSqlDatabase db = connection();
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
    m_connectionName.clear();
}

// --- Workspace, engine ----------------------------------------------------------------------

std::unique_ptr<Database> Workspace::OpenDatabase(const QString &path)
{
    return std::make_unique<Database>(path);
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

Recordset::Recordset(Database &db, const QString &table) : m_db(db), m_table(table)
{
    m_columns = m_db.columns(table);
    if (m_columns.isEmpty())
        throw DaoError(ErrNoTable, QStringLiteral("Cannot find the table '%1'.").arg(table));
    const QString select = QStringLiteral("SELECT * FROM %1").arg(quoteIdentifier(m_table));
    m_firstSql = select + QStringLiteral(" ORDER BY rowid LIMIT 1");
    m_findSql = select + QStringLiteral(" WHERE ss_no = ? ORDER BY rowid LIMIT 1");
    loadRow(m_firstSql, {});
}

Recordset::~Recordset() = default;

void Recordset::settle() const
{
    const Pending pending = std::exchange(m_pendingFirst, Pending::None);
    if (pending == Pending::None)
        return;
    const bool noMatch = m_noMatch;
    loadRow(m_firstSql, {});
    if (pending == Pending::FirstAfterFind)
        m_noMatch = noMatch;
}

void Recordset::loadRow(const QString &sql, const QVariantList &binds) const
{
    QSqlQuery &query = m_db.prepared(sql);
    for (int i = 0; i < binds.size(); ++i)
        query.bindValue(i, binds.at(i));
    if (!query.exec()) {
        const QSqlError error = query.lastError();
        m_db.forget(sql);
        fail(error);
    }
    const bool found = query.next();
    if (found) {
        m_current = query.record();
        m_hasCurrent = true;
        m_bof = m_eof = false;
    }
    // The statement lets go of the file before the call returns.
    query.finish();
    m_noMatch = !found;
    if (!found && binds.isEmpty()) {
        m_hasCurrent = false;
        m_bof = m_eof = true;
    }
}

void Recordset::MoveFirst()
{
    m_pendingFirst = Pending::First;
}

void Recordset::FindFirst(const QString &criteria)
{
    const auto number = parseCriteria(criteria);
    if (!number)
        throw DaoError(ErrRefused, QStringLiteral("Criteria not accepted."));
    // Without a match the current row stays where the search began: a pending first row
    // stays pending.
    const bool fromFirst = std::exchange(m_pendingFirst, Pending::None) != Pending::None;
    loadRow(m_findSql, {*number});
    if (fromFirst && m_noMatch)
        m_pendingFirst = Pending::FirstAfterFind;
}

QVariant Recordset::Fields(const QString &column) const
{
    settle();
    if (!m_hasCurrent)
        throw DaoError(ErrNoCurrentRow, QStringLiteral("No current record."));
    const int index = m_current.indexOf(column);
    if (index < 0)
        throw DaoError(ErrUnknownField, QStringLiteral("Item not found in this collection: %1.").arg(column));
    return m_current.value(index);
}

QString Recordset::checkedColumn(const QString &column) const
{
    for (const QString &name : m_columns) {
        if (name.compare(column, Qt::CaseInsensitive) == 0)
            return name;
    }
    throw DaoError(ErrUnknownField, QStringLiteral("Item not found in this collection: %1.").arg(column));
}

void Recordset::AddNew()
{
    m_adding = true;
    m_pending.clear();
}

void Recordset::Collect(const QString &column, const QVariant &value)
{
    if (!m_adding)
        throw DaoError(ErrRefused, QStringLiteral("Update or CancelUpdate without AddNew or Edit."));
    const QString name = checkedColumn(column);
    for (auto &pending : m_pending) {
        if (pending.first == name) {
            pending.second = value;
            return;
        }
    }
    m_pending.emplace_back(name, value);
}

void Recordset::Update()
{
    if (!m_adding)
        throw DaoError(ErrRefused, QStringLiteral("Update or CancelUpdate without AddNew or Edit."));
    m_adding = false;
    QStringList names;
    QStringList marks;
    QVariantList values;
    for (const auto &[name, value] : m_pending) {
        names << quoteIdentifier(name);
        marks << QStringLiteral("?");
        values << value;
    }
    m_pending.clear();
    const QString sql = names.isEmpty()
        ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoteIdentifier(m_table))
        : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
              .arg(quoteIdentifier(m_table), names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    m_db.exec(sql, values);
    m_bof = m_eof = false;
}

void Recordset::Close()
{
    m_pendingFirst = Pending::None;
    m_hasCurrent = false;
    m_adding = false;
    m_pending.clear();
}

}  // namespace dao
