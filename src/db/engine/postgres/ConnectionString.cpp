// A server's connection string, read as libpq reads it: what a station's setting may hold, and
// the whole string the station's connection hands libpq.

#include "ConnectionString.h"

#include "db/Station.h"
#include "db/StoreLocation.h"

#include <arpa/inet.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>

namespace dao {

namespace {

// libpq's defaults for a station, before the setting's own options (the last one named wins):
// a bounded connect and keepalives, so that a vanished server is noticed. 5 s: fifty stations
// connecting at once to a busy server took over 2 s.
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

}  // namespace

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

// Whether the string reaches some host over a network: its hosts by name where it names them
// (the name is what verify-full checks), else its addresses.
bool reachesNetwork(const QHash<QString, QString> &options)
{
    const QString hosts = options.value(QStringLiteral("host"), options.value(QStringLiteral("hostaddr")));
    const QStringList list = hosts.split(QLatin1Char(','));
    return std::any_of(list.begin(), list.end(), isNetworkHost);
}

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

}  // namespace dao
