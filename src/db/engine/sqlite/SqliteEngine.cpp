// The SQLite unit of the data-access layer: a file that several stations may share.

#include "SqliteEngine.h"

#include "Engine.h"
#include "db/StoreWait.h"
#include "format/Utf8.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QUrl>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

namespace dao {

namespace {

// The layer's code for an SQLite result code (primary or extended).
int codeOf(int result)
{
    switch (result & 0xff) {
    case 5:  // SQLITE_BUSY
    case 6:  // SQLITE_LOCKED
        return ErrLocked;
    case 8:  // SQLITE_READONLY
    case 13:  // SQLITE_FULL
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

// Whether a failure is the disk (or the user's quota) being full: SQLITE_FULL, or an I/O error
// whose system error says so (a write past the quota, a network folder's sync that found no
// room). `systemError` is the errno SQLite recorded for the connection's last I/O failure.
bool diskFull(int result, int systemError)
{
    if ((result & 0xff) == SQLITE_FULL)
        return true;
    if (result == SQLITE_IOERR_NOMEM)  // records no system error: the one recorded is older
        return false;
    return (result & 0xff) == SQLITE_IOERR && (systemError == ENOSPC || systemError == EDQUOT);
}

// Waits for another connection's lock as SQLite's own busy timeout does (the same steps between
// tries, up to `timeoutMs` in all), each step a wait on the store that its thread's watcher is
// told of. Returns whether to try again.
int waitForLock(void *timeoutMs, int tries)
{
    static constexpr int kSteps[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    static constexpr int kStepCount = int(std::size(kSteps));
    const int limit = *static_cast<const int *>(timeoutMs);
    int waited = 0;
    for (int i = 0; i < std::min(tries, kStepCount); ++i)
        waited += kSteps[i];
    if (tries > kStepCount)
        waited += (tries - kStepCount) * kSteps[kStepCount - 1];
    const int step = std::min(tries < kStepCount ? kSteps[tries] : kSteps[kStepCount - 1], limit - waited);
    if (step <= 0)
        return 0;
    StoreWait wait;
    sqlite3_sleep(step);
    return 1;
}

// The failure `result` of the connection `db` in the layer's terms. What may pass: another
// station's lock held beyond the busy timeout, and a full disk, after which the same write
// succeeds once space is freed (the failed transaction is rolled back whole).
DaoError failure(sqlite3 *db, int result, const QString &text)
{
    const bool full = diskFull(result, db ? sqlite3_system_errno(db) : 0);
    const int code = full ? ErrWrite : codeOf(result);
    return DaoError(code, text, full || code == ErrLocked, QString::number(result));
}

// SQLite's result code of a failure as Qt reports it in nativeErrorCode(); 0 when it gives none.
int sqliteResult(const QSqlError &error)
{
    bool ok = false;
    const int native = error.nativeErrorCode().toInt(&ok);
    return ok ? native : 0;
}

// A statement of the bulk operations on the connection's own handle, finalized when it goes
// out of scope: it never outlives the call, so Qt's close of the connection finds none open.
class NativeStatement
{
public:
    NativeStatement(sqlite3 *db, const QByteArray &sql) : m_db(db)
    {
        const int result = sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &m_statement, nullptr);
        if (result != SQLITE_OK)
            fail(result);
    }
    ~NativeStatement() { sqlite3_finalize(m_statement); }
    NativeStatement(const NativeStatement &) = delete;
    NativeStatement &operator=(const NativeStatement &) = delete;

    sqlite3_stmt *get() const { return m_statement; }

    [[noreturn]] void fail(int result) const
    {
        throw failure(m_db, result, QString::fromUtf8(sqlite3_errmsg(m_db)).trimmed());
    }

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_statement = nullptr;
};

// A statement of the bulk operations kept on the connection's handle between calls (an import
// makes hundreds); the engine finalizes it before the connection closes.
class KeptStatement
{
public:
    ~KeptStatement() { release(); }
    // The statement, prepared on first use.
    sqlite3_stmt *get(sqlite3 *db, const QByteArray &sql)
    {
        if (!m_statement) {
            const int result = sqlite3_prepare_v3(db, sql.constData(), int(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                                  &m_statement, nullptr);
            if (result != SQLITE_OK) {
                const DaoError error = failure(db, result, QString::fromUtf8(sqlite3_errmsg(db)).trimmed());
                release();
                throw error;
            }
        }
        return m_statement;
    }
    void release()
    {
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
    }

private:
    sqlite3_stmt *m_statement = nullptr;
};

// One use of a kept statement: reset when it ends, so that it holds no lock; dropped, to be
// prepared anew, when the use failed.
class StatementUse
{
public:
    StatementUse(KeptStatement &kept, sqlite3 *db, const QByteArray &sql)
        : m_kept(kept), m_db(db), m_statement(kept.get(db, sql))
    {
    }
    ~StatementUse()
    {
        if (m_failed) {
            m_kept.release();
        } else {
            sqlite3_reset(m_statement);
            // Texts are bound without a copy: no binding may outlive the buffers it points into.
            sqlite3_clear_bindings(m_statement);
        }
    }
    StatementUse(const StatementUse &) = delete;
    StatementUse &operator=(const StatementUse &) = delete;

    sqlite3_stmt *get() const { return m_statement; }

    [[noreturn]] void fail(int result)
    {
        m_failed = true;
        throw failure(m_db, result, QString::fromUtf8(sqlite3_errmsg(m_db)).trimmed());
    }

private:
    KeptStatement &m_kept;
    sqlite3 *m_db;
    sqlite3_stmt *m_statement;
    bool m_failed = false;
};

// A column's value as the bytes SQLite holds: UTF-8 in a file of ours, every character kept
// (a leading U+FEFF, U+FFFE and U+FFFF too); a null view for NULL.
QByteArrayView columnBytes(sqlite3_stmt *statement, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    if (!text)
        return {};  // NULL (or no memory, which the next step reports)
    return QByteArrayView(text, sqlite3_column_bytes(statement, column));
}

class SqliteEngine final : public Engine
{
public:
    explicit SqliteEngine(const QString &path)
        : Engine(QStringLiteral("QSQLITE"), QStringLiteral("The SQLite driver of Qt is not installed."),
                 // One writer at a time for the whole file: that alone serialises every save; an
                 // erased row's bytes go with the rewrite of clearTraces().
                 {.erasesSecurely = true, .needsNumberLock = false, .needsTableLock = false}),
          m_path(path)
    {
        start();
    }

    QString sqlFolder() const override { return QStringLiteral("sqlite"); }

    // SQLite's own field of the file's header: no table of ours needed to read it.
    int storedVersion() override
    {
        QSqlQuery &query = run(QStringLiteral("PRAGMA user_version"));
        const int version = query.next() ? query.value(0).toInt() : 0;
        query.finish();
        return version;
    }

    void recordVersion(int version, const QString &) override
    {
        exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
    }

    Recognition recognise() override
    {
        QSqlQuery &audit
            = run(QStringLiteral("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?"), {Audit::kTable});
        const bool hasAudit = audit.next();
        audit.finish();
        // A file brought in by other means may lack the index every look-up reads.
        if (!diagnose().lookupIndexed)
            exec(diagnose().indexFix);
        if (hasAudit)
            return {2, QStringLiteral("a database file with its audit trail, made before versions were recorded"), {}};
        return {1, QStringLiteral("a database file made before the audit trail"), {}};
    }

    void grantRoles(const SchemaOptions &options) override
    {
        if (!options.stationRoles.isEmpty() || !options.officerRoles.isEmpty())
            throw DaoError(ErrRefused, QStringLiteral("a database file has no roles to grant rights to"));
    }

    // The bulk operations run on the connection's own sqlite3 handle: texts bound and read as
    // the UTF-8 the file holds, without Qt's QVariant of every value and its UTF-16 round trip.

    void forEachRow(const QString *number, const std::function<bool(const CandidateRow &)> &visit) override
    {
        CandidateRow row;
        select(number, [&](sqlite3_stmt *statement) {
            for (int c = 0; c < CandidateSchema::kColumnCount; ++c)
                row[c] = textOf(columnBytes(statement, c));
            return visit(row);
        });
    }

    void forEachRowUtf8(const std::function<bool(const Utf8Row &)> &visit) override
    {
        Utf8Row row;
        QByteArray mended;
        std::array<qsizetype, CandidateSchema::kColumnCount + 1> mendedEnds{};
        select(nullptr, [&](sqlite3_stmt *statement) {
            mended.resize(0);
            bool anyMended = false;
            for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
                row[c] = columnBytes(statement, c);
                // Bytes that are not UTF-8 (written by another program) go out as the text the
                // row's reader makes of them, each bad sequence a U+FFFD.
                if (!row[c].isNull() && !Utf8::isAscii(row[c]) && !Utf8::isValid(row[c].data(), row[c].size())) {
                    mended += Utf8::decode(row[c]).toUtf8();
                    anyMended = true;
                }
                mendedEnds[c + 1] = mended.size();
            }
            // The mended texts' views are taken once their buffer is complete.
            for (int c = 0; anyMended && c < CandidateSchema::kColumnCount; ++c) {
                if (mendedEnds[c + 1] > mendedEnds[c])
                    row[c] = QByteArrayView(mended.constData() + mendedEnds[c], mendedEnds[c + 1] - mendedEnds[c]);
            }
            return visit(row);
        });
    }

    void insert(std::span<const CandidateRow *const> rows) override
    {
        if (rows.empty())
            return;
        StatementUse statement(m_insert, handle(), statementTexts().insert);
        sqlite3_stmt *insert = statement.get();
        QByteArray bytes;
        std::array<qsizetype, CandidateSchema::kColumnCount + 1> ends{};
        enum class Kind { Null, Text, Integer, Real, Blob };
        std::array<Kind, CandidateSchema::kColumnCount> kinds{};
        std::array<QVariant, CandidateSchema::kColumnCount> others;
        for (const CandidateRow *row : rows) {
            // The row's texts as UTF-8, one after the other; bound once the buffer is complete.
            bytes.resize(0);
            for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
                const QVariant &value = (*row)[c];
                kinds[c] = Kind::Null;
                if (value.isValid() && !value.isNull()) {
                    switch (value.metaType().id()) {
                    case QMetaType::QString:
                        kinds[c] = Kind::Text;
                        Utf8::append(bytes, *static_cast<const QString *>(value.constData()));
                        break;
                    case QMetaType::Int:
                    case QMetaType::UInt:
                    case QMetaType::LongLong:
                    case QMetaType::Bool:
                        kinds[c] = Kind::Integer;
                        others[c] = value;
                        break;
                    case QMetaType::Double:
                        kinds[c] = Kind::Real;
                        others[c] = value;
                        break;
                    case QMetaType::QByteArray:
                        kinds[c] = Kind::Blob;
                        others[c] = value;
                        break;
                    default:
                        kinds[c] = Kind::Text;
                        Utf8::append(bytes, value.toString());
                        break;
                    }
                }
                ends[c + 1] = bytes.size();
            }
            if (std::memchr(bytes.constData(), 0, size_t(bytes.size())))
                throw DaoError(ErrRefused, QStringLiteral("a value holds a NUL character"));
            int result = SQLITE_OK;
            for (int c = 0; c < CandidateSchema::kColumnCount && result == SQLITE_OK; ++c) {
                switch (kinds[c]) {
                case Kind::Null:
                    result = sqlite3_bind_null(insert, c + 1);
                    break;
                case Kind::Text:
                    // Never a null pointer, which would bind NULL for an empty text.
                    result = sqlite3_bind_text(insert, c + 1, bytes.constData() + ends[c], int(ends[c + 1] - ends[c]),
                                               SQLITE_STATIC);
                    break;
                case Kind::Integer:
                    result = sqlite3_bind_int64(insert, c + 1, others[c].toLongLong());
                    break;
                case Kind::Real:
                    result = sqlite3_bind_double(insert, c + 1, others[c].toDouble());
                    break;
                case Kind::Blob: {
                    const QByteArray &blob = *static_cast<const QByteArray *>(others[c].constData());
                    result = sqlite3_bind_blob(insert, c + 1, blob.constData(), int(blob.size()), SQLITE_STATIC);
                    break;
                }
                }
            }
            if (result == SQLITE_OK)
                result = sqlite3_step(insert);
            if (result != SQLITE_DONE)
                statement.fail(result);  // the statement is dropped on the way out
            sqlite3_reset(insert);
        }
    }

    // The import's rows as the file held them: each text bound as its bytes, nothing copied.
    void insertUtf8(std::span<const Utf8Row> rows) override
    {
        if (rows.empty())
            return;
        StatementUse statement(m_insert, handle(), statementTexts().insert);
        sqlite3_stmt *insert = statement.get();
        for (const Utf8Row &row : rows) {
            int result = SQLITE_OK;
            for (int c = 0; c < CandidateSchema::kColumnCount && result == SQLITE_OK; ++c) {
                const QByteArrayView value = row[c];
                if (value.isNull()) {
                    result = sqlite3_bind_null(insert, c + 1);
                    continue;
                }
                if (std::memchr(value.data(), 0, size_t(value.size())))
                    throw DaoError(ErrRefused, QStringLiteral("a value holds a NUL character"));
                // Never a null pointer, which would bind NULL for an empty text.
                result = sqlite3_bind_text(insert, c + 1, value.data() ? value.data() : "", int(value.size()),
                                           SQLITE_STATIC);
            }
            if (result == SQLITE_OK)
                result = sqlite3_step(insert);
            if (result != SQLITE_DONE)
                statement.fail(result);  // the statement is dropped on the way out
            sqlite3_reset(insert);
        }
    }

    void audit(const QString &what, const QStringList &numbers) override
    {
        std::vector<QByteArray> bytes;
        bytes.reserve(std::size_t(numbers.size()));
        for (const QString &number : numbers)
            bytes.push_back(number.toUtf8());
        std::vector<QByteArrayView> views(bytes.begin(), bytes.end());
        auditUtf8(what, views);
    }

    // An entry per number (an import writes one per row) by one kept statement on the handle;
    // the time is read once for them all.
    void auditUtf8(const QString &what, std::span<const QByteArrayView> numbers) override
    {
        if (numbers.empty())
            return;
        const QByteArray at = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")).toUtf8();
        const QByteArray whatBytes = what.toUtf8();
        const QByteArray station = stationName().toUtf8();
        StatementUse statement(m_audit, handle(), statementTexts().audit);
        sqlite3_stmt *entry = statement.get();
        int result = sqlite3_bind_text(entry, 1, at.constData(), int(at.size()), SQLITE_STATIC);
        if (result == SQLITE_OK)
            result = sqlite3_bind_text(entry, 2, whatBytes.constData(), int(whatBytes.size()), SQLITE_STATIC);
        if (result == SQLITE_OK)
            result = sqlite3_bind_text(entry, 4, station.constData(), int(station.size()), SQLITE_STATIC);
        if (result != SQLITE_OK)
            statement.fail(result);
        for (const QByteArrayView number : numbers) {
            if (std::memchr(number.data(), 0, size_t(number.size())))
                throw DaoError(ErrRefused, QStringLiteral("a value holds a NUL character"));
            result = sqlite3_bind_text(entry, 3, number.data() ? number.data() : "", int(number.size()), SQLITE_STATIC);
            if (result == SQLITE_OK)
                result = sqlite3_step(entry);
            if (result != SQLITE_DONE)
                statement.fail(result);
            sqlite3_reset(entry);
        }
    }

    QSet<QString> storedNumbers(const QStringList &numbers) override
    {
        QSet<QString> stored;
        if (numbers.isEmpty())
            return stored;
        StatementUse statement(m_lookup, handle(), statementTexts().lookup);
        sqlite3_stmt *query = statement.get();
        QByteArray bytes;
        std::array<qsizetype, kLookupMarks + 1> ends{};
        for (qsizetype from = 0; from < numbers.size(); from += kLookupMarks) {
            // Every mark bound; the places left over repeat the batch's first number.
            bytes.resize(0);
            const qsizetype count = std::min<qsizetype>(kLookupMarks, numbers.size() - from);
            for (qsizetype i = 0; i < count; ++i) {
                Utf8::append(bytes, numbers.at(from + i));
                ends[i + 1] = bytes.size();
            }
            if (std::memchr(bytes.constData(), 0, size_t(bytes.size())))
                throw DaoError(ErrRefused, QStringLiteral("a value holds a NUL character"));
            for (int i = 0; i < kLookupMarks; ++i) {
                const int k = i < count ? i : 0;
                const int result = sqlite3_bind_text(query, i + 1, bytes.constData() + ends[k],
                                                     int(ends[k + 1] - ends[k]), SQLITE_STATIC);
                if (result != SQLITE_OK)
                    statement.fail(result);
            }
            for (;;) {
                const int result = sqlite3_step(query);
                if (result == SQLITE_DONE)
                    break;
                if (result != SQLITE_ROW)
                    statement.fail(result);
                stored.insert(textOf(columnBytes(query, 0)).toString());
            }
            sqlite3_reset(query);
        }
        return stored;
    }

    StoreFacts diagnose() override
    {
        StoreFacts facts;
        QSqlQuery &index = run(QStringLiteral("SELECT count(*) FROM pragma_index_list('tblCandidate') AS l, "
                                              "pragma_index_info(l.name) AS i WHERE i.name = 'ss_no' AND i.seqno = 0"));
        facts.lookupIndexed = index.next() && index.value(0).toInt() > 0;
        index.finish();
        facts.indexFix = QStringLiteral("CREATE INDEX idxCandidateSsNo ON tblCandidate (ss_no)");
        return facts;
    }

    // secure_delete zeroes the cells it frees, but a b-tree page that was rebalanced can keep
    // an old copy of a key in its free space: only rewriting the file leaves no byte of an
    // erased number (the journal that holds the old pages meanwhile is deleted at the end).
    void clearTraces() override { exec(QStringLiteral("VACUUM")); }

protected:
    void openConnection(QSqlDatabase &db) override
    {
        // mode=rw: never create a missing file (the driver would otherwise make an empty one).
        QUrl url = QUrl::fromLocalFile(QFileInfo(m_path).absoluteFilePath());
        url.setQuery(QStringLiteral("mode=rw"));
        db.setDatabaseName(url.toString(QUrl::FullyEncoded));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs()));
        if (!db.open()) {
            // SQLite says only "unable to open database file": a station's user without the
            // right to the file is the usual cause on a shared folder, and is said.
            QString text = errorText(db.lastError());
            const QFileInfo file(m_path);
            if (file.exists() && (!file.isReadable() || !file.isWritable())) {
                const int p = int(file.permissions());
                const QString mode = QStringLiteral("0%1%2%3").arg((p >> 12) & 7).arg((p >> 4) & 7).arg(p & 7);
                text += QStringLiteral(" (this user may not read and write the file: mode %1, owner %2, group %3)")
                            .arg(mode, file.owner(), file.group());
            }
            throw DaoError(ErrOpen, text, false, db.lastError().nativeErrorCode());
        }
        // The driver's busy timeout, taken over so that a thread waiting for a lock can say so.
        m_busyTimeoutMs = busyTimeoutMs();
        sqlite3_busy_handler(handle(), waitForLock, &m_busyTimeoutMs);
    }

    QString whereForLog() const override { return QStringLiteral("the database file %1").arg(m_path); }

    void setUpSession() override
    {
        // A shared file: durable commits, a rollback journal (WAL fails on network folders),
        // and no trace of replaced values left in free pages.
        exec(QStringLiteral("PRAGMA synchronous=FULL"));
        exec(QStringLiteral("PRAGMA secure_delete=ON"));
        // Reading the schema is the first access to the file: a file that is not a database,
        // or one locked beyond the busy timeout, fails here.
        exec(QStringLiteral("SELECT count(*) FROM sqlite_schema"));
        QSqlQuery &mode = run(QStringLiteral("PRAGMA journal_mode"));
        const bool wal
            = mode.next() && mode.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
        mode.finish();
        if (wal)
            exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
    }

    // A transaction whose changed pages outgrow SQLite's page cache writes some of them into the
    // file before it commits, and takes the file's exclusive lock to do so: from then until the
    // commit no station can read, and a look-up fails once its busy timeout runs out. A bulk
    // change (the officer's import) keeps its changed pages in memory instead, up to
    // kBulkChangeKiB; only a change beyond that spills early. The rollback journal stays: WAL
    // needs shared memory, which network folders do not give.
    void readyBulkChange() override
    {
        QSqlQuery &threshold = run(QStringLiteral("PRAGMA cache_spill"));
        m_spillBefore = threshold.next() ? threshold.value(0).toInt() : 0;
        threshold.finish();
        exec(QStringLiteral("PRAGMA cache_spill = %1").arg(-kBulkChangeKiB));
    }

    void bulkChangeEnded() noexcept override
    {
        // The threshold it had (the cache's size: spill once the cache is full), or none.
        QSqlQuery query(connection());
        query.exec(m_spillBefore > 0 ? QStringLiteral("PRAGMA cache_spill = %1").arg(m_spillBefore)
                                     : QStringLiteral("PRAGMA cache_spill = OFF"));
    }

    void releaseStatements() override
    {
        m_insert.release();
        m_lookup.release();
        m_audit.release();
    }

    int codeFor(const QSqlError &error) const override
    {
        const int result = sqliteResult(error);
        return result ? failure(connectionHandle(), result, QString()).code() : ErrQuery;
    }
    bool transientFor(const QSqlError &error) const override
    {
        const int result = sqliteResult(error);
        return result ? failure(connectionHandle(), result, QString()).transient() : Engine::transientFor(error);
    }
    QString beginStatement() const override { return QStringLiteral("BEGIN IMMEDIATE"); }
    QString orderColumn() const override { return QStringLiteral("rowid"); }

    // Qt's SQLite driver turns U+FFFE and U+FFFF into U+FFFD when it reads a text: the file's
    // own UTF-8 bytes are read instead, and decoded keeping a leading U+FEFF (which
    // QString::fromUtf8 would drop).
    QString readText(const QString &quotedName) const override
    {
        return QStringLiteral("CAST(%1 AS BLOB)").arg(quotedName);
    }

    QVariant textValue(const QVariant &raw) const override
    {
        if (raw.isNull() || raw.metaType() != QMetaType::fromType<QByteArray>())
            return Engine::textValue(raw);
        QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
        return QVariant(QString(decoder.decode(*static_cast<const QByteArray *>(raw.constData()))));
    }

    QString columnsStatement() const override { return QStringLiteral("SELECT name FROM pragma_table_info(?)"); }

    // Qt's SQLite driver binds text as UTF-16, and SQLite takes a leading U+FEFF or U+FFFE of
    // such a text for a byte-order mark: it drops the first and byte-swaps the rest after the
    // second. One more U+FEFF in front is the mark it drops.
    QVariant bindText(const QString &text) const override
    {
        if (!text.isEmpty() && (text.front() == QChar(0xFEFF) || text.front() == QChar(0xFFFE)))
            return QVariant(QChar(0xFEFF) + text);
        return QVariant(text);
    }

    bool preparesEverything() const override { return true; }

    // Qt's SQLite driver asks SQLite for every parameter's name at each execution, at a cost
    // that grows with the statement's parameters: 32 rows an INSERT was the best measured.
    int rowsPerInsert() const override { return 32; }

private:
    struct StatementTexts
    {
        QByteArray insert;
        QByteArray all;
        QByteArray allOf;
        QByteArray lookup;
        QByteArray audit;
    };

    // The numbers one look-up binds.
    static constexpr int kLookupMarks = 512;
    // The memory a bulk change may hold in changed pages before it writes them into the file
    // (about 350 bytes a row with its index and audit entries: an import of some 750,000 rows).
    static constexpr int kBulkChangeKiB = 256 * 1024;

    const StatementTexts &statementTexts()
    {
        if (m_texts.insert.isEmpty()) {
            QStringList columns;
            QStringList marks;
            for (const QString &column : CandidateSchema::columns()) {
                columns << quoted(column);
                marks << QStringLiteral("?");
            }
            const QString list = columns.join(QLatin1Char(','));
            m_texts.insert = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                 .arg(table(), list, marks.join(QLatin1Char(',')))
                                 .toUtf8();
            // The columns named, so that the rowid stays out of the row.
            const QString select = QStringLiteral("SELECT %1 FROM %2").arg(list, table());
            m_texts.all = (select + QStringLiteral(" ORDER BY rowid")).toUtf8();
            m_texts.allOf = (select + QStringLiteral(" WHERE ss_no = ? ORDER BY rowid")).toUtf8();
            QStringList lookupMarks;
            for (int i = 0; i < kLookupMarks; ++i)
                lookupMarks << QStringLiteral("?");
            m_texts.lookup = QStringLiteral("SELECT ss_no FROM %1 WHERE ss_no IN (%2)")
                                 .arg(table(), lookupMarks.join(QLatin1Char(',')))
                                 .toUtf8();
            m_texts.audit = QStringLiteral("INSERT INTO %1 (at_utc, what, ss_no, station) VALUES (?, ?, ?, ?)")
                                .arg(quoted(Audit::kTable))
                                .toUtf8();
        }
        return m_texts;
    }

    // The connection's sqlite3 handle (Qt's SQLite driver links the system's SQLite, as the store
    // library does, so that both work on one handle).
    sqlite3 *handle() const
    {
        const QVariant value = connection().driver()->handle();
        if (!value.isValid() || std::strcmp(value.typeName(), "sqlite3*") != 0)
            throw DaoError(ErrQuery, QStringLiteral("the SQLite driver of Qt gives no handle of the connection"));
        sqlite3 *db = *static_cast<sqlite3 *const *>(value.constData());
        if (!db)
            throw DaoError(ErrQuery, QStringLiteral("the connection is closed"));
        return db;
    }
    // The same, or null, for reading a failure's details.
    sqlite3 *connectionHandle() const noexcept
    {
        try {
            return handle();
        } catch (const DaoError &) {
            return nullptr;
        }
    }

    // Runs the statement of every row (of `number`, when given) in insertion order and hands each
    // row to `visit` until it returns false.
    void select(const QString *number, const std::function<bool(sqlite3_stmt *)> &visit)
    {
        const StatementTexts &texts = statementTexts();
        NativeStatement statement(handle(), number ? texts.allOf : texts.all);
        sqlite3_stmt *query = statement.get();
        QByteArray bound;
        if (number) {
            bound = number->toUtf8();
            if (bound.contains('\0'))
                throw DaoError(ErrRefused, QStringLiteral("a value holds a NUL character"));
            const int result = sqlite3_bind_text(query, 1, bound.constData(), int(bound.size()), SQLITE_STATIC);
            if (result != SQLITE_OK)
                statement.fail(result);
        }
        for (;;) {
            const int result = sqlite3_step(query);
            if (result == SQLITE_DONE)
                return;
            if (result != SQLITE_ROW)
                statement.fail(result);
            if (!visit(query))
                return;
        }
    }

    // A value read as a text: ASCII (nearly every value) without a decoder; else decoded keeping
    // a leading U+FEFF, which QString::fromUtf8 would drop.
    static QVariant textOf(QByteArrayView bytes)
    {
        if (bytes.isNull())
            return QVariant(QMetaType::fromType<QString>());
        if (Utf8::isAscii(bytes))
            return QVariant(QString::fromLatin1(bytes));
        return QVariant(Utf8::decode(bytes));
    }

    QString m_path;
    StatementTexts m_texts;
    int m_busyTimeoutMs = 0;  // how long a connection waits for another's lock
    int m_spillBefore = 0;  // the session's spill threshold before a bulk change (pages)
    // Finalized by releaseStatements(), or by their own destructors before the layer closes the
    // connection.
    KeptStatement m_insert;
    KeptStatement m_lookup;
    KeptStatement m_audit;
};

}  // namespace

std::unique_ptr<Engine> openSqliteEngine(const QString &path)
{
    return std::make_unique<SqliteEngine>(path);
}

}  // namespace dao
