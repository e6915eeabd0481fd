// candidate-db check and configure --server, run as a station's user would run them, against
// the test's own server: a table of broken set-ups, each named with its fix, and a healthy one
// that passes whole.

#include "support/TestServer.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run
{
    int status = -1;
    QString out;
    QString err;
};

Run runTool(const QStringList &arguments, const QProcessEnvironment &environment,
            const QString &program = QStringLiteral(CANDIDATE_DB))
{
    QProcess tool;
    tool.setProcessEnvironment(environment);
    tool.start(program, arguments);
    if (!tool.waitForFinished(60000))
        qFatal("candidate-db did not finish");
    return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1,
            QString::fromUtf8(tool.readAllStandardOutput()), QString::fromUtf8(tool.readAllStandardError())};
}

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
    QFile config(QDir(folder).filePath("ca.cnf"));
    if (!config.open(QIODevice::WriteOnly))
        qFatal("cannot write ca.cnf");
    config.write("[ca]\ndefault_ca=d\n[d]\ndatabase=index.txt\nnew_certs_dir=.\nserial=serial\ndefault_md=sha256\n"
                 "policy=p\n[p]\ncommonName=supplied\n");
    config.close();
    QFile(QDir(folder).filePath("index.txt")).open(QIODevice::WriteOnly);
    QFile serial(QDir(folder).filePath("serial"));
    serial.open(QIODevice::WriteOnly);
    serial.write("01\n");
    serial.close();
    runOpenssl(folder,
               {"req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.csr", "-subj",
                "/CN=expired"});
    runOpenssl(folder,
               {"ca", "-batch", "-config", "ca.cnf", "-selfsign", "-keyfile", "ca.key", "-in", "ca.csr", "-out",
                "expired.crt", "-startdate", "20200101000000Z", "-enddate", "20210101000000Z"});
    return QDir(folder).filePath("expired.crt");
}

}  // namespace

class CheckTest : public QObject
{
    Q_OBJECT

private slots:
    void brokenSetUps_data();
    void brokenSetUps();
    void configureTriesTheServer();
};

void CheckTest::brokenSetUps_data()
{
    QTest::addColumn<QString>("setUp");
    QTest::addColumn<QString>("failed");  // the item that fails; empty: all pass
    QTest::addColumn<QString>("fix");  // a part of the fix said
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

void CheckTest::brokenSetUps()
{
    QFETCH(QString, setUp);
    QFETCH(QString, failed);
    QFETCH(QString, fix);
    TestServer &server = TestServer::shared();
    const QString owner = server.createCandidateDatabase();
    const QString schema = owner.section(QStringLiteral("search_path="), 1).section(QLatin1Char('\''), 0, 0);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    // A station role of this test's own, with its password in the station account's ~/.pgpass.
    const QString role = QStringLiteral("station_%1").arg(schema);
    server.psql(
        QString(),
        QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'right'; GRANT USAGE ON SCHEMA %2 TO %1").arg(role, schema));
    // What a station's role holds: membership of the stations' group, whose rights are the table
    // owner's look-up and save; no right on the table.
    if (setUp != "no rights")
        server.psql(QString(), QStringLiteral("GRANT candidate_station TO %1").arg(role));
    if (setUp == "no index")
        server.psql(QString(), QStringLiteral("DROP INDEX %1.idxcandidatessnoorder").arg(schema));
    const QString passfile = QDir(home.path()).filePath(".pgpass");
    {
        QFile file(passfile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("127.0.0.1:%1:postgres:%2:%3\n")
                       .arg(server.port())
                       .arg(role, setUp == "wrong password" ? "wrong" : "right")
                       .toUtf8());
    }
    QFile::setPermissions(passfile,
                          setUp == "pgpass 0644" ? QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                  | QFileDevice::ReadGroup | QFileDevice::ReadOther
                                                 : QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QString conninfo = QStringLiteral("host=127.0.0.1 port=%1 dbname=postgres user=%2 options='-csearch_path=%3'")
                           .arg(server.port())
                           .arg(role, schema);
    if (setUp == "expired CA")
        conninfo += QStringLiteral(" sslmode=verify-full sslrootcert=%1").arg(expiredCertificate(home.path()));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.insert("XDG_CONFIG_HOME", home.path());
    environment.remove("PGPASSFILE");
    environment.remove("QT_PLUGIN_PATH");
    QString program = QStringLiteral(CANDIDATE_DB);
    if (setUp == "no driver") {
        // The tool as installed where Qt finds no plugins at all (qt.conf beside it).
        program = QDir(home.path()).filePath("candidate-db");
        QVERIFY(QFile::copy(QStringLiteral(CANDIDATE_DB), program));
        QFile conf(QDir(home.path()).filePath("qt.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("[Paths]\nPlugins = /nonexistent\n");
    }
    const Run run = runTool({"check", "--server", conninfo}, environment, program);
    if (failed.isEmpty()) {
        QVERIFY2(run.status == 0 && !run.out.contains("FAILED"), qPrintable(run.out + run.err));
        for (const char *item : {"driver", "password", "tls", "connection", "table", "version", "rights", "index"})
            QVERIFY2(run.out.contains(QStringLiteral("ok     %1: ").arg(item)), qPrintable(item + run.out));
        return;
    }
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
    TestServer &server = TestServer::shared();
    const QString good = server.createCandidateDatabase();
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.insert("XDG_CONFIG_HOME", home.path());
    const QString unreachable = QStringLiteral("host=127.0.0.1 port=1 dbname=postgres user=postgres");

    Run run = runTool({"configure", "--server", unreachable}, environment);
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.contains("connection: ") && run.err.contains("fix: ") && run.err.contains("--no-check"),
             qPrintable(run.err));
    QCOMPARE(runTool({"show-setting"}, environment).status, 3);

    run = runTool({"configure", "--server", good.section(" options=", 0, 0) + " dbname=no_such_database"}, environment);
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.contains("does not exist"), qPrintable(run.err));

    run = runTool({"configure", "--server", unreachable, "--no-check"}, environment);
    QCOMPARE(run.status, 0);
    QVERIFY(runTool({"show-setting"}, environment).out.contains("port=1"));

    run = runTool({"configure", "--server", good}, environment);
    QVERIFY2(run.status == 0, qPrintable(run.err));
    QVERIFY(runTool({"show-setting"}, environment).out.contains(QStringLiteral("port=%1").arg(server.port())));
    run = runTool({"check"}, environment);
    QVERIFY2(run.status == 0, qPrintable(run.out + run.err));
}

QTEST_GUILESS_MAIN(CheckTest)
#include "candidate_db_check_test.moc"
