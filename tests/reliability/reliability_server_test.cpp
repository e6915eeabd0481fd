// The store on a real PostgreSQL server, as a training centre runs it: the administrator's
// set-up with candidate-db (roles, ~/.pgpass, the grant), fifty stations at once with twenty
// of them racing on the same numbers while one sits on the viewing screen, a station that
// verifies the server's certificate, and a failover to a promoted synchronous standby.

#include "Reliability.h"

#include "platform/Settings.h"
#include "record/clsDatabaseAccess.h"
#include "support/TestServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

using namespace Reliability;

namespace {

// Reads a child's standard output until it has said `line`.
bool waitForLine(QProcess &child, QByteArray &output, const QByteArray &line)
{
    QElapsedTimer timer;
    timer.start();
    while (!output.contains(line + '\n') && timer.elapsed() < 60000) {
        if (child.state() == QProcess::NotRunning)
            return false;
        child.waitForReadyRead(1000);
        output += child.readAllStandardOutput();
    }
    return output.contains(line + '\n');
}

// A ~/.pgpass of the test's own (PGPASSFILE), mode 0600 as libpq demands.
QString writePasswordFile(const QString &folder, const QString &line)
{
    const QString path = QDir(folder).filePath(QStringLiteral("pgpass"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(line.toUtf8() + '\n');
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

}  // namespace

class ServerTest : public QObject
{
    Q_OBJECT

private slots:
    void administratorSetUp();
    void fiftyStations();
    void certificateVerified();
    void failoverToPromotedStandby();
};

// The README's steps: a database and two roles on the server, candidate-db init --server
// --grant, candidate-db configure --server on a station, the password in a password file;
// then the real control registers a trainee at one station and finds it at another.
void ServerTest::administratorSetUp()
{
    TestServer server;
    server.psql(QString(),
                QStringLiteral("CREATE ROLE centre_admin LOGIN CREATEROLE PASSWORD 'admin-secret'; "
                               "CREATE ROLE station LOGIN PASSWORD 'station-secret'"));
    server.psql(QString(), QStringLiteral("CREATE DATABASE candidates OWNER centre_admin"));
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGPASSFILE"),
               writePasswordFile(home.path(),
                                 QStringLiteral("127.0.0.1:%1:candidates:centre_admin:admin-secret\n"
                                                "127.0.0.1:%1:candidates:station:station-secret")
                                     .arg(server.port())));
    const QString admin
        = QStringLiteral("host=127.0.0.1 port=%1 dbname=candidates user=centre_admin").arg(server.port());
    const QString station = QStringLiteral("host=127.0.0.1 port=%1 dbname=candidates user=station").arg(server.port());
    const QString tool = program("RELIABILITY_CANDIDATE_DB");

    ChildResult init = run(tool, {"init", "--server", admin, "--grant", "station"}, env);
    QVERIFY2(init.exitedNormally(), qPrintable(init.describe()));
    // Once only: the table exists now.
    ChildResult again = run(tool, {"init", "--server", admin}, env);
    QCOMPARE(again.exitCode, 2);
    QVERIFY2(again.err.contains("already exists"), again.err.constData());
    // A station holds no right on the table: a member of the stations' group, it executes the
    // owner's look-up (asked, then answered), save and read-back only.
    QCOMPARE(server.psql(QStringLiteral("candidates"),
                         QStringLiteral("SELECT count(*) FROM information_schema.role_table_grants WHERE grantee IN "
                                        "('station', 'candidate_station')")),
             QStringLiteral("0"));
    QCOMPARE(server.psql(QStringLiteral("candidates"),
                         QStringLiteral("SELECT pg_has_role('station', 'candidate_station', 'MEMBER')")),
             QStringLiteral("t"));
    QCOMPARE(server.psql(QStringLiteral("candidates"),
                         QStringLiteral("SELECT string_agg(routine_name, ',' ORDER BY routine_name) FROM "
                                        "information_schema.role_routine_grants WHERE grantee = 'candidate_station'")),
             QStringLiteral("candidate_answer,candidate_ask,candidate_holds,candidate_save"));

    // A password in the setting is refused, by the tool and by the control.
    ChildResult withPassword = run(tool, {"configure", "--server", station + " password=station-secret"}, env);
    QCOMPARE(withPassword.exitCode, 2);
    QVERIFY2(withPassword.err.contains("password"), withPassword.err.constData());
    ChildResult refused
        = run(program("RELIABILITY_STATION"), {"login", "--server", station + " password=x", "987-65-4321"}, env);
    QVERIFY2(refused.exitedNormally(), qPrintable(refused.describe()));
    QCOMPARE(refused.json().value("mblnGo").toInt(), -1);
    QCOMPARE(refused.json().value("lblNotify").toString(), QStringLiteral("Error in registering."));
    QCOMPARE(refused.json().value("lblM").toString(),
             QStringLiteral("Database access error. Click 'Exit' to quit simulation."));

    ChildResult configure = run(tool, {"configure", "--server", station}, env);
    QVERIFY2(configure.exitedNormally(), qPrintable(configure.describe()));
    ChildResult shown = run(tool, {"show-setting"}, env);
    QCOMPARE(shown.out.trimmed(), ("server: " + station).toUtf8());

    // Station 3 registers; station 12 (another process, the same setting) finds the trainee.
    ChildResult registered = run(program("RELIABILITY_STATION"),
                                 {"login", "987-65-4321", "cmdRegisterNew", "txtfirst_name=Ann", "txtlast_name=Lee",
                                  "txtbirth_date=02/29/2000", "txtsex=F", "txth_addr1=1 Oak Ave", "txth_city=Richmond",
                                  "txth_st=VA", "txth_zip=23220-####", "txth_phone=804 555-0199", "cmdSave"},
                                 env);
    QVERIFY2(registered.exitedNormally(), qPrintable(registered.describe()));
    QVERIFY2(registered.json().value("mblnExam").toInt() == -1, registered.out.constData());
    ChildResult found = run(program("RELIABILITY_STATION"), {"login", "987-65-4321", "cmdGoAhead"}, env);
    QVERIFY2(found.exitedNormally(), qPrintable(found.describe()));
    QCOMPARE(found.json().value("mblnExam").toInt(), -1);
    QCOMPARE(found.json().value("mstrLoginName").toString(), QStringLiteral("Ann Lee"));
    QCOMPARE(server.psql(QStringLiteral("candidates"), QStringLiteral("SELECT count(*) FROM tblCandidate")),
             QStringLiteral("1"));

    // Configuring a folder again hands the station back to its file.
    ChildResult folder = run(tool, {"configure", home.path()}, env);
    QVERIFY2(folder.exitedNormally(), qPrintable(folder.describe()));
    QCOMPARE(run(tool, {"show-setting"}, env).out.trimmed(), QFileInfo(home.path()).absoluteFilePath().toUtf8());
}

// Fifty station processes on one server: each registers and changes trainees of its own, and
// twenty of them also register or change the same three numbers every round, racing; one more
// station, the real control, sits on the viewing screen meanwhile. No registration is lost or
// duplicated and no save fails. Prints the saves per second and the save times.
void ServerTest::fiftyStations()
{
    constexpr int kStations = 50;
    constexpr int kRacing = 20;
    constexpr int kShared = 3;
    constexpr int kTrainees = 3;
    constexpr int kRounds = 3;

    TestServer &server = TestServer::shared();
    const QString conninfo = server.createCandidateDatabase();
    // The stations log in as a station's role: no right on the table, only its functions.
    const QString db = QStringLiteral("server:") + TestServer::asStation(conninfo);
    {
        clsDatabaseAccess store(StoreLocation::server(conninfo));
        FormValues form;
        fillForm(form, 0);
        QVERIFY(SaveRegistration(store, sharedNumber(), form));
    }

    QProcess viewer;
    QByteArray viewerOutput;
    viewer.start(program("RELIABILITY_STATION"),
                 {"login", "--server", TestServer::asStation(conninfo), sharedNumber(), "cmdViewReg", "wait", "cmdOK"});
    QVERIFY2(waitForLine(viewer, viewerOutput, "waiting"), qPrintable(masked(viewer.readAllStandardError())));

    std::vector<std::unique_ptr<QProcess>> children;
    std::vector<QByteArray> outputs(kStations);
    const auto stopAll = qScopeGuard([&] {
        for (auto &child : children) {
            child->kill();
            child->waitForFinished();
        }
        viewer.kill();
        viewer.waitForFinished();
    });
    for (int k = 1; k <= kStations; ++k) {
        auto child = std::make_unique<QProcess>();
        child->start(program("RELIABILITY_STATION"),
                     {"station", db, QString::number(k), QString::number(kTrainees), QString::number(kRounds),
                      QString::number(k <= kRacing ? kShared : 0)});
        children.push_back(std::move(child));
    }
    for (int k = 0; k < kStations; ++k)
        QVERIFY2(waitForLine(*children[k], outputs[k], "ready"),
                 qPrintable(masked(children[k]->readAllStandardError())));
    QElapsedTimer clock;
    clock.start();
    for (auto &child : children) {
        child->write("go\n");
        child->waitForBytesWritten();
    }
    for (int k = 0; k < kStations; ++k) {
        QVERIFY(children[k]->waitForFinished(240000));
        outputs[k] += children[k]->readAllStandardOutput();
        QCOMPARE(children[k]->exitStatus(), QProcess::NormalExit);
        QCOMPARE(children[k]->exitCode(), 0);
    }
    const qint64 elapsed = clock.elapsed();
    viewer.write("\n");
    QVERIFY(viewer.waitForFinished(30000));
    viewerOutput += viewer.readAllStandardOutput();
    QCOMPARE(viewer.exitStatus(), QProcess::NormalExit);
    const QJsonObject seen = QJsonDocument::fromJson(viewerOutput.trimmed().split('\n').last()).object();
    QCOMPARE(seen.value("stoppedAt").toString(), QString());
    QCOMPARE(seen.value("mblnExam").toInt(), -1);

    DatabaseFile table{StoreLocation::server(conninfo)};
    int expectedRows = 1;
    int saves = 0;
    int lost = 0;
    int duplicated = 0;
    QList<double> saveMs;
    QMap<QString, QList<int>> racedSaved;
    for (int k = 1; k <= kStations; ++k) {
        const QJsonObject summary = QJsonDocument::fromJson(outputs[k - 1].trimmed().split('\n').last()).object();
        QCOMPARE(summary.value("station").toInt(), k);
        const QJsonArray failures = summary.value("failures").toArray();
        QVERIFY2(failures.isEmpty(), QJsonDocument(failures).toJson(QJsonDocument::Compact).constData());
        for (const QJsonValue ms : summary.value("saveMs").toArray())
            saveMs << ms.toDouble();
        const QJsonObject raced = summary.value("raced").toObject();
        for (auto it = raced.begin(); it != raced.end(); ++it)
            for (const QJsonValue g : it.value().toArray())
                racedSaved[it.key()] << g.toInt();
        const QJsonObject saved = summary.value("saved").toObject();
        for (int index = 0; index < kTrainees; ++index) {
            const QString number = numberFor(k, index);
            const QList<CandidateRow> rows = table.rows(number);
            ++expectedRows;
            lost += rows.isEmpty();
            duplicated += rows.size() > 1;
            if (rows.size() == 1 && rows.first() != expectedRow(number, saved.value(QString::number(index)).toInt()))
                QFAIL(qPrintable(
                    QStringLiteral("station %1, trainee %2: not the last registration saved").arg(k).arg(index)));
        }
    }
    saves = int(saveMs.size());
    QCOMPARE(lost, 0);
    QCOMPARE(duplicated, 0);
    // Each raced number: one row, holding one of the registrations saved for it.
    for (int s = 0; s < kShared; ++s) {
        const QList<CandidateRow> rows = table.rows(sharedNumber(s));
        QCOMPARE(rows.size(), 1);
        const int generation = generationOf(rows.first());
        QVERIFY(racedSaved.value(QString::number(s)).contains(generation));
        QVERIFY(rows.first() == expectedRow(sharedNumber(s), generation));
        ++expectedRows;
    }
    QCOMPARE(racedSaved.size(), kShared);
    QCOMPARE(table.rows(sharedNumber()).size(), 1);
    QCOMPARE(table.rowCount(), expectedRows);

    std::sort(saveMs.begin(), saveMs.end());
    const auto percentile
        = [&](double p) { return saveMs.at(std::min<qsizetype>(saveMs.size() - 1, qsizetype(p * saveMs.size()))); };
    qInfo("%d stations (%d racing on %d numbers) and a viewer: %d saves in %.1f s, %.0f saves/s, save time median "
          "%.1f ms, 99th percentile %.1f ms; lost 0, duplicated 0, failed 0",
          kStations, kRacing, kShared, saves, elapsed / 1000.0, saves / (elapsed / 1000.0), percentile(0.5),
          percentile(0.99));
}

// The server presents a certificate for "localhost" made by openssl: a station that verifies
// it in full connects over TLS; one that names the server by another host name is refused.
void ServerTest::certificateVerified()
{
    TestServer::Options options;
    options.tls = true;
    TestServer server(options);
    const QString base = server.createCandidateDatabase();
    const QString tls
        = QStringLiteral(" sslmode=verify-full sslrootcert='%1' hostaddr=127.0.0.1").arg(server.certificate());

    clsDatabaseAccess store(StoreLocation::server(base + tls + QStringLiteral(" host=localhost")));
    store.setSocialNumber(QStringLiteral("123-45-6789"));
    QVERIFY(!store.found());
    QCOMPARE(store.database().diagnose().tls, std::optional<bool>(true));

    try {
        clsDatabaseAccess wrong(StoreLocation::server(base + tls + QStringLiteral(" host=wrong.example")));
        QFAIL("a certificate for another host was accepted");
    } catch (const dao::DaoError &error) {
        QCOMPARE(error.code(), int(dao::ErrOpen));
        QVERIFY2(error.text().contains(QLatin1String("does not match host name")), qPrintable(error.text()));
    }
}

// A primary with a synchronous streaming standby; the station names both hosts with
// target_session_attrs=read-write. The primary goes down and the standby is promoted: the
// station's next save, on the same open store, lands on the new primary and every registration
// committed before is there.
void ServerTest::failoverToPromotedStandby()
{
    TestServer::Options primaryOptions;
    primaryOptions.primary = true;
    TestServer primary(primaryOptions);
    TestServer::Options standbyOptions;
    standbyOptions.standbyOf = primary.conninfo();
    TestServer standby(standbyOptions);
    // The standby counts as synchronous once it has caught up with the primary.
    QTRY_COMPARE_WITH_TIMEOUT(primary.psql(QString(), QStringLiteral("SELECT sync_state FROM pg_stat_replication")),
                              QStringLiteral("sync"), 30000);

    const QString single = primary.createCandidateDatabase();
    const QString options = single.mid(single.indexOf(QLatin1String(" options=")));
    const QString both = QStringLiteral("host=127.0.0.1,127.0.0.1 port=%1,%2 dbname=postgres user=postgres "
                                        "target_session_attrs=read-write connect_timeout=5")
                             .arg(primary.port())
                             .arg(standby.port())
        + options;

    // The station logs in as a station's role: no right on the table, only its functions.
    clsDatabaseAccess store(StoreLocation::server(TestServer::asStation(both)));
    constexpr int kBefore = 10;
    for (int i = 0; i < kBefore; ++i) {
        FormValues form;
        fillForm(form, i);
        QVERIFY(SaveRegistration(store, numberFor(0, i), form));
    }

    QElapsedTimer clock;
    clock.start();
    primary.stopImmediate();
    standby.promote();
    FormValues form;
    fillForm(form, 99);
    QVERIFY(SaveRegistration(store, numberFor(0, kBefore), form));
    const qint64 failoverMs = clock.elapsed();

    DatabaseFile table{StoreLocation::server(standby.conninfo() + options)};
    for (int i = 0; i <= kBefore; ++i) {
        const QList<CandidateRow> rows = table.rows(numberFor(0, i));
        QCOMPARE(rows.size(), 1);
        QVERIFY(rows.first() == expectedRow(numberFor(0, i), i < kBefore ? i : 99));
    }
    QCOMPARE(table.rowCount(), kBefore + 1);
    qInfo("failover: %d registrations committed before, all on the promoted standby; the next save landed there "
          "%lld ms after the primary stopped",
          kBefore, failoverMs);
}

QTEST_GUILESS_MAIN(ServerTest)
#include "reliability_server_test.moc"
