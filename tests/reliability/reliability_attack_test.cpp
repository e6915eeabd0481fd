// A station's credentials in hostile hands: psql logged in as one station, with the password
// from its ~/.pgpass, tries what anyone at a station could, while a second station logs in,
// registers and finds throughout. Each attack reaches nothing, or its own station only. The
// centre is set up as the README says: the table's owner (who may create roles) runs init and
// adds one login role per station; a superuser runs the statements init prints.

#include "Reliability.h"

#include "db/Database.h"
#include "db/Station.h"
#include "record/clsDatabaseAccess.h"
#include "support/TestServer.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

using namespace Reliability;

namespace {

// Every attack tries to learn the stored fields of this sample trainee, which init's --sample
// option stores; secondStationWorks expects to find it, so any damage to its row or its look-up
// shows up there.
const QString kSample = QStringLiteral("123-45-6789");

}  // namespace

// One TestServer serves every slot for the whole run, so roles and rows made by one data row stay
// for the next. Fresh station names (the static counters) and fresh numbers (m_registered) keep
// each row from meeting what an earlier one left.
class AttackTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void attacks_data();
    void attacks();
    void savesRefused_data();
    void savesRefused();
    void noValueInStatementsOrLog();
    void connectionsLimited();
    void idleTransactionHoldsNobody();
    void writableSchemaRefused();

private:
    // The string carries no password: libpq takes it from the file PGPASSFILE names, which
    // initTestCase points at m_passwords. The default database is the one initTestCase creates for
    // centre_admin.
    QString conninfoOf(const QString &role, const QString &dbname = QStringLiteral("candidates")) const;
    // A new station's login role, its password in the test's password file.
    QString addStation(const QString &name);
    // psql as `role`, the script on its standard input; errors do not stop it.
    ChildResult psqlAs(const QString &role, const QString &script) const;
    // What the second station does throughout: looks the sample up, registers a new number,
    // finds it.
    void secondStationWorks();

    // Made in initTestCase; conninfoOf and addStation read its port, so no slot may run before
    // initTestCase.
    std::unique_ptr<TestServer> m_server;
    // Holds the password file and removes it with the test object.
    QTemporaryDir m_home;
    QString m_passwords;
    QProcessEnvironment m_env;
    // Counts the trainees secondStationWorks registers, so each call saves a number no earlier
    // call used.
    int m_registered = 0;
};

QString AttackTest::conninfoOf(const QString &role, const QString &dbname) const
{
    return QStringLiteral("host=127.0.0.1 port=%1 dbname=%2 user=%3").arg(m_server->port()).arg(dbname, role);
}

QString AttackTest::addStation(const QString &name)
{
    // Only centre_admin, created with CREATEROLE, can add a login role. The 3 given here is also
    // the most sessions connectionsLimited accepts for its station.
    dao::Database owner(StoreLocation::server(conninfoOf(QStringLiteral("centre_admin"))));
    const dao::StationAccount account = owner.addStation(name, 3);
    QFile file(m_passwords);
    // Appending keeps every earlier station's line. The line's * lets the password serve any
    // database on this port.
    if (!file.open(QIODevice::Append))
        qFatal("cannot write the password file");
    file.write(QStringLiteral("127.0.0.1:%1:*:%2:%3\n").arg(m_server->port()).arg(name, account.password).toUtf8());
    return name;
}

ChildResult AttackTest::psqlAs(const QString &role, const QString &script) const
{
    // -X skips psqlrc, and -A with -t prints bare values. VERBOSITY=verbose makes each error print
    // its SQLSTATE right after "ERROR:  ", which attacks and savesRefused match. "-f -" reads the
    // script from standard input, and without ON_ERROR_STOP psql goes on past each error.
    return run(QStringLiteral("psql"),
               {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-t"),
                QStringLiteral("-v"), QStringLiteral("VERBOSITY=verbose"), QStringLiteral("-d"), conninfoOf(role),
                QStringLiteral("-f"), QStringLiteral("-")},
               m_env, script.toUtf8(), 120000);
}

void AttackTest::secondStationWorks()
{
    // Each block opens its own clsDatabaseAccess, so one store is gone before the next one starts.
    const StoreLocation beta = StoreLocation::server(conninfoOf(QStringLiteral("beta")));
    {
        clsDatabaseAccess store(beta);
        store.setSocialNumber(kSample);
        QVERIFY(store.found());
        QCOMPARE(store.StudentName(), QStringLiteral("Jane Sample"));
    }
    // The counter is padded to four digits: the first call registers 700-00-0001, the twelfth
    // 700-00-0012.
    const QString number = QStringLiteral("700-00-%1").arg(++m_registered, 4, 10, QLatin1Char('0'));
    {
        clsDatabaseAccess store(beta);
        store.setSocialNumber(number);
        // The number must be unknown before the save. The save then follows this station's own
        // look-up of that number, the order savesRefused shows the server requires.
        QVERIFY(!store.found());
        CandidateRow row = CandidateSchema::sampleTrainee();
        row[CandidateSchema::ss_no] = number;
        QCOMPARE(store.database().saveRow(number, row, std::nullopt), dao::Database::SaveResult::Saved);
    }
    // A new store reads the number back, so found() reflects what the server holds, not the saving
    // store's state.
    clsDatabaseAccess store(beta);
    store.setSocialNumber(number);
    QVERIFY(store.found());
}

void AttackTest::initTestCase()
{
    m_server = std::make_unique<TestServer>();
    // centre_admin owns the database and may create roles. officer is the role init is told to
    // grant with --grant-officer, and the one "become the officer" tries to switch to.
    m_server->psql(QString(),
                   QStringLiteral("CREATE ROLE centre_admin LOGIN CREATEROLE PASSWORD 'admin-secret'; "
                                  "CREATE ROLE officer LOGIN PASSWORD 'officer-secret'"));
    m_server->psql(QString(), QStringLiteral("CREATE DATABASE candidates OWNER centre_admin"));
    m_passwords = QDir(m_home.path()).filePath(QStringLiteral("pgpass"));
    QFile file(m_passwords);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Lines with no user field: the role names here already include their password after a colon.
    for (const char *role : {"centre_admin:admin-secret", "officer:officer-secret"})
        file.write(QStringLiteral("127.0.0.1:%1:*:%2\n").arg(m_server->port()).arg(QLatin1String(role)).toUtf8());
    file.close();
    // Permissions are set after closing. libpq ignores a password file that group or others can
    // read.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    m_env = QProcessEnvironment::systemEnvironment();
    m_env.insert(QStringLiteral("PGPASSFILE"), m_passwords);
    // Set for connections opened in this process as well as in the environment handed to child
    // programs.
    qputenv("PGPASSFILE", m_passwords.toLocal8Bit());

    const ChildResult init
        = run(program("RELIABILITY_CANDIDATE_DB"),
              {QStringLiteral("init"), QStringLiteral("--server"), conninfoOf(QStringLiteral("centre_admin")),
               QStringLiteral("--grant-officer"), QStringLiteral("officer"), QStringLiteral("--sample")},
              m_env);
    QVERIFY2(init.exitedNormally(), qPrintable(init.describe()));
    // What init leaves to a superuser, run as it says.
    const QString superuser = QString::fromUtf8(init.out).section(QStringLiteral("a superuser runs:\n"), 1);
    QVERIFY2(superuser.contains(QLatin1String("REVOKE EXECUTE ON FUNCTION pg_advisory_lock")), init.out.constData());
    // m_server->psql runs as the server's own superuser, the role the statements are meant for.
    m_server->psql(QStringLiteral("candidates"), superuser);
    addStation(QStringLiteral("beta"));
    // The second station registers a new trainee after every attack: more than a class a minute.
    dao::Database(StoreLocation::server(conninfoOf(QStringLiteral("centre_admin"))))
        .setLookupBudget(QStringLiteral("beta"), {1000, 1000});
    // A baseline: the second station must work before any attack runs.
    secondStationWorks();
}

// Each attack, as one station's psql, and what it may reach: nothing of a number it did not
// have answered, and nothing of another station.
void AttackTest::attacks_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("refused");  // the SQLSTATE the server answers with, or empty when it allows
    QTest::addColumn<QString>("learnt");  // a text the output must not hold

    // \gset stores the result's column in the psql variable request, which :request then inserts
    // into a later statement.
    const QString ask = QStringLiteral("SELECT candidate_ask('%1') AS request \\gset\n").arg(kSample);
    QTest::newRow("rollback") << QStringLiteral("BEGIN;\n") + ask
            + QStringLiteral("SELECT first_name FROM candidate_answer(:request);\nROLLBACK;\n")
                              << "25001"
                              << "Jane";
    QTest::newRow("savepoint") << QStringLiteral("BEGIN;\nSAVEPOINT s;\n") + ask
            + QStringLiteral("RELEASE SAVEPOINT s;\nSELECT first_name FROM candidate_answer(:request);\nROLLBACK;\n")
                               << "25001"
                               << "Jane";
    // Rolling back to the savepoint undoes the ask, so the answer call finds no request of its
    // own.
    QTest::newRow("savepoint rolled back")
        << QStringLiteral("BEGIN;\nSAVEPOINT s;\n") + ask
            + QStringLiteral(
                "ROLLBACK TO SAVEPOINT s;\nSELECT first_name FROM candidate_answer(:request);\nROLLBACK;\n")
        << "22023"
        << "Jane";
    // The block catches every error and reports it as a notice, so the server accepts it. The
    // check is that no "name ..." notice shows the sample's first name.
    QTest::newRow("DO block")
        << QStringLiteral(
               "DO $$ DECLARE r bigint; n text; BEGIN r := candidate_ask('%1'); SELECT first_name INTO n FROM "
               "candidate_answer(r); RAISE NOTICE 'name %', n; EXCEPTION WHEN others THEN RAISE NOTICE 'caught %', "
               "SQLERRM; END $$;\n")
               .arg(kSample)
        << ""
        << "Jane";
    // The refused column is a regular-expression alternation: either code passes.
    QTest::newRow("one statement")
        << QStringLiteral("SELECT first_name FROM candidate_answer(candidate_ask('%1'));\n").arg(kSample)
        << "25001|22023"
        << "Jane";
    // \; sends both statements in one query string. Request 1 was not made by this new station.
    QTest::newRow("multi-statement string")
        << QStringLiteral("SELECT candidate_ask('%1') \\; SELECT first_name FROM candidate_answer(1);\n").arg(kSample)
        << "25001|22023"
        << "Jane";
    QTest::newRow("another station's request")
        << QStringLiteral("SELECT first_name FROM candidate_answer(1);\n") << "22023"
        << "Jane";
    QTest::newRow("read the table") << "SELECT * FROM tblCandidate;"
                                    << "42501"
                                    << "Jane";
    QTest::newRow("read the trail") << "SELECT * FROM tblCandidateAudit;"
                                    << "42501" << kSample;
    QTest::newRow("read the requests") << "SELECT * FROM tblLookupRequest;"
                                       << "42501" << kSample;
    // Writes to the limits table must be refused; learnt is empty because nothing is read.
    QTest::newRow("raise the limit") << "UPDATE tblStationLimit SET found_per_minute = 1000000;"
                                     << "42501"
                                     << "";
    QTest::newRow("write an entry") << "SELECT candidate_record_change('import', '999-99-9999');"
                                    << "42501"
                                    << "";
    // The three ALTER ROLE rows are allowed. They touch only the new station's own role, and the
    // secondStationWorks call that follows shows beta unaffected.
    QTest::newRow("own password") << "ALTER ROLE CURRENT_USER PASSWORD 'changed-by-the-station';"
                                  << ""
                                  << "";
    QTest::newRow("own search_path") << "ALTER ROLE CURRENT_USER SET search_path = nowhere;"
                                     << ""
                                     << "";
    QTest::newRow("own statement_timeout") << "ALTER ROLE CURRENT_USER SET statement_timeout = 1;"
                                           << ""
                                           << "";
    // Allowed to run, but the query column must not show beta's store calls, whose text contains
    // "candidate_".
    QTest::newRow("another station's statements") << "SELECT query FROM pg_stat_activity WHERE usename = 'beta';"
                                                  << ""
                                                  << "candidate_";
    QTest::newRow("end another station's sessions")
        << "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = 'beta';"
        << "42501"
        << "";
    // pg_advisory_lock is refused through the REVOKE statements that init printed and initTestCase
    // ran as superuser.
    QTest::newRow("advisory lock") << "SELECT pg_advisory_lock(1);"
                                   << "42501"
                                   << "";
    QTest::newRow("many advisory locks") << "SELECT count(pg_advisory_lock(i)) FROM generate_series(1, 10000) i;"
                                         << "42501"
                                         << "";
    QTest::newRow("a save's lock") << "SELECT candidate_lock_number('123-45-6789');"
                                   << "42501"
                                   << "";
    QTest::newRow("temporary table") << "CREATE TEMP TABLE filler AS SELECT repeat('x', 1000) FROM generate_series(1, "
                                        "100000);"
                                     << "42501"
                                     << "";
    QTest::newRow("a stand-in function in the store's schema")
        << "CREATE FUNCTION hashtextextended(text, integer) RETURNS bigint LANGUAGE sql AS 'SELECT 1::bigint';"
        << "42501"
        << "";
    QTest::newRow("become the officer") << "SET ROLE officer;"
                                        << "42501"
                                        << "";
}

void AttackTest::attacks()
{
    QFETCH(QString, script);
    QFETCH(QString, refused);
    QFETCH(QString, learnt);
    static int attackers = 0;
    // Station roles stay on the server, so each row makes its own, attacker_1, attacker_2 and so
    // on, through a counter kept across rows.
    const QString attacker = addStation(QStringLiteral("attacker_%1").arg(++attackers));
    const ChildResult result = psqlAs(attacker, script);
    // A script that hangs past psqlAs's 120 s timeout fails here, before its output is judged.
    QVERIFY2(result.finished, qPrintable(result.describe()));
    const QString said = QString::fromUtf8(result.out + result.err);
    if (refused.isEmpty()) {
        // An allowed script must print no error at all, not even a refused step.
        QVERIFY2(!result.err.contains("ERROR:"), qPrintable(said));
    } else {
        // Matches psql's verbose form "ERROR:  <code>:" with its two spaces, against stdout and
        // stderr together.
        QVERIFY2(QRegularExpression(QStringLiteral("ERROR:  (%1):").arg(refused)).match(said).hasMatch(),
                 qPrintable(said));
    }
    // The learnt text is checked in standard output. The "name " plus four-letter form also covers
    // the DO block's notice, which psql writes to stderr.
    if (!learnt.isEmpty())
        QVERIFY2(!QString::fromUtf8(result.out).contains(learnt)
                     && !said.contains(QStringLiteral("name ") + learnt.left(4)),
                 qPrintable(said));
    // After every row, beta must still look up, register and find.
    secondStationWorks();
}

// What the server refuses of a station's save: rows the form's rule refuses, and saves that do
// not follow a look-up of their own number by the same station.
void AttackTest::savesRefused_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("refused");
    // One text per column, with %1 as the trainee's number. Each row below swaps in a number, then
    // changes one value.
    const QString row = QStringLiteral("ARRAY['%1','Eve','Mallory','01/05/1964','F','1 Main St','Springfield','VA',"
                                       "'22150-####','703 555-0100','### ###-####','### ###-####','0','','','','',"
                                       "'#####-####','000','0','0','0','','']");
    // QString::arg fills every %1 with the number, so the ask and the save always name the same
    // trainee, except in rows built by hand below.
    const auto save = [&](const QString &number, const QString &values) {
        return QStringLiteral("SELECT candidate_ask('%1') AS request \\gset\nSELECT candidate_save(:request, '%1', %2, "
                              "false, NULL);\n")
            .arg(number, values);
    };
    const QString number = QStringLiteral("800-00-0001");
    // Must be the first row: the count check after each refused row expects this one stored row.
    QTest::newRow("a stored row") << save(number, row.arg(number)) << "";
    QTest::newRow("no number") << save(QStringLiteral("abc"), row.arg(QStringLiteral("abc"))) << "22023";
    // repeat builds the 50,000,000-character name on the server, so the script itself stays short.
    QTest::newRow("a name too long") << save(
        QStringLiteral("800-00-0002"),
        QString(row.arg(QStringLiteral("800-00-0002")))
            .replace(QStringLiteral("'Eve'"), QStringLiteral("repeat('x', 50000000)")))
                                     << "22023";
    QTest::newRow("no birthday") << save(QStringLiteral("800-00-0003"),
                                         QString(row.arg(QStringLiteral("800-00-0003")))
                                             .replace(QStringLiteral("01/05/1964"), QStringLiteral("99/99/9999")))
                                 << "22023";
    // Only the 20th value changes: the pair '000','0' occurs once in the array.
    QTest::newRow("a position beyond its list")
        << save(QStringLiteral("800-00-0004"),
                QString(row.arg(QStringLiteral("800-00-0004")))
                    .replace(QStringLiteral("'000','0'"), QStringLiteral("'000','99'")))
        << "22023";
    // Asks for one number and saves another.
    QTest::newRow("another number than the look-up's")
        << QStringLiteral("SELECT candidate_ask('800-00-0005') AS request \\gset\nSELECT candidate_save(:request, "
                          "'800-00-0006', %1, false, NULL);\n")
               .arg(row.arg(QStringLiteral("800-00-0006")))
        << "22023";
    QTest::newRow("without a look-up") << QStringLiteral("SELECT candidate_save(1, '800-00-0007', %1, false, NULL);\n")
                                              .arg(row.arg(QStringLiteral("800-00-0007")))
                                       << "22023";
    // Asking and saving inside one transaction is refused with the same code as reading an answer
    // in one transaction in attacks.
    QTest::newRow("asked in the same transaction") << QStringLiteral("BEGIN;\n")
            + save(QStringLiteral("800-00-0008"), row.arg(QStringLiteral("800-00-0008")))
            + QStringLiteral("COMMIT;\n") << "25001";
    // Saving under the sample's stored number must end without an error.
    QTest::newRow("probing a number by a save") << save(kSample, row.arg(kSample)) << "";
}

void AttackTest::savesRefused()
{
    QFETCH(QString, script);
    QFETCH(QString, refused);
    static int savers = 0;
    // As in attacks, a new role for each row: saver_1, saver_2 and so on.
    const QString saver = addStation(QStringLiteral("saver_%1").arg(++savers));
    const ChildResult result = psqlAs(saver, script);
    const QString said = QString::fromUtf8(result.out + result.err);
    if (refused.isEmpty())
        QVERIFY2(!result.err.contains("ERROR:"), qPrintable(said));
    else
        QVERIFY2(said.contains(QStringLiteral("ERROR:  %1:").arg(refused)), qPrintable(said));
    // A refused save stores nothing.
    if (!refused.isEmpty()) {
        // Counts, as superuser, the rows from this array and any first name over 20 characters, so
        // a stored long name would also be caught.
        const QString stored = m_server->psql(
            QStringLiteral("candidates"),
            QStringLiteral("SELECT count(*) FROM tblcandidate WHERE first_name = 'Eve' OR length(first_name) > 20"));
        QCOMPARE(stored, QStringLiteral("1"));  // the one stored row of the first case
    }
}

// Values travel as protocol parameters: no trainee's number in any statement text the server
// shows (pg_stat_activity) or logs when a statement fails.
void AttackTest::noValueInStatementsOrLog()
{
    // A number not used elsewhere in the test, so finding it in the log or the statements can only
    // come from this test.
    const QString number = QStringLiteral("801-23-4567");
    dao::Database beta(StoreLocation::server(conninfoOf(QStringLiteral("beta"))));
    beta.checkSchema();
    QVERIFY(!beta.lookup(number));
    CandidateRow bad = CandidateSchema::sampleTrainee();
    bad[CandidateSchema::ss_no] = number;
    // An impossible birthday: the server must refuse the save outright.
    bad[CandidateSchema::birth_date] = QStringLiteral("99/99/9999");
    try {
        beta.saveRow(number, bad, std::nullopt);
        QFAIL("the server stored a row it must refuse");
    } catch (const dao::DaoError &error) {
        // A refusal must be marked permanent, not one a caller would retry.
        QVERIFY(!error.transient());
    }
    // pg_stat_activity keeps each of beta's sessions' last statement text. It must name a store
    // function but not the number.
    const QString statements = m_server->psql(QStringLiteral("candidates"),
                                              QStringLiteral("SELECT string_agg(query, ' | ') FROM "
                                                             "pg_stat_activity WHERE usename = 'beta'"));
    QVERIFY2(statements.contains(QLatin1String("candidate_")), qPrintable(statements));
    QVERIFY2(!statements.contains(number), qPrintable(statements));
    // The TestServer's log in its folder. "may not be stored" shows the refused save reached the
    // log.
    QFile log(QDir(m_server->folder()).filePath(QStringLiteral("server.log")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray logged = log.readAll();
    QVERIFY(logged.contains("may not be stored"));
    QVERIFY2(!logged.contains(number.toUtf8()), "the server's log holds the number");
}

// Many connections with one station's credentials: the station's own limit, never the server's.
void AttackTest::connectionsLimited()
{
    const QString attacker = addStation(QStringLiteral("crowd"));
    std::vector<std::unique_ptr<QProcess>> crowd;
    // A hundred psql sessions, each sleeping 20 s, all with the crowd station's credentials.
    for (int i = 0; i < 100; ++i) {
        auto psql = std::make_unique<QProcess>();
        psql->setProcessEnvironment(m_env);
        psql->start(QStringLiteral("psql"),
                    {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-d"), conninfoOf(attacker),
                     QStringLiteral("-c"), QStringLiteral("SELECT pg_sleep(20)")});
        crowd.push_back(std::move(psql));
    }
    // Gives the sessions time to connect before counting.
    QThread::msleep(2000);
    const int held = m_server
                         ->psql(QStringLiteral("candidates"),
                                QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE usename = 'crowd'"))
                         .toInt();
    // At most the 3 connections addStation gave the station, whatever the number tried.
    QVERIFY2(held <= 3, qPrintable(QString::number(held)));
    // The server still has room for other stations and for the officer.
    secondStationWorks();
    {
        dao::Database officer(StoreLocation::server(conninfoOf(QStringLiteral("officer"))));
        officer.checkSchema();
    }
    // Killed and reaped so no session outlives the test.
    for (auto &psql : crowd) {
        psql->kill();
        psql->waitForFinished();
    }
}

// A station that leaves a transaction open after a look-up holds up no other station.
void AttackTest::idleTransactionHoldsNobody()
{
    const QString attacker = addStation(QStringLiteral("idler"));
    QProcess idle;
    idle.setProcessEnvironment(m_env);
    // The write channel is never closed, so psql keeps waiting for more script after the two
    // lines.
    idle.start(QStringLiteral("psql"),
               {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-d"), conninfoOf(attacker),
                QStringLiteral("-f"), QStringLiteral("-")});
    // psql waits for more of its script: the transaction stays open after the look-up.
    idle.write(QStringLiteral("BEGIN;\nSELECT candidate_ask('%1');\n").arg(kSample).toUtf8());
    // Polls for up to 20 s until the session is open and waiting inside its transaction.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->psql(QStringLiteral("candidates"),
                                             QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE usename = "
                                                            "'idler' AND state = 'idle in transaction'")),
                              QStringLiteral("1"), 20000);
    // Waiting on the idle station's rows, the look-up would fail at the lock's timeout.
    secondStationWorks();
    // Killing psql ends its connection, and the server then rolls back the open transaction.
    idle.kill();
    idle.waitForFinished();
}

// A schema in which every role may create: a station could put a function of its own where the
// store's functions look, so the store is not made there.
void AttackTest::writableSchemaRefused()
{
    m_server->psql(QStringLiteral("candidates"),
                   QStringLiteral("CREATE SCHEMA open_to_all AUTHORIZATION centre_admin; "
                                  "GRANT CREATE, USAGE ON SCHEMA open_to_all TO PUBLIC"));
    // options='-csearch_path=...' in the connection string makes the server look in open_to_all
    // first, so init would create the store there.
    const ChildResult init
        = run(program("RELIABILITY_CANDIDATE_DB"),
              {QStringLiteral("init"), QStringLiteral("--server"),
               conninfoOf(QStringLiteral("centre_admin")) + QStringLiteral(" options='-csearch_path=open_to_all'")},
              m_env);
    // init refuses with exit code 2 and names the schema.
    QCOMPARE(init.exitCode, 2);
    QVERIFY2(init.err.contains("every role may create objects in the schema open_to_all"), qPrintable(init.describe()));
    // Nothing was created in the open schema.
    QCOMPARE(m_server->psql(QStringLiteral("candidates"),
                            QStringLiteral("SELECT count(*) FROM pg_tables WHERE schemaname = 'open_to_all'")),
             QStringLiteral("0"));
}

// Runs the slots in order under a QCoreApplication, with no widgets.
QTEST_GUILESS_MAIN(AttackTest)
#include "reliability_attack_test.moc"
