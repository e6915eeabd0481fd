// Stations that share one store and a store that fails: two controls on one registration (no
// save silently undoes another), faults that may pass (the form is kept and Save tries again)
// against faults that will not, a registered trainee let in by a file the station cannot write
// now, and every wait on the server bounded: a synchronous standby that never answers, a
// backend stopped mid-session, a failover during the save.

#include "db/Database.h"
#include "db/Station.h"
#include "db/Transaction.h"
#include "db/Workspace.h"
#include "platform/Settings.h"
#include "support/TestServer.h"
#include "support/WidgetTestSupport.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <csignal>
#include <optional>
#include <thread>

namespace {

const QString kNumber = QStringLiteral("987-65-4321");
const QString kSaveAgain = QStringLiteral("Error saving record.\rClick 'Save' to try again.");
const QString kChanged = QStringLiteral(
    "This registration was changed at another station meanwhile.\rYour changes were not saved; the stored "
    "registration is shown.");
const QString kRegistered = QStringLiteral(
    "This number was registered at another station meanwhile.\rYour registration was not saved; the stored one is "
    "shown.");
// The bound of a look-up or a save, and what the test allows beyond it for its own steps.
constexpr int kBoundMs = 10000;
constexpr int kSlackMs = 500;

QStringList boxTexts(const ShownControl &s)
{
    QStringList texts;
    for (const auto &box : s.boxes.shown) {
        texts << box.text;
        if (box.title != QLatin1String("Login"))
            texts << QStringLiteral("(title %1)").arg(box.title);
    }
    return texts;
}

// Presses Save and measures how long the control took to come back.
qint64 timedSave(ShownControl &s)
{
    QElapsedTimer clock;
    clock.start();
    s.click("cmdSave");
    return clock.elapsed();
}

}  // namespace

class StationTest : public QObject
{
    Q_OBJECT

private slots:
    void lostUpdateRefused_data();
    void lostUpdateRefused();
    void twoNewRegistrationsOfOneNumber_data();
    void twoNewRegistrationsOfOneNumber();
    void faults_data();
    void faults();
    void registeredTraineeLetIn_data();
    void registeredTraineeLetIn();
    void synchronousStandbyDown();
    void backendStopped();
    void failoverDuringSave();
    void connectionOpenedAhead();
    void openingAheadFailed();
    void connectionOpenedAheadStopped();
};

void StationTest::lostUpdateRefused_data()
{
    QTest::addColumn<int>("engine");
    for (const auto &[name, engine] : engines())
        QTest::newRow(name) << int(engine);
}

// Station 1 sits on the viewing screen; station 2 changes the city and saves; station 1 then
// changes the e-mail and saves: refused, and shown the registration as station 2 left it, from
// which its change is made again and saved.
void StationTest::lostUpdateRefused()
{
    QFETCH(int, engine);
    TempStation station{StoreLocation::Engine(engine)};
    auto stored = sampleRow(kNumber, "Una", "Same");
    stored["h_city"] = "Springfield";
    station.insertRow(stored);

    ShownControl one;
    one.enterNumber(kNumber);
    one.click("cmdViewReg");
    ShownControl two;
    two.enterNumber(kNumber);
    two.click("cmdViewReg");
    two.click("cmdEditRegistration");
    two.child<QLineEdit>("txth_city")->setText("Baltimore");
    two.click("cmdSave");
    QCOMPARE(two.screen(), QStringLiteral("finished"));
    QCOMPARE(int(two.control->mblnExam), -1);

    one.click("cmdEditRegistration");
    QCOMPARE(one.fieldText("txth_city"), QStringLiteral("Springfield"));
    one.child<QLineEdit>("txtemail")->setText("una@example.org");
    one.click("cmdSave");
    QCOMPARE(boxTexts(one).last(), kChanged);
    QCOMPARE(one.screen(), QStringLiteral("viewing"));
    QCOMPARE(int(one.control->mblnGo), 0);
    QCOMPARE(one.fieldText("txth_city"), QStringLiteral("Baltimore"));
    QCOMPARE(one.fieldText("txtemail"), QString());
    QCOMPARE(fieldState(one.child("txtemail")), QStringLiteral("read-only"));
    auto rows = station.rows(kNumber);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].value("h_city").toString(), QStringLiteral("Baltimore"));
    QCOMPARE(rows[0].value("email").toString(), QString());

    // Make Changes starts again from what is stored: both changes stand.
    one.click("cmdEditRegistration");
    one.child<QLineEdit>("txtemail")->setText("una@example.org");
    one.click("cmdSave");
    QCOMPARE(one.screen(), QStringLiteral("finished"));
    QCOMPARE(int(one.control->mblnExam), -1);
    QCOMPARE(one.control->mstrLoginName, QStringLiteral("Una Same"));
    rows = station.rows(kNumber);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].value("h_city").toString(), QStringLiteral("Baltimore"));
    QCOMPARE(rows[0].value("email").toString(), QStringLiteral("una@example.org"));
    QCOMPARE(one.boxes.unexpected + two.boxes.unexpected, 0);
}

void StationTest::twoNewRegistrationsOfOneNumber_data()
{
    lostUpdateRefused_data();
}

// Two stations register one new number: the first save wins, the second is told and shown the
// stored registration; it may then go on under it (OK).
void StationTest::twoNewRegistrationsOfOneNumber()
{
    QFETCH(int, engine);
    TempStation station{StoreLocation::Engine(engine)};
    ShownControl one;
    one.enterNumber(kNumber);
    one.click("cmdRegisterNew");
    ShownControl two;
    two.enterNumber(kNumber);
    two.click("cmdRegisterNew");
    one.typeRegistration("Una", "Same");
    two.typeRegistration("Dos", "Same");
    two.click("cmdSave");
    QCOMPARE(two.screen(), QStringLiteral("finished"));
    QCOMPARE(two.control->mstrLoginName, QStringLiteral("Dos Same"));

    one.click("cmdSave");
    QCOMPARE(boxTexts(one), QStringList{kRegistered});
    QCOMPARE(one.screen(), QStringLiteral("viewing"));
    QCOMPARE(one.fieldText("txtfirst_name"), QStringLiteral("Dos"));
    const auto rows = station.rows(kNumber);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].value("first_name").toString(), QStringLiteral("Dos"));

    one.click("cmdOK");
    QCOMPARE(one.screen(), QStringLiteral("finished"));
    QCOMPARE(int(one.control->mblnExam), -1);
    QCOMPARE(one.control->mstrLoginName, QStringLiteral("Dos Same"));
    QCOMPARE(station.rows(kNumber).size(), 1);
}

void StationTest::faults_data()
{
    QTest::addColumn<int>("engine");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("retry");  // the form kept and Save offered again; else finished with the error
    const int file = int(StoreLocation::Engine::SQLite);
    const int server = int(StoreLocation::Engine::PostgreSQL);
    QTest::newRow("file, lock held by an import") << file << "import lock" << true;
    QTest::newRow("file, full disk") << file << "full disk" << true;
    QTest::newRow("file, broken table") << file << "broken table" << false;
    QTest::newRow("server, server down") << server << "server down" << true;
    QTest::newRow("server, lock held by an import") << server << "import lock" << true;
    QTest::newRow("server, statement timeout") << server << "statement timeout" << true;
    QTest::newRow("server, rights refused") << server << "rights refused" << false;
    QTest::newRow("server, broken table") << server << "broken table" << false;
}

// The fault strikes between the look-up and the save of a new registration. A fault that may
// pass keeps the form; once it has passed, Save again stores one row.
void StationTest::faults()
{
    QFETCH(int, engine);
    QFETCH(QString, fault);
    QFETCH(bool, retry);
    TempStation station{StoreLocation::Engine(engine)};
    const bool server = station.engine() == StoreLocation::Engine::PostgreSQL;
    // The station's file on a small disk of its own from the start: the control opens it there.
    std::optional<SmallFilesystem> disk;
    if (fault == "full disk") {
        disk.emplace(station.folder());
        QVERIFY2(disk->error().isEmpty(), qPrintable(disk->error()));
    }
    ShownControl s;
    s.enterNumber(kNumber);
    s.click("cmdRegisterNew");
    s.typeRegistration("Ann", "Same");

    std::unique_ptr<dao::Database> importer;
    std::unique_ptr<dao::Transaction> import;
    if (fault == "full disk") {
        QVERIFY2(disk->fill(), qPrintable(disk->error()));
    } else if (fault == "import lock") {
        importer = std::make_unique<dao::Database>(station.location());
        import = std::make_unique<dao::Transaction>(*importer, dao::Lock::onTable());
    } else if (fault == "server down") {
        station.disconnect();
        TestServer::shared().stopFast();
    } else if (fault == "statement timeout" || fault == "rights refused") {
        // The server's own answers, as a statement timeout or a role without INSERT gives them.
        const QString state = fault == "statement timeout" ? "57014" : "42501";
        station.execute(QStringLiteral("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE "
                                       "EXCEPTION 'refused' USING ERRCODE = '%1'; END $$")
                            .arg(state));
        station.execute("CREATE TRIGGER refuse BEFORE INSERT ON tblCandidate FOR EACH ROW EXECUTE FUNCTION refuse()");
    } else if (fault == "broken table") {
        station.execute("ALTER TABLE tblCandidate DROP COLUMN email");
    }

    const qint64 elapsed = timedSave(s);
    QVERIFY2(elapsed < kBoundMs + kSlackMs, qPrintable(QString::number(elapsed)));
    if (server && !TestServer::sharedRunning())
        TestServer::shared().start();
    if (!retry) {
        QCOMPARE(s.screen(), QStringLiteral("finished"));
        QCOMPARE(s.child<QLabel>("lblNotify")->text(), QStringLiteral("Error in registering."));
        QCOMPARE(int(s.control->mblnGo), -1);
        QCOMPARE(int(s.control->mblnExam), 0);
        return;
    }
    QCOMPARE(boxTexts(s), QStringList{kSaveAgain});
    QCOMPARE(s.screen(), QStringLiteral("new form"));
    QCOMPARE(int(s.control->mblnGo), 0);
    QCOMPARE(s.fieldText("txtfirst_name"), QStringLiteral("Ann"));
    QCOMPARE(s.fieldText("txth_phone"), QStringLiteral("703 555-0100"));
    QCOMPARE(fieldState(s.child("txtfirst_name")), QStringLiteral("editable"));
    QVERIFY(station.rows(kNumber).isEmpty());

    // The fault passes; Save again lands one row.
    import.reset();
    importer.reset();
    if (disk)
        disk->empty();
    if (fault == "statement timeout")
        station.execute("DROP TRIGGER refuse ON tblCandidate");
    s.click("cmdSave");
    QCOMPARE(s.screen(), QStringLiteral("finished"));
    QCOMPARE(int(s.control->mblnExam), -1);
    QCOMPARE(s.control->mstrLoginName, QStringLiteral("Ann Same"));
    const auto rows = station.rows(kNumber);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].value("first_name").toString(), QStringLiteral("Ann"));
}

void StationTest::registeredTraineeLetIn_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("file on a full disk") << "full disk";
    QTest::newRow("file of mode 0444") << "mode 0444";
    // An import whose changes outgrow SQLite's page cache, not yet committed.
    QTest::newRow("file held by an import under way") << "import under way";
}

// A registered trainee is let in by a file the station cannot write now: OK finds the trainee,
// and the finished screen shows the name.
void StationTest::registeredTraineeLetIn()
{
    QFETCH(QString, fault);
    TempStation station;
    station.insertRow(sampleRow(kNumber, "Una", "Same"));
    station.disconnect();
    std::optional<SmallFilesystem> disk;
    std::optional<FileModesBind> modes;
    std::optional<ImportUnderWay> import;
    if (fault == "full disk") {
        disk.emplace(station.folder());
        QVERIFY2(disk->error().isEmpty(), qPrintable(disk->error()));
        QVERIFY2(disk->fill(), qPrintable(disk->error()));
    } else if (fault == "mode 0444") {
        QVERIFY(QFile::setPermissions(station.databasePath(),
                                      QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup | QFile::ReadOther));
        modes.emplace();
        QVERIFY2(modes->error().isEmpty(), qPrintable(modes->error()));
    } else {
        import.emplace(station.location(), 20000);
        QVERIFY2(import->error().isEmpty(), qPrintable(import->error()));
    }

    ShownControl s;
    s.enterNumber(kNumber);
    QCOMPARE(s.screen(), QStringLiteral("registered"));
    QCOMPARE(s.child<QLabel>("lblName")->text(), QStringLiteral("Una Same"));
    s.click("cmdGoAhead");
    QCOMPARE(s.screen(), QStringLiteral("finished"));
    QCOMPARE(s.child<QLabel>("lblNotify")->text(), QStringLiteral("Registration Complete."));
    QVERIFY(s.child<QLabel>("lblName")->isVisible());
    QCOMPARE(s.child<QLabel>("lblName")->text(), QStringLiteral("Una Same"));
    QCOMPARE(int(s.control->mblnExam), -1);
    QCOMPARE(s.control->mstrLoginName, QStringLiteral("Una Same"));
    QCOMPARE(boxTexts(s), QStringList());
    if (import)
        QVERIFY2(import->error().isEmpty(), qPrintable(import->error()));
}

namespace {

// A server of the test's own holding an empty candidate table, named by the station's setting.
struct OwnServer
{
    explicit OwnServer(const TestServer::Options &options = {}) : server(options)
    {
        conninfo = server.createCandidateDatabase();
        Settings::setDatabaseServer(conninfo);
    }
    ~OwnServer() { Settings::setDatabaseServer(QString()); }
    int rows() const
    {
        const QString schema = conninfo.section(QStringLiteral("search_path="), 1).section(QLatin1Char('\''), 0, 0);
        return server.psql(QString(), QStringLiteral("SELECT count(*) FROM %1.tblcandidate").arg(schema)).toInt();
    }
    TestServer server;
    QString conninfo;
};

}  // namespace

// Commits wait for a synchronous standby that never comes: the save ends within the bound and
// says what is true, here that the registration stands on the server (the wait was cancelled
// after the commit was written).
void StationTest::synchronousStandbyDown()
{
    OwnServer own;
    own.server.psql(QString(), "ALTER SYSTEM SET synchronous_standby_names = 'nobody'");
    own.server.psql(QString(), "SELECT pg_reload_conf()");
    ShownControl s;
    s.enterNumber(kNumber);
    QCOMPARE(s.screen(), QStringLiteral("new"));
    s.click("cmdRegisterNew");
    s.typeRegistration("Ann", "Same");
    const qint64 elapsed = timedSave(s);
    QVERIFY2(elapsed < kBoundMs + kSlackMs, qPrintable(QString::number(elapsed)));
    const int stored = own.rows();
    if (s.screen() == QLatin1String("finished")) {
        QCOMPARE(int(s.control->mblnExam), -1);
        QCOMPARE(stored, 1);
    } else {
        QCOMPARE(boxTexts(s), QStringList{kSaveAgain});
        QCOMPARE(stored, 0);
    }
    qInfo("save with the synchronous standby down: %lld ms, %s", elapsed,
          stored ? "saved (committed on the primary)" : "not saved");
}

// The station's backend stops (SIGSTOP) while the trainee types: the save gives up on it before
// the bound, reconnects and lands, and never waits longer than the bound.
void StationTest::backendStopped()
{
    OwnServer own;
    ShownControl s;
    s.enterNumber(kNumber);
    s.click("cmdRegisterNew");
    s.typeRegistration("Ann", "Same");
    // The station names itself to the server as user@host.
    const QString pids
        = own.server.psql(QString(),
                          QStringLiteral("SELECT pid FROM pg_stat_activity WHERE application_name = '%1' AND pid <> "
                                         "pg_backend_pid()")
                              .arg(dao::stationName()));
    QVERIFY2(!pids.isEmpty() && !pids.contains(QLatin1Char('\n')), qPrintable(pids));
    const pid_t backend = pid_t(pids.toLongLong());
    QCOMPARE(::kill(backend, SIGSTOP), 0);
    const auto resume = qScopeGuard([backend] { ::kill(backend, SIGCONT); });
    const qint64 elapsed = timedSave(s);
    QVERIFY2(elapsed < kBoundMs + kSlackMs, qPrintable(QString::number(elapsed)));
    const int stored = own.rows();
    if (s.screen() == QLatin1String("finished")) {
        QCOMPARE(int(s.control->mblnExam), -1);
        QCOMPARE(stored, 1);
    } else {
        QCOMPARE(boxTexts(s), QStringList{kSaveAgain});
        QCOMPARE(stored, 0);
    }
    qInfo("save with the station's backend stopped: %lld ms, %s", elapsed, stored ? "saved" : "not saved");
}

// A primary with a synchronous standby; the station names both with target_session_attrs.
// The primary goes down: Save keeps the form (no server takes writes). The standby is promoted
// while the next save reconnects: it lands there, within the bound.
void StationTest::failoverDuringSave()
{
    TestServer::Options primaryOptions;
    primaryOptions.primary = true;
    TestServer primary(primaryOptions);
    TestServer::Options standbyOptions;
    standbyOptions.standbyOf = primary.conninfo();
    TestServer standby(standbyOptions);
    QTRY_COMPARE_WITH_TIMEOUT(primary.psql(QString(), QStringLiteral("SELECT sync_state FROM pg_stat_replication")),
                              QStringLiteral("sync"), 30000);
    const QString single = primary.createCandidateDatabase();
    const QString options = single.mid(single.indexOf(QLatin1String(" options=")));
    Settings::setDatabaseServer(QStringLiteral("host=127.0.0.1,127.0.0.1 port=%1,%2 dbname=postgres user=postgres "
                                               "target_session_attrs=read-write")
                                    .arg(primary.port())
                                    .arg(standby.port())
                                + options);
    const auto unset = qScopeGuard([] { Settings::setDatabaseServer(QString()); });

    ShownControl s;
    s.enterNumber(kNumber);
    s.click("cmdRegisterNew");
    s.typeRegistration("Ann", "Same");
    primary.stopImmediate();
    qint64 elapsed = timedSave(s);
    QVERIFY2(elapsed < kBoundMs + kSlackMs, qPrintable(QString::number(elapsed)));
    QCOMPARE(boxTexts(s), QStringList{kSaveAgain});
    QCOMPARE(s.screen(), QStringLiteral("new form"));

    std::thread promote([&standby] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        standby.promote();
    });
    elapsed = timedSave(s);
    promote.join();
    QVERIFY2(elapsed < kBoundMs + kSlackMs, qPrintable(QString::number(elapsed)));
    QCOMPARE(s.screen(), QStringLiteral("finished"));
    QCOMPARE(int(s.control->mblnExam), -1);
    const QString schema = options.section(QStringLiteral("search_path="), 1).section(QLatin1Char('\''), 0, 0);
    QCOMPARE(standby.psql(QString(), QStringLiteral("SELECT first_name FROM %1.tblcandidate").arg(schema)),
             QStringLiteral("Ann"));
    qInfo("save during a failover: landed on the promoted standby %lld ms after Save", elapsed);
}

namespace {

// The station's connections to the shared server (as "pid state" lines), the test's own
// connection and any kept by the process before closed first.
QStringList stationBackends()
{
    const QString lines = TestServer::shared().psql(
        QString(),
        QStringLiteral("SELECT pid || ' ' || state FROM pg_stat_activity WHERE application_name = '%1' AND "
                       "pid <> pg_backend_pid() ORDER BY pid")
            .arg(dao::stationName()));
    return lines.isEmpty() ? QStringList() : lines.split(QLatin1Char('\n'));
}

// Stores the sample trainee, then closes every connection the test and the process hold, so that
// the station's are the only ones the server shows.
void storeOneTraineeAndDisconnect(TempStation &station)
{
    station.insertRow(sampleRow(kNumber, "Una", "Same"));
    station.disconnect();
    dao::DBEngine::instance().Workspaces(0).Close();
}

}  // namespace

// The server's connection is opened while the trainee types the number (on the control's store
// thread) and serves the whole login: one connection throughout, never inside a transaction
// between clicks. It closes with its control; the next control opens its own.
void StationTest::connectionOpenedAhead()
{
    TempStation station{StoreLocation::Engine::PostgreSQL};
    storeOneTraineeAndDisconnect(station);
    QTRY_COMPARE(stationBackends(), QStringList());

    QString backend;
    {
        ShownControl one;
        auto *number = one.child<QLineEdit>("mskSocial");
        number->setFocus(Qt::OtherFocusReason);
        Keys::type(QStringLiteral("9"));
        QTRY_COMPARE(stationBackends().size(), 1);
        backend = stationBackends().constFirst().section(QLatin1Char(' '), 0, 0);
        Keys::type(QStringLiteral("87654321"));
        QCOMPARE(number->text(), kNumber);
        one.click("cmdOKSocial");
        QCOMPARE(one.screen(), QStringLiteral("registered"));
        QCOMPARE(stationBackends(), QStringList{backend + " idle"});
        // Readying the connection asked nothing: one look-up counted (OK's), one entry.
        const QString schema
            = station.location().target.section(QStringLiteral("search_path="), 1).section(QLatin1Char('\''), 0, 0);
        QCOMPARE(
            TestServer::shared().psql(
                QString(),
                QStringLiteral("SELECT string_agg(what || ' ' || ss_no, ',') FROM %1.tblcandidateaudit").arg(schema)),
            QStringLiteral("look-up ") + kNumber);
        QCOMPARE(TestServer::shared().psql(QString(),
                                           QStringLiteral("SELECT count(*) FROM %1.tbllookuprequest").arg(schema)),
                 QStringLiteral("1"));
        one.click("cmdViewReg");
        one.click("cmdEditRegistration");
        QCOMPARE(stationBackends(), QStringList{backend + " idle"});
        one.child<QLineEdit>("txth_city")->setText("Baltimore");
        one.click("cmdSave");
        QCOMPARE(one.screen(), QStringLiteral("finished"));
        QCOMPARE(stationBackends(), QStringList{backend + " idle"});
    }
    QTRY_COMPARE(stationBackends(), QStringList());
    ShownControl two;
    two.enterNumber(kNumber);
    QCOMPARE(two.screen(), QStringLiteral("registered"));
    QCOMPARE(two.child<QLabel>("lblName")->text(), QStringLiteral("Una Same"));
    QCOMPARE(stationBackends().size(), 1);
    QVERIFY(stationBackends().constFirst() != backend + " idle");
    QCOMPARE(two.boxes.unexpected, 0);
}

// The server is down while the trainee types: the opening ahead fails. Once the server is back,
// OK does not take that old failure for its answer: it connects.
void StationTest::openingAheadFailed()
{
    TempStation station{StoreLocation::Engine::PostgreSQL};
    storeOneTraineeAndDisconnect(station);
    TestServer::shared().stopFast();
    const auto restart = qScopeGuard([] {
        if (!TestServer::sharedRunning())
            TestServer::shared().start();
    });
    // The store logs the refused connection (from the thread that opens ahead).
    static QAtomicInt storeFailures;
    static QtMessageHandler previous = nullptr;
    storeFailures = 0;
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
        if (qstrcmp(context.category, "prjdaro.store") == 0)
            storeFailures.fetchAndAddOrdered(1);
        previous(type, context, text);
    });
    const auto uninstall = qScopeGuard([] { qInstallMessageHandler(previous); });
    ShownControl s;
    s.child<QLineEdit>("mskSocial")->setFocus(Qt::OtherFocusReason);
    Keys::type(QStringLiteral("987654321"));
    QTRY_VERIFY(storeFailures.loadAcquire() > 0);
    TestServer::shared().start();
    s.click("cmdOKSocial");
    QCOMPARE(s.screen(), QStringLiteral("registered"));
    QCOMPARE(s.boxes.unexpected, 0);
}

// The server stops answering on the connection opened while the trainee typed (its backend
// stopped): OK ends within the bound and, the fault being one that may pass, keeps the number
// screen for OK again; once the backend goes on, OK works.
void StationTest::connectionOpenedAheadStopped()
{
    TempStation station{StoreLocation::Engine::PostgreSQL};
    storeOneTraineeAndDisconnect(station);
    QTRY_COMPARE(stationBackends(), QStringList());
    ShownControl s;
    s.child<QLineEdit>("mskSocial")->setFocus(Qt::OtherFocusReason);
    Keys::type(QStringLiteral("987654321"));
    QTRY_COMPARE(stationBackends().size(), 1);
    QTRY_VERIFY(stationBackends().constFirst().endsWith(QLatin1String(" idle")));
    const pid_t backend = pid_t(stationBackends().constFirst().section(QLatin1Char(' '), 0, 0).toLongLong());
    QCOMPARE(::kill(backend, SIGSTOP), 0);
    auto resume = qScopeGuard([backend] { ::kill(backend, SIGCONT); });

    QElapsedTimer clock;
    clock.start();
    s.click("cmdOKSocial");
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(elapsed < kBoundMs + kSlackMs, qPrintable(QString::number(elapsed)));
    QCOMPARE(s.screen(), QStringLiteral("number"));
    QCOMPARE(s.child<QLabel>("lblError")->text(), QStringLiteral("The database is busy. Please click 'OK' again."));
    QCOMPARE(int(s.control->mblnGo), 0);
    qInfo("OK on a connection opened ahead whose backend stopped: %lld ms", elapsed);

    ::kill(backend, SIGCONT);
    resume.dismiss();
    s.click("cmdOKSocial");
    QCOMPARE(s.screen(), QStringLiteral("registered"));
    QCOMPARE(s.child<QLabel>("lblName")->text(), QStringLiteral("Una Same"));
}

QTEST_MAIN(StationTest)
#include "usrLogin_station_test.moc"
