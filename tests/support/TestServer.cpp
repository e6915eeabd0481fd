/*
 * Builds a throwaway PostgreSQL cluster for tests in a temporary folder and drives it with the
 * server's command-line tools, which runAsServerUser runs under the postgres account when the test
 * runs as root. The constructor either initialises a new cluster or copies a primary as a standby,
 * appends settings, optionally makes a TLS certificate, and starts the server. Unless it is a
 * standby, it then creates the station role; a password file for that role is published once per
 * process. The start, stop and crash calls keep m_running up to date, and the destructor reads it.
 * Tests each get a schema in the one database and adjust tblStationLimit over direct connections.
 */
#include "support/TestServer.h"

#include "officer/StoreFiles.h"
#include "support/RawSql.h"

#include "db/Database.h"
#include "record/CandidateSchema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace {

// When the test runs as root, every server tool is started under this account, and the temporary
// folder is handed to it.
const char *const kServerAccount = "postgres";

bool runningAsRoot()
{
    return ::geteuid() == 0;
}

// Binding to port 0 on the loopback address lets the kernel pick an unused port, which getsockname
// reads back. The socket is closed before returning so the server can bind that port itself.
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        qFatal("no free port on 127.0.0.1");
    const int port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

void appendTo(const QString &path, const QString &text)
{
    QFile file(path);
    if (!file.open(QIODevice::Append | QIODevice::Text))
        qFatal("cannot write %s", qPrintable(path));
    file.write(text.toUtf8());
}

// Only the last 3000 bytes of the server log go into failure messages; an unreadable or absent log
// gives an empty string.
QString logOf(const QString &folder)
{
    QFile log(QDir(folder).filePath(QStringLiteral("server.log")));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll().right(3000)) : QString();
}

}  // namespace

// Runs a program with standard output and error merged into one pipe and standard input on
// /dev/null. It returns the exit status, or -1 when the pipe or fork fails or the program does not
// exit normally. Under root the command is prefixed with runuser so it runs as the server account.
int runAsServerUser(const QString &program, const QStringList &arguments, QByteArray *output)
{
    std::vector<QByteArray> args;
    if (runningAsRoot()) {
        args = {"runuser", "-u", kServerAccount, "--"};
    }
    args.push_back(QFile::encodeName(program));
    for (const QString &a : arguments)
        args.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::dup2(pipeFds[1], STDERR_FILENO);
        const int devNull = ::open("/dev/null", O_RDONLY);
        ::dup2(devNull, STDIN_FILENO);
        // The server account cannot enter root's working folder.
        [[maybe_unused]] const int changed = ::chdir("/");
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    QByteArray collected;
    char buffer[4096];
    // Reads until end of file, which comes once every holder of the write end has closed it. A
    // read interrupted by a signal is retried.
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n > 0)
            collected.append(buffer, n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(pipeFds[0]);
    int status = 0;
    // The child is reaped only after its output is drained, so a program writing more than the
    // pipe holds cannot block the wait.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    if (output)
        *output = collected;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

QString TestServer::binDir()
{
    // Debian keeps the server's programs per major version; the newest installed one.
    QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Versions are compared as numbers, so 16 ranks above 9 (a text sort would reverse them). The
    // loop below then tries the highest first.
    std::sort(versions.begin(), versions.end(),
              [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
    for (auto it = versions.crbegin(); it != versions.crend(); ++it) {
        const QString bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(*it);
        if (QFileInfo::exists(bin + QStringLiteral("/initdb")))
            return bin;
    }
    qFatal("PostgreSQL's server programs are not installed (Debian package postgresql)");
}

TestServer::TestServer() : TestServer(Options{}) { }

TestServer::TestServer(const Options &options) : m_dir(QDir::tempPath() + QStringLiteral("/prjDaro-pg-XXXXXX"))
{
    if (!m_dir.isValid())
        qFatal("cannot make a temporary folder for the test server");
    if (runningAsRoot()) {
        const passwd *account = ::getpwnam(kServerAccount);
        if (!account)
            qFatal("the account '%s' does not exist (Debian's postgresql package makes it)", kServerAccount);
        // The server tools run as the server account, so the folder must belong to that account
        // before initdb or pg_basebackup writes there.
        if (::chown(QFile::encodeName(m_dir.path()).constData(), account->pw_uid, account->pw_gid) != 0)
            qFatal("cannot hand %s to %s", qPrintable(m_dir.path()), kServerAccount);
    }
    m_port = freePort();
    QByteArray output;
    if (options.standbyOf.isEmpty()) {
        // initdb makes a UTF8 cluster with the C locale, trusts local socket connections and asks
        // for a password over TCP. --no-sync skips flushing to disk.
        if (runAsServerUser(binDir() + QStringLiteral("/initdb"),
                            {QStringLiteral("-D"), dataDir(), QStringLiteral("-U"), QStringLiteral("postgres"),
                             QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C"),
                             QStringLiteral("--no-sync"), QStringLiteral("--auth-local=trust"),
                             QStringLiteral("--auth-host=scram-sha-256")},
                            &output)
            != 0)
            qFatal("initdb failed: %s", output.constData());
        // The superuser is trusted from the loopback address (tests only); anyone else,
        // replication included, gives a password. Earlier lines win.
        const QString hba = QDir(dataDir()).filePath(QStringLiteral("pg_hba.conf"));
        QFile file(hba);
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", qPrintable(hba));
        // The file is read in full and rewritten with the two trust lines placed before the
        // existing rules.
        const QByteArray rest = file.readAll();
        file.close();
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(hba));
        file.write(QByteArrayLiteral("host all postgres 127.0.0.1/32 trust\n"
                                     "host replication postgres 127.0.0.1/32 trust\n")
                   + rest);
    } else {
        // A copy of the primary that streams from it, as pg_basebackup -R sets it up.
        if (runAsServerUser(binDir() + QStringLiteral("/pg_basebackup"),
                            {QStringLiteral("-d"), options.standbyOf, QStringLiteral("-D"), dataDir(),
                             QStringLiteral("-R"), QStringLiteral("-X"), QStringLiteral("stream"),
                             QStringLiteral("--no-sync"), QStringLiteral("--checkpoint=fast")},
                            &output)
            != 0)
            qFatal("pg_basebackup failed: %s", output.constData());
        // Appended after the line pg_basebackup -R wrote, so this primary_conninfo, which carries
        // the application name standby, is the one the server uses.
        appendTo(QDir(dataDir()).filePath(QStringLiteral("postgresql.auto.conf")),
                 QStringLiteral("primary_conninfo = '%1 application_name=standby'\n").arg(options.standbyOf));
    }

    // The kills of the crash test stop the server, not the machine: the kernel keeps what was
    // written, so the server need not wait for the disk.
    QString conf = QStringLiteral("listen_addresses = '127.0.0.1'\n"
                                  "port = %1\n"
                                  "unix_socket_directories = '%2'\n"
                                  "max_connections = 150\n"
                                  "logging_collector = off\n")
                       .arg(m_port)
                       .arg(m_dir.path());
    if (!options.durable)
        conf += QStringLiteral("fsync = off\nfull_page_writes = off\n");
    // A primary has synchronous_standby_names set to '*', so its commits wait for a standby to
    // confirm them; a standby sets it back to empty.
    if (options.primary)
        conf += QStringLiteral("wal_level = replica\n"
                               "max_wal_senders = 4\n"
                               "synchronous_standby_names = '*'\n");
    if (!options.standbyOf.isEmpty())
        conf += QStringLiteral("hot_standby = on\nsynchronous_standby_names = ''\n");
    if (options.tls) {
        const QString key = QDir(m_dir.path()).filePath(QStringLiteral("server.key"));
        // The certificate is made by the server account, so the key file belongs to it. The host
        // name from the options goes into both the subject and the alternative name.
        if (runAsServerUser(QStringLiteral("openssl"),
                            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                             QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                             QStringLiteral("2"), QStringLiteral("-subj"),
                             QStringLiteral("/CN=") + options.certificateHost, QStringLiteral("-addext"),
                             QStringLiteral("subjectAltName=DNS:") + options.certificateHost, QStringLiteral("-keyout"),
                             key, QStringLiteral("-out"), certificate()},
                            &output)
            != 0)
            qFatal("openssl failed: %s", output.constData());
        conf += QStringLiteral("ssl = on\nssl_cert_file = '%1'\nssl_key_file = '%2'\n").arg(certificate(), key);
    }
    // These settings come after the defaults initdb wrote, so they take effect over them.
    appendTo(QDir(dataDir()).filePath(QStringLiteral("postgresql.conf")), conf);
    start();
    if (options.standbyOf.isEmpty())
        // Committed locally: a primary's standby is not there yet to confirm it.
        psql(QString(),
             QStringLiteral("SET synchronous_commit = local; CREATE ROLE %1 LOGIN PASSWORD 'station-secret'")
                 .arg(kStationRole));
    // The station role's password, for this process and its children, as a station keeps it.
    static QTemporaryDir passwords(QDir::tempPath() + QStringLiteral("/prjDaro-pgpass-XXXXXX"));
    // The lambda runs once per process, however many servers are built. The static folder keeps
    // the password file until the process ends, and an existing PGPASSFILE is left as it is.
    static const bool written = [&] {
        const QString path = QDir(passwords.path()).filePath(QStringLiteral("pgpass"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)
            || file.write(QStringLiteral("*:*:*:%1:station-secret\n").arg(kStationRole).toUtf8()) < 0)
            qFatal("cannot write %s", qPrintable(path));
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        if (!qEnvironmentVariableIsSet("PGPASSFILE"))
            qputenv("PGPASSFILE", QFile::encodeName(path));
        return true;
    }();
    (void)written;
}

// Swaps the superuser for the station role in a connection string: every user=postgres becomes
// user= followed by kStationRole, while host, port and dbname stay unchanged.
QString TestServer::asStation(const QString &conninfo)
{
    QString station = conninfo;
    station.replace(QLatin1String("user=postgres"), QStringLiteral("user=") + kStationRole);
    return station;
}

TestServer::~TestServer()
{
    // mayFail is set so that a failed stop does not end the test run from inside the destructor.
    if (m_running)
        pgCtl({QStringLiteral("stop"), QStringLiteral("-m"), QStringLiteral("immediate")}, true);
}

namespace {
TestServer *g_shared = nullptr;
}

// The shared server is made on the first call and lives until the process exits; every call
// records its address for sharedRunning.
TestServer &TestServer::shared()
{
    static TestServer server;
    g_shared = &server;
    return server;
}

bool TestServer::sharedRunning()
{
    // Reports true while shared() has never been called, since there is then no server that could
    // have stopped.
    return !g_shared || g_shared->running();
}

QString TestServer::dataDir() const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("data"));
}

QString TestServer::certificate() const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("server.crt"));
}

QString TestServer::conninfo(const QString &dbname) const
{
    return QStringLiteral("host=127.0.0.1 port=%1 dbname=%2 user=postgres")
        .arg(m_port)
        .arg(dbname.isEmpty() ? QStringLiteral("postgres") : dbname);
}

void TestServer::pgCtl(const QStringList &arguments, bool mayFail)
{
    QByteArray output;
    // Every call names the data folder and the log file and waits up to 60 seconds for the action
    // to complete. On failure the tail of that log is printed along with pg_ctl's output.
    const QStringList all = QStringList{QStringLiteral("-D"), dataDir(),
                                        QStringLiteral("-l"), QDir(m_dir.path()).filePath(QStringLiteral("server.log")),
                                        QStringLiteral("-w"), QStringLiteral("-t"),
                                        QStringLiteral("60")}
        + arguments;
    if (runAsServerUser(binDir() + QStringLiteral("/pg_ctl"), all, &output) != 0 && !mayFail)
        qFatal("pg_ctl %s failed: %s\n%s", qPrintable(arguments.join(QLatin1Char(' '))), output.constData(),
               qPrintable(logOf(m_dir.path())));
}

void TestServer::start()
{
    pgCtl({QStringLiteral("start")});
    m_running = true;
}

void TestServer::stopImmediate()
{
    pgCtl({QStringLiteral("stop"), QStringLiteral("-m"), QStringLiteral("immediate")});
    m_running = false;
}

void TestServer::crash()
{
    QFile pidFile(QDir(dataDir()).filePath(QStringLiteral("postmaster.pid")));
    if (!pidFile.open(QIODevice::ReadOnly))
        qFatal("the server is not running: no postmaster.pid");
    const pid_t pid = pid_t(pidFile.readLine().trimmed().toLongLong());
    // SIGQUIT asks the postmaster for an immediate shutdown, like a crash, without going through
    // pg_ctl.
    if (pid <= 0 || ::kill(pid, SIGQUIT) != 0)
        qFatal("cannot signal the server");
    pidFile.close();
    // Gone when its lock file is, as pg_ctl judges it (the process may linger as a zombie).
    for (int i = 0; i < 30000 && pidFile.exists() && ::kill(pid, 0) == 0; ++i)
        ::usleep(1000);
    // m_running is cleared even when the 30000 one-millisecond waits, about 30 seconds, run out.
    m_running = false;
}

void TestServer::stopFast()
{
    pgCtl({QStringLiteral("stop"), QStringLiteral("-m"), QStringLiteral("fast")});
    m_running = false;
}

void TestServer::promote()
{
    pgCtl({QStringLiteral("promote")});
}

QString TestServer::psql(const QString &dbname, const QString &sql, bool mayFail) const
{
    QByteArray output;
    // psql runs without a startup file (-X), quietly, printing unaligned tuples only.
    // ON_ERROR_STOP makes a failing statement give a nonzero exit, and the error text lands in
    // output because both streams are merged.
    const int rc = runAsServerUser(QStringLiteral("psql"),
                                   {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"),
                                    QStringLiteral("-t"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                                    QStringLiteral("-d"), conninfo(dbname), QStringLiteral("-c"), sql},
                                   &output);
    if (rc != 0 && !mayFail)
        qFatal("psql failed (%s): %s", qPrintable(sql), output.constData());
    // With mayFail set, the trimmed output, error text included, is returned even when psql
    // failed.
    return QString::fromUtf8(output).trimmed();
}

QString TestServer::createSchema(QString *name)
{
    // A schema of its own on the one database is made in milliseconds; a new database not.
    const QString schema = QStringLiteral("station_%1").arg(++m_databases);
    {
        // The admin connection lives in this block, so it is closed and removed before the
        // connection string is returned.
        RawSql admin(StoreLocation::server(conninfo()));
        QSqlQuery query(admin.connection());
        if (!query.exec(QStringLiteral("CREATE SCHEMA %1").arg(schema)))
            qFatal("CREATE SCHEMA: %s", qPrintable(query.lastError().text()));
    }
    if (name)
        *name = schema;
    // The search_path option makes unqualified names resolve in the new schema; for station_2 the
    // result is conninfo() followed by options='-csearch_path=station_2'.
    return conninfo() + QStringLiteral(" options='-csearch_path=%1'").arg(schema);
}

QString TestServer::createCandidateDatabase()
{
    const QString info = createSchema();
    StoreFiles::ServerOptions options;
    options.stationRoles = {kStationRole};
    // The tables are made in the new schema with the station role listed in the options. Both
    // per-minute limits are then raised to 1000000000.
    StoreFiles::createServerTable(info, options);
    setLookupLimit(info, 1000000000);
    return info;
}

namespace {

void runAsStoreOwner(const QString &conninfo, const QString &sql, const QVariantList &values)
{
    // Connects as whichever user the connection string names and binds the values by position, in
    // the order given.
    RawSql db(StoreLocation::server(conninfo));
    QSqlQuery query(db.connection());
    query.prepare(sql);
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec())
        qFatal("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
}

}  // namespace

void TestServer::setLookupLimit(const QString &conninfo, int perMinute) const
{
    runAsStoreOwner(conninfo,
                    QStringLiteral("UPDATE tblStationLimit SET found_per_minute = ?, not_found_per_minute = ?"),
                    {perMinute, perMinute});
}

void TestServer::setStoreClock(const QString &conninfo, const QString &timestamp) const
{
    runAsStoreOwner(conninfo, QStringLiteral("UPDATE tblStationLimit SET clock = ?::timestamptz"),
                    {timestamp.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(timestamp)});
}
