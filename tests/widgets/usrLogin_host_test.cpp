// The control in a host's window: in a dialog with a default button, with a store that keeps
// it waiting (a lock held by another station), deleted or left behind by a host that quits
// while its store works, and the focus a host gives it.

#include "db/Station.h"
#include "platform/Settings.h"
#include "support/WidgetTestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kNumber = QStringLiteral("987-65-4321");
const QString kLookUpAgain = QStringLiteral("The database is busy. Please click 'OK' again.");
// The longest the host's event loop may wait for the store.
constexpr qint64 kLongestGapMs = 50;

// The longest time between two turns of the host's event loop while the control's store works,
// measured on the host's thread by a timer that fires as often as it can. A gap that ends once
// the store has answered is the control's own work on the screen, not a wait for the store.
class GapMeter
{
public:
    explicit GapMeter(const usrLogin *control)
    {
        m_clock.start();
        QObject::connect(&m_timer, &QTimer::timeout, [this, control = QPointer<const usrLogin>(control)] {
            const qint64 now = m_clock.elapsed();
            if (!control || control->isBusy())
                m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_timer.start(2);
    }
    qint64 longest() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// Another station holding the file: an exclusive lock, which keeps every read and write out.
class StoreLock
{
public:
    explicit StoreLock(const QString &path)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        m_held = db.open() && QSqlQuery(db).exec(QStringLiteral("BEGIN EXCLUSIVE"));
    }
    ~StoreLock()
    {
        release();
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    bool held() const { return m_held; }
    void release()
    {
        if (m_held)
            QSqlQuery(QSqlDatabase::database(m_name, false)).exec(QStringLiteral("ROLLBACK"));
        m_held = false;
    }

private:
    const QString m_name = QStringLiteral("another-station");
    bool m_held = false;
};

// A server that takes connections and never says a word: the kernel completes each handshake
// into the listen queue, and nobody reads what the client sends.
class SilentServer
{
public:
    SilentServer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::listen(m_fd, 16) != 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            qFatal("cannot listen on the loopback");
        m_port = ntohs(address.sin_port);
    }
    ~SilentServer() { ::close(m_fd); }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

}  // namespace

class HostTest : public QObject
{
    Q_OBJECT

private slots:
    void returnStaysInControl_data();
    void returnStaysInControl();
    void focusGoesToTheScreen();
    void lookUpWhileLocked();
    void lookUpFromSilentServer();
    void saveWhileLocked();
    void deletedDuringCall();
    void quitDuringCall_data();
    void quitDuringCall();
};

void HostTest::returnStaysInControl_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("screen");  // the screen after Return
    QTest::newRow("number field, nothing typed") << ""
                                                 << "number";
    QTest::newRow("number field, a number typed") << "987654321"
                                                  << "number";
    QTest::newRow("first field of the form") << "Ann"
                                             << "new form";
}

// A host's dialog with an enabled default button (Designer's dialog template): Return in the
// control presses neither that button nor anything of the host's, and the dialog stays open.
void HostTest::returnStaysInControl()
{
    QFETCH(QString, typed);
    QFETCH(QString, screen);
    TempStation station;
    ScriptedMessageBox boxes;
    QDialog dialog;
    auto *layout = new QVBoxLayout(&dialog);
    auto *login = new usrLogin(&dialog);
    login->setMessageBox(&boxes);
    layout->addWidget(login);
    auto *accept = new QPushButton(QStringLiteral("Accept"), &dialog);
    accept->setDefault(true);
    layout->addWidget(accept);
    int accepted = 0;
    connect(accept, &QPushButton::clicked, &dialog, [&] {
        ++accepted;
        dialog.accept();
    });
    dialog.show();
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));

    login->setFocus();
    if (screen == QLatin1String("new form")) {
        Keys::type(QStringLiteral("987654321"));
        login->findChild<QPushButton *>(QStringLiteral("cmdOKSocial"))->click();
        waitWhileBusy(login);
        login->findChild<QPushButton *>(QStringLiteral("cmdRegisterNew"))->click();
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("txtfirst_name"));
    }
    Keys::type(typed);
    Keys::click(Qt::Key_Return);
    Keys::click(Qt::Key_Enter, QStringLiteral("\r"), Qt::KeypadModifier);
    waitWhileBusy(login);
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), 0);
    QCOMPARE(accepted, 0);
    QVERIFY(login->isAncestorOf(QApplication::focusWidget()));
    if (screen == QLatin1String("number")) {
        QVERIFY(login->findChild<QWidget *>(QStringLiteral("pctSocial"))->isVisible());
        QCOMPARE(int(login->mblnGo), 0);
    } else {
        QCOMPARE(login->findChild<QLineEdit *>(QStringLiteral("txtfirst_name"))->text(), typed);
        QVERIFY(login->findChild<QWidget *>(QStringLiteral("cmdSave"))->isVisible());
    }
    QCOMPARE(boxes.shown.size(), 0);
    login->setMessageBox(nullptr);
}

// A host's setFocus() on the control puts the keyboard where the screen shown begins.
void HostTest::focusGoesToTheScreen()
{
    TempStation station;
    ShownControl s;
    auto *hostField = new QLineEdit(&s.window);
    s.window.layout()->addWidget(hostField);
    const auto focusAfterHost = [&] {
        hostField->setFocus();
        s.control->setFocus();
        return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
    };
    QCOMPARE(focusAfterHost(), QStringLiteral("mskSocial"));
    s.enterNumber(kNumber);
    QCOMPARE(s.screen(), QStringLiteral("new"));
    QCOMPARE(focusAfterHost(), QStringLiteral("cmdRegisterNew"));
    s.click(QStringLiteral("cmdRegisterNew"));
    QCOMPARE(focusAfterHost(), QStringLiteral("txtfirst_name"));
}

// Another station holds the file through the look-up: the host's window is served throughout,
// the control shows that it works and takes no second OK, and the fault, which may pass, leaves
// the number screen up for OK again. Once the lock has gone, OK finds the trainee.
void HostTest::lookUpWhileLocked()
{
    TempStation station;
    station.insertRow(sampleRow(kNumber, QStringLiteral("Una"), QStringLiteral("Same")));
    ShownControl s;
    s.child<QLineEdit>(QStringLiteral("mskSocial"))->setFocus();
    Keys::type(QStringLiteral("987654321"));
    StoreLock lock(station.databasePath());
    QVERIFY(lock.held());
    {
        auto *ok = s.child<QPushButton>(QStringLiteral("cmdOKSocial"));
        QTest::mouseClick(ok, Qt::LeftButton);
        GapMeter meter(s.control);
        QVERIFY(s.control->isBusy());
        QCOMPARE(QApplication::focusWidget(), ok);
        QCOMPARE(s.control->cursor().shape(), Qt::BusyCursor);
        QVERIFY(s.child<QLineEdit>(QStringLiteral("mskSocial"))->isReadOnly());
        ok->click();  // from code, as a host might: refused while the store works
        waitWhileBusy(s.control);
        QVERIFY2(meter.longest() < kLongestGapMs, qPrintable(QString::number(meter.longest())));
        qInfo("longest wait of the host's event loop: %lld ms", meter.longest());
    }
    QCOMPARE(s.screen(), QStringLiteral("number"));
    QCOMPARE(s.child<QLabel>(QStringLiteral("lblError"))->text(), kLookUpAgain);
    QCOMPARE(int(s.control->mblnGo), 0);
    QVERIFY(!s.child<QLineEdit>(QStringLiteral("mskSocial"))->isReadOnly());
    QCOMPARE(s.control->cursor().shape(), Qt::ArrowCursor);

    lock.release();
    s.click(QStringLiteral("cmdOKSocial"));
    QCOMPARE(s.screen(), QStringLiteral("registered"));
    QCOMPARE(s.child<QLabel>(QStringLiteral("lblName"))->text(), QStringLiteral("Una Same"));
    QCOMPARE(s.boxes.unexpected, 0);
}

// A server that accepts the connection and never answers: the host's window is served while
// the control waits out its bound, and the number screen stays for OK again.
void HostTest::lookUpFromSilentServer()
{
    SilentServer server;
    Settings::setDatabaseServer(
        QStringLiteral("host=127.0.0.1 port=%1 dbname=postgres user=nobody connect_timeout=3").arg(server.port()));
    const auto unset = qScopeGuard([] { Settings::setDatabaseServer(QString()); });
    ShownControl s;
    s.child<QLineEdit>(QStringLiteral("mskSocial"))->setFocus();
    Keys::type(QStringLiteral("987654321"));
    QElapsedTimer waited;
    waited.start();
    {
        QTest::mouseClick(s.child<QPushButton>(QStringLiteral("cmdOKSocial")), Qt::LeftButton);
        GapMeter meter(s.control);
        QVERIFY(s.control->isBusy());
        waitWhileBusy(s.control);
        QVERIFY2(meter.longest() < kLongestGapMs, qPrintable(QString::number(meter.longest())));
        qInfo("a silent server kept the control %lld ms; longest wait of the host's event loop: %lld ms",
              waited.elapsed(), meter.longest());
    }
    QVERIFY(!s.control->isBusy());
    QCOMPARE(s.screen(), QStringLiteral("number"));
    QCOMPARE(s.child<QLabel>(QStringLiteral("lblError"))->text(), kLookUpAgain);
    QCOMPARE(int(s.control->mblnGo), 0);
}

// The same during a save: the form is kept, read-only while the store works, and saved by Save
// once the lock has gone.
void HostTest::saveWhileLocked()
{
    TempStation station;
    ShownControl s;
    s.enterNumber(kNumber);
    s.click(QStringLiteral("cmdRegisterNew"));
    s.typeRegistration(QStringLiteral("Ann"), QStringLiteral("Same"));
    StoreLock lock(station.databasePath());
    QVERIFY(lock.held());
    {
        QTest::mouseClick(s.child<QPushButton>(QStringLiteral("cmdSave")), Qt::LeftButton);
        GapMeter meter(s.control);
        QVERIFY(s.control->isBusy());
        QCOMPARE(fieldState(s.child(QStringLiteral("txtfirst_name"))), QStringLiteral("read-only"));
        s.child<QPushButton>(QStringLiteral("cmdQuit"))->click();  // taken by no command meanwhile
        QVERIFY(s.boxes.shown.isEmpty());
        waitWhileBusy(s.control);
        QVERIFY2(meter.longest() < kLongestGapMs, qPrintable(QString::number(meter.longest())));
        qInfo("longest wait of the host's event loop: %lld ms", meter.longest());
    }
    QCOMPARE(s.boxes.shown.size(), 1);
    QCOMPARE(s.boxes.shown[0].text, QStringLiteral("Error saving record.\rClick 'Save' to try again."));
    QCOMPARE(s.screen(), QStringLiteral("new form"));
    QCOMPARE(fieldState(s.child(QStringLiteral("txtfirst_name"))), QStringLiteral("editable"));
    QCOMPARE(s.fieldText(QStringLiteral("txtfirst_name")), QStringLiteral("Ann"));

    lock.release();
    s.click(QStringLiteral("cmdSave"));
    QCOMPARE(s.screen(), QStringLiteral("finished"));
    QCOMPARE(s.control->mstrLoginName, QStringLiteral("Ann Same"));
    QCOMPARE(station.rows(kNumber).size(), 1);
}

// The host deletes the control while its look-up waits: the deletion does not wait for the
// store, the window goes on, and the store's thread lets the file go once its call has ended.
void HostTest::deletedDuringCall()
{
    TempStation station;
    station.insertRow(sampleRow(kNumber, QStringLiteral("Una"), QStringLiteral("Same")));
    {
        ShownControl s;
        s.child<QLineEdit>(QStringLiteral("mskSocial"))->setText(kNumber);
        StoreLock lock(station.databasePath());
        QVERIFY(lock.held());
        QTest::mouseClick(s.child<QPushButton>(QStringLiteral("cmdOKSocial")), Qt::LeftButton);
        QVERIFY(s.control->isBusy());
        delete s.control.data();
        GapMeter meter(nullptr);
        // Past the look-up's busy timeout: the answer comes to nobody.
        QTest::qWait(dao::busyTimeoutMs() * 2);
        QVERIFY2(meter.longest() < kLongestGapMs, qPrintable(QString::number(meter.longest())));
        qInfo("longest wait of the host's event loop: %lld ms", meter.longest());
        QVERIFY(lock.held());
    }
    ShownControl next;
    next.enterNumber(kNumber);
    QCOMPARE(next.screen(), QStringLiteral("registered"));
}

void HostTest::quitDuringCall_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("server");  // a server that never answers, else a locked file
    QTest::newRow("the application quits") << "quit" << false;
    QTest::newRow("the control is deleted, then the application quits") << "delete" << false;
    QTest::newRow("the application quits while a server is reached") << "quit" << true;
    QTest::newRow("deleted, then quits, while a server is reached") << "delete" << true;
}

// A host that quits while the look-up waits on a lock ends at once: with a busy timeout of ten
// minutes, a process that waited for its store would still run when the lock goes. The host
// quits at once after pressing OK, before the store's thread has come to its wait: the ending
// must neither wait for the call nor tear Qt down under a thread still opening the store.
void HostTest::quitDuringCall()
{
    QFETCH(QString, mode);
    QFETCH(bool, server);
    TempStation station;
    station.insertRow(sampleRow(kNumber));
    StoreLock lock(station.databasePath());
    QVERIFY(lock.held());
    SilentServer silent;
    if (server)
        Settings::setDatabaseServer(
            QStringLiteral("host=127.0.0.1 port=%1 dbname=postgres user=nobody connect_timeout=60").arg(silent.port()));
    const auto unset = qScopeGuard([] { Settings::setDatabaseServer(QString()); });
    QProcess host;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PRJDARO_BUSY_TIMEOUT_MS"), QStringLiteral("600000"));
    host.setProcessEnvironment(environment);
    host.start(QStringLiteral(QUIT_DURING_CALL), {mode, kNumber});
    QVERIFY(host.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(host.readAllStandardOutput());
    const QString errors = QString::fromLocal8Bit(host.readAllStandardError());
    QVERIFY2(host.exitStatus() == QProcess::NormalExit, qPrintable(errors));
    QVERIFY2(host.exitCode() == 0, qPrintable(errors));
    QCOMPARE(output, QStringLiteral("busy\nmain returns\n"));
    QVERIFY(lock.held());
}

QTEST_MAIN(HostTest)
#include "usrLogin_host_test.moc"
