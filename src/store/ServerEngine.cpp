// The server unit of the data-access layer: a PostgreSQL server reached through Qt's QPSQL
// driver, shared by the stations of a centre.

#include "store/Engine.h"

#include <QSqlError>

#include <utility>
#include <vector>

namespace dao {

namespace {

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

class ServerEngine final : public Engine
{
public:
    explicit ServerEngine(const QString &conninfo)
        : Engine(QStringLiteral("QPSQL"), QStringLiteral("The PostgreSQL driver of Qt (QPSQL) is not installed."),
                 // Many writers at once: saves of one number take a lock on it, a bulk change a
                 // lock on the table. Old row versions stay in the table's files until VACUUM.
                 {.erasesSecurely = false, .needsNumberLock = true, .needsTableLock = true}),
          m_conninfo(conninfo)
    {
        start();
    }

    void createTable(const SchemaOptions &options) override
    {
        QStringList definitions;
        for (const QString &column : CandidateSchema::columns())
            definitions << column + QStringLiteral(" TEXT");
        // The server has no rowid: an insertion-order key after the 24 columns stands for it, so
        // that "the first row of a number" means the same on both engines.
        definitions << orderColumn() + QStringLiteral(" bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY");
        exec(QStringLiteral("CREATE TABLE %1 (%2)")
                 .arg(CandidateSchema::kTable, definitions.join(QStringLiteral(", "))));
        exec(QStringLiteral("CREATE INDEX idxCandidateSsNo ON %1 (ss_no)").arg(CandidateSchema::kTable));
        if (!options.grantRole.isEmpty()) {
            // A station needs no more than to find, add and remove rows.
            exec(QStringLiteral("GRANT SELECT, INSERT, DELETE ON %1 TO %2")
                     .arg(CandidateSchema::kTable, quoteName(options.grantRole, false)));
        }
    }

protected:
    void openConnection(QSqlDatabase &db) override
    {
        // The whole connection string goes to libpq as it stands, after the station defaults;
        // the driver joins its options with blanks. Without a password libpq reads ~/.pgpass.
        db.setConnectOptions(kServerDefaults + QLatin1Char(' ') + m_conninfo);
        if (!db.open())
            throw DaoError(ErrOpen, errorText(db.lastError()).trimmed());
    }

    void setUpSession() override
    {
        // Another station's save of the same number is waited for no longer than SQLite would.
        // Run on a query of its own: a failure here must not try to reopen the connection.
        QSqlQuery query(connection());
        if (!query.exec(QStringLiteral("SET lock_timeout = %1").arg(busyTimeoutMs())))
            fail(query.lastError());
    }

    int codeFor(const QSqlError &error) const override { return serverCode(error); }
    QString beginStatement() const override { return QStringLiteral("BEGIN"); }

    // Held until the transaction ends; a hash collision only makes two numbers wait.
    void lockNumber(const QString &number) override
    {
        exec(QStringLiteral("SELECT pg_advisory_xact_lock(hashtextextended(?, 0))"), {number});
    }

    // SHARE ROW EXCLUSIVE conflicts with the row changes of a save, not with look-ups; the
    // DELETE right of a station's role is enough to take it.
    void lockTable() override { exec(QStringLiteral("LOCK TABLE %1 IN SHARE ROW EXCLUSIVE MODE").arg(table())); }

    QString orderColumn() const override { return QStringLiteral("row_order"); }

    // The server folds unquoted names to lower case: the table made as tblCandidate is
    // tblcandidate.
    QString quoted(const QString &name) const override { return quoteName(name, true); }

    // Qt's PostgreSQL driver decodes every text with QString::fromUtf8, which drops one leading
    // U+FEFF: the server sends one more in front.
    QString readText(const QString &quotedName) const override
    {
        return QStringLiteral("chr(65279) || %1").arg(quotedName);
    }

    QString columnsStatement() const override
    {
        return QStringLiteral("SELECT a.attname FROM pg_catalog.pg_attribute a WHERE a.attrelid = "
                              "to_regclass(quote_ident(lower(?))) AND a.attnum > 0 AND NOT a.attisdropped AND "
                              "a.attname <> 'row_order' ORDER BY a.attnum");
    }

    bool preparesEverything() const override { return false; }

    // Every statement is a round trip: going from one row a statement to 32 halved an import
    // of 100,000 rows; 32 to 256 changed little. 24 values a row stay far below the server's
    // 65,535 bound values.
    int rowsPerInsert() const override { return 128; }

private:
    static QString quoteName(const QString &name, bool fold)
    {
        QString text = fold ? name.toLower() : name;
        text.replace(QLatin1Char('"'), QLatin1String("\"\""));
        return QLatin1Char('"') + text + QLatin1Char('"');
    }

    QString m_conninfo;
};

}  // namespace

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

std::unique_ptr<Engine> openServerEngine(const QString &conninfo)
{
    return std::make_unique<ServerEngine>(conninfo);
}

}  // namespace dao
