// How a station connects to a centre's server: TLS decided on the options libpq will use (the
// service file, the environment, its defaults), never on the string alone; a stand-in server on
// the network that turns TLS down and asks for the password in clear gets no password; and a
// failed connect classed as lasting or as one that may pass by libpq's own facts, with libpq and
// the server speaking German.

#include "db/Database.h"
#include "db/ServerConnection.h"
#include "db/StoreLocation.h"
#include "support/TestServer.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <libpq-fe.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <cstring>
#include <memory>
#include <thread>

using Cause = dao::ServerFailure::Cause;
using Source = dao::SslModeSource;

Q_DECLARE_METATYPE(Cause)
Q_DECLARE_METATYPE(Source)

namespace {

// Sets environment variables for one test row and puts the earlier values back afterwards.
class Environment
{
public:
    Environment() = default;
    Environment(const Environment &) = delete;
    Environment &operator=(const Environment &) = delete;
    ~Environment()
    {
        for (auto it = m_earlier.crbegin(); it != m_earlier.crend(); ++it) {
            if (it->second)
                qputenv(it->first.constData(), *it->second);
            else
                qunsetenv(it->first.constData());
        }
    }
    void set(const QByteArray &name, const QByteArray &value)
    {
        m_earlier.emplace_back(name,
                               qEnvironmentVariableIsSet(name.constData())
                                   ? std::optional<QByteArray>(qgetenv(name.constData()))
                                   : std::nullopt);
        qputenv(name.constData(), value);
    }
    void unset(const QByteArray &name)
    {
        set(name, QByteArray());
        qunsetenv(name.constData());
    }

private:
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> m_earlier;
};

// Every variable through which libpq could find a host, a service or an sslmode of the machine
// the test runs on rather than the row's.
void clearLibpqEnvironment(Environment &environment)
{
    for (const char *name : {"PGHOST", "PGHOSTADDR", "PGPORT", "PGSSLMODE", "PGREQUIRESSL", "PGSERVICE",
                             "PGSERVICEFILE", "PGSYSCONFDIR", "PGSSLROOTCERT", "PGDATABASE", "PGUSER"})
        environment.unset(name);
}

bool readExactly(int fd, char *into, int size)
{
    int done = 0;
    while (done < size) {
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, 10000) <= 0)
            return false;
        const ssize_t n = ::read(fd, into + done, size_t(size - done));
        if (n <= 0)
            return false;
        done += int(n);
    }
    return true;
}

quint32 bigEndian(const char *bytes)
{
    quint32 value = 0;
    std::memcpy(&value, bytes, 4);
    return ntohl(value);
}

// A stand-in for the centre's server on 127.0.0.1, on a thread of its own: it speaks just enough
// of PostgreSQL's protocol to turn TLS down ('N' to an SSLRequest) and to ask for the password in
// clear text (AuthenticationCleartextPassword), and records what each client sent.
class StandIn
{
public:
    struct Seen
    {
        int connections = 0;
        int tlsRequests = 0;
        int startups = 0;
        QList<QByteArray> passwords;
    };

    StandIn()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::listen(m_listener, 8) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            qFatal("the stand-in cannot listen on 127.0.0.1");
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~StandIn()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }
    StandIn(const StandIn &) = delete;
    StandIn &operator=(const StandIn &) = delete;

    int port() const { return m_port; }
    Seen seen() const
    {
        QMutexLocker lock(&m_mutex);
        return m_seen;
    }

private:
    void serve()
    {
        while (!m_stop) {
            pollfd wait{m_listener, POLLIN, 0};
            if (::poll(&wait, 1, 50) <= 0)
                continue;
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                continue;
            {
                QMutexLocker lock(&m_mutex);
                ++m_seen.connections;
            }
            talk(client);
            ::close(client);
        }
    }

    void talk(int client)
    {
        for (;;) {
            char head[8];
            if (!readExactly(client, head, 8))
                return;
            const quint32 length = bigEndian(head);
            const quint32 code = bigEndian(head + 4);
            if (length < 8 || length > 10000)
                return;
            QByteArray rest(int(length - 8), '\0');
            if (!readExactly(client, rest.data(), rest.size()))
                return;
            if (code == 80877103 || code == 80877104) {  // SSLRequest, GSSENCRequest: no
                if (code == 80877103) {
                    QMutexLocker lock(&m_mutex);
                    ++m_seen.tlsRequests;
                }
                if (::write(client, "N", 1) != 1)
                    return;
                continue;
            }
            if (code != 196608)  // protocol 3.0's startup message
                return;
            {
                QMutexLocker lock(&m_mutex);
                ++m_seen.startups;
            }
            // AuthenticationCleartextPassword.
            const char ask[] = {'R', 0, 0, 0, 8, 0, 0, 0, 3};
            if (::write(client, ask, sizeof ask) != ssize_t(sizeof ask))
                return;
            char type = 0;
            char size[4];
            if (!readExactly(client, &type, 1) || !readExactly(client, size, 4))
                return;
            const quint32 messageLength = bigEndian(size);
            if (messageLength < 4 || messageLength > 10000)
                return;
            QByteArray message(int(messageLength - 4), '\0');
            if (!readExactly(client, message.data(), message.size()))
                return;
            if (type == 'p') {
                QMutexLocker lock(&m_mutex);
                m_seen.passwords << QByteArray(message.constData());
            }
            return;
        }
    }

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable QMutex m_mutex;
    Seen m_seen;
    std::thread m_thread;
};

void writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(path));
}

}  // namespace

class ServerConnectTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void optionsInEffect_data();
    void optionsInEffect();
    void standInGetsNoPassword_data();
    void standInGetsNoPassword();
    void failuresClassed_data();
    void failuresClassed();
    void passwordInServiceFile();

private:
    // The server speaks German too: its refusals are as translated as libpq's.
    static void speakGerman(TestServer &server);
    QString serviceFile(const QString &text) const;
    QString conninfoFor(const QString &setUp);

    QTemporaryDir m_dir;
    std::unique_ptr<TestServer> m_german;  // a server that speaks German, roles of this test's own
    std::unique_ptr<TestServer> m_tls;  // a server with TLS, its certificate for db.test
    std::unique_ptr<TestServer> m_standby;  // a standby that takes no connections
    std::unique_ptr<TestServer> m_stopping;  // stopped while a session keeps it up
    QString m_otherRoot;  // a root certificate of another authority
    int m_files = 0;
};

void ServerConnectTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // libpq's own messages in German. The locale is made by scripts/deps.sh.
    qputenv("LC_ALL", "de_DE.UTF-8");
    qputenv("LANGUAGE", "de");
    const char *locale = std::setlocale(LC_ALL, "");
    QVERIFY2(locale && QByteArray(locale).startsWith("de_DE"),
             "the locale de_DE.UTF-8 is not installed: run scripts/deps.sh");
    QVERIFY2(QFile::exists(QStringLiteral("/usr/share/locale/de/LC_MESSAGES/libpq5-%1.mo").arg(PQlibVersion() / 10000)),
             "libpq's German messages are not installed (Debian's libpq5 ships them)");

    // The passwords of this test's roles, before any server makes its own file.
    const QString passwords = QDir(m_dir.path()).filePath(QStringLiteral("pgpass"));
    writeFile(passwords,
              "*:*:*:test_station:station-secret\n"
              "*:*:*:wrongpass:not-the-password\n"
              "*:*:*:limited:limited-secret\n"
              "*:*:*:refused:refused-secret\n"
              "*:*:*:nobody_here:any-secret\n"
              "*:*:*:standin:standin-secret\n");
    QFile::setPermissions(passwords, QFile::ReadOwner | QFile::WriteOwner);
    qputenv("PGPASSFILE", QFile::encodeName(passwords));

    m_german = std::make_unique<TestServer>();
    speakGerman(*m_german);
    m_german->psql(QString(), QStringLiteral("CREATE ROLE wrongpass LOGIN PASSWORD 'the-password'"));
    m_german->psql(QString(), QStringLiteral("CREATE ROLE nopass LOGIN PASSWORD 'nopass-secret'"));
    m_german->psql(QString(), QStringLiteral("CREATE ROLE refused LOGIN PASSWORD 'refused-secret'"));
    m_german->psql(QString(), QStringLiteral("CREATE ROLE limited LOGIN PASSWORD 'limited-secret' CONNECTION LIMIT 0"));
    // pg_hba.conf turns one role away from this address; earlier lines win.
    const QString hba = QDir(m_german->folder()).filePath(QStringLiteral("data/pg_hba.conf"));
    QFile file(hba);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray rest = file.readAll();
    file.close();
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("host all refused 127.0.0.1/32 reject\n" + rest);
    file.close();
    m_german->psql(QString(), QStringLiteral("SELECT pg_reload_conf()"));

    TestServer::Options tls;
    tls.tls = true;
    tls.certificateHost = QStringLiteral("db.test");
    m_tls = std::make_unique<TestServer>(tls);
    speakGerman(*m_tls);
    m_otherRoot = QDir(m_dir.path()).filePath(QStringLiteral("other.crt"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=db.test", "-keyout",
                   QDir(m_dir.path()).filePath(QStringLiteral("other.key")), "-out", m_otherRoot});
    QVERIFY(openssl.waitForFinished(60000) && openssl.exitCode() == 0);

    // A standby without hot standby and without a primary: up, and refusing every connection
    // as a server does while it starts.
    m_standby = std::make_unique<TestServer>();
    speakGerman(*m_standby);
    m_standby->stopFast();
    const QString data = QDir(m_standby->folder()).filePath(QStringLiteral("data"));
    QFile signal(QDir(data).filePath(QStringLiteral("standby.signal")));
    QVERIFY(signal.open(QIODevice::WriteOnly));
    signal.close();
    QFile conf(QDir(data).filePath(QStringLiteral("postgresql.conf")));
    QVERIFY(conf.open(QIODevice::Append));
    conf.write("hot_standby = off\n");
    conf.close();
    m_standby->start();

    m_stopping = std::make_unique<TestServer>();
    speakGerman(*m_stopping);
}

void ServerConnectTest::speakGerman(TestServer &server)
{
    server.psql(QString(), QStringLiteral("ALTER SYSTEM SET lc_messages = 'de_DE.UTF-8'"));
    server.psql(QString(), QStringLiteral("SELECT pg_reload_conf()"));
}

QString ServerConnectTest::serviceFile(const QString &text) const
{
    const QString path = QDir(m_dir.path()).filePath(QStringLiteral("service-%1.conf").arg(m_files));
    writeFile(path, text.toUtf8());
    return path;
}

// TLS is decided on what libpq will use: a host on the network from the string, a service file
// or PGHOST is reached with verify-full, unless an sslmode is written (string, service file,
// PGSSLMODE), which is obeyed and warned about. libpq's own default (prefer) is not written.
void ServerConnectTest::optionsInEffect_data()
{
    QTest::addColumn<QString>("conninfo");
    QTest::addColumn<QStringList>("environment");  // NAME=value; SERVICEFILE, HOMEFILE, SYSFILE: a file's text
    QTest::addColumn<QString>("sslmode");
    QTest::addColumn<Source>("from");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("warned");

    const QString centre = QStringLiteral("[centre]\nhost=db.test\nhostaddr=127.0.0.1\nport=5999\n");
    QTest::newRow("host in the string") << "host=db.test dbname=c" << QStringList() << "verify-full" << Source::Station
                                        << "db.test" << false;
    QTest::newRow("host from the service file") << "service=centre dbname=c" << QStringList{"SERVICEFILE=" + centre}
                                                << "verify-full" << Source::Station << "db.test" << false;
    QTest::newRow("service named by PGSERVICE")
        << "dbname=c" << QStringList{"SERVICEFILE=" + centre, "PGSERVICE=centre"} << "verify-full" << Source::Station
        << "db.test" << false;
    QTest::newRow("host from PGHOST") << "dbname=c" << QStringList{"PGHOST=db.test"} << "verify-full" << Source::Station
                                      << "db.test" << false;
    QTest::newRow("address from PGHOSTADDR")
        << "dbname=c" << QStringList{"PGHOSTADDR=192.0.2.7"} << "verify-full" << Source::Station << "" << false;
    QTest::newRow("PGHOST on this machine")
        << "dbname=c" << QStringList{"PGHOST=localhost"} << "prefer" << Source::Default << "localhost" << false;
    QTest::newRow("service file names the socket")
        << "service=centre" << QStringList{"SERVICEFILE=[centre]\nhost=/var/run/postgresql\n"} << "prefer"
        << Source::Default << "/var/run/postgresql" << false;
    QTest::newRow("service file writes prefer")
        << "service=centre" << QStringList{"SERVICEFILE=" + centre + "sslmode=prefer\n"} << "prefer"
        << Source::ServiceFile << "db.test" << true;
    QTest::newRow("service file writes disable")
        << "service=centre" << QStringList{"SERVICEFILE=" + centre + "sslmode=disable\n"} << "disable"
        << Source::ServiceFile << "db.test" << true;
    QTest::newRow("service file writes verify-full")
        << "service=centre" << QStringList{"SERVICEFILE=" + centre + "sslmode=verify-full\n"} << "verify-full"
        << Source::ServiceFile << "db.test" << false;
    QTest::newRow("service file before PGSSLMODE")
        << "service=centre" << QStringList{"SERVICEFILE=" + centre + "sslmode=prefer\n", "PGSSLMODE=disable"}
        << "prefer" << Source::ServiceFile << "db.test" << true;
    QTest::newRow("string before the service file")
        << "service=centre sslmode=require" << QStringList{"SERVICEFILE=" + centre + "sslmode=verify-full\n"}
        << "require" << Source::String << "db.test" << true;
    QTest::newRow("PGSSLMODE=disable") << "host=db.test" << QStringList{"PGSSLMODE=disable"} << "disable"
                                       << Source::Environment << "db.test" << true;
    QTest::newRow("PGSSLMODE=prefer") << "host=db.test" << QStringList{"PGSSLMODE=prefer"} << "prefer"
                                      << Source::Environment << "db.test" << true;
    QTest::newRow("PGSSLMODE=verify-full") << "dbname=c" << QStringList{"PGHOST=db.test", "PGSSLMODE=verify-full"}
                                           << "verify-full" << Source::Environment << "db.test" << false;
    QTest::newRow("service file in the home folder")
        << "service=centre" << QStringList{"HOMEFILE=" + centre + "sslmode=prefer\n"} << "prefer" << Source::ServiceFile
        << "db.test" << true;
    QTest::newRow("service file in PGSYSCONFDIR")
        << "service=centre" << QStringList{"SYSFILE=" + centre + "sslmode=allow\n"} << "allow" << Source::ServiceFile
        << "db.test" << true;
    // libpq reads the user's group whole and the system's not at all.
    QTest::newRow("the user's group hides the system's")
        << "service=centre" << QStringList{"HOMEFILE=" + centre, "SYSFILE=" + centre + "sslmode=prefer\n"}
        << "verify-full" << Source::Station << "db.test" << false;
    QTest::newRow("loopback in the string, libpq's default")
        << "host=127.0.0.1 port=5432" << QStringList() << "prefer" << Source::Default << "127.0.0.1" << false;
    QTest::newRow("disable to loopback") << "host=127.0.0.1 sslmode=disable" << QStringList() << "disable"
                                         << Source::String << "127.0.0.1" << false;
}

void ServerConnectTest::optionsInEffect()
{
    QFETCH(QString, conninfo);
    QFETCH(QStringList, environment);
    QFETCH(QString, sslmode);
    QFETCH(Source, from);
    QFETCH(QString, host);
    QFETCH(bool, warned);
    Environment set;
    clearLibpqEnvironment(set);
    QTemporaryDir home;
    QTemporaryDir system;
    set.set("HOME", QFile::encodeName(home.path()));
    set.set("PGSYSCONFDIR", QFile::encodeName(system.path()));
    for (const QString &assignment : environment) {
        const QString name = assignment.section(QLatin1Char('='), 0, 0);
        const QString value = assignment.section(QLatin1Char('='), 1);
        if (name == QLatin1String("SERVICEFILE"))
            set.set("PGSERVICEFILE", QFile::encodeName(serviceFile(value)));
        else if (name == QLatin1String("HOMEFILE"))
            writeFile(QDir(home.path()).filePath(QStringLiteral(".pg_service.conf")), value.toUtf8());
        else if (name == QLatin1String("SYSFILE"))
            writeFile(QDir(system.path()).filePath(QStringLiteral("pg_service.conf")), value.toUtf8());
        else
            set.set(name.toUtf8(), value.toUtf8());
    }

    const auto connection = dao::serverConnection(conninfo);
    QVERIFY(connection);
    QCOMPARE(connection->options.value(QStringLiteral("sslmode")), sslmode);
    QCOMPARE(connection->sslModeFrom, from);
    QCOMPARE(connection->options.value(QStringLiteral("host")), host);
    const auto warning = dao::connectionWarning(conninfo);
    QVERIFY2(warning.has_value() == warned, qPrintable(warning.value_or(QStringLiteral("(no warning)"))));
    if (warned)
        QVERIFY2(warning->contains(QStringLiteral("sslmode=%1").arg(sslmode)), qPrintable(*warning));
    // Never a password among them, whatever gave one.
    QVERIFY(!connection->options.contains(QStringLiteral("password")));
}

// A stand-in on the network (a name, reached at 127.0.0.1) that turns TLS down and asks for the
// password in clear: with the host from the string, a service file or PGHOST the station asks
// for TLS, is turned away, and sends no password. A weak mode written out is obeyed: then the
// stand-in does get it, which shows the stand-in would catch a station that sends it.
void ServerConnectTest::standInGetsNoPassword_data()
{
    QTest::addColumn<QString>("conninfo");  // PORT stands for the stand-in's port
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<bool>("sent");

    QTest::newRow("host in the string") << "host=db.test hostaddr=127.0.0.1 port=PORT dbname=c user=standin"
                                        << QStringList() << false;
    QTest::newRow("host from the service file")
        << "service=centre"
        << QStringList{"SERVICEFILE=[centre]\nhost=db.test\nhostaddr=127.0.0.1\nport=PORT\ndbname=c\nuser=standin\n"}
        << false;
    QTest::newRow("host from PGHOST") << "dbname=c user=standin"
                                      << QStringList{"PGHOST=db.test", "PGHOSTADDR=127.0.0.1", "PGPORT=PORT"} << false;
    QTest::newRow("sslmode=disable written") << "host=db.test hostaddr=127.0.0.1 port=PORT dbname=c user=standin "
                                                "sslmode=disable"
                                             << QStringList() << true;
    QTest::newRow("PGSSLMODE=prefer") << "host=db.test hostaddr=127.0.0.1 port=PORT dbname=c user=standin"
                                      << QStringList{"PGSSLMODE=prefer"} << true;
}

void ServerConnectTest::standInGetsNoPassword()
{
    QFETCH(QString, conninfo);
    QFETCH(QStringList, environment);
    QFETCH(bool, sent);
    StandIn standIn;
    const QString port = QString::number(standIn.port());
    Environment set;
    clearLibpqEnvironment(set);
    for (const QString &assignment : environment) {
        const QString name = assignment.section(QLatin1Char('='), 0, 0);
        const QString value = assignment.section(QLatin1Char('='), 1).replace(QLatin1String("PORT"), port);
        if (name == QLatin1String("SERVICEFILE"))
            set.set("PGSERVICEFILE", QFile::encodeName(serviceFile(value)));
        else
            set.set(name.toUtf8(), value.toUtf8());
    }
    try {
        dao::Database db(StoreLocation::server(QString(conninfo).replace(QLatin1String("PORT"), port)));
        QFAIL("connected to the stand-in");
    } catch (const dao::DaoError &error) {
        QCOMPARE(error.code(), int(dao::ErrOpen));
        if (!sent) {
            // Refused for good: trying again would meet the same stand-in.
            QVERIFY2(!error.transient(), qPrintable(error.text()));
        }
    }
    const StandIn::Seen seen = standIn.seen();
    QVERIFY2(seen.connections > 0, "the station never reached the stand-in");
    if (sent) {
        QVERIFY(!seen.passwords.isEmpty());
        QCOMPARE(seen.passwords.first(), QByteArray("standin-secret"));
        return;
    }
    QVERIFY2(seen.tlsRequests > 0, "the station did not ask for TLS");
    QCOMPARE(seen.startups, 0);
    QVERIFY2(seen.passwords.isEmpty(), seen.passwords.value(0).constData());
}

QString ServerConnectTest::conninfoFor(const QString &setUp)
{
    const QString german = QStringLiteral("host=127.0.0.1 port=%1 dbname=postgres").arg(m_german->port());
    const QString named = QStringLiteral("host=db.test hostaddr=127.0.0.1 dbname=postgres user=postgres");
    if (setUp == QLatin1String("refused password"))
        return german + QStringLiteral(" user=wrongpass");
    if (setUp == QLatin1String("no password"))
        return german + QStringLiteral(" user=nopass");
    if (setUp == QLatin1String("unknown role"))
        return german + QStringLiteral(" user=nobody_here");
    if (setUp == QLatin1String("pg_hba.conf refusal"))
        return german + QStringLiteral(" user=refused");
    if (setUp == QLatin1String("role's connections taken"))
        return german + QStringLiteral(" user=limited");
    if (setUp == QLatin1String("unknown database"))
        return QStringLiteral("host=127.0.0.1 port=%1 dbname=no_such_database user=test_station").arg(m_german->port());
    if (setUp == QLatin1String("options libpq refuses"))
        return german + QStringLiteral(" user=postgres sslmode=bogus");
    if (setUp == QLatin1String("nothing listening"))
        return QStringLiteral("host=127.0.0.1 port=1 dbname=postgres user=postgres");
    if (setUp == QLatin1String("starting"))
        return QStringLiteral("host=127.0.0.1 port=%1 dbname=postgres user=postgres").arg(m_standby->port());
    if (setUp == QLatin1String("shutting down"))
        return QStringLiteral("host=127.0.0.1 port=%1 dbname=postgres user=postgres").arg(m_stopping->port());
    if (setUp == QLatin1String("certificate of another root"))
        return named + QStringLiteral(" port=%1 sslrootcert='%2'").arg(m_tls->port()).arg(m_otherRoot);
    if (setUp == QLatin1String("no TLS at the server"))
        return named + QStringLiteral(" port=%1 sslrootcert='%2'").arg(m_german->port()).arg(m_tls->certificate());
    qFatal("no set-up %s", qPrintable(setUp));
}

// Whether a failed connect may pass, and why it failed, from libpq's facts, under a locale
// whose messages are not English: a refused password, an unknown role or database, a pg_hba.conf
// refusal, TLS that fails and options libpq refuses are lasting; no server listening, one
// starting or shutting down, and one whose connections are taken may pass.
void ServerConnectTest::failuresClassed_data()
{
    QTest::addColumn<QString>("setUp");
    QTest::addColumn<bool>("mayPass");
    QTest::addColumn<Cause>("cause");
    QTest::addColumn<QString>("state");

    QTest::newRow("refused password") << "refused password" << false << Cause::Server << "28P01";
    QTest::newRow("no password") << "no password" << false << Cause::NoPassword << "";
    QTest::newRow("unknown role") << "unknown role" << false << Cause::Server << "28P01";
    QTest::newRow("unknown database") << "unknown database" << false << Cause::Server << "3D000";
    QTest::newRow("pg_hba.conf refusal") << "pg_hba.conf refusal" << false << Cause::Server << "28000";
    QTest::newRow("certificate of another root") << "certificate of another root" << false << Cause::Tls << "";
    QTest::newRow("no TLS at the server") << "no TLS at the server" << false << Cause::Tls << "";
    QTest::newRow("options libpq refuses") << "options libpq refuses" << false << Cause::Options << "";
    QTest::newRow("nothing listening") << "nothing listening" << true << Cause::NoAnswer << "";
    QTest::newRow("starting") << "starting" << true << Cause::Server << "57P03";
    QTest::newRow("role's connections taken") << "role's connections taken" << true << Cause::Server << "53300";
    // Last: the server stops when its last session ends.
    QTest::newRow("shutting down") << "shutting down" << true << Cause::Server << "57P03";
}

void ServerConnectTest::failuresClassed()
{
    QFETCH(QString, setUp);
    QFETCH(bool, mayPass);
    QFETCH(Cause, cause);
    QFETCH(QString, state);
    const QString conninfo = conninfoFor(setUp);

    PGconn *held = nullptr;
    if (setUp == QLatin1String("shutting down")) {
        // A session keeps the server up through a smart shutdown, which turns every new one away.
        held = PQconnectdb(m_stopping->conninfo().toUtf8().constData());
        QVERIFY(PQstatus(held) == CONNECTION_OK);
        QCOMPARE(runAsServerUser(TestServer::binDir() + QStringLiteral("/pg_ctl"),
                                 {QStringLiteral("-D"), QDir(m_stopping->folder()).filePath(QStringLiteral("data")),
                                  QStringLiteral("stop"), QStringLiteral("-m"), QStringLiteral("smart"),
                                  QStringLiteral("-W")}),
                 0);
        // Until the server has taken the signal in.
        const QByteArray superuser = m_stopping->conninfo().toUtf8();
        for (int i = 0; i < 600 && PQping(superuser.constData()) == PQPING_OK; ++i)
            QThread::msleep(50);
        QCOMPARE(PQping(superuser.constData()), PQPING_REJECT);
    }
    const auto release = qScopeGuard([&] { PQfinish(held); });

    try {
        dao::Database db(StoreLocation::server(conninfo));
        QFAIL("connected");
    } catch (const dao::DaoError &error) {
        QCOMPARE(error.code(), int(dao::ErrOpen));
        QVERIFY2(error.transient() == mayPass, qPrintable(error.text()));
        QCOMPARE(error.nativeCode(), state);
        // What libpq and the server said came in German (OpenSSL's own words stay English), so
        // nothing above was told from English words.
        for (const char *english :
             {"connection to server", "password authentication", "does not exist", "invalid sslmode",
              "not accepting connections", "shutting down", "too many connections", "pg_hba.conf rejects",
              "Connection refused", "does not support SSL"})
            QVERIFY2(!error.text().contains(QLatin1String(english)), qPrintable(error.text()));
    }
    const dao::ServerFailure failure = dao::serverFailure(conninfo);
    QCOMPARE(failure.cause, cause);
    QCOMPARE(failure.state, state);
}

// A service file is where a password may be: the setting that names the service is accepted,
// the station logs in with the file's password, and the options in effect never carry it. The
// setting itself may still not hold one.
void ServerConnectTest::passwordInServiceFile()
{
    Environment set;
    clearLibpqEnvironment(set);
    set.set("PGPASSFILE", QFile::encodeName(QDir(m_dir.path()).filePath(QStringLiteral("no-such-pgpass"))));
    set.set("PGSERVICEFILE",
            QFile::encodeName(
                serviceFile(QStringLiteral("[centre]\nhost=127.0.0.1\nport=%1\ndbname=postgres\nuser=wrongpass\n"
                                           "password=the-password\n")
                                .arg(m_german->port()))));
    QCOMPARE(dao::checkConnectionString(QStringLiteral("service=centre")), std::nullopt);
    const auto connection = dao::serverConnection(QStringLiteral("service=centre"));
    QVERIFY(connection);
    QCOMPARE(connection->options.value(QStringLiteral("user")), QStringLiteral("wrongpass"));
    QVERIFY(!connection->options.contains(QStringLiteral("password")));
    {
        dao::Database db(StoreLocation::server(QStringLiteral("service=centre")));
        QCOMPARE(db.diagnose().role, QStringLiteral("wrongpass"));
    }
    QVERIFY(dao::checkConnectionString(QStringLiteral("service=centre password=the-password")));
}

QTEST_GUILESS_MAIN(ServerConnectTest)
#include "ServerConnect_test.moc"
