/*
 * Runs the store's operations over Qt SQL for each engine unit. open() checks the location and
 * hands it to the server or the file unit, whose constructor registers a named Qt connection and
 * then calls start(). Statements go through run(), which keeps QSqlQuery objects in m_kept, keyed
 * by their text; outside a transaction it reopens a lost connection once and reruns the statement,
 * and reconnect() keeps trying while the deadline leaves time. begin(), commit() and rollback()
 * track m_inTransaction and m_bulkChange, which reopen() and close() reset; close() drops the kept
 * statements before it removes the Qt connection. The row operations build their SQL once in
 * Statements and bind every value through bindable().
 */
#include "Engine.h"

#include "postgres/ServerEngine.h"
#include "sqlite/SqliteEngine.h"

#include "db/Migrations.h"
#include "db/SqlScript.h"
#include "format/Utf8.h"
#include "platform/Settings.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QSqlError>
#include <QStringEncoder>
#include <QThread>

#include <utility>

// Every failure passed through logged() is written to this category as a warning.
Q_LOGGING_CATEGORY(lcStore, "prjdaro.store")

namespace dao {

namespace {

// The time a reconnect needs at most (libpq's connect_timeout of the station's defaults, and
// a little): with less left of the bound, none is tried.
constexpr int kConnectBudgetMs = 5200;
// The pause between two reconnects while a server restarts or fails over.
constexpr int kReconnectPauseMs = 250;

// The import looks its numbers up in batches of this many: one statement shape, kept prepared.
constexpr int kLookupMarks = 512;

// Doubles each double quote inside the name and wraps the result in double quotes, so a"b becomes
// "a""b". This is the default behind quoted().
QString quoteIdentifier(const QString &name)
{
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Makes `count` placeholder names of the form :<prefix><index>; names("n", 3) gives :n0, :n1 and
// :n2.
QStringList names(const QString &prefix, int count)
{
    QStringList list;
    list.reserve(count);
    for (int i = 0; i < count; ++i)
        list << QStringLiteral(":%1%2").arg(prefix).arg(i);
    return list;
}

}  // namespace

// --- Choosing the unit ----------------------------------------------------------------------

std::unique_ptr<Engine> Engine::open(const StoreLocation &location)
{
    // A location the unit's check refuses never reaches a driver: it fails with ErrRefused and the
    // reason before any connection is registered.
    if (const auto refused = refusal(location))
        throw DaoError(ErrRefused, *refused);
    return location.isServer() ? openServerEngine(location.target) : openSqliteEngine(location.target);
}

// Only a server's connection string is checked; a file location gives nullopt here.
std::optional<QString> Engine::refusal(const StoreLocation &location)
{
    if (location.isServer())
        return checkConnectionString(location.target);
    return std::nullopt;
}

// --- The connection -------------------------------------------------------------------------

Engine::Engine(const QString &driver, const QString &missingDriver, const Capabilities &capabilities)
    : m_driver(driver), m_capabilities(capabilities)
{
    // Unique in the process even when two copies of the layer share Qt's one list of
    // connections (a host's control library beside a test's own store).
    static QAtomicInt counter;
    m_connectionName = QStringLiteral("prjDaro-%1-%2")
                           .arg(counter.fetchAndAddRelaxed(1))
                           .arg(reinterpret_cast<quintptr>(this), 0, 16);
    // The QSqlDatabase handle lives only inside this block, so no copy of it remains when
    // removeDatabase runs below; Qt warns about a connection still in use otherwise.
    bool valid = false;
    {
        const QSqlDatabase db = QSqlDatabase::addDatabase(m_driver, m_connectionName);
        valid = db.isValid();
    }
    if (!valid) {
        QSqlDatabase::removeDatabase(m_connectionName);
        // An empty name marks an engine that holds no connection, and close() returns at once on
        // it.
        m_connectionName.clear();
        throw DaoError(ErrOpen, missingDriver);
    }
}

// Runs close() for the base part only. From a destructor, virtual calls reach this class's own
// overrides, which is why a unit releases its own statements in its own destructor.
Engine::~Engine()
{
    close();
}

// On any failure, close() removes the registered connection before the error is rethrown, so a
// unit constructor that throws leaves nothing in Qt's list. An openConnection() failure is logged
// here.
void Engine::start()
{
    try {
        {
            QSqlDatabase db = connection();
            try {
                openConnection(db);
            } catch (const DaoError &error) {
                throw logged(error);
            }
        }
        setUpSession();
    } catch (...) {
        close();
        throw;
    }
}

QSqlDatabase Engine::connection() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

// Resets all session state before the new session starts. A lost transaction cannot be committed,
// and the kept statements belong to the old connection, so they go before db.close(). The watch is
// stopped and then restarted on the same deadline, so the new connection is watched too.
void Engine::reopen()
{
    m_inTransaction = false;
    // A new session starts with the engine's own settings.
    m_bulkChange = false;
    unwatch();
    m_kept.clear();
    releaseStatements();
    {
        QSqlDatabase db = connection();
        db.close();
        openConnection(db);
    }
    if (!m_deadline.isForever())
        watch(m_deadline);
    setUpSession();
}

// Each pass checks the budget first. For example, with 6000 ms left one try is made; if it fails
// when 4000 ms are left, the next pass throws a transient ErrConnectionLost that carries the text
// and native code of the last failure.
void Engine::reconnect()
{
    // Logged once, with the last reason: a server restarting refuses many tries in a row.
    int tries = 0;
    std::optional<DaoError> last;
    for (;;) {
        if (!m_deadline.isForever() && m_deadline.remainingTime() < kConnectBudgetMs) {
            const QString why
                = last ? QStringLiteral("; the last of %1 tries: %2").arg(tries).arg(last->text()) : QString();
            throw logged(DaoError(ErrConnectionLost,
                                  QStringLiteral("the connection was lost and the time for this call ran out") + why,
                                  true, last ? last->nativeCode() : QString()));
        }
        try {
            ++tries;
            reopen();
            return;
        } catch (const DaoError &error) {
            // Without a bound, one try, as the officer's tool has always had it.
            if (!error.transient() || m_deadline.isForever())
                throw logged(error);
            // Only a transient failure is kept for another try; the pause below spaces the tries
            // kReconnectPauseMs apart.
            last = error;
        }
        QThread::msleep(kReconnectPauseMs);
    }
}

// Stores the bound that reconnect() and reopen() read, and starts or stops the unit's watch to
// match it.
void Engine::setDeadline(const QDeadlineTimer &deadline)
{
    m_deadline = deadline;
    if (deadline.isForever())
        unwatch();
    else
        watch(deadline);
}

bool Engine::boundStruck() const
{
    return watchStruck();
}

// These are no-op defaults. A unit that needs no watch leaves them as they are, so boundStruck()
// stays false for it.
void Engine::watch(const QDeadlineTimer &) { }

void Engine::unwatch() { }

bool Engine::watchStruck() const
{
    return false;
}

// A second call, or a call after the name was cleared, returns at once. rollback() runs before the
// statements are dropped and the connection closed, so an open bulk change still reaches
// bulkChangeEnded().
void Engine::close()
{
    if (m_connectionName.isEmpty())
        return;
    unwatch();
    rollback();
    // Kept statements belong to the connection and go before it.
    m_kept.clear();
    releaseStatements();
    {
        QSqlDatabase db = connection();
        // The connection may already be missing from Qt's list; its handle is then invalid and
        // there is nothing to close.
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
    m_connectionName.clear();
}

// --- Running statements ---------------------------------------------------------------------

QString Engine::errorText(const QSqlError &error)
{
    // Prefers the database's own message over Qt's. A message that is blank once trimmed is
    // reported as a closed connection.
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    return text.trimmed().isEmpty() ? QStringLiteral("the connection is closed") : text;
}

bool Engine::transientFor(const QSqlError &error) const
{
    // Only a lost connection and a locked store count as failures that may pass; every other code
    // is lasting.
    const int code = codeFor(error);
    return code == ErrConnectionLost || code == ErrLocked;
}

void Engine::fail(const QSqlError &error) const
{
    // Every statement failure leaves through here. The code is mapped by the unit, the text is
    // trimmed, and the error is logged once before it is thrown.
    throw logged(DaoError(codeFor(error), errorText(error).trimmed(), transientFor(error), error.nativeErrorCode()));
}

DaoError Engine::logged(const DaoError &error) const
{
    // The entry reads "<where> failed (may pass, code N, engine's code X): text". The engine's
    // part is left out when there is no native code, and the text passes through forLog().
    qCWarning(lcStore).noquote()
        << QStringLiteral("%1 failed (%2, code %3%4): %5")
               .arg(whereForLog(), error.transient() ? QStringLiteral("may pass") : QStringLiteral("lasting"))
               .arg(error.code())
               .arg(error.nativeCode().isEmpty() ? QString() : QStringLiteral(", engine's code ") + error.nativeCode(),
                    forLog(error.text()));
    return error;
}

QString forLog(const QString &text)
{
    // Keeps only the first line, trimmed, and replaces each run of three, two and four digits (a
    // dash optional between groups) with the mask. For example, "key 123-45-6789 exists" becomes
    // "key ###-##-#### exists", and "123456789" is masked the same way.
    static const QRegularExpression number(QStringLiteral("\\d{3}-?\\d{2}-?\\d{4}"));
    QString line = text.section(QLatin1Char('\n'), 0, 0).trimmed();
    line.replace(number, QStringLiteral("###-##-####"));
    return line;
}

// A miss prepares a forward-only query on the current connection and keeps it under its exact
// text. The returned reference stays valid until the entry is erased, because unordered_map keeps
// element addresses when it rehashes. A failed prepare keeps nothing.
QSqlQuery &Engine::prepared(const QString &sql)
{
    const auto kept = m_kept.find(sql);
    if (kept != m_kept.end())
        return kept->second;
    QSqlQuery query(connection());
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        fail(query.lastError());
    return m_kept.emplace(sql, std::move(query)).first->second;
}

void Engine::forget(const QString &sql)
{
    m_kept.erase(sql);
}

// There are two paths. Without binds, on an engine that does not prepare everything, the text runs
// directly through exec(sql) on a kept query that is never prepared. Otherwise the statement is
// prepared and bound by position. A failed statement is forgotten, so its next use starts anew.
QSqlQuery &Engine::run(const QString &sql, const QVariantList &binds)
{
    // At most two attempts are made. A lost connection outside a transaction reconnects, and
    // attempt 1 reruns the statement on the fresh connection; any failure on that rerun is thrown.
    for (int attempt = 0;; ++attempt) {
        try {
            if (binds.isEmpty() && !preparesEverything()) {
                auto kept = m_kept.find(sql);
                if (kept == m_kept.end()) {
                    QSqlQuery query(connection());
                    query.setForwardOnly(true);
                    kept = m_kept.emplace(sql, std::move(query)).first;
                }
                // The kept query is returned by reference: the caller reads its rows and must call
                // finish() on it.
                if (kept->second.exec(sql))
                    return kept->second;
                const QSqlError error = kept->second.lastError();
                // The error is copied before forget() destroys the query that holds it, and only
                // then does fail() throw.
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
            // Inside a transaction the whole transaction is run again instead (Database::write).
            if (attempt > 0 || error.code() != ErrConnectionLost || m_inTransaction)
                throw;
            reconnect();
        }
    }
}

void Engine::exec(const QString &sql, const QVariantList &binds)
{
    // finish() frees the statement's result at once, so the kept query is ready for its next run.
    run(sql, binds).finish();
}

// An invalid QVariant (a value never set) becomes a null QString, so it binds as a NULL text. Null
// values and values that are not text pass through unchanged. A text holding a NUL is refused
// before it reaches the driver, and any other text goes through the unit's bindText().
QVariant Engine::bindable(const QVariant &value) const
{
    if (!value.isValid())
        return QVariant(QMetaType::fromType<QString>());
    if (value.isNull() || value.metaType() != QMetaType::fromType<QString>())
        return value;
    const QString &text = *static_cast<const QString *>(value.constData());
    if (text.contains(QChar(0)))
        throw DaoError(ErrRefused, QStringLiteral("a value holds a NUL character"));
    return bindText(text);
}

QVariant Engine::bindText(const QString &text) const
{
    return QVariant(text);
}

QVariant Engine::textValue(const QVariant &raw) const
{
    // A NULL column stays a null QString, so callers can tell it apart from an empty text.
    if (raw.isNull())
        return QVariant(QMetaType::fromType<QString>());
    return QVariant(raw.toString());
}

QString Engine::quoted(const QString &name) const
{
    return quoteIdentifier(name);
}

QString Engine::table() const
{
    return quoted(CandidateSchema::kTable);
}

// --- Transactions ---------------------------------------------------------------------------

void Engine::releaseStatements() { }

void Engine::lockNumber(const QString &) { }

void Engine::lockTable() { }

void Engine::readyBulkChange() { }

void Engine::bulkChangeEnded() noexcept { }

// std::exchange clears the flag before the hook runs, so a bulk change reaches bulkChangeEnded()
// at most once, however many paths end it.
void Engine::endBulkChange() noexcept
{
    if (std::exchange(m_bulkChange, false))
        bulkChangeEnded();
}

// m_inTransaction is set only after BEGIN succeeds, so a failed BEGIN leaves nothing for
// rollback(). The lock taken depends on the lock kind and on the unit's capabilities together: a
// Number lock on a unit without needsNumberLock takes no lock.
void Engine::begin(const Lock &lock)
{
    exec(beginStatement());
    m_inTransaction = true;
    try {
        if (lock.kind == Lock::Kind::Number && m_capabilities.needsNumberLock)
            lockNumber(lock.number);
        else if (lock.kind == Lock::Kind::Table && m_capabilities.needsTableLock)
            lockTable();
        if (lock.kind == Lock::Kind::Table) {
            // Marked once readied: a readying that failed changed nothing to undo.
            readyBulkChange();
            m_bulkChange = true;
        }
    } catch (...) {
        // A lock not had within the busy timeout: nothing of the transaction may stay open, or
        // every later statement of this connection would fail with it.
        rollback();
        throw;
    }
}

// If COMMIT fails, exec() throws while m_inTransaction is still true, so a later rollback() still
// sends ROLLBACK and ends any bulk change.
void Engine::commit()
{
    exec(QStringLiteral("COMMIT"));
    m_inTransaction = false;
    endBulkChange();
}

// The flag is cleared first, and ROLLBACK runs on a fresh query whose result is ignored. This
// keeps the function noexcept, so it can be called from catch blocks and from close().
void Engine::rollback() noexcept
{
    if (!m_inTransaction)
        return;
    m_inTransaction = false;
    {
        QSqlQuery query(connection());
        query.exec(QStringLiteral("ROLLBACK"));
    }
    endBulkChange();
}

// --- The operations -------------------------------------------------------------------------

struct Engine::Statements
{
    // These are texts built once per engine. first and firstOf read the earliest row, of the table
    // or of one number; all and allOf read every row in insertion order; erase deletes all rows of
    // a number.
    QString first;
    QString firstOf;
    QString all;
    QString allOf;
    QString erase;
    // lookupNames holds kLookupMarks names for the lookup's IN list. valueNames holds
    // rowsPerInsert() times the column count names, shared by every INSERT shape.
    QStringList lookupNames;
    QString lookup;
    QStringList valueNames;
    QString columnList;
    // The INSERT text for each row count, built on demand by insertStatement().
    QHash<int, QString> inserts;
};

// Built on the first call and returned unchanged afterwards. It calls the unit's virtual
// functions, so it may run only once the unit is fully constructed. For example, with
// rowsPerInsert() of 4 and 5 columns, valueNames runs from :v0 to :v19.
const Engine::Statements &Engine::statements()
{
    if (m_statements)
        return *m_statements;
    auto s = std::make_unique<Statements>();
    QStringList read;
    QStringList written;
    for (const QString &column : CandidateSchema::columns()) {
        read << readText(quoted(column));
        written << quoted(column);
    }
    // The columns named, so that an engine's own insertion-order key stays out of the row.
    const QString select = QStringLiteral("SELECT %1 FROM %2").arg(read.join(QLatin1Char(',')), table());
    const QString order = QStringLiteral(" ORDER BY %1").arg(orderColumn());
    s->first = select + order + QStringLiteral(" LIMIT 1");
    // The number is bound by position with ?, whereas lookup and the INSERTs bind by name.
    s->firstOf = select + QStringLiteral(" WHERE ss_no = ?") + order + QStringLiteral(" LIMIT 1");
    s->all = select + order;
    s->allOf = select + QStringLiteral(" WHERE ss_no = ?") + order;
    s->erase = QStringLiteral("DELETE FROM %1 WHERE ss_no = ?").arg(table());
    // Values are bound by name: Qt builds a name for a position at every positional bind,
    // which cost a third of the import's time; these names are made once.
    s->lookupNames = names(QStringLiteral("n"), kLookupMarks);
    s->lookup = QStringLiteral("SELECT %1 FROM %2 WHERE ss_no IN (%3)")
                    .arg(readText(quoted(QStringLiteral("ss_no"))), table(), s->lookupNames.join(QLatin1Char(',')));
    s->valueNames = names(QStringLiteral("v"), rowsPerInsert() * CandidateSchema::kColumnCount);
    s->columnList = written.join(QLatin1Char(','));
    m_statements = std::move(s);
    return *m_statements;
}

// Dereferences m_statements, so statements() must have run first. Row r takes the column-count
// names that start at r times the column count; with 3 columns, rows = 2 gives
// (:v0,:v1,:v2),(:v3,:v4,:v5).
const QString &Engine::insertStatement(int rows)
{
    Statements &s = *m_statements;
    QString &sql = s.inserts[rows];
    if (sql.isEmpty()) {
        QStringList all;
        for (int r = 0; r < rows; ++r) {
            const auto row = s.valueNames.mid(r * CandidateSchema::kColumnCount, CandidateSchema::kColumnCount);
            all << QLatin1Char('(') + row.join(QLatin1Char(',')) + QLatin1Char(')');
        }
        sql = QStringLiteral("INSERT INTO %1 (%2) VALUES %3").arg(table(), s.columnList, all.join(QLatin1Char(',')));
    }
    return sql;
}

void Engine::readRow(const QSqlQuery &query, CandidateRow &row) const
{
    // Columns are read in CandidateSchema order, each through the unit's textValue(), so a NULL
    // stays a null text.
    for (int c = 0; c < CandidateSchema::kColumnCount; ++c)
        row[c] = textValue(query.value(c));
}

void Engine::runScript(const QString &name, const QHash<QString, QString> &variables)
{
    // A script that fails to split is refused whole, before any statement runs. A failing
    // statement stops the rest, and its message is prefixed with folder/name. Unlike run(),
    // nothing here reconnects or reruns.
    const SqlScript::Result script = SqlScript::split(Migrations::scriptText(sqlFolder(), name), variables);
    if (!script.error.isEmpty())
        throw DaoError(ErrQuery, QStringLiteral("%1/%2: %3").arg(sqlFolder(), name, script.error));
    for (const QString &statement : script.statements) {
        // Each statement as it stands, on a query of its own: none is kept prepared.
        QSqlQuery query(connection());
        if (!query.exec(statement)) {
            const QSqlError error = query.lastError();
            throw logged(DaoError(codeFor(error),
                                  QStringLiteral("%1/%2: %3").arg(sqlFolder(), name, errorText(error).trimmed()),
                                  transientFor(error), error.nativeErrorCode()));
        }
    }
}

QStringList Engine::tableColumns()
{
    // The table's name is bound as the statement's one value.
    QSqlQuery &query = run(columnsStatement(), {CandidateSchema::kTable});
    QStringList names;
    while (query.next())
        names << query.value(0).toString();
    query.finish();
    return names;
}

// A null `number` reads the table's first row; otherwise it reads that number's first row. An
// empty result gives nullopt.
std::optional<CandidateRow> Engine::firstRow(const QString *number)
{
    const Statements &s = statements();
    QSqlQuery &query = number ? run(s.firstOf, {*number}) : run(s.first);
    std::optional<CandidateRow> row;
    if (query.next()) {
        row.emplace();
        readRow(query, *row);
    }
    // The statement lets go of the store before the call returns.
    query.finish();
    return row;
}

void Engine::forEachRow(const QString *number, const std::function<bool(const CandidateRow &)> &visit)
{
    const Statements &s = statements();
    const QString &sql = number ? s.allOf : s.all;
    // When visit returns false, the walk stops early.
    QSqlQuery &query = number ? run(sql, {*number}) : run(sql);
    CandidateRow row;
    try {
        while (query.next()) {
            readRow(query, row);
            if (!visit(row))
                break;
        }
    } catch (...) {
        // The reader's own failure (a full disk under the export): the statement lets go of
        // the store all the same.
        query.finish();
        throw;
    }
    // A failure while fetching rows shows only in lastError() after the loop, so it is read here,
    // before finish(). The statement is then forgotten and the failure thrown.
    const QSqlError error = query.lastError();
    query.finish();
    if (error.isValid()) {
        forget(sql);
        fail(error);
    }
}

void Engine::forEachRowUtf8(const std::function<bool(const Utf8Row &)> &visit)
{
    // The buffer, the offsets and the views are reused for every row, so the views point into
    // `bytes` and are valid only during visit. ends[0] stays 0 and ends[c+1] is where column c
    // ends; for example, texts "ab" and "" give ends 0, 2, 2.
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QByteArray bytes;
    std::array<qsizetype, CandidateSchema::kColumnCount + 1> ends{};
    Utf8Row utf8;
    forEachRow(nullptr, [&](const CandidateRow &row) {
        // The row's texts one after the other in one buffer; the views are taken once it is full.
        bytes.resize(0);
        for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
            const QString text = row[c].toString();
            const qsizetype old = bytes.size();
            // The worst-case space is reserved first, then the size is cut back to the end pointer
            // that appendToBuffer returns.
            bytes.resize(old + encoder.requiredSpace(text.size()));
            bytes.resize(encoder.appendToBuffer(bytes.data() + old, text) - bytes.constData());
            ends[c + 1] = bytes.size();
        }
        for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
            // A NULL column gets a null view; an empty text gets an empty view that is not null,
            // since constData() is never null.
            utf8[c] = row[c].isNull() ? QByteArrayView()
                                      : QByteArrayView(bytes.constData() + ends[c], ends[c + 1] - ends[c]);
        }
        return visit(utf8);
    });
}

void Engine::insert(std::span<const CandidateRow *const> rows)
{
    const Statements &s = statements();
    // INSERTs of rowsPerInsert() rows and of the powers of two below it for the rest: few
    // statement shapes are ever prepared.
    std::size_t done = 0;
    // The count halves until it fits in the rows left. For example, with rowsPerInsert() of 64 and
    // 100 rows, the INSERTs carry 64, 32 and 4 rows. An empty span runs no statement.
    while (done < rows.size()) {
        int count = rowsPerInsert();
        while (std::size_t(count) > rows.size() - done)
            count /= 2;
        const QString &sql = insertStatement(count);
        QSqlQuery &insert = prepared(sql);
        int index = 0;
        for (int r = 0; r < count; ++r) {
            // Binds each row's values in column order to consecutive names; index runs on across
            // all rows of this INSERT.
            for (const QVariant &value : *rows[done + std::size_t(r)])
                insert.bindValue(s.valueNames.at(index++), bindable(value));
        }
        if (!insert.exec()) {
            const QSqlError error = insert.lastError();
            forget(sql);
            fail(error);
        }
        insert.finish();
        done += std::size_t(count);
    }
}

void Engine::insertUtf8(std::span<const Utf8Row> rows)
{
    // texts is sized up front and never grows, so the pointers taken into it stay valid while
    // insert() runs.
    std::vector<CandidateRow> texts(rows.size());
    std::vector<const CandidateRow *> pointers;
    pointers.reserve(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
            // An empty text stays a text: a null QString would be bound as NULL.
            const QByteArrayView value = rows[r][c];
            if (value.isNull())
                texts[r][c] = QVariant(QMetaType::fromType<QString>());
            else if (value.isEmpty())
                texts[r][c] = QVariant(QStringLiteral(""));
            else
                texts[r][c] = QVariant(Utf8::decode(value));
        }
        pointers.push_back(&texts[r]);
    }
    insert(pointers);
}

// Every batch binds all kLookupMarks marks, so the one prepared shape serves each batch. For
// example, with 600 numbers the second batch binds numbers 512 to 599 and repeats number 512 in
// the remaining 424 marks. An empty list runs no query.
QSet<QString> Engine::storedNumbers(const QStringList &numbers)
{
    const Statements &s = statements();
    QSet<QString> stored;
    for (qsizetype from = 0; from < numbers.size(); from += kLookupMarks) {
        QSqlQuery &query = prepared(s.lookup);
        // Every mark bound; the places left over repeat a number of the batch.
        for (qsizetype i = 0; i < kLookupMarks; ++i) {
            const qsizetype at = from + i < numbers.size() ? from + i : from;
            query.bindValue(s.lookupNames.at(i), bindable(numbers.at(at)));
        }
        if (!query.exec()) {
            const QSqlError error = query.lastError();
            forget(s.lookup);
            fail(error);
        }
        while (query.next())
            stored.insert(textValue(query.value(0)).toString());
        query.finish();
    }
    return stored;
}

int Engine::erase(const QString &number)
{
    QSqlQuery &query = run(statements().erase, {number});
    // The number of the number's rows deleted, 0 when it had none.
    const int removed = query.numRowsAffected();
    query.finish();
    return removed;
}

void Engine::clearTraces() { }

namespace {

// A NULL matches only a NULL; otherwise the texts are compared, so an empty text differs from
// NULL.
bool sameValue(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    return a.toString() == b.toString();
}

}  // namespace

std::optional<CandidateRow> Engine::lookup(const QString &number)
{
    return firstRow(&number);
}

bool Engine::holds(const QString &number, const CandidateRow &row)
{
    const std::optional<CandidateRow> stored = firstRow(&number);
    // False both when the number has no row and when its first row differs from `row`.
    return stored && sameRow(*stored, row);
}

void Engine::audit(const QString &what, const QStringList &numbers)
{
    // Writes one entry per number, and none for an empty list; writeAuditEntry() returns at once
    // on a store that keeps no audit trail.
    for (const QString &number : numbers)
        writeAuditEntry(what, number, QString());
}

void Engine::auditUtf8(const QString &what, std::span<const QByteArrayView> numbers)
{
    QStringList texts;
    texts.reserve(qsizetype(numbers.size()));
    for (const QByteArrayView number : numbers)
        texts << Utf8::decode(number);
    audit(what, texts);
}

void Engine::auditChange(const QString &number, const QString &columns)
{
    writeAuditEntry(Audit::kChange, number, columns);
}

void Engine::auditErase(const QString &number)
{
    if (!keepsAudit())
        return;
    // The number is first masked in the earlier entries, then the erase itself is recorded under
    // the masked number, so the audit table keeps the plain number in none of its rows.
    const QString masked = Privacy::maskNumber(number);
    exec(QStringLiteral("UPDATE %1 SET ss_no = ? WHERE ss_no = ?").arg(quoted(Audit::kTable)), {masked, number});
    writeAuditEntry(Audit::kErase, masked, QString());
}

void Engine::writeAuditEntry(const QString &what, const QString &number, const QString &columns)
{
    if (!keepsAudit())
        return;
    // A UTC time to the second with a Z suffix. An empty column list is stored as NULL.
    const QString at = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
    exec(QStringLiteral("INSERT INTO %1 (at_utc, what, ss_no, station, columns_changed) VALUES (?, ?, ?, ?, ?)")
             .arg(quoted(Audit::kTable)),
         {at, what, number, stationName(), columns.isEmpty() ? QVariant() : QVariant(columns)});
}

void Engine::forEachAuditEntry(const AuditFilter &filter, const std::function<bool(const AuditEntry &)> &visit)
{
    // A store whose audit table has no columns (no table) yields no entries instead of failing.
    QSqlQuery &exists = run(columnsStatement(), {Audit::kTable});
    const bool present = exists.next();
    exists.finish();
    if (!present)
        return;
    // An empty filter field binds NULL, so its "? IS NULL OR" clause passes every row. Each value
    // is bound twice because positional marks cannot be reused.
    const QVariant number = filter.number.isEmpty() ? QVariant() : QVariant(filter.number);
    const QVariant since = filter.since.isEmpty() ? QVariant() : QVariant(filter.since);
    const QString sql = QStringLiteral("SELECT entry, at_utc, what, ss_no, station, role_name, client_address, "
                                       "columns_changed FROM %1 WHERE (? IS NULL OR ss_no = ?) AND (? IS NULL OR "
                                       "at_utc >= ?) ORDER BY entry")
                            .arg(quoted(Audit::kTable));
    visitAuditEntries(run(sql, {number, number, since, since}), visit);
}

void Engine::visitAuditEntries(QSqlQuery &query, const std::function<bool(const AuditEntry &)> &visit)
{
    while (query.next()) {
        AuditEntry entry{query.value(0).toLongLong(), query.value(1).toString(), query.value(2).toString(),
                         query.value(3).toString(),   query.value(4).toString(), query.value(5).toString(),
                         query.value(6).toString(),   query.value(7).toString()};
        if (!visit(entry))
            break;
    }
    // Reached after the last row and also when visit stops the walk early.
    query.finish();
}

namespace {

// [[noreturn]] lets each station default below end without a return statement.
[[noreturn]] void noStations()
{
    throw DaoError(ErrRefused,
                   QStringLiteral("a database file has no stations' roles: its file's mode says who may use "
                                  "it"));
}

}  // namespace

StationAccount Engine::addStation(const QString &, int)
{
    noStations();
}

void Engine::removeStation(const QString &)
{
    noStations();
}

std::vector<StationInfo> Engine::stations()
{
    noStations();
}

void Engine::setLookupBudget(const QString &, const LookupBudget &)
{
    noStations();
}

LookupBudget Engine::lookupBudget()
{
    noStations();
}

std::optional<QString> Engine::officerRefusal()
{
    // The default refuses nothing.
    return std::nullopt;
}

std::optional<bool> Engine::refreshStatistics()
{
    return std::nullopt;
}

// Deletes all of the number's rows, then inserts `row` as its one row.
void Engine::replace(const QString &number, const CandidateRow &row)
{
    erase(number);
    const CandidateRow *rows[] = {&row};
    insert(rows);
}

bool sameRow(const CandidateRow &a, const CandidateRow &b)
{
    // A column differs when exactly one side is NULL, or when the texts differ.
    for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
        if (a[c].isNull() != b[c].isNull() || a[c].toString() != b[c].toString())
            return false;
    }
    return true;
}

Database::SaveResult Engine::save(const QString &number, const CandidateRow &row,
                                  const std::optional<CandidateRow> &expected)
{
    const std::optional<CandidateRow> stored = firstRow(&number);
    // When `expected` is absent, the save goes ahead only if no row is stored; when it is given,
    // only if the stored row equals it. Otherwise the result is Saved if the stored row already
    // equals `row`, and Changed if not, and nothing is written.
    const bool asExpected = expected ? stored && sameRow(*stored, *expected) : !stored;
    if (!asExpected)
        return stored && sameRow(*stored, row) ? Database::SaveResult::Saved : Database::SaveResult::Changed;
    replace(number, row);
    // The names of the columns a change altered, never their values.
    QStringList changed;
    if (stored) {
        for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
            if (!sameValue((*stored)[c], row[c]))
                changed << CandidateSchema::columns()[c];
        }
    }
    // A number with no earlier row is audited as a registration with an empty column list, which
    // writeAuditEntry() stores as NULL.
    writeAuditEntry(stored ? Audit::kChange : Audit::kRegistration, number, changed.join(QLatin1Char(',')));
    return Database::SaveResult::Saved;
}

}  // namespace dao
