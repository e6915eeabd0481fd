// candidate-db show-setting and log as a person at a terminal meets them: a hand-written server
// setting that holds a password is shown with the password masked, never as written; every
// column of the audit trail reaches the terminal escaped while json keeps each value exact; the
// number to look for can come from the standard input; entries are picked by station. The real
// executable runs in a child process.

#include "db/StoreLocation.h"
#include "officer/StoreFiles.h"
#include "platform/Settings.h"
#include "support/Program.h"
#include "support/RawSql.h"
#include "support/TestServer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run
{
    int status = -1;
    QByteArray out;
    QByteArray err;
};

Run runTool(const QStringList &arguments, const QString &home, const QByteArray &input = QByteArray())
{
    ProgramSetting setting;
    setting.input = input;
    setting.environment = environmentWithHome(home);
    const ProgramRun run = runProgram(QStringLiteral(CANDIDATE_DB), arguments, setting);
    return {run.exitCode, run.out, run.err};
}

// What a terminal acts on: escape sequences (ESC) and the bell that ends a title.
bool actsOnTerminal(const QByteArray &bytes)
{
    return bytes.contains('\x1b') || bytes.contains('\x07');
}

// A store of either engine with audit entries planted as the test writes them.
class Trail
{
public:
    explicit Trail(const QString &engine) : m_server(engine == QLatin1String("server"))
    {
        if (m_server) {
            m_conninfo = TestServer::shared().createCandidateDatabase();
        } else {
            StoreFiles::createDatabase(m_dir.path(), {});
            m_conninfo = QDir(m_dir.path()).filePath(Paths::kDatabaseFileName);
        }
    }
    bool server() const { return m_server; }
    QStringList selector() const
    {
        return m_server ? QStringList{QStringLiteral("--server"), m_conninfo}
                        : QStringList{QStringLiteral("--folder"), m_dir.path()};
    }
    // An entry: when (on the server a timestamp: it keeps its own form), what, number, station,
    // role.
    void add(const QString &at, const QString &number, const QString &station, const QString &role) const
    {
        RawSql raw(m_server ? StoreLocation::server(m_conninfo) : StoreLocation::file(m_conninfo));
        QSqlQuery query(raw.connection());
        query.prepare(QStringLiteral("INSERT INTO tblCandidateAudit (at_utc, what, ss_no, station, role_name, "
                                     "client_address, columns_changed) VALUES (%1, 'change', ?, ?, ?, '', ?)")
                          .arg(m_server ? QStringLiteral("?::timestamptz") : QStringLiteral("?")));
        for (const QString &value : {at, number, station, role, QStringLiteral("h_city")})
            query.addBindValue(value);
        if (!query.exec())
            qFatal("cannot add an audit entry: %s", qPrintable(query.lastError().text()));
    }

private:
    bool m_server = false;
    QTemporaryDir m_dir;
    QString m_conninfo;
};

}  // namespace

class LogTest : public QObject
{
    Q_OBJECT

private slots:
    void showSetting_data();
    void showSetting();
    void logEscaped_data();
    void logEscaped();
    void logNumberFromStandardInput_data();
    void logNumberFromStandardInput();
    void logByStation_data();
    void logByStation();
    void logHelp();

private:
    static void engines();
};

// A server setting written by hand that holds a password, however libpq reads one out of it, is
// shown as libpq reads it with the password as ***, followed by the refusal and its fix; exit
// status 2. One the control accepts is shown as written, exit status 0.
void LogTest::showSetting_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("byHand");  // the settings file's text written as a person would
    QTest::addColumn<QString>("shown");  // the line on the standard output
    QTest::addColumn<int>("status");

    QTest::newRow("accepted") << "host=db.example.org dbname=candidates user=station" << false
                              << "server: host=db.example.org dbname=candidates user=station" << 0;
    QTest::newRow("password") << "host=db dbname=c password=s3cret-one" << false
                              << "server: password=*** dbname=c host=db" << 2;
    QTest::newRow("written by hand") << "host=db password=s3cret-two user=station" << true
                                     << "server: user=station password=*** host=db" << 2;
    QTest::newRow("sslpassword") << "host=db sslkey=/k/station.key sslpassword=s3cret-three" << false
                                 << "server: host=db sslkey=/k/station.key sslpassword=***" << 2;
    QTest::newRow("quoted, with blanks") << "host=db password='s3cret four'" << false << "server: password=*** host=db"
                                         << 2;
    QTest::newRow("a URI") << "postgresql://station:s3cret-five@db.example.org/candidates" << false
                           << "server: user=station password=*** dbname=candidates host=db.example.org" << 2;
    // libpq splits on ASCII blanks only: after a Unicode blank the quote opens nothing.
    QTest::newRow("after a Unicode blank") << QStringLiteral("application_name=a") + QChar(0xA0)
            + QStringLiteral("x='y password=s3cret-six fallback_application_name=z'")
                                           << false << "server: password=***" << 2;
    // Qt's driver hands libpq each ';' as a blank.
    QTest::newRow("after a ';'") << "host=db;password=s3cret-seven" << false << "server: password=*** host=db" << 2;
    QTest::newRow("libpq cannot read it")
        << "host=db password='s3cret-eight" << false << "server: (not shown: libpq cannot read it" << 2;
}

void LogTest::showSetting()
{
    QFETCH(QString, setting);
    QFETCH(bool, byHand);
    QFETCH(QString, shown);
    QFETCH(int, status);
    QTemporaryDir home;
    const QString conf = QDir(home.path()).filePath(QStringLiteral("ziv_ede/ziv_ede.conf"));
    QVERIFY(QDir().mkpath(QFileInfo(conf).path()));
    if (byHand) {
        QFile file(conf);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[database]\nserver=" + setting.toUtf8() + "\n");
    } else {
        QSettings settings(conf, QSettings::IniFormat);
        settings.setValue(QStringLiteral("database/server"), setting);
    }
    const Run run = runTool({QStringLiteral("show-setting")}, home.path());
    QVERIFY2(run.status == status, run.out + run.err);
    QVERIFY2(run.out.startsWith(shown.toUtf8()), run.out.constData());
    QVERIFY2(!run.out.contains("s3cret") && !run.err.contains("s3cret"), run.out + run.err);
    if (status == 0) {
        QCOMPARE(run.out, shown.toUtf8() + "\n");
        QCOMPARE(run.err, QByteArray());
        return;
    }
    QCOMPARE(run.out.count('\n'), 1);
    QVERIFY2(run.err.contains("the control refuses this setting") && run.err.contains("~/.pgpass")
                 && run.err.contains("candidate-db configure --server"),
             run.err.constData());
}

void LogTest::engines()
{
    QTest::addColumn<QString>("engine");
    QTest::newRow("file") << "sqlite";
    QTest::newRow("server") << "server";
}

// Every column goes to the terminal escaped, in the table and in csv (one way everywhere:
// \uXXXX, a backslash doubled); json keeps each value exact with JSON's own escapes. On a file
// the time is a stored text like any other.
void LogTest::logEscaped_data()
{
    engines();
}

void LogTest::logEscaped()
{
    QFETCH(QString, engine);
    Trail trail(engine);
    // A title set, the screen cleared, a colour: each would act on the terminal written raw.
    const QString title = QStringLiteral("\x1b]0;owned\x07");
    const QString clear = QStringLiteral("\x1b[2J");
    const QString at = trail.server() ? QStringLiteral("2026-01-02 03:04:05+00") : title + clear;
    const QString station = QStringLiteral("eve") + title + QStringLiteral("@host");
    const QString role = QStringLiteral("st") + clear + QStringLiteral("ation");
    trail.add(at, QStringLiteral("123-45-6789"), station, role);
    QTemporaryDir home;

    for (const char *format : {"table", "csv"}) {
        const Run run = runTool(QStringList{"log", "--format", format} + trail.selector(), home.path());
        QVERIFY2(run.status == 0, run.err.constData());
        QVERIFY2(!actsOnTerminal(run.out) && !actsOnTerminal(run.err), run.out.toPercentEncoding().constData());
        QVERIFY2(run.out.contains("eve\\u001b]0;owned\\u0007@host"), run.out.constData());
        QVERIFY2(run.out.contains("st\\u001b[2Jation"), run.out.constData());
        if (!trail.server())
            QVERIFY2(run.out.contains("\\u001b]0;owned\\u0007\\u001b[2J"), run.out.constData());
    }
    const Run json = runTool(QStringList{"log", "--format", "json"} + trail.selector(), home.path());
    QVERIFY2(json.status == 0, json.err.constData());
    QVERIFY(!actsOnTerminal(json.out));
    const QJsonArray entries = QJsonDocument::fromJson(json.out).array();
    QCOMPARE(entries.size(), 1);
    const QJsonObject entry = entries.first().toObject();
    QCOMPARE(entry.value("station").toString(), station);
    QCOMPARE(entry.value("role").toString(), role);
    QCOMPARE(entry.value("at_utc").toString(), trail.server() ? QStringLiteral("2026-01-02T03:04:05Z") : at);
}

// log --number - reads the number from the first line of the standard input, off the command
// line (where ps shows it).
void LogTest::logNumberFromStandardInput_data()
{
    engines();
}

void LogTest::logNumberFromStandardInput()
{
    QFETCH(QString, engine);
    Trail trail(engine);
    const QString at
        = trail.server() ? QStringLiteral("2026-01-02 03:04:05+00") : QStringLiteral("2026-01-02T03:04:05Z");
    trail.add(at, QStringLiteral("123-45-6789"), QStringLiteral("a@host"), QStringLiteral("station_a"));
    trail.add(at, QStringLiteral("987-65-4321"), QStringLiteral("a@host"), QStringLiteral("station_a"));
    QTemporaryDir home;
    const Run run = runTool(QStringList{"log", "--number", "-", "--reveal", "--format", "csv"} + trail.selector(),
                            home.path(), "987-65-4321\n");
    QVERIFY2(run.status == 0, run.err.constData());
    QCOMPARE(run.out.count('\n'), 2);  // the header and the one entry
    QVERIFY(run.out.contains("987-65-4321"));
    QVERIFY(!run.out.contains("123-45-6789"));

    const Run bad = runTool(QStringList{"log", "--number", "-"} + trail.selector(), home.path(), "98-765\n");
    QCOMPARE(bad.status, 2);
    QVERIFY2(bad.err.contains("NUMBER must be of the form ###-##-####"), bad.err.constData());
    const Run none = runTool(QStringList{"log", "--number", "-"} + trail.selector(), home.path());
    QCOMPARE(none.status, 2);
    QVERIFY2(none.err.contains("no NUMBER on the standard input"), none.err.constData());
}

// log --station NAME keeps one station's entries: on a server those of the role it logs in as
// (the server's own record), on a file those of the station as it named itself.
void LogTest::logByStation_data()
{
    engines();
}

void LogTest::logByStation()
{
    QFETCH(QString, engine);
    Trail trail(engine);
    const QString at
        = trail.server() ? QStringLiteral("2026-01-02 03:04:05+00") : QStringLiteral("2026-01-02T03:04:05Z");
    trail.add(at, QStringLiteral("111-11-1111"), QStringLiteral("ann@station1"), QStringLiteral("station_a"));
    trail.add(at, QStringLiteral("222-22-2222"), QStringLiteral("bob@station2"), QStringLiteral("station_b"));
    trail.add(at, QStringLiteral("333-33-3333"), QStringLiteral("ann@station1"), QStringLiteral("station_b"));
    QTemporaryDir home;
    const QString name = trail.server() ? QStringLiteral("station_b") : QStringLiteral("ann@station1");
    const QStringList expected
        = trail.server() ? QStringList{"222-22-2222", "333-33-3333"} : QStringList{"111-11-1111", "333-33-3333"};
    const Run run = runTool(QStringList{"log", "--station", name, "--reveal", "--format", "json"} + trail.selector(),
                            home.path());
    QVERIFY2(run.status == 0, run.err.constData());
    QStringList numbers;
    for (const QJsonValue entry : QJsonDocument::fromJson(run.out).array())
        numbers << entry.toObject().value("ss_no").toString();
    QCOMPARE(numbers, expected);
    const Run nobody
        = runTool(QStringList{"log", "--station", "nobody", "--format", "csv"} + trail.selector(), home.path());
    QVERIFY2(nobody.status == 0, nobody.err.constData());
    QCOMPARE(nobody.out.count('\n'), 1);  // the header alone
}

void LogTest::logHelp()
{
    QTemporaryDir home;
    const Run run = runTool({"log", "--help"}, home.path());
    QCOMPARE(run.status, 0);
    for (const char *part :
         {"--station NAME", "--number - reads the number", "(- reads it from the standard input)", "escaped"})
        QVERIFY2(run.out.contains(part), run.out.constData());
}

QTEST_GUILESS_MAIN(LogTest)
#include "candidate_db_log_test.moc"
