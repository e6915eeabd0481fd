// What a Qt host is told: each member's change notified once, finished(outcome) once per
// control after the members hold their final values, and a host that deletes the control
// from one of its slots.

#include "support/WidgetTestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// The number entered in every test; a row for it exists only where a test inserts one.
const QString kNumber = QStringLiteral("123-45-6789");

// The four members a host reads; the defaulted == compares them field by field.
struct Members
{
    QString socialNumber;
    int go, exam;
    QString loginName;
    bool operator==(const Members &) const = default;
};

Members membersOf(const usrLogin &c)
{
    return {c.mstrSocialNumber, c.mblnGo, c.mblnExam, c.mstrLoginName};
}

// Every notification of one control, in order, as "name=value".
struct Recorder
{
    // Each connection uses the control as its context, so all of them end when the control is
    // deleted.
    explicit Recorder(usrLogin *c)
    {
        QObject::connect(c, &usrLogin::mstrSocialNumberChanged, c,
                         [this](const QString &v) { log << "mstrSocialNumber=" + v; });
        QObject::connect(c, &usrLogin::mblnGoChanged, c, [this](qint16 v) { log << "mblnGo=" + QString::number(v); });
        QObject::connect(c, &usrLogin::mblnExamChanged, c,
                         [this](qint16 v) { log << "mblnExam=" + QString::number(v); });
        QObject::connect(c, &usrLogin::mstrLoginNameChanged, c,
                         [this](const QString &v) { log << "mstrLoginName=" + v; });
        // At finished, the members and the notice text are copied, so the test can later check
        // that the host already saw their final values.
        QObject::connect(c, &usrLogin::finished, c, [this, c](qint16 outcome) {
            log << "finished=" + QString::number(outcome);
            atFinish = membersOf(*c);
            labelAtFinish = c->findChild<QLabel *>("lblNotify")->text();
        });
    }
    QStringList log;
    Members atFinish{};
    QString labelAtFinish;
};

// Clicks in code and then waits until the control is no longer busy, so the next step sees the
// result of this one.
void click(ShownControl &s, const char *button)
{
    s.child<QPushButton>(QString::fromLatin1(button))->click();
    waitWhileBusy(s.control);
}

}  // namespace

class SignalsTest : public QObject
{
    Q_OBJECT

private slots:
    void finishing_data();
    void finishing();
    void numberChangesNotifiedOnce();
    void setPropertyNotifies();
    void hostDeletesControlInSlot_data();
    void hostDeletesControlInSlot();
};

void SignalsTest::finishing_data()
{
    QTest::addColumn<bool>("registered");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("log");

    const QString number = "mstrSocialNumber=" + kNumber;
    // A normal end notifies the number, mblnGo, mblnExam and the login name in that order, then
    // finished with outcome 0.
    const QStringList done{number, "mblnGo=-1", "mblnExam=-1", "mstrLoginName=Jane Doe", "finished=0"};
    QTest::newRow("exit registration") << true << QStringList{"cmdGoAhead"} << done;
    QTest::newRow("viewing ok") << true << QStringList{"cmdViewReg", "cmdOK"} << done;
    QTest::newRow("cancel") << true << QStringList{"cmdViewReg", "cmdEditRegistration", "cmdCancel"} << done;
    QTest::newRow("saved") << true << QStringList{"cmdViewReg", "cmdEditRegistration", "cmdSave"} << done;
    // When saving fails, the notices stop after mblnGo and finished carries 1; neither the exam
    // flag nor the login name is notified.
    QTest::newRow("saving fails") << true << QStringList{"cmdViewReg", "cmdEditRegistration", "breakdb", "cmdSave"}
                                  << QStringList{number, "mblnGo=-1", "finished=1"};
    QTest::newRow("database missing") << true << QStringList{"nodb"} << QStringList{number, "mblnGo=-1", "finished=1"};
    // A confirmed quit ends with outcome 2 after the number and mblnGo.
    QTest::newRow("quit") << false << QStringList{"cmdRegisterNew", "quit:yes"}
                          << QStringList{number, "mblnGo=-1", "finished=2"};
    // Not finished: only the number is told.
    QTest::newRow("quit answered no") << false << QStringList{"cmdRegisterNew", "quit:no"} << QStringList{number};
    QTest::newRow("viewing") << true << QStringList{"cmdViewReg"} << QStringList{number};
}

void SignalsTest::finishing()
{
    QFETCH(bool, registered);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, log);

    TempStation station;
    if (registered)
        station.insertRow(sampleRow(kNumber, "Jane", "Doe"));
    ShownControl s;
    Recorder recorder(s.control);
    // nodb moves the database file away before the number is entered, so the look-up fails.
    if (steps.value(0) == "nodb")
        QFile::rename(station.databasePath(), station.databasePath() + ".away");
    s.enterNumber(kNumber);
    for (const QString &step : steps) {
        if (step == "breakdb") {
            // The trigger aborts every insert into tblCandidate, so the save that follows fails.
            station.execute("CREATE TRIGGER refuse BEFORE INSERT ON tblCandidate BEGIN SELECT RAISE(ABORT, 'no'); END");
        } else if (step.startsWith("quit:")) {
            // The answer is queued for the message box that cmdQuit raises.
            s.boxes.answers << (step == "quit:yes" ? MessageBoxInterface::Answer::Yes
                                                   : MessageBoxInterface::Answer::No);
            click(s, "cmdQuit");
        } else if (step != "nodb") {
            click(s, qPrintable(step));
        }
    }
    QCOMPARE(recorder.log, log);

    // Only rows whose log ends in finished go on to check the state at the end.
    if (log.last().startsWith("finished")) {
        // The host, told of the end, finds the finished screen and the members' final values.
        QCOMPARE(recorder.atFinish, membersOf(*s.control));
        QVERIFY(!recorder.labelAtFinish.isEmpty());
        QCOMPARE(s.control->mblnGo, qint16(-1));
        // Nothing a host does afterwards brings a second finished.
        for (const char *command : {"cmdOK", "cmdGoAhead", "cmdCancel", "cmdSave", "cmdQuit", "cmdOKSocial"})
            click(s, command);
        QCOMPARE(recorder.log, log);
    }
}

// The number is told at each press of OK that changes it, trimmed as the control keeps it.
void SignalsTest::numberChangesNotifiedOnce()
{
    TempStation station;
    ShownControl s;
    Recorder recorder(s.control);
    auto *field = s.child<QLineEdit>("mskSocial");
    // A blank OK stores the empty mask text and notifies it.
    click(s, "cmdOKSocial");  // blank
    click(s, "cmdOKSocial");  // blank again: no change
    field->setText("12345");
    click(s, "cmdOKSocial");  // incomplete
    // Three presses give two notices, because the repeated blank changed nothing.
    QCOMPARE(recorder.log, QStringList({"mstrSocialNumber=###-##-####", "mstrSocialNumber=123-45-####"}));
    QCOMPARE(s.control->mstrSocialNumber, QStringLiteral("123-45-####"));
}

// A setProperty() write notifies at once; the next command does not repeat it.
void SignalsTest::setPropertyNotifies()
{
    TempStation station;
    station.insertRow(sampleRow(kNumber, "Jane", "Doe"));
    ShownControl s;
    Recorder recorder(s.control);
    QVERIFY(s.control->setProperty("mstrLoginName", QStringLiteral("host")));
    // Writing the same value a second time emits nothing.
    QVERIFY(s.control->setProperty("mstrLoginName", QStringLiteral("host")));  // same value: nothing
    QVERIFY(s.control->setProperty("mblnExam", QVariant::fromValue<qint16>(-1)));
    QCOMPARE(recorder.log, QStringList({"mstrLoginName=host", "mblnExam=-1"}));
    s.enterNumber(kNumber);
    click(s, "cmdGoAhead");
    // Afterwards mblnExam is not notified again, because it already holds -1, while the login name
    // changes from host to the stored Jane Doe.
    QCOMPARE(recorder.log,
             QStringList({"mstrLoginName=host", "mblnExam=-1", "mstrSocialNumber=" + kNumber, "mblnGo=-1",
                          "mstrLoginName=Jane Doe", "finished=0"}));
}

void SignalsTest::hostDeletesControlInSlot_data()
{
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QStringList>("told");
    // Each row names where the control is deleted and what was heard. Deleting on finished still
    // lets the earlier mblnExam notice reach the window; deleting on mblnGo or on the number cuts
    // off everything after it.
    QTest::newRow("on finished") << "finished" << QStringList{"exam after", "finished"};
    QTest::newRow("on mblnGo") << "mblnGo" << QStringList{"mblnGo"};
    QTest::newRow("on number") << "number" << QStringList{"number"};
}

// A host may delete the control from any slot; the control then touches nothing more.
void SignalsTest::hostDeletesControlInSlot()
{
    QFETCH(QString, signal);
    QFETCH(QStringList, told);
    TempStation station;
    station.insertRow(sampleRow(kNumber, "Jane", "Doe"));
    ShownControl s;
    QStringList heard;
    usrLogin *control = s.control;
    // Records the signal, then deletes the control from inside its own slot.
    const auto drop = [&](const QString &what) {
        heard << what;
        delete control;
    };
    if (signal == "finished")
        connect(control, &usrLogin::finished, control, [&] { drop("finished"); });
    else if (signal == "mblnGo")
        connect(control, &usrLogin::mblnGoChanged, control, [&] { drop("mblnGo"); });
    else
        connect(control, &usrLogin::mstrSocialNumberChanged, control, [&] { drop("number"); });
    // These two slots use the window as context, so they outlive the control and reveal whether it
    // kept notifying after deletion.
    connect(control, &usrLogin::finished, &s.window, [&] { heard << "finished after"; });
    connect(control, &usrLogin::mblnExamChanged, &s.window, [&] { heard << "exam after"; });

    s.enterNumber(kNumber);
    // When the control was deleted during number entry, s.control reads null and cmdGoAhead is not
    // pressed.
    if (s.control)
        click(s, "cmdGoAhead");
    // The control must be gone in every row.
    QVERIFY(s.control.isNull());
    QCOMPARE(heard, told);
}

QTEST_MAIN(SignalsTest)
#include "usrLogin_signals_test.moc"
