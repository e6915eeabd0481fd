#include "store/DataAccess.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringDecoder>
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

QString errorText(const QSqlError &error)
{
    return error.databaseText().isEmpty() ? error.text() : error.databaseText();
}

// SQLite's primary result codes, as Qt reports them in nativeErrorCode().
int sqliteCode(const QSqlError &error)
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

// The server's SQLSTATE. Qt's driver reports none once the connection is gone.
int serverCode(const QSqlError &error)
{
    const QString state = error.nativeErrorCode();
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
    if (state.startsWith(QLatin1String("28")) || state == QLatin1String("3D000"))
        return ErrOpen;
    return ErrQuery;
}

// libpq's defaults for a station, before the setting's own options (the last one named wins):
// a bounded connect and keepalives, so that a vanished server is noticed.
const QString kServerDefaults
    = QStringLiteral("connect_timeout=5 keepalives=1 keepalives_idle=10 keepalives_interval=5 keepalives_count=3 "
                     "application_name=prjDaro");

// The keyword=value pairs of a libpq connection string; nullopt when it does not parse.
std::optional<std::vector<std::pair<QString, QString>>> connectionPairs(const QString &text)
{
    std::vector<std::pair<QString, QString>> pairs;
    qsizetype i = 0;
    const qsizetype n = text.size();
    const auto skipBlanks = [&] {
        while (i < n && text.at(i).isSpace())
            ++i;
    };
    for (;;) {
        skipBlanks();
        if (i >= n)
            return pairs;
        QString key;
        while (i < n && !text.at(i).isSpace() && text.at(i) != QLatin1Char('='))
            key += text.at(i++);
        skipBlanks();
        if (key.isEmpty() || i >= n || text.at(i) != QLatin1Char('='))
            return std::nullopt;
        ++i;
        skipBlanks();
        QString value;
        if (i < n && text.at(i) == QLatin1Char('\'')) {
            ++i;
            bool closed = false;
            while (i < n) {
                const QChar c = text.at(i++);
                if (c == QLatin1Char('\\') && i < n) {
                    value += text.at(i++);
                } else if (c == QLatin1Char('\'')) {
                    closed = true;
                    break;
                } else {
                    value += c;
                }
            }
            if (!closed)
                return std::nullopt;
        } else {
            while (i < n && !text.at(i).isSpace()) {
                const QChar c = text.at(i++);
                value += c == QLatin1Char('\\') && i < n ? text.at(i++) : c;
            }
        }
        pairs.emplace_back(key, value);
    }
}

}  // namespace

// Everything that differs between the two engines.
struct Database::Engine
{
    QString driver;
    QString beginWrite;
    // Run with the key bound, right after beginWrite; empty when beginning already serialises.
    QString serialiseKey;
    QString orderColumn;
    QString columnsSql;
    bool foldNames;
    // The server prepares only queries and row changes (not BEGIN, SET or CREATE): there a
    // statement without bound values runs as it stands.
    bool prepareAll;
    int (*codeFor)(const QSqlError &);
    // Qt's SQLite driver binds text as UTF-16, and SQLite takes a leading U+FEFF or U+FFFE of
    // such a text for a byte-order mark: it drops the first and byte-swaps the rest after the
    // second. A U+FEFF put in front is the one dropped, and the value arrives whole.
    bool shieldsLeadingMark;
    // A text column as a query reads it, so that every character comes back (textValue()).
    // Qt's SQLite driver reads text as UTF-16, which SQLite makes by turning U+FFFE and U+FFFF
    // into U+FFFD: the file's own UTF-8 bytes are read instead. Qt's PostgreSQL driver decodes
    // every text with QString::fromUtf8, which drops one leading U+FEFF: the server sends one
    // more in front.
    QString readText;
};

namespace {

const Database::Engine &sqliteEngine()
{
    static const Database::Engine engine{
        QStringLiteral("QSQLITE"),
        // One writer at a time for the whole file, taken at the start.
        QStringLiteral("BEGIN IMMEDIATE"),
        QString(),
        QStringLiteral("rowid"),
        QStringLiteral("SELECT name FROM pragma_table_info(?)"),
        false,
        true,
        sqliteCode,
        true,
        QStringLiteral("CAST(%1 AS BLOB)"),
    };
    return engine;
}

const Database::Engine &serverEngine()
{
    static const Database::Engine engine{
        QStringLiteral("QPSQL"),
        QStringLiteral("BEGIN"),
        // Held until the transaction ends; a hash collision only makes two numbers wait.
        QStringLiteral("SELECT pg_advisory_xact_lock(hashtextextended(?, 0))"),
        QStringLiteral("row_order"),
        QStringLiteral("SELECT a.attname FROM pg_catalog.pg_attribute a WHERE a.attrelid = "
                       "to_regclass(quote_ident(lower(?))) AND a.attnum > 0 AND NOT a.attisdropped AND "
                       "a.attname <> 'row_order' ORDER BY a.attnum"),
        true,
        false,
        serverCode,
        false,
        QStringLiteral("chr(65279) || %1"),
    };
    return engine;
}

}  // namespace

DaoError::DaoError(int code, const QString &text)
    : std::runtime_error(QStringLiteral("%1: %2").arg(code).arg(text).toStdString()), m_code(code), m_text(text)
{
}

QVariant textValue(const QVariant &raw)
{
    if (raw.metaType() == QMetaType::fromType<QByteArray>()) {
        QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
        return QVariant(QString(decoder.decode(*static_cast<const QByteArray *>(raw.constData()))));
    }
    if (raw.isNull())
        return QVariant(QMetaType::fromType<QString>());
    return QVariant(raw.toString());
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

std::optional<QString> checkConnectionString(const QString &conninfo)
{
    const QString trimmed = conninfo.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("The server connection string is empty.");
    if (trimmed.startsWith(QLatin1String("postgresql:")) || trimmed.startsWith(QLatin1String("postgres:")))
        return QStringLiteral("Write the server connection string as keyword=value pairs (host=... dbname=...), "
                              "not as a URI.");
    if (conninfo.contains(QLatin1Char(';')))
        return QStringLiteral("The server connection string must not contain ';'.");
    const auto pairs = connectionPairs(conninfo);
    if (!pairs)
        return QStringLiteral("The server connection string is not a list of keyword=value pairs.");
    for (const auto &[key, value] : *pairs) {
        if (key.compare(QLatin1String("password"), Qt::CaseInsensitive) == 0)
            return QStringLiteral("The server connection string must not hold a password: put it in ~/.pgpass "
                                  "(or the file PGPASSFILE names) or in a service file.");
    }
    return std::nullopt;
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

Database::Database(const QString &path) : Database(StoreLocation::file(path)) { }

Database::Database(const StoreLocation &location)
    : m_path(location.isServer() ? QString() : location.target), m_location(location), m_engine(location.engine),
      m_traits(location.isServer() ? &serverEngine() : &sqliteEngine())
{
    if (location.isServer()) {
        if (const auto refused = checkConnectionString(location.target))
            throw DaoError(ErrRefused, *refused);
    }
    static QAtomicInt counter;
    m_connectionName = QStringLiteral("prjDaro-%1").arg(counter.fetchAndAddRelaxed(1));
    QSqlDatabase db = QSqlDatabase::addDatabase(m_traits->driver, m_connectionName);
    if (!db.isValid()) {
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
        m_connectionName.clear();
        throw DaoError(ErrOpen,
                       location.isServer() ? QStringLiteral("The PostgreSQL driver of Qt (QPSQL) is not installed.")
                                           : QStringLiteral("The SQLite driver of Qt is not installed."));
    }
    db = QSqlDatabase();
    if (location.isServer())
        openServer();
    else
        openSqlite();
}

void Database::openSqlite()
{
    {
        QSqlDatabase db = connection();
        // mode=rw: never create a missing file (the driver would otherwise make an empty one).
        QUrl url = QUrl::fromLocalFile(QFileInfo(m_path).absoluteFilePath());
        url.setQuery(QStringLiteral("mode=rw"));
        db.setDatabaseName(url.toString(QUrl::FullyEncoded));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs()));
        if (!db.open()) {
            const QSqlError error = db.lastError();
            db = QSqlDatabase();
            Close();
            throw DaoError(ErrOpen, errorText(error));
        }
    }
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

void Database::openServer()
{
    {
        QSqlDatabase db = connection();
        // The whole connection string goes to libpq as it stands, after the station defaults;
        // the driver joins its options with blanks. Without a password libpq reads ~/.pgpass.
        db.setConnectOptions(kServerDefaults + QLatin1Char(' ') + m_location.target);
        if (!db.open()) {
            const QSqlError error = db.lastError();
            db = QSqlDatabase();
            Close();
            throw DaoError(ErrOpen, errorText(error).trimmed());
        }
    }
    try {
        setUpServerSession();
    } catch (...) {
        Close();
        throw;
    }
}

void Database::setUpServerSession()
{
    // Another station's save of the same number is waited for no longer than SQLite would.
    QSqlQuery query(connection());
    if (!query.exec(QStringLiteral("SET lock_timeout = %1").arg(busyTimeoutMs())))
        fail(query.lastError());
}

void Database::reopen()
{
    m_inTransaction = false;
    m_statements.clear();
    QSqlDatabase db = connection();
    db.close();
    if (!db.open())
        throw DaoError(ErrOpen, errorText(db.lastError()).trimmed());
    if (m_location.isServer())
        setUpServerSession();
}

QString Database::insertionOrderColumn() const
{
    return m_traits->orderColumn;
}

QString Database::quoted(const QString &name) const
{
    return quoteIdentifier(m_traits->foldNames ? name.toLower() : name);
}

QString Database::readColumn(const QString &name) const
{
    return m_traits->readText.arg(quoted(name));
}

Database::~Database()
{
    Close();
}

void Database::fail(const QSqlError &error) const
{
    throw DaoError(m_traits->codeFor(error), errorText(error).trimmed());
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

QSqlQuery &Database::run(const QString &sql, const QVariantList &binds)
{
    for (int attempt = 0;; ++attempt) {
        try {
            if (binds.isEmpty() && !m_traits->prepareAll) {
                auto kept = m_statements.find(sql);
                if (kept == m_statements.end()) {
                    QSqlQuery query(connection());
                    query.setForwardOnly(true);
                    kept = m_statements.emplace(sql, std::move(query)).first;
                }
                if (kept->second.exec(sql))
                    return kept->second;
                const QSqlError error = kept->second.lastError();
                forget(sql);
                fail(error);
            }
            QSqlQuery &query = prepared(sql);
            for (int i = 0; i < binds.size(); ++i)
                query.bindValue(i, bindable(binds.at(i)));
            if (query.exec())
                return query;
            const QSqlError error = query.lastError();
            forget(sql);
            fail(error);
        } catch (const DaoError &error) {
            // Inside a transaction the whole transaction is rerun instead (write()).
            if (attempt > 0 || error.code() != ErrConnectionLost || m_inTransaction)
                throw;
            reopen();
        }
    }
}

QVariant Database::bindable(const QVariant &value) const
{
    if (value.isNull() || value.metaType() != QMetaType::fromType<QString>())
        return value;
    const QString &text = *static_cast<const QString *>(value.constData());
    if (text.contains(QChar(0)))
        throw DaoError(ErrRefused, QStringLiteral("a value holds a NUL character"));
    if (m_traits->shieldsLeadingMark && !text.isEmpty()
        && (text.front() == QChar(0xFEFF) || text.front() == QChar(0xFFFE)))
        return QVariant(QChar(0xFEFF) + text);
    return value;
}

void Database::exec(const QString &sql, const QVariantList &binds)
{
    run(sql, binds).finish();
}

QStringList Database::columns(const QString &table)
{
    QSqlQuery &query = run(m_traits->columnsSql, {table});
    QStringList names;
    while (query.next())
        names << query.value(0).toString();
    query.finish();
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
    exec(QStringLiteral("DELETE FROM %1 WHERE ss_no = ?").arg(quoted(QStringLiteral("tblCandidate"))), {*number});
}

void Database::beginWrite(const QString &key)
{
    exec(m_traits->beginWrite);
    m_inTransaction = true;
    if (!m_traits->serialiseKey.isEmpty())
        exec(m_traits->serialiseKey, {key});
}

void Database::beginTableWrite(const QString &table)
{
    exec(m_traits->beginWrite);
    m_inTransaction = true;
    // SHARE ROW EXCLUSIVE conflicts with the row changes of a save, not with look-ups; the
    // DELETE right of a station's role is enough to take it.
    if (m_location.isServer())
        exec(QStringLiteral("LOCK TABLE %1 IN SHARE ROW EXCLUSIVE MODE").arg(quoted(table)));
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

void Database::write(const QString &key, const std::function<void()> &body)
{
    for (int attempt = 0;; ++attempt) {
        try {
            Transaction transaction(*this, key);
            body();
            transaction.commit();
            return;
        } catch (const DaoError &error) {
            if (attempt > 0 || error.code() != ErrConnectionLost)
                throw;
            // A commit cut off before its answer may have landed; running the replace again
            // leaves the same one row either way.
            reopen();
        }
    }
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
    QStringList names;
    for (const QString &column : std::as_const(m_columns))
        names << m_db.readColumn(column);
    // The columns named, so that the server's insertion-order key stays out of the row.
    const QString select = QStringLiteral("SELECT %1 FROM %2").arg(names.join(QLatin1Char(',')), m_db.quoted(m_table));
    const QString order = QStringLiteral(" ORDER BY %1 LIMIT 1").arg(m_db.insertionOrderColumn());
    m_firstSql = select + order;
    m_findSql = select + QStringLiteral(" WHERE ss_no = ?") + order;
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
    QSqlQuery &query = m_db.run(sql, binds);
    const bool found = query.next();
    if (found) {
        m_current.resize(size_t(m_columns.size()));
        for (int i = 0; i < m_columns.size(); ++i)
            m_current[size_t(i)] = textValue(query.value(i));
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
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_columns.at(i).compare(column, Qt::CaseInsensitive) == 0)
            return m_current[size_t(i)];
    }
    throw DaoError(ErrUnknownField, QStringLiteral("Item not found in this collection: %1.").arg(column));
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
        names << m_db.quoted(name);
        marks << QStringLiteral("?");
        values << value;
    }
    m_pending.clear();
    const QString sql = names.isEmpty()
        ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(m_db.quoted(m_table))
        : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
              .arg(m_db.quoted(m_table), names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    m_db.exec(sql, values);
    m_bof = m_eof = false;
}

void Recordset::Close()
{
    m_pendingFirst = Pending::None;
    m_hasCurrent = false;
    m_current.clear();
    m_adding = false;
    m_pending.clear();
}

}  // namespace dao
