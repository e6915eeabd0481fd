// The SQLite unit of the data-access layer: a file that several stations may share.

#include "store/Engine.h"

#include <QFileInfo>
#include <QSqlError>
#include <QStringDecoder>
#include <QUrl>

namespace dao {

namespace {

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

    void createTable(const SchemaOptions &options) override
    {
        if (!options.stationRoles.isEmpty() || !options.officerRoles.isEmpty())
            throw DaoError(ErrRefused, QStringLiteral("a database file has no roles to grant rights to"));
        QStringList definitions;
        for (const QString &column : CandidateSchema::columns())
            definitions << column + QStringLiteral(" TEXT");
        exec(QStringLiteral("CREATE TABLE %1 (%2)")
                 .arg(CandidateSchema::kTable, definitions.join(QStringLiteral(", "))));
        exec(QStringLiteral("CREATE INDEX idxCandidateSsNo ON %1 (ss_no)").arg(CandidateSchema::kTable));
        readyAudit();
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
        if (!db.open())
            throw DaoError(ErrOpen, errorText(db.lastError()), false, db.lastError().nativeErrorCode());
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

    int codeFor(const QSqlError &error) const override { return sqliteCode(error); }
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

    // The audit trail lives in the same file. A file made before it had one gets it at its first
    // entry, in that entry's transaction (any station may write the file).
    void readyAudit() override
    {
        if (m_auditReady)
            return;
        QSqlQuery &exists
            = run(QStringLiteral("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?"), {Audit::kTable});
        // Known only once committed: a table made in a transaction that rolls back is gone again.
        m_auditReady = exists.next();
        exists.finish();
        if (m_auditReady)
            return;
        exec(QStringLiteral("CREATE TABLE %1 (entry INTEGER PRIMARY KEY, at_utc TEXT NOT NULL, what TEXT NOT NULL, "
                            "ss_no TEXT, station TEXT, role_name TEXT, client_address TEXT, columns_changed TEXT)")
                 .arg(Audit::kTable));
        exec(QStringLiteral("CREATE INDEX idxCandidateAuditSsNo ON %1 (ss_no)").arg(Audit::kTable));
    }

    // Qt's SQLite driver asks SQLite for every parameter's name at each execution, at a cost
    // that grows with the statement's parameters: 32 rows an INSERT was the best measured.
    int rowsPerInsert() const override { return 32; }

private:
    QString m_path;
    bool m_auditReady = false;
};

}  // namespace

std::unique_ptr<Engine> openSqliteEngine(const QString &path)
{
    return std::make_unique<SqliteEngine>(path);
}

}  // namespace dao
