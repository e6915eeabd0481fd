// The server unit of the data-access layer: a PostgreSQL server reached through Qt's QPSQL
// driver, shared by the stations of a centre.

#include "store/Engine.h"

#include <QHash>
#include <QSqlError>

#include <arpa/inet.h>
#include <libpq-fe.h>
#include <netinet/in.h>

#include <algorithm>
#include <utility>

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
    = QStringLiteral("connect_timeout=5 keepalives=1 keepalives_idle=10 keepalives_interval=5 keepalives_count=3");

// A value as libpq reads it between single quotes.
QString quotedValue(const QString &value)
{
    QString text = value;
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// The options libpq reads from a connection string, by its own parser: the string is then read
// exactly as the connection will read it (it splits on ASCII blanks only, for one). Keys are
// libpq's keywords; an option the string does not give is absent. Nothing when libpq refuses the
// string.
std::optional<QHash<QString, QString>> libpqOptions(const QString &conninfo)
{
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(conninfo.toUtf8().constData(), &error);
    if (!options) {
        // The message may quote the string: it is never shown.
        PQfreemem(error);
        return std::nullopt;
    }
    QHash<QString, QString> given;
    for (const PQconninfoOption *option = options; option->keyword; ++option) {
        if (option->val)
            given.insert(QString::fromUtf8(option->keyword), QString::fromUtf8(option->val));
    }
    PQconninfoFree(options);
    return given;
}

// Whether a host of a connection string is reached over a network: not a Unix socket's folder
// (or abstract socket), not the loopback address or "localhost". An empty entry is the default
// socket.
bool isNetworkHost(const QString &host)
{
    const QString h = host.trimmed();
    if (h.isEmpty() || h.startsWith(QLatin1Char('/')) || h.startsWith(QLatin1Char('@')))
        return false;
    if (h.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || h == QLatin1String("::1"))
        return false;
    const QByteArray bytes = h.toLatin1();
    in_addr v4{};
    if (::inet_pton(AF_INET, bytes.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) != 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, bytes.constData(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6))
            return false;
        return !(IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
    }
    return true;
}

// Whether the string reaches some host over a network: its hosts by name where it names them
// (the name is what verify-full checks), else its addresses.
bool reachesNetwork(const QHash<QString, QString> &options)
{
    const QString hosts = options.value(QStringLiteral("host"), options.value(QStringLiteral("hostaddr")));
    const QStringList list = hosts.split(QLatin1Char(','));
    return std::any_of(list.begin(), list.end(), isNetworkHost);
}

// What a written-out sslmode weaker than verify-full leaves open, for the warning.
QString weakness(const QString &mode)
{
    if (mode == QLatin1String("verify-ca"))
        return QStringLiteral("the server's certificate is checked against the root certificate but not its name");
    if (mode == QLatin1String("require"))
        return QStringLiteral("the connection is encrypted, but any server can pretend to be the centre's server");
    return QStringLiteral("the connection may go unencrypted: registrations and the password can be read on "
                          "the network");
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
        db.setConnectOptions(connectionOptions(m_conninfo));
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
    // No message quotes the string: a refused one may hold a password.
    const QString trimmed = conninfo.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("The server connection string is empty.");
    if (trimmed.startsWith(QLatin1String("postgresql:")) || trimmed.startsWith(QLatin1String("postgres:")))
        return QStringLiteral("Write the server connection string as keyword=value pairs (host=... dbname=...), "
                              "not as a URI.");
    if (conninfo.contains(QLatin1Char(';')))
        return QStringLiteral("The server connection string must not contain ';'.");
    if (conninfo.contains(QChar(0)))
        return QStringLiteral("The server connection string is not a list of keyword=value pairs.");
    // Read as the connection reads it, with the options put in front of it.
    const auto options = libpqOptions(connectionOptions(conninfo));
    if (!options)
        return QStringLiteral("The server connection string is not a list of keyword=value pairs libpq accepts.");
    if (options->contains(QStringLiteral("password")) || options->contains(QStringLiteral("sslpassword")))
        return QStringLiteral("The server connection string must not hold a password (password or sslpassword): "
                              "put it in ~/.pgpass (or the file PGPASSFILE names) or in a service file.");
    return std::nullopt;
}

std::optional<QString> connectionWarning(const QString &conninfo)
{
    const auto options = libpqOptions(conninfo);
    if (!options || !options->contains(QStringLiteral("sslmode")) || !reachesNetwork(*options))
        return std::nullopt;
    const QString mode = options->value(QStringLiteral("sslmode"));
    // verify-full is what it should be; a mode libpq does not know fails to connect anyway.
    const QStringList weaker{QStringLiteral("disable"), QStringLiteral("allow"), QStringLiteral("prefer"),
                             QStringLiteral("require"), QStringLiteral("verify-ca")};
    if (!weaker.contains(mode))
        return std::nullopt;
    return QStringLiteral("warning: the server connection string asks for sslmode=%1 for a host on the network: %2. "
                          "Leave sslmode out (verify-full is then used) or write sslmode=verify-full.")
        .arg(mode, weakness(mode));
}

QString connectionOptions(const QString &conninfo)
{
    QString all = kServerDefaults;
    // Who is at the station, for the server's audit trail; the setting may name it otherwise.
    all += QStringLiteral(" application_name=") + quotedValue(stationName()) + QLatin1Char(' ') + conninfo;
    // A host on the network is reached only over TLS with the server's name checked, unless the
    // string says otherwise.
    if (const auto options = libpqOptions(conninfo);
        options && !options->contains(QStringLiteral("sslmode")) && reachesNetwork(*options))
        all += QStringLiteral(" sslmode=verify-full");
    return all;
}

std::unique_ptr<Engine> openServerEngine(const QString &conninfo)
{
    return std::make_unique<ServerEngine>(conninfo);
}

}  // namespace dao
