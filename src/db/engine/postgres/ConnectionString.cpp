// A server's connection string, read as libpq reads it: what a station's setting may hold, the
// options libpq will connect with, the whole string the station's connection hands libpq, and
// why a connection fails.

#include "ConnectionString.h"

#include "db/Station.h"
#include "db/StoreLocation.h"
#include "db/StoreWait.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <arpa/inet.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <vector>

#ifndef PRJDARO_PG_SYSCONFDIR
#define PRJDARO_PG_SYSCONFDIR "/etc/postgresql-common"
#endif

namespace dao {

namespace {

// libpq's defaults for a station, before the setting's own options (the last one named wins):
// a bounded connect and keepalives, so that a vanished server is noticed. 5 s: fifty stations
// connecting at once to a busy server took over 2 s.
const QString kServerDefaults
    = QStringLiteral("connect_timeout=5 keepalives=1 keepalives_idle=10 keepalives_interval=5 keepalives_count=3");

// A value libpq refuses once it has read every option in, and before it connects: a
// connection started with it stops there, its options filled in by libpq and nothing sent. The
// password of its own keeps libpq from reading the password file for it (and from warning
// again about a file that others may read); it goes nowhere.
const QString kStopBeforeConnecting = QStringLiteral(" password=unused target_session_attrs=prjdaro-options-only");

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

// What an sslmode weaker than verify-full leaves open, for the warning.
QString weakness(const QString &mode)
{
    if (mode == QLatin1String("verify-ca"))
        return QStringLiteral("the server's certificate is checked against the root certificate but not its name");
    if (mode == QLatin1String("require"))
        return QStringLiteral("the connection is encrypted, but any server can pretend to be the centre's server");
    return QStringLiteral("the connection may go unencrypted: registrations and the password can be read on "
                          "the network");
}

// The station's defaults, its name and `conninfo`: the string as the station writes it, before
// any sslmode of its own.
QString stationOptions(const QString &conninfo)
{
    // Who is at the station, for the server's audit trail; the setting may name it otherwise.
    return kServerDefaults + QStringLiteral(" application_name=") + quotedValue(stationName()) + QLatin1Char(' ')
        + conninfo;
}

// libpq's own default sslmode (prefer, or disable in a libpq built without TLS).
QString defaultSslMode()
{
    static const QString mode = [] {
        QString found;
        PQconninfoOption *defaults = PQconndefaults();
        for (const PQconninfoOption *option = defaults; option && option->keyword; ++option) {
            if (qstrcmp(option->keyword, "sslmode") == 0 && option->compiled)
                found = QString::fromUtf8(option->compiled);
        }
        PQconninfoFree(defaults);
        return found;
    }();
    return mode;
}

// The home folder as libpq finds it: HOME, else the account's.
QString homeFolder()
{
    const QByteArray home = qgetenv("HOME");
    if (!home.isEmpty())
        return QFile::decodeName(home);
    if (const passwd *account = ::getpwuid(::geteuid()))
        return QFile::decodeName(account->pw_dir);
    return QString();
}

// The group `service` of a service file, read as libpq reads it: its key=value lines in order,
// up to the next group. Nothing when the file holds no such group or cannot be read.
std::optional<std::vector<std::pair<QByteArray, QByteArray>>> serviceGroup(const QString &path,
                                                                           const QByteArray &service)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::optional<std::vector<std::pair<QByteArray, QByteArray>>> group;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            if (group)
                break;
            if (line.mid(1).startsWith(service) && line.size() > service.size() + 1
                && line.at(service.size() + 1) == ']')
                group.emplace();
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (group && equals > 0)
            group->emplace_back(line.left(equals), line.mid(equals + 1));
    }
    return group;
}

// The sslmode the service file gives, when this station can tell: the file libpq reads (the
// string's service, else PGSERVICE; in PGSERVICEFILE or ~/.pg_service.conf, else in
// pg_service.conf of PGSYSCONFDIR or libpq's folder) holds the group, and every option of the
// group that the string leaves to it is the one libpq took. Otherwise nothing: what libpq read is
// not known here.
std::optional<QString> serviceSslMode(const std::optional<QHash<QString, QString>> &written,
                                      const QHash<QString, QString> &effective)
{
    QByteArray service;
    if (written && written->contains(QStringLiteral("service")))
        service = written->value(QStringLiteral("service")).toUtf8();
    else
        service = qgetenv("PGSERVICE");
    if (service.isEmpty())
        return std::nullopt;
    std::optional<std::vector<std::pair<QByteArray, QByteArray>>> group;
    if (qEnvironmentVariableIsSet("PGSERVICEFILE"))
        group = serviceGroup(QFile::decodeName(qgetenv("PGSERVICEFILE")), service);
    else if (const QString home = homeFolder(); !home.isEmpty())
        group = serviceGroup(home + QStringLiteral("/.pg_service.conf"), service);
    if (!group) {
        const QByteArray folder
            = qEnvironmentVariableIsSet("PGSYSCONFDIR") ? qgetenv("PGSYSCONFDIR") : QByteArray(PRJDARO_PG_SYSCONFDIR);
        group = serviceGroup(QFile::decodeName(folder) + QStringLiteral("/pg_service.conf"), service);
    }
    if (!group)
        return std::nullopt;
    std::optional<QString> mode;
    QSet<QByteArray> seen;
    for (const auto &[key, value] : *group) {
        // The first of a key counts; a password is no business of this check, and the options
        // in effect hold no target_session_attrs of their own (see optionsInEffect()).
        if (seen.contains(key) || key == "password" || key == "sslpassword" || key == "target_session_attrs")
            continue;
        seen.insert(key);
        const QString name = QString::fromUtf8(key);
        if (written && written->contains(name))
            continue;
        if (!effective.contains(name) || effective.value(name) != QString::fromUtf8(value))
            return std::nullopt;
        if (key == "sslmode")
            mode = QString::fromUtf8(value);
    }
    return mode;
}

// Whether a connection with `all` would reach a host on the network with libpq's own sslmode:
// then the station asks for verify-full. When libpq cannot say what it would use, a string
// without an sslmode of its own is given verify-full all the same.
bool wantsVerifyFull(const QString &all, const QString &conninfo)
{
    const auto effective = optionsInEffect(all);
    if (!effective) {
        const auto written = libpqOptions(conninfo);
        return !written || !written->contains(QStringLiteral("sslmode"));
    }
    return reachesNetwork(*effective) && sslModeSource(all, *effective) == SslModeSource::Default;
}

// The server's SQLSTATE in a message libpq wrote with PQERRORS_SQLSTATE: the server's error is
// then its severity and its code alone, "FATAL:  28P01", at the end of a line. libpq may add a
// line after it (where the password came from).
QString sqlStateIn(const QByteArray &message)
{
    static const QRegularExpression code(QStringLiteral(":  ([0-9A-Z]{5})$"));
    const QList<QByteArray> lines = message.split('\n');
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const QRegularExpressionMatch match = code.match(QString::fromUtf8(line->trimmed()));
        if (match.hasMatch())
            return match.captured(1);
    }
    return QString();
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

std::optional<QHash<QString, QString>> optionsInEffect(const QString &all)
{
    // libpq fills every option in (the service file, the environment, its defaults) before it
    // checks them, and connects only once all are sound: a connection started with one it
    // refuses shows what libpq would use and never leaves this process.
    PGconn *probe = PQconnectStart((all + kStopBeforeConnecting).toUtf8().constData());
    if (!probe)
        return std::nullopt;
    QHash<QString, QString> effective;
    if (PQstatus(probe) == CONNECTION_BAD) {
        PQconninfoOption *options = PQconninfo(probe);
        for (const PQconninfoOption *option = options; option && option->keyword; ++option) {
            if (option->val && qstrcmp(option->keyword, "password") != 0
                && qstrcmp(option->keyword, "sslpassword") != 0)
                effective.insert(QString::fromUtf8(option->keyword), QString::fromUtf8(option->val));
        }
        PQconninfoFree(options);
    }
    PQfinish(probe);
    // The probe's own value stands where the options' would be.
    effective.remove(QStringLiteral("target_session_attrs"));
    // libpq always has an sslmode once it has read the options in: none means it could not.
    if (!effective.contains(QStringLiteral("sslmode")))
        return std::nullopt;
    return effective;
}

// Whether the options reach some host over a network: their hosts by name where they name them
// (the name is what verify-full checks), else their addresses.
bool reachesNetwork(const QHash<QString, QString> &options)
{
    const QString hosts = options.value(QStringLiteral("host"), options.value(QStringLiteral("hostaddr")));
    const QStringList list = hosts.split(QLatin1Char(','));
    return std::any_of(list.begin(), list.end(), isNetworkHost);
}

SslModeSource sslModeSource(const QString &all, const QHash<QString, QString> &effective)
{
    const QString mode = effective.value(QStringLiteral("sslmode"));
    const auto written = libpqOptions(all);
    if (written && written->contains(QStringLiteral("sslmode")))
        return SslModeSource::String;
    // libpq takes the service file's before the environment's.
    if (serviceSslMode(written, effective))
        return SslModeSource::ServiceFile;
    if (qEnvironmentVariableIsSet("PGSSLMODE") && qgetenv("PGSSLMODE") == mode.toUtf8())
        return SslModeSource::Environment;
    if (mode == QLatin1String("require") && qgetenv("PGREQUIRESSL").startsWith('1'))
        return SslModeSource::Environment;
    if (mode == defaultSslMode())
        return SslModeSource::Default;
    // Not libpq's default, so written somewhere: a service file this station could not read as
    // libpq did.
    return SslModeSource::ServiceFile;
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
    // Read as the connection reads it, with the station's options put in front of it. The string
    // alone: a password in the service file is where a password may be.
    const auto options = libpqOptions(stationOptions(conninfo));
    if (!options)
        return QStringLiteral("The server connection string is not a list of keyword=value pairs libpq accepts.");
    if (options->contains(QStringLiteral("password")) || options->contains(QStringLiteral("sslpassword")))
        return QStringLiteral("The server connection string must not hold a password (password or sslpassword): "
                              "put it in ~/.pgpass (or the file PGPASSFILE names) or in a service file.");
    return std::nullopt;
}

std::optional<QString> connectionWarning(const QString &conninfo)
{
    const auto connection = serverConnection(conninfo);
    if (!connection || !connection->network)
        return std::nullopt;
    const QString mode = connection->options.value(QStringLiteral("sslmode"));
    // verify-full is what it should be; a mode libpq does not know fails to connect anyway.
    const QStringList weaker{QStringLiteral("disable"), QStringLiteral("allow"), QStringLiteral("prefer"),
                             QStringLiteral("require"), QStringLiteral("verify-ca")};
    if (!weaker.contains(mode))
        return std::nullopt;
    QString where;
    switch (connection->sslModeFrom) {
    case SslModeSource::ServiceFile:
        where = QStringLiteral("the service file");
        break;
    case SslModeSource::Environment:
        where = QStringLiteral("the environment (PGSSLMODE)");
        break;
    default:
        where = QStringLiteral("the server connection string");
        break;
    }
    return QStringLiteral("warning: %1 asks for sslmode=%2 for a host on the network: %3. "
                          "Leave sslmode out (verify-full is then used) or write sslmode=verify-full.")
        .arg(where, mode, weakness(mode));
}

QString connectionOptions(const QString &conninfo)
{
    QString all = stationOptions(conninfo);
    // A host on the network is reached only over TLS with the server's name checked, unless an
    // sslmode is written somewhere libpq reads one. Decided on what libpq will use, not on the
    // string: a service file or PGHOST may name the host.
    if (wantsVerifyFull(all, conninfo))
        all += QStringLiteral(" sslmode=verify-full");
    return all;
}

std::optional<int> connectTimeoutMs(const QHash<QString, QString> &effective)
{
    bool ok = false;
    const int seconds = effective.value(QStringLiteral("connect_timeout")).trimmed().toInt(&ok);
    if (!ok || seconds <= 0)
        return std::nullopt;
    // libpq waits at least 2 s.
    return std::max(seconds, 2) * 1000;
}

int hostsTried(const QHash<QString, QString> &effective)
{
    const QString hosts = effective.value(QStringLiteral("hostaddr"), effective.value(QStringLiteral("host")));
    return hosts.isEmpty() ? 1 : int(hosts.count(QLatin1Char(','))) + 1;
}

std::optional<ServerConnection> serverConnection(const QString &conninfo)
{
    const QString all = stationOptions(conninfo);
    const auto effective = optionsInEffect(all);
    if (!effective)
        return std::nullopt;
    ServerConnection connection{*effective, reachesNetwork(*effective), sslModeSource(all, *effective)};
    // libpq does not hand the service's name back: the string's, else PGSERVICE.
    if (const auto written = libpqOptions(all); written && written->contains(QStringLiteral("service")))
        connection.options.insert(QStringLiteral("service"), written->value(QStringLiteral("service")));
    else if (qEnvironmentVariableIsSet("PGSERVICE"))
        connection.options.insert(QStringLiteral("service"), QString::fromLocal8Bit(qgetenv("PGSERVICE")));
    if (connection.network && connection.sslModeFrom == SslModeSource::Default) {
        connection.options.insert(QStringLiteral("sslmode"), QStringLiteral("verify-full"));
        connection.sslModeFrom = SslModeSource::Station;
    }
    return connection;
}

ServerFailure connectFailure(const QString &all, std::optional<int> budgetMs)
{
    using Cause = ServerFailure::Cause;
    const QByteArray info = all.toUtf8();
    PGconn *conn = PQconnectStart(info.constData());
    if (!conn)
        return {Cause::NoAnswer, {}};
    // The server's error as its code alone: the one part of it that is not in words.
    PQsetErrorVerbosity(conn, PQERRORS_SQLSTATE);
    const QDeadlineTimer deadline = budgetMs ? QDeadlineTimer(*budgetMs) : QDeadlineTimer(QDeadlineTimer::Forever);
    ServerFailure failure;
    if (PQstatus(conn) == CONNECTION_BAD) {
        // Stopped before anything was sent: options libpq refuses (it attempts nothing then), or
        // no host it could reach.
        failure.cause = PQping(info.constData()) == PQPING_NO_ATTEMPT ? Cause::Options : Cause::NoAnswer;
        PQfinish(conn);
        return failure;
    }
    // The step each poll starts from: the last one before a failure is where it failed.
    ConnStatusType step = PQstatus(conn);
    PostgresPollingStatusType polled = PGRES_POLLING_WRITING;
    bool answered = true;
    while (polled != PGRES_POLLING_OK && polled != PGRES_POLLING_FAILED) {
        pollfd wait{PQsocket(conn), short(polled == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        int ready = 0;
        int pollError = 0;
        {
            StoreWait waiting;
            ready = ::poll(&wait, 1, deadline.isForever() ? -1 : int(deadline.remainingTime()));
            pollError = errno;
        }
        if (ready < 0 && pollError == EINTR)
            continue;
        if (ready == 0) {
            answered = false;
            break;
        }
        step = PQstatus(conn);
        polled = PQconnectPoll(conn);
    }
    const QString state = sqlStateIn(PQerrorMessage(conn));
    if (polled == PGRES_POLLING_OK)
        failure.cause = Cause::None;
    else if (!answered)
        failure.cause = Cause::NoAnswer;
    else if (PQconnectionNeedsPassword(conn))
        failure.cause = Cause::NoPassword;
    else if (!state.isEmpty())
        failure = {Cause::Server, state};
    else if (step == CONNECTION_SSL_STARTUP || step == CONNECTION_GSS_STARTUP)
        failure.cause = Cause::Tls;
    else if (step == CONNECTION_AWAITING_RESPONSE && PQconnectionUsedPassword(conn))
        failure.cause = Cause::Authentication;
    else
        failure.cause = Cause::NoAnswer;
    PQfinish(conn);
    return failure;
}

std::optional<QString> connectionStringShown(const QString &conninfo)
{
    if (conninfo.contains(QChar(0)))
        return std::nullopt;
    QString read = conninfo;
    read.replace(QLatin1Char(';'), QLatin1Char(' '));
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(read.toUtf8().constData(), &error);
    if (!options) {
        PQfreemem(error);
        return std::nullopt;
    }
    QStringList pairs;
    for (const PQconninfoOption *option = options; option->keyword; ++option) {
        if (!option->val)
            continue;
        const bool secret = qstrcmp(option->keyword, "password") == 0 || qstrcmp(option->keyword, "sslpassword") == 0;
        const QString value = QString::fromUtf8(option->val);
        // Quoted where libpq needs it to read the value back.
        const bool plain = !value.isEmpty() && std::none_of(value.begin(), value.end(), [](QChar c) {
            return c == QLatin1Char('\'') || c == QLatin1Char('\\')
                || (c.unicode() < 0x80 && std::isspace(c.unicode()));
        });
        pairs << QString::fromUtf8(option->keyword) + QLatin1Char('=')
                + (secret      ? QStringLiteral("***")
                       : plain ? value
                               : quotedValue(value));
    }
    PQconninfoFree(options);
    return pairs.join(QLatin1Char(' '));
}

ServerFailure serverFailure(const QString &conninfo)
{
    if (checkConnectionString(conninfo))
        return {ServerFailure::Cause::Options, {}};
    const QString all = connectionOptions(conninfo);
    const auto effective = optionsInEffect(all);
    if (!effective)
        return {ServerFailure::Cause::Options, {}};
    const std::optional<int> perHost = connectTimeoutMs(*effective);
    return connectFailure(all, perHost ? std::optional<int>(*perHost * hostsTried(*effective)) : std::nullopt);
}

}  // namespace dao
