// A centre's morning: a class of 40 starts at 40 stations within one minute, half of them
// registered, half new, and every trainee gets in, whether each station logs in with a role of
// its own or all share one role behind one address. A station that tries unregistered numbers
// is stopped within 30 while the others go on; the table's owner and the officer are never
// limited; a trainee refused for a minute keeps the number and gets in after it.

#include "Reliability.h"

#include "db/Database.h"
#include "record/clsDatabaseAccess.h"
#include "support/TestServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Reliability;

class MorningTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void classGetsIn_data();
    void classGetsIn();
    void proberStoppedWithinThirty();
    void ownerAndOfficerUnlimited();
    void refusedTraineeGetsInAfterTheMinute();

private:
    QString conninfoOf(const QString &role) const
    {
        return QStringLiteral("host=127.0.0.1 port=%1 dbname=candidates user=%2").arg(m_server->port()).arg(role);
    }
    void addStation(const QString &name);
    void setClock(const QString &at) { m_server->setStoreClock(conninfoOf(QStringLiteral("centre_admin")), at); }
    // One trainee's login as the control makes it: OK looks the number up; a new trainee
    // registers; the finished screen reads the name again. Whether the trainee got in.
    bool login(const QString &role, const QString &number, bool registered);

    std::unique_ptr<TestServer> m_server;
    QTemporaryDir m_home;
    QString m_passwords;
    QProcessEnvironment m_env;
};

void MorningTest::addStation(const QString &name)
{
    dao::Database owner(StoreLocation::server(conninfoOf(QStringLiteral("centre_admin"))));
    const dao::StationAccount account = owner.addStation(name, 3);
    QFile file(m_passwords);
    QVERIFY(file.open(QIODevice::Append));
    file.write(QStringLiteral("127.0.0.1:%1:*:%2:%3\n").arg(m_server->port()).arg(name, account.password).toUtf8());
}

bool MorningTest::login(const QString &role, const QString &number, bool registered)
{
    try {
        clsDatabaseAccess store(StoreLocation::server(conninfoOf(role)));
        store.setSocialNumber(number);
        if (store.found() != registered)
            return false;
        if (!registered) {
            CandidateRow row = CandidateSchema::sampleTrainee();
            row[CandidateSchema::ss_no] = number;
            if (store.database().saveRow(number, row, std::nullopt) != dao::Database::SaveResult::Saved)
                return false;
        }
        return store.found() && !store.StudentName().trimmed().isEmpty();
    } catch (const dao::DaoError &error) {
        qWarning("%s at %s: %s", qPrintable(role), qPrintable(Reliability::masked(number.toUtf8())),
                 qPrintable(error.text()));
        return false;
    }
}

void MorningTest::initTestCase()
{
    m_server = std::make_unique<TestServer>();
    m_server->psql(QString(),
                   QStringLiteral("CREATE ROLE centre_admin LOGIN CREATEROLE PASSWORD 'admin-secret'; "
                                  "CREATE ROLE officer LOGIN PASSWORD 'officer-secret'; "
                                  "CREATE ROLE shared_station LOGIN PASSWORD 'shared-secret'"));
    m_server->psql(QString(), QStringLiteral("CREATE DATABASE candidates OWNER centre_admin"));
    m_passwords = QDir(m_home.path()).filePath(QStringLiteral("pgpass"));
    QFile file(m_passwords);
    QVERIFY(file.open(QIODevice::WriteOnly));
    for (const char *role : {"centre_admin:admin-secret", "officer:officer-secret", "shared_station:shared-secret"})
        file.write(QStringLiteral("127.0.0.1:%1:*:%2\n").arg(m_server->port()).arg(QLatin1String(role)).toUtf8());
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    m_env = QProcessEnvironment::systemEnvironment();
    m_env.insert(QStringLiteral("PGPASSFILE"), m_passwords);
    qputenv("PGPASSFILE", m_passwords.toLocal8Bit());

    // A centre still on one role for every station (as before stations had roles of their own),
    // beside forty stations with their own.
    const ChildResult init
        = run(program("RELIABILITY_CANDIDATE_DB"),
              {QStringLiteral("init"), QStringLiteral("--server"), conninfoOf(QStringLiteral("centre_admin")),
               QStringLiteral("--grant-officer"), QStringLiteral("officer"), QStringLiteral("--grant-station"),
               QStringLiteral("shared_station")},
              m_env);
    QVERIFY2(init.exitedNormally(), qPrintable(init.describe()));
    for (int s = 1; s <= 40; ++s)
        addStation(QStringLiteral("station_%1").arg(s, 2, 10, QLatin1Char('0')));
    // The registered half of two classes, imported by the officer beforehand.
    QStringList rows;
    for (int i = 0; i < 40; ++i)
        rows << QStringLiteral("('600-00-%1', 'Trainee', 'Number%2')").arg(i, 4, 10, QLatin1Char('0')).arg(i);
    m_server->psql(QStringLiteral("candidates"),
                   QStringLiteral("INSERT INTO tblcandidate (ss_no, first_name, last_name) VALUES %1")
                       .arg(rows.join(QLatin1Char(','))));
}

void MorningTest::classGetsIn_data()
{
    QTest::addColumn<bool>("ownRoles");
    QTest::addColumn<int>("firstNumber");
    QTest::newRow("a role per station") << true << 0;
    QTest::newRow("one role behind one address") << false << 20;
}

// 40 trainees within one minute of the server's clock, 20 registered and 20 new: all in.
void MorningTest::classGetsIn()
{
    QFETCH(bool, ownRoles);
    QFETCH(int, firstNumber);
    setClock(ownRoles ? QStringLiteral("2031-05-01 08:00:00+00") : QStringLiteral("2031-05-01 09:00:00+00"));
    int admitted = 0;
    for (int t = 0; t < 40; ++t) {
        const bool registered = t % 2 == 0;
        const int index = firstNumber + t / 2;
        const QString number = registered ? QStringLiteral("600-00-%1").arg(index, 4, 10, QLatin1Char('0'))
                                          : QStringLiteral("610-00-%1").arg(index, 4, 10, QLatin1Char('0'));
        const QString role = ownRoles ? QStringLiteral("station_%1").arg(t + 1, 2, 10, QLatin1Char('0'))
                                      : QStringLiteral("shared_station");
        if (login(role, number, registered))
            ++admitted;
    }
    QCOMPARE(admitted, 40);
    QCOMPARE(m_server->psql(QStringLiteral("candidates"),
                            QStringLiteral("SELECT count(*) FROM tblcandidateaudit WHERE what = 'look-up refused'")),
             QStringLiteral("0"));
    setClock(QString());
}

// A station trying unregistered numbers is refused by the 26th, whatever it asks then, while
// another station registers and finds.
void MorningTest::proberStoppedWithinThirty()
{
    setClock(QStringLiteral("2031-05-01 10:00:00+00"));
    dao::Database prober(StoreLocation::server(conninfoOf(QStringLiteral("station_01"))));
    int answered = 0;
    int refused = 0;
    for (int i = 0; i < 60; ++i) {
        try {
            prober.lookup(QStringLiteral("620-00-%1").arg(i, 4, 10, QLatin1Char('0')));
            ++answered;
        } catch (const dao::DaoError &error) {
            QCOMPARE(error.code(), int(dao::ErrLimited));
            ++refused;
        }
        if (i == 40)
            QVERIFY(login(QStringLiteral("station_02"), QStringLiteral("630-00-0001"), false));
    }
    QVERIFY2(answered < 30, qPrintable(QString::number(answered)));
    QCOMPARE(answered + refused, 60);
    // A registered number is refused too: the refusal tells nothing of the number.
    QVERIFY_THROWS_EXCEPTION(dao::DaoError, prober.lookup(QStringLiteral("600-00-0001")));
    QVERIFY(login(QStringLiteral("station_02"), QStringLiteral("630-00-0001"), true));
    // Each refusal is in the trail, by the server's record of the station.
    QCOMPARE(m_server->psql(QStringLiteral("candidates"),
                            QStringLiteral("SELECT count(*) FROM tblcandidateaudit WHERE what = 'look-up refused' AND "
                                           "role_name = 'station_01'")),
             QString::number(refused + 1));
    setClock(QString());
}

void MorningTest::ownerAndOfficerUnlimited()
{
    setClock(QStringLiteral("2031-05-01 11:00:00+00"));
    for (const QString &role : {QStringLiteral("centre_admin"), QStringLiteral("officer")}) {
        dao::Database db(StoreLocation::server(conninfoOf(role)));
        for (int i = 0; i < 150; ++i)
            QVERIFY(!db.lookup(QStringLiteral("640-00-%1").arg(i, 4, 10, QLatin1Char('0'))));
    }
    setClock(QString());
}

// The control refused for a minute: the number stays and the trainee is told to try again;
// after the minute the same number gets in.
void MorningTest::refusedTraineeGetsInAfterTheMinute()
{
    setClock(QStringLiteral("2031-05-01 12:00:00+00"));
    {
        dao::Database db(StoreLocation::server(conninfoOf(QStringLiteral("station_03"))));
        for (int i = 0; i < 25; ++i)
            QVERIFY(!db.lookup(QStringLiteral("650-00-%1").arg(i, 4, 10, QLatin1Char('0'))));
    }
    const QStringList login{QStringLiteral("login"), QStringLiteral("--server"),
                            conninfoOf(QStringLiteral("station_03")), QStringLiteral("600-00-0003"),
                            QStringLiteral("cmdGoAhead")};
    const ChildResult paused = run(program("RELIABILITY_STATION"), login, m_env);
    QVERIFY2(paused.exitedNormally(), qPrintable(paused.describe()));
    QCOMPARE(paused.json().value("mblnGo").toInt(), 0);
    QCOMPARE(paused.json().value("lblError").toString(),
             QStringLiteral("Too many look-ups from this station. Please try again in a minute."));
    QCOMPARE(paused.json().value("stoppedAt").toString(), QStringLiteral("cmdGoAhead"));

    setClock(QStringLiteral("2031-05-01 12:01:01+00"));
    const ChildResult admitted = run(program("RELIABILITY_STATION"), login, m_env);
    QVERIFY2(admitted.exitedNormally(), qPrintable(admitted.describe()));
    QCOMPARE(admitted.json().value("mblnExam").toInt(), -1);
    QCOMPARE(admitted.json().value("mstrLoginName").toString(), QStringLiteral("Trainee Number3"));
    setClock(QString());
}

QTEST_GUILESS_MAIN(MorningTest)
#include "reliability_morning_test.moc"
