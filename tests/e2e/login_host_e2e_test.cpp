// End-to-end: the demo host (login-host) on a real X server (Xvfb, Qt's xcb platform), driven by
// a keyboard-only trainee with the key events a desktop delivers (xdotool, through XTest). Each
// scenario has its own X server on a free display, its own settings folder and its own database
// (candidate-db init --sample --configure), and ends by checking the host's JSON line and the
// stored rows.
//
// What a trainee would notice but can work around (the focus landing outside the control, a
// field keeping a character) is collected, each fault with its step, and reported together at
// the end of the scenario, which goes on the way a trainee would (with Tab). A step that leaves
// nothing to go on with (no window, no message box, the host gone) stops the scenario at once.

#include "record/CandidateSchema.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <functional>
#include <memory>

namespace {

constexpr int kWaitMs = 20000;  // for one focus change, one box or one process
constexpr int kStartMs = 90000;  // for the host's window (slow under the sanitizers, on a busy machine)
const QString kWindowTitle = QStringLiteral("Training simulation");

// Where the keyboard focus settled, as the host's focus report gives it.
struct Focus
{
    QString widget;
    bool inControl = false;
    QString window;
    QString boxText;

    QString describe() const
    {
        QString text = widget;
        if (widget != QLatin1String("none"))
            text += inControl ? QStringLiteral(" (in the control)") : QStringLiteral(" (the host's)");
        if (!boxText.isEmpty())
            text += QStringLiteral(" in the box \"%1\"").arg(boxText);
        return text;
    }
};

// A key press with a text, as it reached the focus widget.
struct KeyPress
{
    QString widget;
    bool spontaneous = false;  // from the X server
    QString text;
};

using Row = QMap<QString, QString>;  // column -> text
using Rows = QMap<QString, Row>;  // ss_no -> row

Row rowOf(std::initializer_list<std::pair<const char *, const char *>> values)
{
    Row row;
    for (const auto &[column, text] : values)
        row[QString::fromLatin1(column)] = QString::fromUtf8(text);
    return row;
}

}  // namespace

// A step that leaves nothing to go on with: the scenario stops with the step's own message.
#define DRIVE(step) QVERIFY2(step, qPrintable(m_error))

class LoginHostE2eTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void registerNewTraineeWithEnter();
    void registerNamesAsTheyAre();
    void changeSampleTrainee();
    void quitAsNewTrainee();

private:
    // Setting up one scenario.
    bool startScenario();
    bool startDesktop();
    bool makeDatabase();
    bool startHost();

    // Driving the window.
    bool xdotool(const QStringList &arguments, QString *output = nullptr, int timeoutMs = kWaitMs);
    bool typeText(const QString &text);
    bool keyboardLayout(const QString &layout, const QString &extra);
    bool keys(const QStringList &names);
    bool nextFocus(const QString &step);
    bool waitForFocus(const std::function<bool(const Focus &)> &wanted, const QString &what, const QString &step);
    bool tabTo(const QString &widget, const QString &step);
    bool press(const QString &command, const QString &step);
    bool enterNumber(const QString &digits);
    bool fillWithEnter(const QString &field, const QString &text, const QString &next);
    bool answerBox(const QString &textStart, const QString &key, const QString &step);
    bool backToWindow(const QString &step);
    bool quitHost(const QString &button, QJsonObject &outcome);

    // Soft checks: collected, reported at the end.
    void expectFocus(const QString &widget, const QString &step);
    void expectOutcome(const QJsonObject &outcome, const QJsonObject &expected);
    void expectRows(const Rows &actual, const Rows &expected);
    void reportFaults();
    // Every character of `text` reached `widget` as a key event from the X server, in order.
    void expectTypedAsKeys(const QString &widget, const QString &text);

    Rows rows() const;
    void readReports();
    QString recentReports() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_xvfb;
    std::unique_ptr<QProcess> m_host;
    QString m_display;
    QString m_window;  // the host's X window id
    QList<Focus> m_reports;
    QList<KeyPress> m_keys;
    qsizetype m_seen = 0;  // reports already waited for
    Focus m_current;
    QByteArray m_stderr;
    QStringList m_hostLog;  // the host's other stderr lines
    QString m_error;
    QStringList m_faults;
};

void LoginHostE2eTest::initTestCase()
{
    for (const char *name : {"E2E_LOGIN_HOST", "E2E_CANDIDATE_DB", "E2E_FOCUS_REPORT"})
        QVERIFY2(!qEnvironmentVariableIsEmpty(name), "run through ctest, which names the programs");
    for (const QString &program :
         {QStringLiteral("Xvfb"), QStringLiteral("xdotool"), QStringLiteral("setxkbmap"), QStringLiteral("xkbcomp")}) {
        QVERIFY2(!QStandardPaths::findExecutable(program).isEmpty(),
                 qPrintable(program + QStringLiteral(" is not installed (scripts/deps.sh installs it)")));
    }
}

void LoginHostE2eTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_reports.clear();
    m_keys.clear();
    m_seen = 0;
    m_current = {};
    m_stderr.clear();
    m_hostLog.clear();
    m_error.clear();
    m_faults.clear();
    m_window.clear();
}

void LoginHostE2eTest::cleanup()
{
    for (auto *process : {m_host.get(), m_xvfb.get()}) {
        if (process && process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }
    if (m_host)
        readReports();
    if (QTest::currentTestFailed() && !m_hostLog.isEmpty())
        qWarning("the host's stderr:\n%s", qPrintable(m_hostLog.join(QLatin1Char('\n'))));
    m_host.reset();
    m_xvfb.reset();
    m_dir.reset();
}

// A scenario's own X server, settings folder and database, and the host on them. Started by
// the test function itself, so that cleanup() stops whatever did start.
bool LoginHostE2eTest::startScenario()
{
    return startDesktop() && makeDatabase() && startHost();
}

// Xvfb picks a free display itself and writes its number once it accepts connections.
bool LoginHostE2eTest::startDesktop()
{
    m_xvfb = std::make_unique<QProcess>();
    // Its log goes to a file: a pipe nobody reads could fill and stop the server.
    const QString log = m_dir->filePath(QStringLiteral("xvfb.log"));
    m_xvfb->setStandardErrorFile(log);
    m_xvfb->start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                   QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                   QStringLiteral("-noreset")});
    QElapsedTimer clock;
    clock.start();
    QByteArray out;
    while (!out.contains('\n') && clock.elapsed() < kWaitMs && m_xvfb->state() != QProcess::NotRunning) {
        m_xvfb->waitForReadyRead(100);
        out += m_xvfb->readAllStandardOutput();
    }
    bool ok = false;
    const int number = out.trimmed().toInt(&ok);
    if (!ok) {
        QFile file(log);
        file.open(QIODevice::ReadOnly);
        m_error = QStringLiteral("Xvfb did not start: %1").arg(QString::fromLocal8Bit(file.readAll()));
        return false;
    }
    m_display = QStringLiteral(":%1").arg(number);
    return true;
}

bool LoginHostE2eTest::makeDatabase()
{
    QDir(m_dir->path()).mkpath(QStringLiteral("config"));
    QDir(m_dir->path()).mkpath(QStringLiteral("station"));
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir->filePath(QStringLiteral("config")));
    tool.setProcessEnvironment(env);
    tool.start(qEnvironmentVariable("E2E_CANDIDATE_DB"),
               {QStringLiteral("init"), m_dir->filePath(QStringLiteral("station")), QStringLiteral("--sample"),
                QStringLiteral("--configure")});
    if (!tool.waitForFinished(kWaitMs) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        m_error
            = QStringLiteral("candidate-db init failed: %1").arg(QString::fromLocal8Bit(tool.readAllStandardError()));
        return false;
    }
    return true;
}

bool LoginHostE2eTest::startHost()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir->filePath(QStringLiteral("config")));
    const QString runtime = m_dir->filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("LD_PRELOAD"), qEnvironmentVariable("E2E_FOCUS_REPORT"));
    // In the sanitizer build the preloaded module comes before the sanitizer's runtime. And
    // libxkbcommon-x11 copies the X server's atom names with strndup from counted, unterminated
    // replies, which is sound but trips the strict string check; it stays on for everything else.
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               asan + (asan.isEmpty() ? QString() : QStringLiteral(":"))
                   + QStringLiteral("verify_asan_link_order=0:strict_string_checks=0"));

    m_host = std::make_unique<QProcess>();
    m_host->setProcessEnvironment(env);
    m_host->setReadChannel(QProcess::StandardError);  // the focus reports: waiting wakes on each
    m_host->start(qEnvironmentVariable("E2E_LOGIN_HOST"), QStringList());
    if (!m_host->waitForStarted(kWaitMs)) {
        m_error = QStringLiteral("login-host did not start: %1").arg(m_host->errorString());
        return false;
    }
    QString found;
    // Only a mapped window can take the focus (X refuses it to one not yet viewable: BadMatch).
    if (!xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                  QStringLiteral("--name"), QStringLiteral("^%1$").arg(kWindowTitle)},
                 &found, kStartMs)) {
        m_error = QStringLiteral("the host's window \"%1\" did not appear: %2").arg(kWindowTitle, m_error);
        return false;
    }
    m_window = found.split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(0);
    // A desktop's window manager gives a new window the focus; this X server has none.
    if (!xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), m_window}))
        return false;
    return waitForFocus([](const Focus &f) { return f.widget == QLatin1String("mskSocial"); },
                        QStringLiteral("the number field"), QStringLiteral("Start"));
}

// Runs xdotool on the scenario's display; --sync waits are bounded here.
bool LoginHostE2eTest::xdotool(const QStringList &arguments, QString *output, int timeoutMs)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(timeoutMs)) {
        tool.kill();
        tool.waitForFinished();
        m_error = QStringLiteral("xdotool %1: no answer within %2 s")
                      .arg(arguments.join(QLatin1Char(' ')))
                      .arg(timeoutMs / 1000);
        return false;
    }
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        m_error = QStringLiteral("xdotool %1 failed: %2")
                      .arg(arguments.join(QLatin1Char(' ')), QString::fromLocal8Bit(tool.readAllStandardError()));
        return false;
    }
    if (output)
        *output = QString::fromLocal8Bit(tool.readAllStandardOutput());
    return true;
}

// Loads the layout with one more key, <AB11> (the JIS keyboard's extra key), giving `extra` and
// its capital: xdotool then finds every character it types on a key of the keyboard. For a
// character on no key it binds one for that keystroke and takes it back at once, and the host may
// read the keymap only after that, seeing no character at all.
bool LoginHostE2eTest::keyboardLayout(const QString &layout, const QString &extra)
{
    QProcess print;
    print.start(QStringLiteral("setxkbmap"),
                {QStringLiteral("-display"), m_display, QStringLiteral("-layout"), layout, QStringLiteral("-print")});
    if (!print.waitForFinished(kWaitMs) || print.exitStatus() != QProcess::NormalExit || print.exitCode() != 0) {
        m_error = QStringLiteral("setxkbmap -layout %1 -print failed: %2")
                      .arg(layout, QString::fromLocal8Bit(print.readAllStandardError()));
        return false;
    }
    QString keymap = QString::fromLocal8Bit(print.readAllStandardOutput());
    static const QRegularExpression symbols(QStringLiteral("(xkb_symbols\\s*\\{\\s*include\\s*\"[^\"]*\")"));
    if (!keymap.contains(symbols)) {
        m_error = QStringLiteral("setxkbmap printed no symbols: %1").arg(keymap);
        return false;
    }
    keymap.replace(symbols, QStringLiteral("\\1\n\t\tkey <AB11> { [ %1, %2 ] };").arg(extra.toLower(), extra));
    const QString file = m_dir->filePath(QStringLiteral("keymap.xkb"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(keymap.toLocal8Bit()) < 0) {
        m_error = QStringLiteral("cannot write %1").arg(file);
        return false;
    }
    out.close();
    QProcess load;
    load.start(QStringLiteral("xkbcomp"), {QStringLiteral("-w"), QStringLiteral("0"), file, m_display});
    if (!load.waitForFinished(kWaitMs) || load.exitStatus() != QProcess::NormalExit || load.exitCode() != 0) {
        m_error
            = QStringLiteral("xkbcomp %1 failed: %2").arg(file, QString::fromLocal8Bit(load.readAllStandardError()));
        return false;
    }
    return true;
}

bool LoginHostE2eTest::typeText(const QString &text)
{
    return text.isEmpty() || xdotool({QStringLiteral("type"), QStringLiteral("--"), text});
}

bool LoginHostE2eTest::keys(const QStringList &names)
{
    return xdotool(QStringList{QStringLiteral("key")} + names);
}

void LoginHostE2eTest::readReports()
{
    m_stderr += m_host->readAllStandardError();
    qsizetype end;
    while ((end = m_stderr.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_stderr.left(end));
        m_stderr.remove(0, end + 1);
        const QStringList parts = line.split(QLatin1Char('\t'));
        if (parts.size() == 5 && parts[0] == QLatin1String("e2e-focus"))
            m_reports.append({parts[1], parts[2] == QLatin1String("control"), parts[3], parts[4]});
        else if (parts.size() == 4 && parts[0] == QLatin1String("e2e-key"))
            m_keys.append({parts[1], parts[2] == QLatin1String("spontaneous"),
                           QString::fromUtf8(QByteArray::fromPercentEncoding(parts[3].toLatin1()))});
        else
            m_hostLog.append(line);
    }
}

QString LoginHostE2eTest::recentReports() const
{
    QStringList seen;
    for (qsizetype i = std::max<qsizetype>(0, m_reports.size() - 8); i < m_reports.size(); ++i)
        seen << m_reports[i].describe();
    return seen.isEmpty() ? QStringLiteral("(no focus change at all)") : seen.join(QStringLiteral(", "));
}

// Waits for the focus to settle anew after a key.
bool LoginHostE2eTest::nextFocus(const QString &step)
{
    QElapsedTimer clock;
    clock.start();
    readReports();
    while (m_seen >= m_reports.size()) {
        if (m_host->state() == QProcess::NotRunning) {
            m_error = QStringLiteral("%1: the host ended (exit code %2)").arg(step).arg(m_host->exitCode());
            return false;
        }
        if (clock.elapsed() > kWaitMs) {
            m_error = QStringLiteral("%1: the focus did not move within %2 s; it is on %3")
                          .arg(step)
                          .arg(kWaitMs / 1000)
                          .arg(m_current.describe());
            return false;
        }
        m_host->waitForReadyRead(50);
        readReports();
    }
    m_current = m_reports[m_seen++];
    return true;
}

bool LoginHostE2eTest::waitForFocus(const std::function<bool(const Focus &)> &wanted, const QString &what,
                                    const QString &step)
{
    const qsizetype first = m_seen;
    while (true) {
        if (!nextFocus(step)) {
            if (m_seen == first)
                m_error += QStringLiteral(" (waiting for %1)").arg(what);
            else
                m_error = QStringLiteral("%1: waited for %2; the focus went to %3").arg(step, what, recentReports());
            return false;
        }
        if (wanted(m_current))
            return true;
    }
}

// Tab through the window until the widget has the focus, as a trainee without a mouse would.
bool LoginHostE2eTest::tabTo(const QString &widget, const QString &step)
{
    QStringList path;
    for (int i = 0; i < 60 && m_current.widget != widget; ++i) {
        if (!keys({QStringLiteral("Tab")}) || !nextFocus(step))
            return false;
        path << m_current.widget;
    }
    if (m_current.widget != widget) {
        m_error = QStringLiteral("%1: Tab never reached %2; it went through %3")
                      .arg(step, widget, path.join(QStringLiteral(", ")));
        return false;
    }
    return true;
}

bool LoginHostE2eTest::press(const QString &command, const QString &step)
{
    return tabTo(command, step) && keys({QStringLiteral("space")});
}

// The number screen: the digits into the number field (the mask adds the dashes), then OK.
bool LoginHostE2eTest::enterNumber(const QString &digits)
{
    const QString step = QStringLiteral("Number %1").arg(digits);
    if (m_current.widget != QLatin1String("mskSocial") && !tabTo(QStringLiteral("mskSocial"), step))
        return false;
    return typeText(digits) && press(QStringLiteral("cmdOKSocial"), step) && nextFocus(step + QStringLiteral(", OK"));
}

bool LoginHostE2eTest::fillWithEnter(const QString &field, const QString &text, const QString &next)
{
    const QString step = QStringLiteral("Enter in %1 after typing \"%2\"").arg(field, text);
    if (m_current.widget != field) {
        m_error = QStringLiteral("%1: the focus is on %2, not in %3").arg(step, m_current.describe(), field);
        return false;
    }
    return typeText(text) && keys({QStringLiteral("Return")})
        && waitForFocus([&](const Focus &f) { return f.widget == next; }, next, step);
}

// Waits for a message box of the control, then answers it with a key.
bool LoginHostE2eTest::answerBox(const QString &textStart, const QString &key, const QString &step)
{
    return waitForFocus([&](const Focus &f) { return f.window != kWindowTitle && f.boxText.startsWith(textStart); },
                        QStringLiteral("the box \"%1...\"").arg(textStart), step)
        && keys({key});
}

// Once a box has closed, a desktop's window manager gives the focus back to the host's
// window; this X server has none, so the test does it.
bool LoginHostE2eTest::backToWindow(const QString &step)
{
    if (!nextFocus(step))
        return false;
    if (m_current.window == kWindowTitle)
        return true;
    if (m_current.widget != QLatin1String("none")) {
        m_error = QStringLiteral("%1: after the box, the focus went to %2").arg(step, m_current.describe());
        return false;
    }
    return xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), m_window})
        && waitForFocus([](const Focus &f) { return f.window == kWindowTitle; }, QStringLiteral("the host's window"),
                        step);
}

// The host's own command; the host then prints its JSON line and ends.
bool LoginHostE2eTest::quitHost(const QString &button, QJsonObject &outcome)
{
    const QString step = QStringLiteral("The host's %1").arg(button);
    if (!press(button, step))
        return false;
    if (!m_host->waitForFinished(kWaitMs)) {
        m_error = QStringLiteral("%1: the host did not end within %2 s").arg(step).arg(kWaitMs / 1000);
        return false;
    }
    readReports();
    const QStringList lines
        = QString::fromUtf8(m_host->readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (m_host->exitStatus() != QProcess::NormalExit || m_host->exitCode() != 0) {
        m_error = QStringLiteral("%1: the host ended with exit code %2").arg(step).arg(m_host->exitCode());
        return false;
    }
    QJsonParseError parse;
    const QJsonDocument json = QJsonDocument::fromJson(lines.value(lines.size() - 1).toUtf8(), &parse);
    if (!json.isObject()) {
        m_error = QStringLiteral("%1: the host printed no JSON line: %2").arg(step, lines.join(QLatin1Char('\n')));
        return false;
    }
    outcome = json.object();
    return true;
}

void LoginHostE2eTest::expectFocus(const QString &widget, const QString &step)
{
    if (m_current.widget != widget) {
        m_faults << QStringLiteral("%1: the focus is on %2, not on %3%4")
                        .arg(step, m_current.describe(), widget,
                             m_current.inControl ? QString() : QStringLiteral(": it left the control"));
    }
}

void LoginHostE2eTest::expectOutcome(const QJsonObject &outcome, const QJsonObject &expected)
{
    if (outcome != expected) {
        m_faults << QStringLiteral("The host's JSON line is %1, expected %2")
                        .arg(QString::fromUtf8(QJsonDocument(outcome).toJson(QJsonDocument::Compact)),
                             QString::fromUtf8(QJsonDocument(expected).toJson(QJsonDocument::Compact)));
    }
}

void LoginHostE2eTest::expectRows(const Rows &actual, const Rows &expected)
{
    if (actual.keys() != expected.keys()) {
        m_faults << QStringLiteral("The table holds the numbers %1, expected %2")
                        .arg(actual.keys().join(QStringLiteral(", ")), expected.keys().join(QStringLiteral(", ")));
        return;
    }
    for (auto row = expected.begin(); row != expected.end(); ++row) {
        for (const QString &column : CandidateSchema::columns()) {
            const QString stored = actual[row.key()].value(column);
            if (stored != row.value().value(column)) {
                m_faults << QStringLiteral("Stored row %1: %2 is \"%3\", expected \"%4\"")
                                .arg(row.key(), column, stored, row.value().value(column));
            }
        }
    }
}

void LoginHostE2eTest::expectTypedAsKeys(const QString &widget, const QString &text)
{
    QString arrived;
    for (const KeyPress &key : std::as_const(m_keys)) {
        if (key.widget == widget && key.spontaneous && key.text.at(0).isPrint())
            arrived += key.text;
    }
    if (arrived != text) {
        m_faults << QStringLiteral("Typing \"%1\" into %2: the key events from the X server carried \"%3\"")
                        .arg(text, widget, arrived);
    }
}

void LoginHostE2eTest::reportFaults()
{
    QVERIFY2(m_faults.isEmpty(), qPrintable(QStringLiteral("\n  ") + m_faults.join(QStringLiteral("\n  "))));
}

Rows LoginHostE2eTest::rows() const
{
    Rows result;
    const QString connection = QStringLiteral("e2e-rows");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(m_dir->filePath(QStringLiteral("station/dbLocal.mdb")));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery query(db);
            query.exec(QStringLiteral("SELECT * FROM tblCandidate"));
            while (query.next()) {
                Row row;
                for (int i = 0; i < query.record().count(); ++i)
                    row[query.record().fieldName(i)] = query.value(i).toString();
                result[row.value(QStringLiteral("ss_no"))] = row;
            }
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return result;
}

// A new trainee registers through the whole form with the Enter key, the pick lists completing
// what is typed, and a Delete correcting the first name.
void LoginHostE2eTest::registerNewTraineeWithEnter()
{
    DRIVE(startScenario());
    const Rows before = rows();
    QCOMPARE(before.keys(), QStringList{CandidateSchema::kSampleNumber});

    DRIVE(enterNumber(QStringLiteral("987654321")));
    expectFocus(QStringLiteral("cmdRegisterNew"), QStringLiteral("After OK on the number screen (a new trainee)"));
    DRIVE(press(QStringLiteral("cmdRegisterNew"), QStringLiteral("Register")));
    DRIVE(nextFocus(QStringLiteral("Register")));
    expectFocus(QStringLiteral("txtfirst_name"), QStringLiteral("After Register"));
    DRIVE(tabTo(QStringLiteral("txtfirst_name"), QStringLiteral("Register")));

    // "Annx", then Left and Delete: the x goes.
    DRIVE(typeText(QStringLiteral("Annx")));
    DRIVE(keys({QStringLiteral("Left"), QStringLiteral("Delete")}));
    const QList<std::array<QString, 3>> chain = {
        {QStringLiteral("txtfirst_name"), QString(), QStringLiteral("txtlast_name")},
        {QStringLiteral("txtlast_name"), QStringLiteral("Smith"), QStringLiteral("txtbirth_date")},
        {QStringLiteral("txtbirth_date"), QStringLiteral("04151980"), QStringLiteral("txtsex")},
        {QStringLiteral("txtsex"), QStringLiteral("f"), QStringLiteral("txtrace")},
        {QStringLiteral("txtrace"), QStringLiteral("w"), QStringLiteral("txth_addr1")},  // White, not of ...
        {QStringLiteral("txth_addr1"), QStringLiteral("12 Main Street"), QStringLiteral("txth_city")},
        {QStringLiteral("txth_city"), QStringLiteral("Springfield"), QStringLiteral("txth_st")},
        {QStringLiteral("txth_st"), QStringLiteral("md"), QStringLiteral("txth_zip")},  // M offers MA, then MD
        {QStringLiteral("txth_zip"), QStringLiteral("20850"), QStringLiteral("txth_phone")},
        {QStringLiteral("txth_phone"), QStringLiteral("3015551234"), QStringLiteral("txtf_phone")},
        {QStringLiteral("txtf_phone"), QString(), QStringLiteral("txtemail")},
        {QStringLiteral("txtemail"), QStringLiteral("ann@example.org"), QStringLiteral("txto_name")},
        {QStringLiteral("txto_name"), QStringLiteral("County Fire Dept"), QStringLiteral("txto_addr1")},
        {QStringLiteral("txto_addr1"), QStringLiteral("1 Station Road"), QStringLiteral("txto_city")},
        {QStringLiteral("txto_city"), QStringLiteral("Rockville"), QStringLiteral("txto_st")},
        {QStringLiteral("txto_st"), QStringLiteral("md"), QStringLiteral("txto_zip")},
        {QStringLiteral("txto_zip"), QStringLiteral("20851"), QStringLiteral("txto_phone")},
        {QStringLiteral("txto_phone"), QStringLiteral("3015559876"), QStringLiteral("txtcur_pos")},
        {QStringLiteral("txtcur_pos"), QStringLiteral("173"), QStringLiteral("txtcur_years")},  // 173 FIRE CAPTAIN
        {QStringLiteral("txtcur_years"), QStringLiteral("12"), QStringLiteral("txtstat")},
        {QStringLiteral("txtstat"), QStringLiteral("v"), QStringLiteral("txtty_org")},  // Volunteer
        {QStringLiteral("txtty_org"), QStringLiteral("c"), QStringLiteral("txtjuris")},  // Combination
    };
    for (const auto &[field, text, next] : chain)
        DRIVE(fillWithEnter(field, text, next));
    // C offers County Government; Ci then City/Town/Villiage. Enter ends the chain here.
    DRIVE(typeText(QStringLiteral("ci")));
    DRIVE(keys({QStringLiteral("Return")}));

    DRIVE(press(QStringLiteral("cmdSave"), QStringLiteral("Save")));
    DRIVE(nextFocus(QStringLiteral("Save")));
    QVERIFY2(m_current.window == kWindowTitle,
             qPrintable(QStringLiteral("Save: the form was refused: %1").arg(m_current.describe())));
    QJsonObject outcome;
    DRIVE(quitHost(QStringLiteral("Continue"), outcome));

    const Rows after = rows();
    const QString firstName = after.value(QStringLiteral("987-65-4321")).value(QStringLiteral("first_name"));
    if (firstName == QLatin1String("Annx"))
        m_faults << QStringLiteral("Delete in txtfirst_name (\"Annx\", Left, Delete) did not reach the field");
    expectOutcome(outcome,
                  {{QStringLiteral("command"), QStringLiteral("continue")},
                   {QStringLiteral("mstrSocialNumber"), QStringLiteral("***-**-4321")},
                   {QStringLiteral("mblnGo"), -1},
                   {QStringLiteral("mblnExam"), -1},
                   {QStringLiteral("mstrLoginName"), QStringLiteral("Ann Smith")}});
    Rows expected = before;
    expected[QStringLiteral("987-65-4321")] = rowOf({
        {"ss_no", "987-65-4321"},
        {"first_name", "Ann"},
        {"last_name", "Smith"},
        {"birth_date", "04/15/1980"},
        {"sex", "F"},
        {"h_addr1", "12 Main Street"},
        {"h_city", "Springfield"},
        {"h_st", "MD"},
        {"h_zip", "20850-####"},
        {"h_phone", "301 555-1234"},
        {"f_phone", "### ###-####"},
        {"o_phone", "301 555-9876"},
        {"race", "4"},
        {"o_name", "County Fire Dept"},
        {"o_addr1", "1 Station Road"},
        {"o_city", "Rockville"},
        {"o_st", "MD"},
        {"o_zip", "20851-####"},
        {"cur_pos", "173"},
        {"juris", "3"},
        {"ty_org", "3"},
        {"stat", "3"},
        {"cur_years", "12"},
        {"email", "ann@example.org"},
    });
    expectRows(after, expected);
    reportFaults();
}

// A trainee whose name has letters beyond ASCII, an apostrophe and a hyphen registers from a state
// the lists once lacked, by keyboard alone: every character typed as an X11 key event.
void LoginHostE2eTest::registerNamesAsTheyAre()
{
    DRIVE(startScenario());
    const Rows before = rows();

    // A Norwegian keyboard, as the trainee's might be: Ø and å have keys of their own (Shift gives
    // the capital); ë, which it reaches with a dead key, gets a key of its own.
    DRIVE(keyboardLayout(QStringLiteral("no"), QStringLiteral("Ediaeresis")));
    DRIVE(enterNumber(QStringLiteral("505123456")));
    DRIVE(press(QStringLiteral("cmdRegisterNew"), QStringLiteral("Register")));
    DRIVE(nextFocus(QStringLiteral("Register")));
    DRIVE(tabTo(QStringLiteral("txtfirst_name"), QStringLiteral("Register")));

    const QString first = QString::fromUtf8("Zoë");
    const QString last = QString::fromUtf8("O'Brien-Ødegård");
    const QString city = QStringLiteral("Des Moines");
    const QList<std::array<QString, 3>> chain = {
        {QStringLiteral("txtfirst_name"), first, QStringLiteral("txtlast_name")},
        {QStringLiteral("txtlast_name"), last, QStringLiteral("txtbirth_date")},
        {QStringLiteral("txtbirth_date"), QStringLiteral("07041990"), QStringLiteral("txtsex")},
        {QStringLiteral("txtsex"), QStringLiteral("f"), QStringLiteral("txtrace")},
        {QStringLiteral("txtrace"), QString(), QStringLiteral("txth_addr1")},
        {QStringLiteral("txth_addr1"), QStringLiteral("400 Locust St"), QStringLiteral("txth_city")},
        {QStringLiteral("txth_city"), city, QStringLiteral("txth_st")},
        {QStringLiteral("txth_st"), QStringLiteral("ia"), QStringLiteral("txth_zip")},  // I offers IA, a keeps it
        {QStringLiteral("txth_zip"), QStringLiteral("50309"), QStringLiteral("txth_phone")},
        {QStringLiteral("txth_phone"), QStringLiteral("5155550123"), QStringLiteral("txtf_phone")},
        {QStringLiteral("txtf_phone"), QString(), QStringLiteral("txtemail")},
    };
    for (const auto &[field, text, next] : chain)
        DRIVE(fillWithEnter(field, text, next));

    DRIVE(press(QStringLiteral("cmdSave"), QStringLiteral("Save")));
    DRIVE(nextFocus(QStringLiteral("Save")));
    QVERIFY2(m_current.window == kWindowTitle,
             qPrintable(QStringLiteral("Save: the form was refused: %1").arg(m_current.describe())));
    QJsonObject outcome;
    DRIVE(quitHost(QStringLiteral("Continue"), outcome));

    expectTypedAsKeys(QStringLiteral("txtfirst_name"), first);
    expectTypedAsKeys(QStringLiteral("txtlast_name"), last);
    expectTypedAsKeys(QStringLiteral("txth_city"), city);
    expectOutcome(outcome,
                  {{QStringLiteral("command"), QStringLiteral("continue")},
                   {QStringLiteral("mstrSocialNumber"), QStringLiteral("***-**-3456")},
                   {QStringLiteral("mblnGo"), -1},
                   {QStringLiteral("mblnExam"), -1},
                   {QStringLiteral("mstrLoginName"), first + QLatin1Char(' ') + last}});
    Rows expected = before;
    expected[QStringLiteral("505-12-3456")] = rowOf({
        {"ss_no", "505-12-3456"},
        {"first_name", "Zoë"},
        {"last_name", "O'Brien-Ødegård"},
        {"birth_date", "07/04/1990"},
        {"sex", "F"},
        {"h_addr1", "400 Locust St"},
        {"h_city", "Des Moines"},
        {"h_st", "IA"},
        {"h_zip", "50309-####"},
        {"h_phone", "515 555-0123"},
        {"f_phone", "### ###-####"},
        {"o_phone", "### ###-####"},
        {"race", "0"},
        {"o_name", ""},
        {"o_addr1", ""},
        {"o_city", ""},
        {"o_st", ""},
        {"o_zip", "#####-####"},
        {"cur_pos", "000"},
        {"juris", "0"},
        {"ty_org", "0"},
        {"stat", "0"},
        {"cur_years", ""},
        {"email", ""},
    });
    expectRows(rows(), expected);
    reportFaults();
}

// The sample trainee views the stored registration, makes changes (a city retyped, a state
// chosen by type-ahead) and saves; the one row of the number is replaced.
void LoginHostE2eTest::changeSampleTrainee()
{
    DRIVE(startScenario());
    const Rows before = rows();
    QCOMPARE(before.keys(), QStringList{CandidateSchema::kSampleNumber});

    DRIVE(enterNumber(QStringLiteral("123456789")));
    expectFocus(QStringLiteral("cmdViewReg"), QStringLiteral("After OK on the number screen (a registered trainee)"));
    DRIVE(press(QStringLiteral("cmdViewReg"), QStringLiteral("View Registration")));
    DRIVE(nextFocus(QStringLiteral("View Registration")));
    if (!m_current.inControl)
        m_faults << QStringLiteral("After View Registration: the focus is on %1: it left the control")
                        .arg(m_current.describe());
    DRIVE(press(QStringLiteral("cmdEditRegistration"), QStringLiteral("Make Changes")));
    DRIVE(answerBox(QStringLiteral("Edit any of the login information"), QStringLiteral("Return"),
                    QStringLiteral("Make Changes")));
    DRIVE(backToWindow(QStringLiteral("Make Changes, OK")));

    // Tab selects a field's whole text, so typing replaces it.
    DRIVE(tabTo(QStringLiteral("txth_city"), QStringLiteral("Changing the city")));
    DRIVE(fillWithEnter(QStringLiteral("txth_city"), QStringLiteral("Rockville"), QStringLiteral("txth_st")));
    DRIVE(fillWithEnter(QStringLiteral("txth_st"), QStringLiteral("md"), QStringLiteral("txth_zip")));

    DRIVE(press(QStringLiteral("cmdSave"), QStringLiteral("Save")));
    DRIVE(nextFocus(QStringLiteral("Save")));
    QVERIFY2(m_current.window == kWindowTitle,
             qPrintable(QStringLiteral("Save: the form was refused: %1").arg(m_current.describe())));
    QJsonObject outcome;
    DRIVE(quitHost(QStringLiteral("Continue"), outcome));

    expectOutcome(outcome,
                  {{QStringLiteral("command"), QStringLiteral("continue")},
                   {QStringLiteral("mstrSocialNumber"), QStringLiteral("***-**-6789")},
                   {QStringLiteral("mblnGo"), -1},
                   {QStringLiteral("mblnExam"), -1},
                   {QStringLiteral("mstrLoginName"), QStringLiteral("Jane Sample")}});
    Rows expected = before;
    expected[CandidateSchema::kSampleNumber][QStringLiteral("h_city")] = QStringLiteral("Rockville");
    expected[CandidateSchema::kSampleNumber][QStringLiteral("h_st")] = QStringLiteral("MD");
    expectRows(rows(), expected);
    reportFaults();
}

// A new trainee starts the form, quits and confirms; the host's Exit then ends the simulation.
// Nothing is stored.
void LoginHostE2eTest::quitAsNewTrainee()
{
    DRIVE(startScenario());
    const Rows before = rows();

    DRIVE(enterNumber(QStringLiteral("555123456")));
    expectFocus(QStringLiteral("cmdRegisterNew"), QStringLiteral("After OK on the number screen (a new trainee)"));
    DRIVE(press(QStringLiteral("cmdRegisterNew"), QStringLiteral("Register")));
    DRIVE(nextFocus(QStringLiteral("Register")));
    expectFocus(QStringLiteral("txtfirst_name"), QStringLiteral("After Register"));
    DRIVE(typeText(QStringLiteral("Bob")));

    DRIVE(press(QStringLiteral("cmdQuit"), QStringLiteral("Quit")));
    DRIVE(
        answerBox(QStringLiteral("Are you sure you want to quit?"), QStringLiteral("Return"), QStringLiteral("Quit")));
    DRIVE(answerBox(QStringLiteral("Press 'Exit' to end simulation"), QStringLiteral("Return"),
                    QStringLiteral("Quit, after Yes")));
    DRIVE(backToWindow(QStringLiteral("Quit, after the last box")));
    QJsonObject outcome;
    DRIVE(quitHost(QStringLiteral("Exit"), outcome));

    expectOutcome(outcome,
                  {{QStringLiteral("command"), QStringLiteral("exit")},
                   {QStringLiteral("mstrSocialNumber"), QStringLiteral("***-**-3456")},
                   {QStringLiteral("mblnGo"), -1},
                   {QStringLiteral("mblnExam"), 0},
                   {QStringLiteral("mstrLoginName"), QString()}});
    expectRows(rows(), before);
    reportFaults();
}

QTEST_GUILESS_MAIN(LoginHostE2eTest)
#include "login_host_e2e_test.moc"
