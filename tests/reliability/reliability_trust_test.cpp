// What a station's credentials can do on a centre's server, seen from real clients: psql and
// candidate-db logged in as the station's role, the officer's role and the table's owner, and
// the real control run as a station. The station role may look up one number at a time (at most
// so many a minute) and save one registration through the owner's functions, and nothing else;
// every look-up that finds, registration, change, import and erase leaves an audit entry that
// only the officer reads. A server on the network is reached over TLS with its name checked.

#include "Reliability.h"

#include "db/Database.h"
#include "db/Station.h"
#include "support/TestServer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Reliability;

namespace {

const QString kSample = QStringLiteral("123-45-6789");
const QString kTrainee = QStringLiteral("555-12-3456");
const QString kImported = QStringLiteral("222-33-4444");

}  // namespace

class TrustTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rights_data();
    void rights();
    void stationThroughControl();
    void auditTrail();
    void lookupLimit();
    void officerOwnTransactions_data();
    void officerOwnTransactions();
    void grantRefusesKeywords_data();
    void grantRefusesKeywords();
    void auditOnFile();
    void tlsByDefault();

private:
    QString conninfoOf(const QString &role) const;
    // psql logged in as `role` (its password from the test's password file).
    ChildResult psqlAs(const QString &role, const QString &sql) const;
    ChildResult tool(const QStringList &args) const;
    ChildResult station(const QStringList &args) const;

    std::unique_ptr<TestServer> m_server;
    QTemporaryDir m_home;
    QProcessEnvironment m_env;
    QString m_importFile;
};

QString TrustTest::conninfoOf(const QString &role) const
{
    return QStringLiteral("host=127.0.0.1 port=%1 dbname=candidates user=%2").arg(m_server->port()).arg(role);
}

ChildResult TrustTest::psqlAs(const QString &role, const QString &sql) const
{
    return run(QStringLiteral("psql"),
               {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-t"),
                QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-d"), conninfoOf(role),
                QStringLiteral("-c"), sql},
               m_env);
}

ChildResult TrustTest::tool(const QStringList &args) const
{
    return run(program("RELIABILITY_CANDIDATE_DB"), args, m_env);
}

ChildResult TrustTest::station(const QStringList &args) const
{
    return run(program("RELIABILITY_STATION"),
               QStringList{QStringLiteral("login"), QStringLiteral("--server"), conninfoOf(QStringLiteral("station"))}
                   + args,
               m_env);
}

// The README's set-up: three roles, a database the administrator owns, the table made by
// candidate-db init as its owner, one role granted a station's rights and one the officer's.
void TrustTest::initTestCase()
{
    m_server = std::make_unique<TestServer>();
    m_server->psql(QString(),
                   QStringLiteral("CREATE ROLE centre_admin LOGIN CREATEROLE PASSWORD 'admin-secret'; "
                                  "CREATE ROLE officer LOGIN PASSWORD 'officer-secret'; "
                                  "CREATE ROLE station LOGIN PASSWORD 'station-secret'"));
    m_server->psql(QString(), QStringLiteral("CREATE DATABASE candidates OWNER centre_admin"));
    const QString passwords = QDir(m_home.path()).filePath(QStringLiteral("pgpass"));
    QFile file(passwords);
    QVERIFY(file.open(QIODevice::WriteOnly));
    for (const char *role : {"centre_admin:admin-secret", "officer:officer-secret", "station:station-secret"})
        file.write(
            QStringLiteral("127.0.0.1:%1:candidates:%2\n").arg(m_server->port()).arg(QLatin1String(role)).toUtf8());
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    m_env = QProcessEnvironment::systemEnvironment();
    m_env.insert(QStringLiteral("PGPASSFILE"), passwords);
    qputenv("PGPASSFILE", passwords.toLocal8Bit());

    const ChildResult init = tool({"init", "--server", conninfoOf(QStringLiteral("centre_admin")), "--grant-station",
                                   "station", "--grant-officer", "officer", "--sample"});
    QVERIFY2(init.exitedNormally(), qPrintable(init.describe()));

    // A file for the officer's import: the sample under another number.
    const ChildResult exported = tool({"export", "-", "--server", conninfoOf(QStringLiteral("centre_admin"))});
    QVERIFY2(exported.exitedNormally(), qPrintable(exported.describe()));
    m_importFile = QDir(m_home.path()).filePath(QStringLiteral("import.csv"));
    QFile csv(m_importFile);
    QVERIFY(csv.open(QIODevice::WriteOnly));
    csv.write(QByteArray(exported.out).replace(kSample.toUtf8(), kImported.toUtf8()));
}

// Who may do what: the station's role nothing but its two functions, the officer's role the
// officer's commands and no change to the trail.
void TrustTest::rights_data()
{
    QTest::addColumn<QString>("client");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QStringList>("action");
    QTest::addColumn<bool>("allowed");

    const auto sql = [](const char *name, const char *role, const char *statement, bool allowed) {
        QTest::newRow(name) << "psql" << role << QStringList{QString::fromUtf8(statement)} << allowed;
    };
    sql("station SELECT", "station", "SELECT * FROM tblCandidate", false);
    sql("station count", "station", "SELECT count(*) FROM tblCandidate", false);
    sql("station DELETE", "station", "DELETE FROM tblCandidate", false);
    sql("station UPDATE", "station", "UPDATE tblCandidate SET first_name = 'x'", false);
    sql("station INSERT", "station", "INSERT INTO tblCandidate (ss_no) VALUES ('999-99-9999')", false);
    sql("station TRUNCATE", "station", "TRUNCATE tblCandidate", false);
    sql("station LOCK exclusive", "station", "BEGIN; LOCK TABLE tblCandidate IN ACCESS EXCLUSIVE MODE; COMMIT", false);
    sql("station LOCK share", "station", "BEGIN; LOCK TABLE tblCandidate IN ACCESS SHARE MODE; COMMIT", false);
    sql("station reads the trail", "station", "SELECT * FROM tblCandidateAudit", false);
    sql("station changes the trail", "station", "UPDATE tblCandidateAudit SET what = 'x'", false);
    sql("station removes the trail", "station", "DELETE FROM tblCandidateAudit", false);
    sql("station adds to the trail", "station", "INSERT INTO tblCandidateAudit (at_utc, what) VALUES (now(), 'x')",
        false);
    sql("station raises its limit", "station", "UPDATE tblStationLimit SET found_per_minute = 1000000", false);
    sql("station resets its count", "station", "DELETE FROM tblLookupRequest", false);
    sql("station writes an import entry", "station", "SELECT candidate_record_change('import', '999-99-9999')", false);
    sql("station masks the trail", "station", "SELECT candidate_audit_erase('999-99-9999')", false);
    sql("station saves without a look-up", "station",
        "SELECT candidate_save(1, '999-99-9999', array_fill('999-99-9999'::text, ARRAY[24]), NULL, NULL)", false);
    sql("station becomes the officer", "station", "SET ROLE officer", false);
    sql("station asks for one number", "station", "SELECT candidate_ask('123-45-6789')", true);
    // A temporary table of the caller's own could stand in for one of the owner's.
    sql("station makes a temporary table", "station",
        "CREATE TEMP TABLE tblStationLimit (only_row boolean, found_per_minute integer, clock timestamptz)", false);
    sql("officer reads the table", "officer", "SELECT count(*) FROM tblCandidate", true);
    sql("officer reads the trail", "officer", "SELECT count(*) FROM tblCandidateAudit", true);
    sql("officer changes the trail", "officer", "UPDATE tblCandidateAudit SET what = 'x'", false);
    sql("officer removes the trail", "officer", "DELETE FROM tblCandidateAudit", false);
    sql("officer TRUNCATE", "officer", "TRUNCATE tblCandidate", false);
    sql("officer raises the limit", "officer", "UPDATE tblStationLimit SET found_per_minute = 1000000", false);
    // The values of removed rows, kept until their transaction ends, are the owner's alone, and
    // only the table's trigger records through its functions.
    sql("station reads the removed rows", "station", "SELECT * FROM tblCandidateReplaced", false);
    sql("officer reads the removed rows", "officer", "SELECT * FROM tblCandidateReplaced", false);
    sql("officer adds a removed row", "officer",
        "INSERT INTO tblCandidateReplaced VALUES (pg_current_xact_id(), '123-45-6789', 1, 1, "
        "array_fill('x'::text, ARRAY[24]))",
        false);
    sql("officer empties the removed rows", "officer", "DELETE FROM tblCandidateReplaced", false);
    sql("station records a row", "station",
        "SELECT candidate_record_row(NULL, NULL, array_fill('999-99-9999'::text, ARRAY[24]))", false);
    sql("officer records a row", "officer",
        "SELECT candidate_record_row(1, array_fill('123-45-6789'::text, ARRAY[24]), NULL)", false);
    sql("officer records a row in a DO block", "officer",
        "DO $$ BEGIN PERFORM candidate_record_row(NULL, NULL, array_fill('999-99-9999'::text, ARRAY[24])); END $$",
        false);
    sql("officer ends the removals", "officer", "SELECT candidate_replaced_end()", false);
    sql("officer adds a trigger", "officer",
        "CREATE TRIGGER mine AFTER DELETE ON tblCandidate FOR EACH ROW EXECUTE FUNCTION candidate_replaced_end()",
        false);
    sql("officer disables the removals' end", "officer",
        "ALTER TABLE tblCandidate DISABLE TRIGGER trgCandidateReplacedEnd", false);

    const auto command = [](const char *name, const char *role, QStringList args, bool allowed) {
        QTest::newRow(name) << "tool" << role << args << allowed;
    };
    command("station list", "station", {"list"}, false);
    command("station show", "station", {"show", kSample}, false);
    command("station export", "station", {"export", "-"}, false);
    command("station import", "station", {"import", m_importFile}, false);
    command("station erase", "station", {"erase", kSample, "--yes"}, false);
    command("station log", "station", {"log"}, false);
    command("officer list", "officer", {"list"}, true);
    command("officer show", "officer", {"show", kSample}, true);
    command("officer export", "officer", {"export", "-"}, true);
    command("officer import", "officer", {"import", m_importFile}, true);
    command("officer log", "officer", {"log"}, true);
    command("officer erase", "officer", {"erase", kImported, "--yes"}, true);
}

void TrustTest::rights()
{
    QFETCH(QString, client);
    QFETCH(QString, role);
    QFETCH(QStringList, action);
    QFETCH(bool, allowed);
    if (client == QLatin1String("psql")) {
        const ChildResult result = psqlAs(role, action.first());
        QVERIFY2(result.exitedNormally() == allowed, qPrintable(result.describe()));
        if (!allowed)
            QVERIFY2(result.err.contains("permission denied") || result.err.contains("no look-up")
                         || result.err.contains("the trail records changes made to the table")
                         || result.err.contains("must be owner"),
                     result.err.constData());
        return;
    }
    const ChildResult result = tool(action + QStringList{QStringLiteral("--server"), conninfoOf(role)});
    QVERIFY2(result.exitedNormally() == allowed, qPrintable(result.describe()));
    if (!allowed) {
        // Refused before anything is read, naming the role that may.
        QCOMPARE(result.exitCode, 2);
        QCOMPARE(result.out, QByteArray());
        QVERIFY2(result.err.contains("may not run the officer's commands")
                     && result.err.contains("the officer's role (officer)"),
                 result.err.constData());
    }
}

// The real control as a station: it registers, finds and changes a trainee through the owner's
// functions, and each step that touched a registration is in the trail with the station's
// identity.
void TrustTest::stationThroughControl()
{
    const ChildResult registered
        = station({kTrainee, "cmdRegisterNew", "txtfirst_name=Ann", "txtlast_name=Lee", "txtbirth_date=02/29/2000",
                   "txtsex=F", "txth_addr1=1 Oak Ave", "txth_city=Richmond", "txth_st=VA", "txth_zip=23220-####",
                   "txth_phone=804 555-0199", "cmdSave"});
    QVERIFY2(registered.exitedNormally(), qPrintable(registered.describe()));
    QCOMPARE(registered.json().value("mblnExam").toInt(), -1);

    const ChildResult found = station({kTrainee, "cmdGoAhead"});
    QVERIFY2(found.exitedNormally(), qPrintable(found.describe()));
    QCOMPARE(found.json().value("mstrLoginName").toString(), QStringLiteral("Ann Lee"));

    const ChildResult changed
        = station({kTrainee, "cmdViewReg", "cmdEditRegistration", "txth_city=Norfolk", "cmdSave"});
    QVERIFY2(changed.exitedNormally(), qPrintable(changed.describe()));
    QCOMPARE(changed.json().value("stoppedAt").toString(), QString());
    QCOMPARE(m_server->psql(QStringLiteral("candidates"),
                            QStringLiteral("SELECT h_city || ',' || count(*) OVER () FROM tblCandidate WHERE ss_no = "
                                           "'%1'")
                                .arg(kTrainee)),
             QStringLiteral("Norfolk,1"));

    const QString trail = m_server->psql(
        QStringLiteral("candidates"),
        QStringLiteral("SELECT what, station, role_name, client_address, coalesce(columns_changed, '') FROM "
                       "tblCandidateAudit WHERE ss_no = '%1' ORDER BY entry")
            .arg(kTrainee));
    const QString who = dao::stationName() + QStringLiteral("|station|127.0.0.1|");
    const QString lookup = QStringLiteral("look-up|") + who;
    // The control looks the number up at OK; the name on its final screen is read again from
    // that look-up, not counted or recorded twice.
    QCOMPARE(trail.split(QLatin1Char('\n')),
             (QStringList{QStringLiteral("look-up, none|") + who, QStringLiteral("registration|") + who, lookup, lookup,
                          QStringLiteral("change|") + who + QStringLiteral("h_city")}));
}

// The officer reads the trail, numbers masked unless revealed; an erase masks the number in its
// earlier entries; an import and the officer's erase are there too.
void TrustTest::auditTrail()
{
    const QString officer = conninfoOf(QStringLiteral("officer"));
    const ChildResult log = tool({"log", "--number", kTrainee, "--server", officer});
    QVERIFY2(log.exitedNormally(), qPrintable(log.describe()));
    QVERIFY2(!showsFullNumber(log.out), log.out.constData());
    QCOMPARE(log.out.count("***-**-3456"), 5);
    QVERIFY(log.out.contains("h_city"));
    QVERIFY(!log.out.contains("Norfolk") && !log.out.contains("Richmond"));

    const ChildResult json = tool({"log", "--number", kTrainee, "--format", "json", "--reveal", "--server", officer});
    QVERIFY2(json.exitedNormally(), qPrintable(json.describe()));
    const QJsonArray entries = QJsonDocument::fromJson(json.out).array();
    QCOMPARE(entries.size(), 5);
    const QJsonObject change = entries.at(4).toObject();
    QCOMPARE(change.value("what").toString(), QStringLiteral("change"));
    QCOMPARE(change.value("ss_no").toString(), kTrainee);
    QCOMPARE(change.value("role").toString(), QStringLiteral("station"));
    QCOMPARE(change.value("columns_changed").toString(), QStringLiteral("h_city"));
    QVERIFY(change.value("at_utc").toString().endsWith(QLatin1Char('Z')));
    const ChildResult future = tool({"log", "--since", "2999-01-01", "--format", "csv", "--server", officer});
    QVERIFY2(future.exitedNormally(), qPrintable(future.describe()));
    QCOMPARE(future.out.count('\n'), 1);  // the header alone

    const ChildResult erased = tool({"erase", kTrainee, "--yes", "--server", officer});
    QVERIFY2(erased.exitedNormally(), qPrintable(erased.describe()));
    const auto count = [&](const QString &where) {
        return m_server->psql(QStringLiteral("candidates"),
                              QStringLiteral("SELECT count(*) FROM tblCandidateAudit WHERE %1").arg(where));
    };
    QCOMPARE(count(QStringLiteral("ss_no = '%1'").arg(kTrainee)), QStringLiteral("0"));
    QCOMPARE(count(QStringLiteral("ss_no = '***-**-3456'")), QStringLiteral("6"));
    QCOMPARE(m_server->psql(QStringLiteral("candidates"),
                            QStringLiteral("SELECT string_agg(what || '/' || role_name, ',' ORDER BY entry) FROM "
                                           "tblCandidateAudit WHERE ss_no = '***-**-4444'")),
             QStringLiteral("import/officer,erase/officer"));
}

// A station may look up so many registered and so many unregistered numbers a minute (its
// login role from its address, by the server's record); past either it is refused, whatever the
// number, until the minute has passed. The limit's clock is the one the table's owner fixes; the
// administrator changes the limits with one command. The owner and the officer are not limited.
void TrustTest::lookupLimit()
{
    const QString admin = conninfoOf(QStringLiteral("centre_admin"));
    m_server->setStoreClock(admin, QStringLiteral("2031-05-01 10:00:00+00"));
    {
        dao::Database db(StoreLocation::server(conninfoOf(QStringLiteral("station"))));
        for (int i = 0; i < 25; ++i)
            QVERIFY(!db.lookup(QStringLiteral("999-00-%1").arg(i, 4, 10, QLatin1Char('0'))));
        try {
            db.lookup(kSample);
            QFAIL("a look-up past the station's unregistered numbers was answered");
        } catch (const dao::DaoError &error) {
            QCOMPARE(error.code(), int(dao::ErrLimited));
        }
        // The trainee at that station keeps the number and is told to try again in a minute.
        const ChildResult refused = station({kSample, "cmdGoAhead"});
        QVERIFY2(refused.exitedNormally(), qPrintable(refused.describe()));
        QCOMPARE(refused.json().value("mblnGo").toInt(), 0);
        QCOMPARE(refused.json().value("lblError").toString(),
                 QStringLiteral("Too many look-ups from this station. Please try again in a minute."));
        // Neither the owner nor the officer is held back.
        for (const QString &role : {QStringLiteral("centre_admin"), QStringLiteral("officer")}) {
            dao::Database other(StoreLocation::server(conninfoOf(role)));
            for (int i = 0; i < 40; ++i)
                QVERIFY(!other.lookup(QStringLiteral("998-00-%1").arg(i, 4, 10, QLatin1Char('0'))));
        }
        m_server->setStoreClock(admin, QStringLiteral("2031-05-01 10:01:00+00"));
        QVERIFY(db.lookup(kSample));
    }
    // The README's one command, as the table's owner.
    const ChildResult raised = tool({"station", "limit", "--found", "200", "--not-found", "60", "--server", admin});
    QVERIFY2(raised.exitedNormally(), qPrintable(raised.describe()));
    m_server->setStoreClock(admin, QStringLiteral("2031-05-01 10:02:00+00"));
    {
        dao::Database db(StoreLocation::server(conninfoOf(QStringLiteral("station"))));
        for (int i = 0; i < 60; ++i)
            QVERIFY(!db.lookup(QStringLiteral("997-00-%1").arg(i, 4, 10, QLatin1Char('0'))));
        QVERIFY_THROWS_EXCEPTION(dao::DaoError, db.lookup(kSample));
    }
    m_server->setStoreClock(admin, QString());
    const ChildResult restored = tool({"station", "limit", "--found", "120", "--not-found", "25", "--server", admin});
    QVERIFY2(restored.exitedNormally(), qPrintable(restored.describe()));
}

// The officer's role in psql, in transactions of its own, against a registration its owner
// stored: a row removed and one of its number added in one transaction is one change naming the
// columns that differ, whatever the officer does around it; anything else is recorded as what it
// is. No removed row's values stay on the server once the transaction is over.
void TrustTest::officerOwnTransactions_data()
{
    QTest::addColumn<QString>("sql");  // NUMBER stands for the registration's number
    QTest::addColumn<QString>("trail");  // the number's entries: what/role/columns
    QTest::addColumn<bool>("mayUpdate");  // the owner lets the officer UPDATE the table first

    const QString other = QStringLiteral("INSERT INTO tblCandidate (ss_no, first_name, last_name, h_city) VALUES "
                                         "('NUMBER', 'Ann', 'Lee', 'Norfolk');");
    const QString same = QStringLiteral("INSERT INTO tblCandidate (ss_no, first_name, last_name, h_city) VALUES "
                                        "('NUMBER', 'Ann', 'Lee', 'Richmond');");
    const QString remove = QStringLiteral("DELETE FROM tblCandidate WHERE ss_no = 'NUMBER';");
    QTest::newRow("removed and added, other values") << "BEGIN;" + remove + other + "COMMIT;"
                                                     << "change/officer/h_city" << false;
    QTest::newRow("removed and added, the same values") << "BEGIN;" + remove + same + "COMMIT;"
                                                        << "change/officer/" << false;
    QTest::newRow("removed and added, fewer columns")
        << "BEGIN;" + remove + "INSERT INTO tblCandidate (ss_no, first_name) VALUES ('NUMBER', 'Ann'); COMMIT;"
        << "change/officer/last_name,h_city" << false;
    QTest::newRow("in a DO block") << "DO $$ BEGIN " + remove + other + " END $$;"
                                   << "change/officer/h_city" << false;
    QTest::newRow("removed, rolled back") << "BEGIN;" + remove + "ROLLBACK;"
                                          << "" << false;
    QTest::newRow("removed and added, rolled back") << "BEGIN;" + remove + other + "ROLLBACK;"
                                                    << "" << false;
    QTest::newRow("removed alone") << remove << "erase/officer/" << false;
    QTest::newRow("the addition rolled back to a savepoint")
        << "BEGIN;" + remove + "SAVEPOINT s;" + other + "ROLLBACK TO SAVEPOINT s; COMMIT;"
        << "erase/officer/" << false;
    QTest::newRow("the removal in a savepoint")
        << "BEGIN; SAVEPOINT s;" + remove + "RELEASE SAVEPOINT s;" + other + "COMMIT;"
        << "change/officer/h_city" << false;
    QTest::newRow("removed, added, removed again") << "BEGIN;" + remove + other + remove + "COMMIT;"
                                                   << "change/officer/h_city,erase/officer/" << false;
    QTest::newRow("added in the next transaction") << "BEGIN;" + remove + "COMMIT; BEGIN;" + other + "COMMIT;"
                                                   << "erase/officer/,import/officer/" << false;
    // An erase is final: the number's entries masked, a row added after it is an import.
    QTest::newRow("erased, then added") << "BEGIN;" + remove + "SELECT candidate_audit_erase('NUMBER');" + other
            + "COMMIT;"
                                        << "import/officer/" << false;
    QTest::newRow("a second row added") << other << "import/officer/" << false;
    // Its end made immediate, the removal is over before the addition: both are recorded.
    QTest::newRow("constraints made immediate") << "BEGIN; SET CONSTRAINTS ALL IMMEDIATE;" + remove + other + "COMMIT;"
                                                << "erase/officer/,import/officer/" << false;
    QTest::newRow("UPDATE") << "UPDATE tblCandidate SET h_city = 'Norfolk', email = '' WHERE ss_no = 'NUMBER';"
                            << "change/officer/h_city,email" << true;
}

void TrustTest::officerOwnTransactions()
{
    QFETCH(QString, sql);
    QFETCH(QString, trail);
    QFETCH(bool, mayUpdate);
    static int made = 0;
    const QString number = QStringLiteral("777-00-%1").arg(++made, 4, 10, QLatin1Char('0'));
    const ChildResult stored
        = psqlAs(QStringLiteral("centre_admin"),
                 QStringLiteral("INSERT INTO tblCandidate (ss_no, first_name, last_name, h_city) VALUES ('%1', 'Ann', "
                                "'Lee', 'Richmond')%2")
                     .arg(number, mayUpdate ? QStringLiteral("; GRANT UPDATE ON tblCandidate TO officer") : QString()));
    QVERIFY2(stored.exitedNormally(), qPrintable(stored.describe()));

    const ChildResult done = psqlAs(QStringLiteral("officer"), QString(sql).replace(QLatin1String("NUMBER"), number));
    const ChildResult revoked = psqlAs(QStringLiteral("centre_admin"), "REVOKE UPDATE ON tblCandidate FROM officer");
    QVERIFY2(done.exitedNormally(), qPrintable(done.describe()));
    QVERIFY2(revoked.exitedNormally(), qPrintable(revoked.describe()));
    QCOMPARE(
        m_server->psql(QStringLiteral("candidates"),
                       QStringLiteral("SELECT string_agg(what || '/' || role_name || '/' || coalesce(columns_changed, "
                                      "''), ',' ORDER BY entry) FROM tblCandidateAudit WHERE ss_no = '%1'")
                           .arg(number)),
        trail);
    QCOMPARE(m_server->psql(QStringLiteral("candidates"), QStringLiteral("SELECT count(*) FROM tblCandidateReplaced")),
             QStringLiteral("0"));
}

// A role name PostgreSQL reads as something else is refused before anything is made.
void TrustTest::grantRefusesKeywords_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("role");
    QTest::newRow("public") << "--grant-station"
                            << "public";
    QTest::newRow("PUBLIC") << "--grant-officer"
                            << "PUBLIC";
    QTest::newRow("current_user") << "--grant-station"
                                  << "current_user";
    QTest::newRow("session_user") << "--grant-officer"
                                  << "session_user";
    QTest::newRow("pg_ name") << "--grant-station"
                              << "pg_monitor";
}

void TrustTest::grantRefusesKeywords()
{
    QFETCH(QString, option);
    QFETCH(QString, role);
    const ChildResult result = tool({"init", "--server", m_server->conninfo(), option, role});
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.err.contains("role"), result.err.constData());
    QCOMPARE(
        m_server->psql(QString(), QStringLiteral("SELECT count(*) FROM pg_tables WHERE tablename = 'tblcandidate'")),
        QStringLiteral("0"));
}

// A station's file keeps its trail in the same file: registrations, changes and erases; its
// look-ups write nothing there.
void TrustTest::auditOnFile()
{
    QTemporaryDir folder;
    // A station of its own: the earlier ones recorded the server as their store.
    QProcessEnvironment env = m_env;
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(folder.path()).filePath(QStringLiteral("settings")));
    const ChildResult init = tool({"init", folder.path()});
    QVERIFY2(init.exitedNormally(), qPrintable(init.describe()));
    const QStringList login{QStringLiteral("login"), QStringLiteral("--configure"), folder.path(), kTrainee};
    ChildResult step
        = run(program("RELIABILITY_STATION"),
              login
                  + QStringList{"cmdRegisterNew", "txtfirst_name=Ann", "txtlast_name=Lee", "txtbirth_date=02/29/2000",
                                "txtsex=F", "txth_addr1=1 Oak Ave", "txth_city=Richmond", "txth_st=VA",
                                "txth_zip=23220-####", "txth_phone=804 555-0199", "cmdSave"},
              env);
    QVERIFY2(step.exitedNormally(), qPrintable(step.describe()));
    step = run(program("RELIABILITY_STATION"),
               login + QStringList{"cmdViewReg", "cmdEditRegistration", "txtlast_name=Lee-Ray", "cmdSave"}, env);
    QVERIFY2(step.exitedNormally(), qPrintable(step.describe()));

    const ChildResult json = tool({"log", "--format", "json", "--reveal", "--folder", folder.path()});
    QVERIFY2(json.exitedNormally(), qPrintable(json.describe()));
    const QJsonArray entries = QJsonDocument::fromJson(json.out).array();
    QStringList seen;
    for (const QJsonValue entry : entries)
        seen << entry.toObject().value("what").toString() + QLatin1Char('/')
                + entry.toObject().value("columns_changed").toString();
    QCOMPARE(seen, (QStringList{"registration/", "change/last_name"}));
    QCOMPARE(entries.first().toObject().value("station").toString(), dao::stationName());

    const ChildResult erased = tool({"erase", kTrainee, "--yes", "--folder", folder.path()});
    QVERIFY2(erased.exitedNormally(), qPrintable(erased.describe()));
    const ChildResult after = tool({"log", "--reveal", "--folder", folder.path()});
    QVERIFY2(!after.out.contains(kTrainee.toUtf8()), after.out.constData());
    QCOMPARE(after.out.count("***-**-3456"), 3);
    // Nor anywhere in the file's bytes.
    QFile file(QDir(folder.path()).filePath(QStringLiteral("dbLocal.mdb")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains(kTrainee.toUtf8()));
}

// A server named by a host on the network, with no sslmode: TLS with the name checked, so it
// connects only with the right root certificate, and not at all to a server without TLS.
void TrustTest::tlsByDefault()
{
    TestServer::Options options;
    options.tls = true;
    options.certificateHost = QStringLiteral("db.test");
    TestServer tls(options);
    const QString named = QStringLiteral("host=db.test hostaddr=127.0.0.1 port=%1 dbname=postgres user=postgres");

    {
        dao::Database db(
            StoreLocation::server(named.arg(tls.port()) + QStringLiteral(" sslrootcert='%1'").arg(tls.certificate())));
        QCOMPARE(db.diagnose().tls, std::optional<bool>(true));
    }

    // Another authority's certificate, and none at all.
    QTemporaryDir other;
    const QString otherCert = QDir(other.path()).filePath(QStringLiteral("other.crt"));
    const ChildResult made
        = run(QStringLiteral("openssl"),
              {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=db.test", "-keyout",
               QDir(other.path()).filePath(QStringLiteral("other.key")), "-out", otherCert});
    QVERIFY2(made.exitedNormally(), qPrintable(made.describe()));
    const QStringList refusedWith{QStringLiteral(" sslrootcert='%1'").arg(otherCert),
                                  QStringLiteral(" sslrootcert='%1/none.crt'").arg(other.path())};
    for (const QString &root : refusedWith) {
        try {
            dao::Database db(StoreLocation::server(named.arg(tls.port()) + root));
            QFAIL(qPrintable(QStringLiteral("connected with%1").arg(root)));
        } catch (const dao::DaoError &error) {
            QCOMPARE(error.code(), int(dao::ErrOpen));
        }
    }

    // A server without TLS is refused; a weaker mode written out is obeyed, with a warning.
    TestServer &plain = TestServer::shared();
    const QString plainNamed = named.arg(plain.port()) + QStringLiteral(" sslrootcert='%1'").arg(tls.certificate());
    try {
        dao::Database db(StoreLocation::server(plainNamed));
        QFAIL("connected to a server without TLS");
    } catch (const dao::DaoError &error) {
        QVERIFY2(error.text().contains(QLatin1String("SSL")), qPrintable(error.text()));
    }
    const QString weak = named.arg(plain.port()) + QStringLiteral(" sslmode=disable");
    {
        dao::Database db(StoreLocation::server(weak));
    }
    const ChildResult configured = tool({"configure", "--server", weak, "--no-check"});
    QVERIFY2(configured.exitedNormally(), qPrintable(configured.describe()));
    QVERIFY2(configured.err.contains("warning: the server connection string asks for sslmode=disable"),
             configured.err.constData());
    const ChildResult listed = tool({"list", "--server", weak});
    QVERIFY2(listed.err.contains("sslmode=disable"), listed.err.constData());
}

QTEST_GUILESS_MAIN(TrustTest)
#include "reliability_trust_test.moc"
