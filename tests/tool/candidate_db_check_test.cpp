// candidate-db check and configure --server, run as a station's user would run them, against
// the test's own server: a table of broken set-ups, each named with its fix, and a healthy one
// that passes whole.

#include "support/Program.h"
#include "support/TestServer.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <memory>

namespace {

// Outcome of one run of the tool. runTool always fills status from the process's exit code, so -1
// remains only in a Run built some other way.
struct Run
{
    int status = -1;
    QString out;
    QString err;
};

// Runs the program through runProgram with exactly the environment given, and decodes its standard
// output and error as UTF-8. The program defaults to the build's CANDIDATE_DB path; brokenSetUps
// passes a copy of it that sits beside its own qt.conf.
Run runTool(const QStringList &arguments, const QProcessEnvironment &environment,
            const QString &program = QStringLiteral(CANDIDATE_DB))
{
    ProgramSetting setting;
    setting.environment = environment;
    const ProgramRun run = runProgram(program, arguments, setting);
    return {run.exitCode, QString::fromUtf8(run.out), QString::fromUtf8(run.err)};
}

// Runs openssl with the folder as working directory, so every relative file name in the arguments
// is read and written there. A run that takes over a minute or exits non-zero ends the whole test
// process through qFatal, printing the arguments and openssl's standard error, because no later
// step can go on without the files.
void runOpenssl(const QString &folder, const QStringList &arguments)
{
    QProcess openssl;
    openssl.setWorkingDirectory(folder);
    openssl.start(QStringLiteral("openssl"), arguments);
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        qFatal("openssl %s: %s", qPrintable(arguments.join(' ')), openssl.readAllStandardError().constData());
}

// A CA certificate that expired in 2021, made with openssl's own CA.
QString expiredCertificate(const QString &folder)
{
    // A minimal configuration for openssl ca. Section d names the index database, the serial file,
    // the current folder for new certificates, the digest, and policy p, which requires only a
    // commonName.
    QFile config(QDir(folder).filePath("ca.cnf"));
    if (!config.open(QIODevice::WriteOnly))
        qFatal("cannot write ca.cnf");
    config.write("[ca]\ndefault_ca=d\n[d]\ndatabase=index.txt\nnew_certs_dir=.\nserial=serial\ndefault_md=sha256\n"
                 "policy=p\n[p]\ncommonName=supplied\n");
    config.close();
    // openssl ca needs index.txt to exist (empty here) and the serial file to hold the next serial
    // number in hex.
    QFile(QDir(folder).filePath("index.txt")).open(QIODevice::WriteOnly);
    QFile serial(QDir(folder).filePath("serial"));
    serial.open(QIODevice::WriteOnly);
    serial.write("01\n");
    serial.close();
    // First a fresh key without a passphrase (-nodes, so nothing prompts) and a signing request
    // for CN=expired.
    runOpenssl(folder,
               {"req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.csr", "-subj",
                "/CN=expired"});
    // The request is then signed with its own key (-selfsign). Start and end dates are given
    // explicitly, both in the past, so the certificate has already run out when the tool reads it.
    runOpenssl(folder,
               {"ca", "-batch", "-config", "ca.cnf", "-selfsign", "-keyfile", "ca.key", "-in", "ca.csr", "-out",
                "expired.crt", "-startdate", "20200101000000Z", "-enddate", "20210101000000Z"});
    // The returned path lies inside the given folder, which the test's temporary home removes
    // afterwards.
    return QDir(folder).filePath("expired.crt");
}

}  // namespace

// QtTest runs each private slot as a test, and each slot ending in _data fills that test's table
// of rows. brokenSetUps and configureTriesTheServer use TestServer::shared(). The other tests use
// tlsServer(), which is built on first use and kept for the rest of the object's life.
class CheckTest : public QObject
{
    Q_OBJECT

private slots:
    void brokenSetUps_data();
    void brokenSetUps();
    void configureTriesTheServer();
    void tlsInEffect_data();
    void tlsInEffect();
    void credentialsWarned_data();
    void credentialsWarned();
    void fixesWithoutWords_data();
    void fixesWithoutWords();
    void configureObeysWeakMode();
    void fileModes_data();
    void fileModes();

private:
    // A server of these tests' own, with TLS (its certificate for db.test), speaking German, and
    // a store in it; made on first use.
    TestServer &tlsServer();
    // A station account's environment: a home of its own with ~/.pgpass (the roles of
    // tlsServer()) and the server's root certificate in ~/.postgresql/root.crt.
    QProcessEnvironment stationAccount(const QTemporaryDir &home);
    // The store's options: its schema as the search path.
    QString storeOptions() const { return QStringLiteral("options=-csearch_path=%1").arg(m_schema); }

    // Null until tlsServer() first runs; every later test reuses this server and the roles made on
    // it.
    std::unique_ptr<TestServer> m_tls;
    // Empty until tlsServer() has run, so storeOptions() gives a usable search_path only after
    // that call.
    QString m_schema;
    // Path of a self-signed certificate for db.test made from a key of its own, so it did not
    // issue the server's certificate. It replaces the word OTHER in the fixesWithoutWords rows.
    QString m_otherRoot;
    // Holds other.crt and other.key; both are removed together with the test object.
    QTemporaryDir m_dir;
};

// Each row names a set-up that brokenSetUps acts on by exact string comparison, the check item
// expected to fail, and text expected on the tool's line right after that failure.
void CheckTest::brokenSetUps_data()
{
    QTest::addColumn<QString>("setUp");
    QTest::addColumn<QString>("failed");  // the item that fails; empty: all pass
    QTest::addColumn<QString>("fix");  // a part of the fix said
    // With empty strings nothing is broken, so every item must pass. A setUp string misspelt here
    // breaks nothing, and the row then fails on the exit status.
    QTest::newRow("healthy") << ""
                             << ""
                             << "";
    QTest::newRow("no driver") << "no driver"
                               << "driver"
                               << "apt install libqt6sql6-psql";
    QTest::newRow("wrong password") << "wrong password"
                                    << "connection"
                                    << "host:port:database:user:password";
    QTest::newRow(".pgpass 0644") << "pgpass 0644"
                                  << "password"
                                  << "chmod 600";
    QTest::newRow("expired CA") << "expired CA"
                                << "tls"
                                << "current CA certificate";
    QTest::newRow("role without rights") << "no rights"
                                         << "rights"
                                         << "GRANT candidate_station TO";
    QTest::newRow("missing index") << "no index"
                                   << "index"
                                   << "CREATE INDEX idxcandidatessnoorder";
}

// Each row gets a fresh candidate database and its own role on the shared server, so rows do not
// see each other's changes.
void CheckTest::brokenSetUps()
{
    QFETCH(QString, setUp);
    QFETCH(QString, failed);
    QFETCH(QString, fix);
    TestServer &server = TestServer::shared();
    // createCandidateDatabase returns the owner's connection string. The schema is the text after
    // search_path= up to the next single quote; for example, options='-csearch_path=s1' gives s1.
    const QString owner = server.createCandidateDatabase();
    const QString schema = owner.section(QStringLiteral("search_path="), 1).section(QLatin1Char('\''), 0, 0);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    // A station role of this test's own, with its password in the station account's ~/.pgpass.
    const QString role = QStringLiteral("station_%1").arg(schema);
    // The role's name comes from the schema, so roles of different rows never collide. Its
    // password is 'right', which the .pgpass line below repeats, except in the wrong password row.
    server.psql(
        QString(),
        QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'right'; GRANT USAGE ON SCHEMA %2 TO %1").arg(role, schema));
    // What a station's role holds: membership of the stations' group, whose rights are the table
    // owner's look-up and save; no right on the table.
    if (setUp != "no rights")
        server.psql(QString(), QStringLiteral("GRANT candidate_station TO %1").arg(role));
    // Dropping the index lets every earlier item pass, so the index item alone fails.
    if (setUp == "no index")
        server.psql(QString(), QStringLiteral("DROP INDEX %1.idxcandidatessnoorder").arg(schema));
    // Written in the temporary home; libpq finds it through HOME, because PGPASSFILE is removed
    // from the environment below.
    const QString passfile = QDir(home.path()).filePath(".pgpass");
    {
        QFile file(passfile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("127.0.0.1:%1:postgres:%2:%3\n")
                       .arg(server.port())
                       .arg(role, setUp == "wrong password" ? "wrong" : "right")
                       .toUtf8());
    }
    // libpq will not use a password file that group or others can read. Only the pgpass 0644 row
    // gives group and others read access; every other row gets 0600.
    QFile::setPermissions(passfile,
                          setUp == "pgpass 0644" ? QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                  | QFileDevice::ReadGroup | QFileDevice::ReadOther
                                                 : QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The options keyword sets the session's search_path to this row's schema.
    QString conninfo = QStringLiteral("host=127.0.0.1 port=%1 dbname=postgres user=%2 options='-csearch_path=%3'")
                           .arg(server.port())
                           .arg(role, schema);
    // Only this row asks for verify-full, with the expired certificate just made in the home as
    // its root.
    if (setUp == "expired CA")
        conninfo += QStringLiteral(" sslmode=verify-full sslrootcert=%1").arg(expiredCertificate(home.path()));

    // HOME and XDG_CONFIG_HOME point at the temporary home, so the tool reads .pgpass and keeps
    // its settings there. Removing QT_PLUGIN_PATH leaves the no driver row's qt.conf as the only
    // guide to plugins.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.insert("XDG_CONFIG_HOME", home.path());
    environment.remove("PGPASSFILE");
    environment.remove("QT_PLUGIN_PATH");
    QString program = QStringLiteral(CANDIDATE_DB);
    // Qt reads a qt.conf found beside the executable. The copy's Plugins entry names a folder that
    // does not exist, so no SQL driver loads.
    if (setUp == "no driver") {
        // The tool as installed where Qt finds no plugins at all (qt.conf beside it).
        program = QDir(home.path()).filePath("candidate-db");
        QVERIFY(QFile::copy(QStringLiteral(CANDIDATE_DB), program));
        QFile conf(QDir(home.path()).filePath("qt.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("[Paths]\nPlugins = /nonexistent\n");
    }
    const Run run = runTool({"check", "--server", conninfo}, environment, program);
    // A passing run exits 0, has no FAILED anywhere, and has an ok line for each of the nine
    // items. "ok" plus five spaces is seven characters, as wide as "FAILED ", so item names line
    // up.
    if (failed.isEmpty()) {
        QVERIFY2(run.status == 0 && !run.out.contains("FAILED"), qPrintable(run.out + run.err));
        for (const char *item :
             {"driver", "password", "tls", "connection", "table", "version", "rights", "hardening", "index"})
            QVERIFY2(run.out.contains(QStringLiteral("ok     %1: ").arg(item)), qPrintable(item + run.out));
        return;
    }
    // A broken set-up exits 1. Section 1 after the FAILED marker starts with the rest of the
    // FAILED line, so field 1 of that text is the following line. That line must hold "fix: " and
    // the row's text, e.g. chmod 600 for the pgpass row.
    QVERIFY2(run.status == 1, qPrintable(QString::number(run.status) + run.out + run.err));
    QVERIFY2(run.out.contains(QStringLiteral("FAILED %1: ").arg(failed)), qPrintable(run.out + run.err));
    const QString afterFailure = run.out.section(QStringLiteral("FAILED %1: ").arg(failed), 1);
    QVERIFY2(afterFailure.section('\n', 1, 1).contains("fix: ") && afterFailure.section('\n', 1, 1).contains(fix),
             qPrintable(run.out));
}

// configure --server tries the server: one it cannot use is not recorded (exit 2, the reason
// said); --no-check records it all the same; a usable one is recorded.
void CheckTest::configureTriesTheServer()
{
    // good is a working connection string. Port 1 is used here, as in fixesWithoutWords, where
    // nothing listens.
    TestServer &server = TestServer::shared();
    const QString good = server.createCandidateDatabase();
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.insert("XDG_CONFIG_HOME", home.path());
    const QString unreachable = QStringLiteral("host=127.0.0.1 port=1 dbname=postgres user=postgres");

    // The refused configure must exit 2 and explain itself on standard error, naming the
    // connection item and --no-check. show-setting is then checked for status 3.
    Run run = runTool({"configure", "--server", unreachable}, environment);
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.contains("connection: ") && run.err.contains("fix: ") && run.err.contains("--no-check"),
             qPrintable(run.err));
    QCOMPARE(runTool({"show-setting"}, environment).status, 3);

    // Cutting at " options=" keeps host, port and user. The appended dbname must be the one the
    // tool uses, since the server's "does not exist" message is what the test expects.
    run = runTool({"configure", "--server", good.section(" options=", 0, 0) + " dbname=no_such_database"}, environment);
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.contains("does not exist"), qPrintable(run.err));

    // --no-check records even a server that cannot be reached, which show-setting then reports
    // with port=1.
    run = runTool({"configure", "--server", unreachable, "--no-check"}, environment);
    QCOMPARE(run.status, 0);
    QVERIFY(runTool({"show-setting"}, environment).out.contains("port=1"));

    // The good string replaces the recorded one, and check with no --server reads that recorded
    // setting and must pass.
    run = runTool({"configure", "--server", good}, environment);
    QVERIFY2(run.status == 0, qPrintable(run.err));
    QVERIFY(runTool({"show-setting"}, environment).out.contains(QStringLiteral("port=%1").arg(server.port())));
    run = runTool({"check"}, environment);
    QVERIFY2(run.status == 0, qPrintable(run.out + run.err));
}

// A store file others may read, or a folder others may write to, fails: the trainees' records
// are open to every user of the computer. A group's modes (a shared store) pass.
void CheckTest::fileModes_data()
{
    // Modes are octal. The words FILE and FOLDER in the said column are replaced by the real paths
    // in fileModes.
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<QString>("said");  // the line, in part
    QTest::newRow("0600") << 0600 << 0700 << "ok     file: ";
    // 02770 is a setgid group folder: the group may write and others get nothing, so it passes,
    // just as 0755 does, where others may read but not write.
    QTest::newRow("0660, a group's") << 0660 << 02770 << "ok     file: ";
    QTest::newRow("folder 0755") << 0600 << 0755 << "ok     file: ";
    QTest::newRow("0644") << 0644 << 0700 << "FAILED file: FILE has mode 0644: every user of this computer may read it";
    QTest::newRow("0666") << 0666 << 0700
                          << "FAILED file: FILE has mode 0666: every user of this computer may read and change it";
    QTest::newRow("folder 0777") << 0600 << 0777 << "FAILED folder: FOLDER has mode 0777: every user";
    // The sticky bit does not help: 01777 is reported as 0777, its permission bits alone.
    QTest::newRow("folder 1777") << 0600 << 01777 << "FAILED folder: FOLDER has mode 0777: every user";
}

// init makes the store in the folder. The modes are then set with POSIX chmod, since
// QFile::setPermissions cannot express the setgid or sticky bits that these rows use.
void CheckTest::fileModes()
{
    QFETCH(int, fileMode);
    QFETCH(int, folderMode);
    QFETCH(QString, said);
    QTemporaryDir home;
    const QString folder = QDir(home.path()).filePath("store");
    QVERIFY(QDir().mkpath(folder));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.insert("XDG_CONFIG_HOME", home.path());
    const Run made = runTool({"init", folder}, environment);
    QVERIFY2(made.status == 0, qPrintable(made.err));
    const QString file = QDir(folder).filePath("dbLocal.mdb");
    QCOMPARE(::chmod(QFile::encodeName(file).constData(), mode_t(fileMode)), 0);
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)), 0);
    const Run run = runTool({"check", folder}, environment);
    // The replacement works on a copy of said. The expected status follows the line: 0 when it
    // starts with ok, otherwise 1.
    const QString line = QString(said).replace("FILE", file).replace("FOLDER", folder);
    QVERIFY2(run.out.contains(line), qPrintable(line + QLatin1String("\nin:\n") + run.out));
    QCOMPARE(run.status, line.startsWith(QLatin1String("ok")) ? 0 : 1);
}

// Built once and kept in m_tls. The roles, the pg_hba.conf line and other.crt are all made on that
// first call.
TestServer &CheckTest::tlsServer()
{
    if (m_tls)
        return *m_tls;
    TestServer::Options options;
    options.tls = true;
    options.certificateHost = QStringLiteral("db.test");
    m_tls = std::make_unique<TestServer>(options);
    // Its refusals in German, as libpq's are for the tool run in German.
    m_tls->psql(QString(), QStringLiteral("ALTER SYSTEM SET lc_messages = 'de_DE.UTF-8'"));
    const QString owner = m_tls->createCandidateDatabase();
    // Same search_path extraction as in brokenSetUps; storeOptions() depends on it.
    m_schema = owner.section(QStringLiteral("search_path="), 1).section(QLatin1Char('\''), 0, 0);
    // wrong_role's password is 'right' while stationAccount's .pgpass gives 'wrong'. reader_role
    // may only select from tblcandidate. officer_role gets the table, the audit table and the
    // functions the credentialsWarned rows check for.
    m_tls->psql(
        QString(),
        QStringLiteral("CREATE ROLE wrong_role LOGIN PASSWORD 'right'; CREATE ROLE refused_role LOGIN PASSWORD "
                       "'refused-secret'; CREATE ROLE officer_role LOGIN PASSWORD 'officer-secret'; CREATE ROLE "
                       "reader_role LOGIN PASSWORD 'reader-secret'; GRANT USAGE ON SCHEMA %1 TO officer_role, "
                       "reader_role; GRANT SELECT ON %1.tblcandidate TO reader_role; GRANT SELECT, INSERT, DELETE "
                       "ON %1.tblcandidate TO officer_role; GRANT SELECT ON %1.tblcandidateaudit TO officer_role; "
                       "GRANT EXECUTE ON FUNCTION %1.candidate_audit_erase(text), %1.candidate_lock_number(text), "
                       "%1.candidate_ask(text), %1.candidate_answer(bigint) TO officer_role")
            .arg(m_schema));
    // pg_hba.conf turns one role away; earlier lines win.
    QFile hba(QDir(m_tls->folder()).filePath("data/pg_hba.conf"));
    if (!hba.open(QIODevice::ReadOnly))
        qFatal("cannot read pg_hba.conf");
    // The file is read whole, then reopened with Truncate so the old text is written only once,
    // after the reject line.
    const QByteArray rest = hba.readAll();
    hba.close();
    if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write pg_hba.conf");
    hba.write("host all refused_role 127.0.0.1/32 reject\n" + rest);
    hba.close();
    // This reload applies both the lc_messages setting above and the edited pg_hba.conf.
    m_tls->psql(QString(), QStringLiteral("SELECT pg_reload_conf()"));
    // Self-signed for db.test and valid for two days. A client that trusts it as its root rejects
    // the server's own certificate.
    m_otherRoot = QDir(m_dir.path()).filePath("other.crt");
    runOpenssl(m_dir.path(),
               {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=db.test", "-keyout",
                "other.key", "-out", "other.crt"});
    return *m_tls;
}

// Calls tlsServer() first, so the certificate exists and m_schema is set before any row uses
// storeOptions().
QProcessEnvironment CheckTest::stationAccount(const QTemporaryDir &home)
{
    TestServer &server = tlsServer();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.insert("XDG_CONFIG_HOME", home.path());
    environment.remove("PGPASSFILE");
    environment.remove("QT_PLUGIN_PATH");
    const QString passfile = QDir(home.path()).filePath(".pgpass");
    QFile file(passfile);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(passfile));
    // The asterisks match any host, port and database, one line per role. The user
    // no_such_line_in_pgpass has no line, which fixesWithoutWords relies on.
    file.write("*:*:*:test_station:station-secret\n*:*:*:wrong_role:wrong\n*:*:*:refused_role:refused-secret\n"
               "*:*:*:officer_role:officer-secret\n*:*:*:reader_role:reader-secret\n");
    file.close();
    // 0600, so libpq reads the file rather than ignoring it.
    QFile::setPermissions(passfile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QDir(home.path()).mkpath(".postgresql");
    // ~/.postgresql/root.crt is where libpq looks for a root certificate by default. QFile::copy
    // does not overwrite, so each call needs a fresh home, which every caller here provides.
    if (!QFile::copy(server.certificate(), QDir(home.path()).filePath(".postgresql/root.crt")))
        qFatal("cannot copy the root certificate");
    return environment;
}

// check reports the sslmode and the host that libpq will use, wherever they were written (the
// string, a service file, the environment), and fails a mode that lets a stand-in collect the
// password from a host on the network.
void CheckTest::tlsInEffect_data()
{
    // The words PORT and OPTIONS in a row are replaced by the filled lambda in tlsInEffect.
    // SERVICEFILE becomes a file in the home.
    QTest::addColumn<QString>("conninfo");  // PORT: the server's port; OPTIONS: the store's options
    QTest::addColumn<QStringList>("environment");  // NAME=value; SERVICEFILE=its text
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("said");  // lines of the output, each in part

    // The service section resolves db.test through hostaddr, so no name lookup is needed.
    const QString centre = QStringLiteral("[centre]\nhost=db.test\nhostaddr=127.0.0.1\nport=PORT\ndbname=postgres\n"
                                          "user=test_station\nOPTIONS\n");
    const QString verified = QStringLiteral("ok     tls: sslmode=verify-full (the default for a host on the network) "
                                            "to db.test (address 127.0.0.1), root certificate ");
    QTest::newRow("host from a service file")
        << "service=centre" << QStringList{"SERVICEFILE=" + centre} << 0
        << QStringList{"ok     server: host db.test (address 127.0.0.1), port PORT, database postgres, role "
                       "test_station (service centre)",
                       verified, "ok     connection: connected as test_station, over TLS"};
    QTest::newRow("host from PGHOST")
        << "dbname=postgres user=test_station OPTIONS"
        << QStringList{"PGHOST=db.test", "PGHOSTADDR=127.0.0.1", "PGPORT=PORT"} << 0
        << QStringList{"ok     server: host db.test (address 127.0.0.1), port PORT, database postgres, role "
                       "test_station",
                       verified, "ok     connection: connected as test_station, over TLS"};
    // Rows that set an sslmode below verify-full still connect, as the connection line shows, yet
    // the exit status is 1.
    QTest::newRow("weak mode in the string")
        << "host=db.test hostaddr=127.0.0.1 port=PORT dbname=postgres user=test_station OPTIONS sslmode=disable"
        << QStringList() << 1
        << QStringList{"FAILED tls: sslmode=disable (written in the connection string) to db.test (address "
                       "127.0.0.1): the server's identity is not verified",
                       "fix: leave sslmode out (verify-full is then used) or write sslmode=verify-full",
                       "ok     connection: connected as test_station, without TLS"};
    QTest::newRow("weak mode from PGSSLMODE")
        << "host=db.test hostaddr=127.0.0.1 port=PORT dbname=postgres user=test_station OPTIONS"
        << QStringList{"PGSSLMODE=require"} << 1
        << QStringList{"FAILED tls: sslmode=require (from PGSSLMODE) to db.test (address 127.0.0.1)",
                       "(and unset PGSSLMODE)"};
    QTest::newRow("weak mode from the service file")
        << "service=centre" << QStringList{"SERVICEFILE=" + centre + "sslmode=prefer\n"} << 1
        << QStringList{"FAILED tls: sslmode=prefer (written in the service file) to db.test (address 127.0.0.1)",
                       "or the service file"};
    // On loopback with no sslmode, libpq's prefer passes, because the server is on this machine.
    QTest::newRow("loopback, libpq's default")
        << "host=127.0.0.1 port=PORT dbname=postgres user=test_station OPTIONS" << QStringList() << 0
        << QStringList{"ok     tls: sslmode=prefer (libpq's default) to 127.0.0.1: a server on this machine"};
}

void CheckTest::tlsInEffect()
{
    QFETCH(QString, conninfo);
    QFETCH(QStringList, environment);
    QFETCH(int, status);
    QFETCH(QStringList, said);
    TestServer &server = tlsServer();
    const QString port = QString::number(server.port());
    // Takes the text by value, so the rows' data stays unchanged.
    const auto filled = [&](QString text) {
        return text.replace(QLatin1String("PORT"), port).replace(QLatin1String("OPTIONS"), storeOptions());
    };
    QTemporaryDir home;
    QProcessEnvironment account = stationAccount(home);
    // Removes these inherited variables so that a value set on the machine running the tests
    // cannot change where the host or sslmode come from.
    for (const char *name : {"PGHOST", "PGHOSTADDR", "PGPORT", "PGSSLMODE", "PGSERVICE", "PGSERVICEFILE"})
        account.remove(name);
    // Splits at the first '=' only; section from field 1 runs to the end. "PGPORT=PORT" gives name
    // PGPORT and the port as value, and a service file keeps all its own '=' signs.
    for (const QString &assignment : environment) {
        const QString name = assignment.section(QLatin1Char('='), 0, 0);
        const QString value = filled(assignment.section(QLatin1Char('='), 1));
        // The service file text is written to pg_service.conf in the home, and PGSERVICEFILE
        // points libpq at it.
        if (name == QLatin1String("SERVICEFILE")) {
            const QString path = QDir(home.path()).filePath("pg_service.conf");
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(value.toUtf8());
            account.insert("PGSERVICEFILE", path);
        } else {
            account.insert(name, value);
        }
    }
    const Run run = runTool({"check", "--server", filled(conninfo)}, account);
    QVERIFY2(run.status == status, qPrintable(QString::number(run.status) + run.out + run.err));
    for (const QString &line : said)
        QVERIFY2(run.out.contains(filled(line)), qPrintable(filled(line) + QLatin1String("\nin:\n") + run.out));
}

// Credentials that do more than a station's (the table's owner's, the officer's) are worth a
// warning line, not a failure: a station's ~/.pgpass is readable by whoever uses its account.
void CheckTest::credentialsWarned_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("said");
    QTest::addColumn<bool>("warned");
    QTest::addColumn<QString>("rights");  // the rights item, checked for the role's own work
    // The rights column is checked for each role's own kind of work, not for a station's.
    QTest::newRow("a station's role") << "test_station"
                                      << "ok     credentials: a station's" << false
                                      << "ok     rights: this role may look up and save";
    QTest::newRow("the owner (a superuser)") << "postgres"
                                             << "ok     credentials: the role postgres owns tblcandidate" << true
                                             << "ok     rights: this role acts as the table's owner";
    QTest::newRow("the officer's role") << "officer_role"
                                        << "ok     credentials: the role officer_role may read tblcandidate" << true
                                        << "ok     rights: this role may do the officer's work";
    // Read alone is half an officer: it fails on the officer's rights, never on a station's.
    QTest::newRow("a reader") << "reader_role"
                              << "ok     credentials: the role reader_role may read tblcandidate" << true
                              << "FAILED rights: this role may read tblcandidate, as the officer does, but lacks "
                                 "INSERT on tblcandidate, DELETE on tblcandidate, SELECT on tblcandidateaudit, "
                                 "EXECUTE on candidate_audit_erase(text), EXECUTE on candidate_lock_number(text)";
}

void CheckTest::credentialsWarned()
{
    QFETCH(QString, role);
    QFETCH(QString, said);
    QFETCH(bool, warned);
    QFETCH(QString, rights);
    TestServer &server = tlsServer();
    QTemporaryDir home;
    // Loopback with the role's name; the password comes from the .pgpass that stationAccount
    // writes.
    const Run run = runTool({"check", "--server",
                             QStringLiteral("host=127.0.0.1 port=%1 dbname=postgres user=%2 %3")
                                 .arg(server.port())
                                 .arg(role, storeOptions())},
                            stationAccount(home));
    QVERIFY2(run.out.contains(said), qPrintable(run.out + run.err));
    QVERIFY2(!run.out.contains("FAILED credentials"), qPrintable(run.out));
    // The warning line is indented seven spaces, under the item text, and must appear exactly for
    // the rows marked warned.
    QVERIFY2(run.out.contains("       warning: whoever uses this account can read these credentials") == warned,
             qPrintable(run.out));
    QVERIFY2(run.out.contains(rights), qPrintable(run.out));
    // The warning alone fails nothing: each role with its rights passes whole.
    if (role != QLatin1String("reader_role"))
        QVERIFY2(run.status == 0, qPrintable(run.out + run.err));
}

// A connection that fails is mended by what libpq found (the server's SQLSTATE, whether it asked
// for a password, the step that failed), not by its words: the tool and the server speak
// German here.
void CheckTest::fixesWithoutWords_data()
{
    QTest::addColumn<QString>("conninfo");  // PORT: the server's; OTHER: another authority's root certificate
    QTest::addColumn<QString>("fix");
    // The words PORT, OPTIONS and OTHER are replaced in fixesWithoutWords.
    const QString local = QStringLiteral("host=127.0.0.1 port=PORT dbname=postgres OPTIONS");
    QTest::newRow("wrong password") << local + " user=wrong_role"
                                    << "put the role's password in";
    QTest::newRow("no password") << local + " user=no_such_line_in_pgpass"
                                 << "host:port:database:user:password";
    // This row has no OPTIONS: the database it names does not exist, so no schema is needed.
    QTest::newRow("unknown database") << "host=127.0.0.1 port=PORT dbname=no_such_database user=test_station"
                                      << "name a database that exists on the server (dbname=)";
    QTest::newRow("pg_hba.conf refusal") << local + " user=refused_role"
                                         << "in the server's pg_hba.conf";
    QTest::newRow("nothing listening") << "host=127.0.0.1 port=1 dbname=postgres user=test_station"
                                       << "check that the server runs and that host= and port= name it";
    // With host=db.test and no sslmode, verify-full applies, as tlsInEffect expects. Checking
    // against other.crt then fails at the certificate step.
    QTest::newRow("certificate of another root")
        << "host=db.test hostaddr=127.0.0.1 port=PORT dbname=postgres user=test_station OPTIONS sslrootcert=OTHER"
        << "install the server's CA certificate";
}

void CheckTest::fixesWithoutWords()
{
    QFETCH(QString, conninfo);
    QFETCH(QString, fix);
    TestServer &server = tlsServer();
    // replace works on conninfo itself and returns it, so the three calls chain.
    conninfo.replace(QLatin1String("PORT"), QString::number(server.port()))
        .replace(QLatin1String("OPTIONS"), storeOptions())
        .replace(QLatin1String("OTHER"), m_otherRoot);
    QTemporaryDir home;
    QProcessEnvironment account = stationAccount(home);
    // The tool and libpq run in German, and tlsServer set the server's messages to German, so the
    // tool's text after "fix: " can only come from what libpq reports, not from English wording.
    account.insert("LC_ALL", "de_DE.UTF-8");
    account.insert("LANGUAGE", "de");
    const Run run = runTool({"check", "--server", conninfo}, account);
    QVERIFY2(run.status == 1, qPrintable(QString::number(run.status) + run.out + run.err));
    QVERIFY2(run.out.contains("FAILED connection: "), qPrintable(run.out));
    // libpq said it in German: the locale is made by scripts/deps.sh.
    QVERIFY2(!run.out.contains("connection to server"), qPrintable(run.out));
    // The line right after the FAILED connection line, indented seven spaces before "fix: ".
    const QString fixLine = run.out.section(QStringLiteral("FAILED connection: "), 1).section('\n', 1, 1);
    QVERIFY2(fixLine.startsWith("       fix: ") && fixLine.contains(fix), qPrintable(run.out));
}

// A weak sslmode written out is obeyed: configure tries the server, records the setting and
// warns, where check fails it.
void CheckTest::configureObeysWeakMode()
{
    TestServer &server = tlsServer();
    QTemporaryDir home;
    const QProcessEnvironment account = stationAccount(home);
    const QString weak = QStringLiteral("host=db.test hostaddr=127.0.0.1 port=%1 dbname=postgres user=test_station %2 "
                                        "sslmode=require")
                             .arg(server.port())
                             .arg(storeOptions());
    // configure keeps the sslmode=require it was given, exits 0, and warns only on standard error.
    const Run configured = runTool({"configure", "--server", weak}, account);
    QVERIFY2(configured.status == 0, qPrintable(configured.out + configured.err));
    QVERIFY2(configured.err.contains("warning: the server connection string asks for sslmode=require for a host on "
                                     "the network"),
             qPrintable(configured.err));
    QVERIFY(runTool({"show-setting"}, account).out.contains("sslmode=require"));
    // Without --server, check reads the recorded string, so the failure names the connection
    // string as the source of the sslmode.
    const Run checked = runTool({"check"}, account);
    QCOMPARE(checked.status, 1);
    QVERIFY2(checked.out.contains("FAILED tls: sslmode=require (written in the connection string)"),
             qPrintable(checked.out));
}

// Runs the slots under a QCoreApplication with no GUI. The .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(CheckTest)
#include "candidate_db_check_test.moc"
