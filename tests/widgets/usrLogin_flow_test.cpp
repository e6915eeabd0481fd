// The whole dialogue on the real widget, on a real SQLite file and on a real server: every
// transition between the screens, what each leaves in the members, the message boxes shown and
// the rows stored.

#include "platform/Settings.h"
#include "support/TestServer.h"
#include "support/WidgetTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

const QString kNumber = QStringLiteral("123-45-6789");

const QString kMakeChanges = QStringLiteral(
    "Edit any of the login information, then click 'Save'.\rClick 'Cancel' to begin simulation without any changes.");
const QString kCancel
    = QStringLiteral("Any changes you have made will not be saved.\rYou may procede with the simulation.");
const QString kQuitQuestion
    = QStringLiteral("Are you sure you want to quit?\rYou will not be able to continue without registering.");
const QString kQuitDone = QStringLiteral("Press 'Exit' to end simulation and return to Windows.");
const QString kFirstNameMissing = QStringLiteral("Please enter your first name.");
const QString kSaveAgain = QStringLiteral("Error saving record.\rClick 'Save' to try again.");

}  // namespace

class FlowTest : public QObject
{
    Q_OBJECT

private slots:
    void transitions_data();
    void transitions();
    void hiddenCommandsDoNothing_data();
    void hiddenCommandsDoNothing();
    void quitDisablesFieldsBeforeSecondMessage();
    void saveAndViewRoundTrip();
    void failedChangeKeepsOldRegistration();
    void checkDataWithRealMessageBox();
    void focusFollowsScreen_data();
    void focusFollowsScreen();
    void hostDestroysControlDuringBox_data();
    void hostDestroysControlDuringBox();
    void loginNameWhenLookUpAfterSaveFails();
};

void FlowTest::transitions_data()
{
    QTest::addColumn<int>("engine");
    QTest::addColumn<bool>("registered");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("screen");
    // Holds an index into the three notify texts checked below: 0 complete, 1 error, 2 cancelled.
    // The index is -1 when the script leaves the dialogue on a screen that is not finished.
    QTest::addColumn<int>("outcome");  // -1: not finished
    QTest::addColumn<int>("go");
    QTest::addColumn<int>("exam");
    QTest::addColumn<QString>("loginName");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QStringList>("storedFirstNames");

    // The sample row stores first name Jane. storedFirstNames lists the first names of the rows
    // for kNumber after the script, so `original` means nothing was changed and `none` means no
    // row exists.
    const QStringList original{"Jane"};
    const QStringList none;
    // Every engine from engines() gets the same scripts. `e` only prefixes the row name, so a
    // failure shows which store it came from.
    for (const auto &[e, engine] : engines()) {
        QTest::addRow("%s, number registered", e)
            << int(engine) << true << QStringList{} << "registered" << -1 << 0 << 0 << "" << none << original;
        QTest::addRow("%s, number new", e)
            << int(engine) << false << QStringList{} << "new" << -1 << 0 << 0 << "" << none << none;
        // The "nodb" step is not a command. transitions applies it before the number is entered,
        // and the step loop matches nothing for it. The look-up therefore fails at once: outcome
        // 1, with mblnGo -1 and mblnExam 0.
        QTest::addRow("%s, database missing", e)
            << int(engine) << true << QStringList{"nodb"} << "finished" << 1 << -1 << 0 << "" << none << original;
        QTest::addRow("%s, view", e) << int(engine) << true << QStringList{"view"} << "viewing" << -1 << 0 << 0 << ""
                                     << none << original;
        // cmdGoAhead on the registered screen sets both mblnGo and mblnExam to -1. The login name
        // is built from the stored row's first and last names.
        QTest::addRow("%s, exit registration", e) << int(engine) << true << QStringList{"exit"} << "finished" << 0 << -1
                                                  << -1 << "Jane Doe" << none << original;
        QTest::addRow("%s, register", e) << int(engine) << false << QStringList{"register"} << "new form" << -1 << 0
                                         << 0 << "" << none << none;
        // The Yes answer leads to a second, informational box (kQuitDone) and outcome 2. mblnExam
        // stays 0 and no row is written.
        QTest::addRow("%s, quit yes", e) << int(engine) << false << QStringList{"register", "quit:yes"} << "finished"
                                         << 2 << -1 << 0 << "" << QStringList{kQuitQuestion, kQuitDone} << none;
        // Answering No to the quit question keeps the new form open. The typed first name is never
        // saved.
        QTest::addRow("%s, quit no", e) << int(engine) << false << QStringList{"register", "type:Ann", "quit:no"}
                                        << "new form" << -1 << 0 << 0 << "" << QStringList{kQuitQuestion} << none;
        QTest::addRow("%s, new: check fails", e)
            << int(engine) << false << QStringList{"register", "save"} << "new form" << -1 << 0 << 0 << ""
            << QStringList{kFirstNameMissing} << none;
        QTest::addRow("%s, new: saved", e) << int(engine) << false << QStringList{"register", "type:Ann", "save"}
                                           << "finished" << 0 << -1 << -1 << "Ann Doe" << none << QStringList{"Ann"};
        // The insert is refused after the form passed its check, so no box appears. The dialogue
        // ends on outcome 1 and still has no row.
        QTest::addRow("%s, new: saving fails", e)
            << int(engine) << false << QStringList{"register", "type:Ann", "breakdb", "save"} << "finished" << 1 << -1
            << 0 << "" << none << none;
        QTest::addRow("%s, make changes", e) << int(engine) << true << QStringList{"view", "changes"} << "editing" << -1
                                             << 0 << 0 << "" << QStringList{kMakeChanges} << original;
        QTest::addRow("%s, viewing ok", e) << int(engine) << true << QStringList{"view", "ok"} << "finished" << 0 << -1
                                           << -1 << "Jane Doe" << none << original;
        // Cancel discards the typed Ann, and the login name still comes from the stored Jane Doe
        // row.
        QTest::addRow("%s, cancel", e) << int(engine) << true << QStringList{"view", "changes", "type:Ann", "cancel"}
                                       << "finished" << 0 << -1 << -1 << "Jane Doe"
                                       << QStringList{kMakeChanges, kCancel} << original;
        QTest::addRow("%s, editing: check fails", e)
            << int(engine) << true << QStringList{"view", "changes", "clearfirst", "save"} << "editing" << -1 << 0 << 0
            << "" << QStringList{kMakeChanges, kFirstNameMissing} << original;
        QTest::addRow("%s, editing: saved", e)
            << int(engine) << true << QStringList{"view", "changes", "type:Ann", "save"} << "finished" << 0 << -1 << -1
            << "Ann Doe" << QStringList{kMakeChanges} << QStringList{"Ann"};
        // A refused insert while editing also leaves the old row. failedChangeKeepsOldRegistration
        // checks the same rule with two old rows.
        QTest::addRow("%s, editing: saving fails", e)
            << int(engine) << true << QStringList{"view", "changes", "type:Ann", "breakdb", "save"} << "finished" << 1
            << -1 << 0 << "" << QStringList{kMakeChanges} << original;
    }

    // The server restarted while the trainee typed: the save reconnects and lands. Still down
    // at the save: the save's error, nothing written, and the form kept with every value for
    // Save to try again once the server is back.
    const int server = int(StoreLocation::Engine::PostgreSQL);
    QTest::newRow("server, new: saved after a restart")
        << server << false << QStringList{"register", "type:Ann", "restart", "save"} << "finished" << 0 << -1 << -1
        << "Ann Doe" << none << QStringList{"Ann"};
    QTest::newRow("server, editing: saved after a restart")
        << server << true << QStringList{"view", "changes", "type:Ann", "restart", "save"} << "finished" << 0 << -1
        << -1 << "Ann Doe" << QStringList{kMakeChanges} << QStringList{"Ann"};
    // With the server still down, the save shows kSaveAgain and stays on the editing screen
    // instead of ending the dialogue.
    QTest::newRow("server, editing: server down at the save")
        << server << true << QStringList{"view", "changes", "type:Ann", "stop", "save"} << "editing" << -1 << 0 << 0
        << "" << QStringList{kMakeChanges, kSaveAgain} << original;
    QTest::newRow("server, editing: saved once the server is back")
        << server << true << QStringList{"view", "changes", "type:Ann", "stop", "save", "start", "save"} << "finished"
        << 0 << -1 << -1 << "Ann Doe" << QStringList{kMakeChanges, kSaveAgain} << QStringList{"Ann"};
    // A new registration takes the same retry path: one kSaveAgain box, then a successful second
    // save once the server has been started again.
    QTest::newRow("server, new: saved once the server is back")
        << server << false << QStringList{"register", "type:Ann", "stop", "save", "start", "save"} << "finished" << 0
        << -1 << -1 << "Ann Doe" << QStringList{kSaveAgain} << QStringList{"Ann"};
}

// Plays one script from transitions_data on a shown control. It then checks the screen name,
// mblnGo, mblnExam, the login name, every box shown, the state of the form fields, the notify
// lines and the rows left in the store.
void FlowTest::transitions()
{
    QFETCH(int, engine);
    QFETCH(bool, registered);
    QFETCH(QStringList, steps);
    QFETCH(QString, screen);
    QFETCH(int, outcome);
    QFETCH(int, go);
    QFETCH(int, exam);
    QFETCH(QString, loginName);
    QFETCH(QStringList, boxes);
    QFETCH(QStringList, storedFirstNames);

    // Each row gets a fresh store for its engine. The `server` flag chooses how "nodb" and
    // "breakdb" break that store.
    TempStation station{StoreLocation::Engine(engine)};
    const bool server = station.engine() == StoreLocation::Engine::PostgreSQL;
    if (registered)
        station.insertRow(sampleRow(kNumber, "Jane", "Doe"));
    ShownControl s;
    // For the server, the database setting points at a database name the server lacks. For a file
    // engine, the file is moved aside here and moved back after the steps, so the row check at the
    // end can open it again.
    if (steps.value(0) == "nodb") {
        if (server)  // a database the server does not have
            Settings::setDatabaseServer(station.location().target + " dbname=no_such_database");
        else
            QFile::rename(station.databasePath(), station.databasePath() + ".away");
    }
    // Every script begins after kNumber is entered. A script's first step therefore acts on the
    // registered screen or the new-trainee screen, depending on the `registered` column.
    s.enterNumber(kNumber);
    for (const QString &step : steps) {
        if (step == "view")
            s.click("cmdViewReg");
        else if (step == "exit")
            s.click("cmdGoAhead");
        else if (step == "register")
            s.click("cmdRegisterNew");
        else if (step == "quit:yes" || step == "quit:no") {
            // The answer is queued before the click, because the scripted box asks for its answer
            // while the click's handler is still running.
            s.boxes.answers << (step == "quit:yes" ? MessageBoxInterface::Answer::Yes
                                                   : MessageBoxInterface::Answer::No);
            s.click("cmdQuit");
        } else if (step == "save")
            s.click("cmdSave");
        else if (step == "changes")
            s.click("cmdEditRegistration");
        else if (step == "ok")
            s.click("cmdOK");
        else if (step == "cancel")
            s.click("cmdCancel");
        else if (step.startsWith("type:"))
            s.typeRegistration(step.mid(5), "Doe");
        else if (step == "clearfirst")
            s.child<QLineEdit>("txtfirst_name")->clear();
        else if (step == "breakdb")
            station.execute(server ? "ALTER TABLE tblCandidate ADD CONSTRAINT refuse CHECK (ss_no IS NULL) NOT VALID"
                                   : "CREATE TRIGGER refuse BEFORE INSERT ON tblCandidate BEGIN SELECT RAISE(ABORT, "
                                     "'no'); END");
        else if (step == "restart" || step == "stop") {
            station.disconnect();  // the test's own look at the rows reconnects afterwards
            // After stopFast, a "restart" step starts the server at once, before the save. A
            // "stop" step leaves it down until a later "start".
            TestServer::shared().stopFast();
            if (step == "restart")
                TestServer::shared().start();
        } else if (step == "start") {
            TestServer::shared().start();
        }
    }
    // A script may end with the server stopped. Starting it here lets the row check below run and
    // gives later rows a live server.
    if (!TestServer::sharedRunning())
        TestServer::shared().start();
    if (steps.value(0) == "nodb" && !server)
        QFile::rename(station.databasePath() + ".away", station.databasePath());

    QCOMPARE(s.screen(), screen);
    QCOMPARE(int(s.control->mblnGo), go);
    QCOMPARE(int(s.control->mblnExam), exam);
    QCOMPARE(s.control->mstrLoginName, loginName);
    QCOMPARE(s.control->mstrSocialNumber, kNumber);
    QStringList shown;
    // Every box must carry the title "Login", except the first-name check box, whose title is
    // "Login Data Error" (see checkDataWithRealMessageBox).
    for (const auto &box : std::as_const(s.boxes.shown)) {
        shown << box.text;
        if (box.text != kFirstNameMissing)
            QCOMPARE(box.title, QStringLiteral("Login"));
    }
    QCOMPARE(shown, boxes);
    // A count of 0 shows that no box appeared without an answer queued for it.
    QCOMPARE(s.boxes.unexpected, 0);

    // The form's fields: editable while the trainee fills it in, read-only (still reached by
    // Tab and read) while viewing, disabled everywhere else.
    const QString fields = screen == "new form" || screen == "editing" ? "editable"
        : screen == "viewing"                                          ? "read-only"
                                                                       : "disabled";
    // The two fields sampled are the first and the last in the form's field order, as listed in
    // saveAndViewRoundTrip.
    QCOMPARE(fieldState(s.child("txtfirst_name")), fields);
    QCOMPARE(fieldState(s.child("txtjuris")), fields);

    auto *notify = s.child<QLabel>("lblNotify");
    auto *message = s.child<QLabel>("lblM");
    // On any finished screen every command and the prompt must be hidden, whatever the outcome.
    if (outcome >= 0) {
        const QStringList outcomes{"Registration Complete.", "Error in registering.", "Registration cancelled."};
        QCOMPARE(notify->text(), outcomes[outcome]);
        for (const char *command : {"cmdOK", "cmdSave", "cmdEditRegistration", "cmdQuit", "cmdCancel", "cmdViewReg",
                                    "cmdGoAhead", "lblPrompt"})
            QVERIFY2(!s.visible(command), command);
        if (outcome == 0) {
            QCOMPARE(message->text(), QStringLiteral("Click 'Continue' to begin simulation."));
            QVERIFY(s.visible("lblM"));
            QCOMPARE(s.child<QLabel>("lblName")->text(), loginName);
            QVERIFY(s.visible("lblName"));
        } else if (outcome == 1) {
            QVERIFY(s.visible("lblM"));
            // Both texts are accepted because the outcome-1 rows fail in different places: a
            // missing database, or a refused insert.
            QVERIFY(message->text() == "Error saving record. Click 'Exit' to quit simulation."
                    || message->text() == "Database access error. Click 'Exit' to quit simulation.");
            QVERIFY(!s.visible("lblName"));
        } else {
            QVERIFY(!s.visible("lblM"));
            QVERIFY(!s.visible("lblName"));
        }
    } else if (boxes.contains(kSaveAgain)) {
        // The message line would lie under the commands that stay: the box alone says it.
        QVERIFY(!s.visible("lblM"));
        // After kSaveAgain the form stays usable: Save is still shown and the typed values remain,
        // so pressing Save again resends them.
        QVERIFY(s.visible("cmdSave"));
        QCOMPARE(s.fieldText("txtfirst_name"), QStringLiteral("Ann"));
        QCOMPARE(s.fieldText("txth_city"), QStringLiteral("Springfield"));
    } else {
        QVERIFY(!s.visible("lblM"));
    }

    // The stored rows are read through the station's own connection, not through the control.
    QStringList stored;
    for (const auto &row : station.rows(kNumber))
        stored << row.value("first_name").toString();
    QCOMPARE(stored, storedFirstNames);
}

// A step is either a number to enter or the name of a command to click. "987-65-4321" has no row,
// so entering it reaches the new-trainee screen.
void FlowTest::hiddenCommandsDoNothing_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("screen");
    QTest::newRow("number entry") << QStringList{} << "number";
    QTest::newRow("new trainee") << QStringList{"987-65-4321"} << "new";
    QTest::newRow("registered") << QStringList{kNumber} << "registered";
    QTest::newRow("finished") << QStringList{kNumber, "cmdGoAhead"} << "finished";
}

// A host can click a hidden button from code; only the commands its screen shows act.
void FlowTest::hiddenCommandsDoNothing()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, screen);
    TempStation station;
    station.insertRow(sampleRow(kNumber, "Jane", "Doe"));
    ShownControl s;
    for (const QString &step : steps) {
        if (step.startsWith("cmd"))
            s.click(step);
        else
            s.enterNumber(step);
    }
    QCOMPARE(s.screen(), screen);
    // mblnGo and mblnExam are taken as they stand on the chosen screen, so the clicks below must
    // leave them unchanged.
    const qint16 go = s.control->mblnGo;
    const qint16 exam = s.control->mblnExam;
    for (const char *command : {"cmdOKSocial", "cmdViewReg", "cmdGoAhead", "cmdRegisterNew", "cmdQuit", "cmdSave",
                                "cmdEditRegistration", "cmdOK", "cmdCancel"}) {
        auto *button = s.child<QPushButton>(command);
        // click() emits clicked for an enabled button whether or not it is visible. Each hidden
        // command's handler must therefore refuse to act off its own screen.
        if (!button->isVisibleTo(s.control))
            button->click();
    }
    QCOMPARE(s.screen(), screen);
    QCOMPARE(s.control->mblnGo, go);
    QCOMPARE(s.control->mblnExam, exam);
    QVERIFY(s.boxes.shown.isEmpty());
    // Exactly one row means no hidden command inserted or removed anything.
    QCOMPARE(station.rowCount(), 1);
}

// The fields must be disabled after the Yes answer and before the closing notice appears. The
// order is observed through onShow, which runs as each box is shown.
void FlowTest::quitDisablesFieldsBeforeSecondMessage()
{
    TempStation station;
    ShownControl s;
    s.enterNumber(kNumber);
    s.click("cmdRegisterNew");
    QList<bool> enabledWhenShown;
    // Records, at the moment each box appears, whether the first-name field is enabled. The
    // expected list {true, false} covers the question box and then the notice.
    s.boxes.onShow
        = [&](const ScriptedMessageBox::Shown &) { enabledWhenShown << s.child("txtfirst_name")->isEnabled(); };
    s.boxes.answers << MessageBoxInterface::Answer::Yes;
    s.click("cmdQuit");
    QCOMPARE(enabledWhenShown, (QList<bool>{true, false}));
    QCOMPARE(s.boxes.shown[0].icon, MessageBoxInterface::Icon::Question);
    QCOMPARE(s.boxes.shown[0].buttons, MessageBoxInterface::Buttons::YesNo);
    QCOMPARE(s.boxes.shown[1].icon, MessageBoxInterface::Icon::Information);
}

// A registration typed in full, saved, then viewed by a new control shows every field as typed.
void FlowTest::saveAndViewRoundTrip()
{
    TempStation station;
    QStringList typed;
    const QStringList names{"txtfirst_name", "txtlast_name", "txtbirth_date", "txtsex",     "txtrace",    "txth_addr1",
                            "txth_city",     "txth_st",      "txth_zip",      "txth_phone", "txtf_phone", "txtemail",
                            "txto_name",     "txto_addr1",   "txto_city",     "txto_st",    "txto_zip",   "txto_phone",
                            "txtcur_pos",    "txtcur_years", "txtstat",       "txtty_org",  "txtjuris"};
    {
        ShownControl s;
        s.enterNumber(kNumber);
        s.click("cmdRegisterNew");
        // The whole form by the Enter chain, as a trainee fills it.
        Keys::type("Ann \rLee\r02292000\rf\rw\r12 Oak Ave\rRichmond\rv\r23220\r8045550199\r8045550100\r"
                   "ann@example.org\rFire Dept\r1 Station Rd\rRichmond\rva\r232201234\r8045550111\r173\r12\r"
                   "p\rc\rc");
        for (const QString &name : names)
            typed << s.fieldText(name);
        s.click("cmdSave");
        // On failure, the message is the text of the first box shown, so an unexpected check box
        // names itself.
        QVERIFY2(s.boxes.shown.isEmpty(), s.boxes.shown.isEmpty() ? "" : qPrintable(s.boxes.shown[0].text));
        QCOMPARE(int(s.control->mblnExam), -1);
        QCOMPARE(s.control->mstrLoginName, QStringLiteral("Ann Lee"));
    }
    // The field shows what was typed through its display. The digits 02292000 appear as
    // 02/29/2000, and the position code 173 appears with its text.
    QCOMPARE(typed[0], QStringLiteral("Ann "));
    QCOMPARE(typed[2], QStringLiteral("02/29/2000"));
    QCOMPARE(typed[18], QStringLiteral("173 FIRE CAPTAIN"));
    const auto rows = station.rows(kNumber);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].value("first_name").toString(), QStringLiteral("Ann "));
    // The stored row keeps codes, not the display: cur_pos holds only 173, and race, stat and sex
    // hold the values asserted here rather than the letters typed.
    QCOMPARE(rows[0].value("cur_pos").toString(), QStringLiteral("173"));
    QCOMPARE(rows[0].value("race").toString(), QStringLiteral("4"));
    QCOMPARE(rows[0].value("stat").toString(), QStringLiteral("1"));
    QCOMPARE(rows[0].value("sex").toString(), QStringLiteral("F"));

    ShownControl viewer;
    viewer.enterNumber(kNumber);
    viewer.click("cmdViewReg");
    QStringList shown;
    for (const QString &name : names)
        shown << viewer.fieldText(name);
    typed[3] = QStringLiteral("F");  // the check upper-cased the sex field before saving
    QCOMPARE(shown, typed);
    // A viewed registration is read-only in every field, not only in the two sampled by
    // transitions.
    for (const QString &name : names)
        QVERIFY2(fieldState(viewer.child(name)) == "read-only", qPrintable(name));

    // Changed and saved again: exactly one row for the number.
    viewer.click("cmdEditRegistration");
    // Only the last name changes, so the expected login name becomes Ann Lee-Smith.
    viewer.child<QLineEdit>("txtlast_name")->setText("Lee-Smith");
    viewer.click("cmdSave");
    QCOMPARE(viewer.control->mstrLoginName, QStringLiteral("Ann Lee-Smith"));
    // Saving a change replaces the number's row and does not add a second one.
    QCOMPARE(station.rows(kNumber).size(), 1);
    QCOMPARE(station.rows(kNumber)[0].value("last_name").toString(), QStringLiteral("Lee-Smith"));
}

// Two rows share the number. A refused insert must leave both of them, so the removal of the old
// rows cannot stand once the new row fails.
void FlowTest::failedChangeKeepsOldRegistration()
{
    TempStation station;
    station.insertRow(sampleRow(kNumber, "Jane", "Doe"));
    station.insertRow(sampleRow(kNumber, "Jane", "Again"));
    ShownControl s;
    s.enterNumber(kNumber);
    s.click("cmdViewReg");
    s.click("cmdEditRegistration");
    s.child<QLineEdit>("txtfirst_name")->setText("Changed");
    // The removal of the old rows runs; the new row is refused.
    station.execute("CREATE TRIGGER refuse BEFORE INSERT ON tblCandidate BEGIN SELECT RAISE(ABORT, 'no'); END");
    s.click("cmdSave");
    QCOMPARE(s.child<QLabel>("lblNotify")->text(), QStringLiteral("Error in registering."));
    QCOMPARE(s.child<QLabel>("lblM")->text(), QStringLiteral("Error saving record. Click 'Exit' to quit simulation."));
    // A failed save leaves mblnExam at 0 and shows the saving error, as in transitions' breakdb
    // rows.
    QCOMPARE(int(s.control->mblnExam), 0);
    const auto rows = station.rows(kNumber);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].value("first_name").toString(), QStringLiteral("Jane"));
    QCOMPARE(rows[1].value("last_name").toString(), QStringLiteral("Again"));
}

// The default message box: a real modal QMessageBox, answered by the test.
void FlowTest::checkDataWithRealMessageBox()
{
    TempStation station;
    ShownControl s;
    // With no message box set, the control shows real QMessageBox dialogs, so the test must answer
    // them from inside their modal loops.
    s.control->setMessageBox(nullptr);
    s.enterNumber(kNumber);
    s.click("cmdRegisterNew");

    struct Seen
    {
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    } seen;
    // Schedules a zero-delay timer that fires inside the box's own event loop. There it reads the
    // active modal box, records its title, text, icon and default button, then clicks the
    // requested button. It must be called before each CheckData, because CheckData blocks until
    // the box closes.
    auto answer = [&](QMessageBox::StandardButton button) {
        QTimer::singleShot(0, [&seen, button] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            seen = {box->windowTitle(), box->text(), box->icon(),
                    box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::NoButton};
            box->button(button)->click();
        });
    };

    answer(QMessageBox::Ok);
    // An empty first name stops the check with a warning box and a return of 0.
    QCOMPARE(s.control->CheckData(), qint16(0));
    QCOMPARE(seen.title, QStringLiteral("Login Data Error"));
    QCOMPARE(seen.text, kFirstNameMissing);
    QCOMPARE(seen.icon, QMessageBox::Warning);

    s.typeRegistration("Ann", "Doe");
    s.child<QLineEdit>("txto_name")->setText("Fire Dept");
    s.child<QLineEdit>("txto_phone")->setText("8045550111");
    answer(QMessageBox::Yes);
    // A partly filled organization raises a question with Yes as the default. Answering Yes
    // returns 0 and leaves the organization fields untouched.
    QCOMPARE(s.control->CheckData(), qint16(0));
    QCOMPARE(seen.icon, QMessageBox::Question);
    QCOMPARE(seen.defaultButton, QMessageBox::Yes);
    QVERIFY(seen.text.startsWith("Please finish entering your organization's\n"));
    QCOMPARE(s.child<QLineEdit>("txto_name")->text(), QStringLiteral("Fire Dept"));
    // After the check, txtsex reads M even though this test never typed into it.
    QCOMPARE(s.child<QLineEdit>("txtsex")->text(), QStringLiteral("M"));

    // Answering No returns -1 and empties txto_name. txto_zip then shows only its empty mask,
    // while txto_phone keeps its digits shown through its mask.
    answer(QMessageBox::No);
    QCOMPARE(s.control->CheckData(), qint16(-1));
    QVERIFY(s.child<QLineEdit>("txto_name")->text().isEmpty());
    QCOMPARE(s.child<QLineEdit>("txto_zip")->displayText(), QStringLiteral("#####-####"));
    QCOMPARE(s.child<QLineEdit>("txto_phone")->displayText(), QStringLiteral("804 555-0111"));
    // No dialog may stay open once CheckData has returned.
    QVERIFY(!QApplication::activeModalWidget());
}

// After every change of screen the keyboard is on the screen's first command (or, for a new
// registration and the viewing screen, its first field), never outside the control.
void FlowTest::focusFollowsScreen_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QString>("focus");
    QTest::newRow("registered") << kNumber << QStringList{} << "cmdViewReg";
    // The number 987-65-4321 has no row, so the new-trainee screen appears, with cmdRegisterNew as
    // its first command.
    QTest::newRow("new trainee") << "987-65-4321" << QStringList{} << "cmdRegisterNew";
    QTest::newRow("new form") << "987-65-4321" << QStringList{"cmdRegisterNew"} << "txtfirst_name";
    QTest::newRow("viewing") << kNumber << QStringList{"cmdViewReg"} << "txtfirst_name";
    QTest::newRow("editing") << kNumber << QStringList{"cmdViewReg", "cmdEditRegistration"}
                             << "txtfirst_name";  // the form to change, from its start
}

void FlowTest::focusFollowsScreen()
{
    QFETCH(QString, number);
    QFETCH(QStringList, clicks);
    QFETCH(QString, focus);
    TempStation station;
    station.insertRow(sampleRow(kNumber));
    ShownControl s;
    // The host's own command after the control, where the focus used to go.
    auto *hostCommand = new QPushButton(QStringLiteral("Continue"), &s.window);
    s.window.layout()->addWidget(hostCommand);
    auto *field = s.child<QLineEdit>("mskSocial");
    // The focus is placed in the number field so that Keys::type writes the number there, as
    // keyboard input.
    field->setFocus(Qt::TabFocusReason);
    Keys::type(number);
    // Pressed from the keyboard, as a trainee without a mouse does.
    s.child("cmdOKSocial")->setFocus(Qt::TabFocusReason);
    // Space presses the focused button, so the OK command runs from the keyboard rather than
    // through click().
    Keys::click(Qt::Key_Space);
    // Waits until the control has finished handling the press before the next key or check.
    waitWhileBusy(s.control);
    for (const QString &command : std::as_const(clicks)) {
        // The viewing screen starts on the first field: Tab goes on to its commands.
        for (int i = 0; i < 40 && QApplication::focusWidget() != s.child(command); ++i)
            Keys::click(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), s.child(command));
        Keys::click(Qt::Key_Space);
        waitWhileBusy(s.control);
    }
    QWidget *now = QApplication::focusWidget();
    QVERIFY(now);
    // The focus must be on the named child. Had it moved on to the host's Continue button, its
    // objectName would be empty.
    QCOMPARE(now->objectName(), focus);
}

// A host may destroy the control, or its window, while one of the control's modal boxes is
// open: the control touches nothing after the box returns and the deletion completes.
void FlowTest::hostDestroysControlDuringBox_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QString>("boxText");
    QTest::addColumn<bool>("wholeWindow");
    // Each box is tried twice: once with only the control deleted, once with the whole window,
    // which deletes the control as its child.
    for (const bool window : {false, true}) {
        const char *victim = window ? "window" : "control";
        QTest::addRow("quit question, %s", victim)
            << "987-65-4321" << QStringList{"cmdRegisterNew", "cmdQuit"} << kQuitQuestion << window;
        QTest::addRow("form check, %s", victim)
            << "987-65-4321" << QStringList{"cmdRegisterNew", "cmdSave"} << kFirstNameMissing << window;
        QTest::addRow("cancel notice, %s", victim)
            << kNumber << QStringList{"cmdViewReg", "cmdEditRegistration", "cmdCancel"} << kCancel << window;
    }
}

// QPointer for both objects lets the test tell which of them the deletion removed, and lets it
// keep checking without touching freed memory.
void FlowTest::hostDestroysControlDuringBox()
{
    QFETCH(QString, number);
    QFETCH(QStringList, clicks);
    QFETCH(QString, boxText);
    QFETCH(bool, wholeWindow);
    TempStation station;
    station.insertRow(sampleRow(kNumber));
    QPointer<QWidget> window = new QWidget;
    QPointer<usrLogin> control = new usrLogin(window);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));

    // Real boxes: the expected one makes the host delete; any other is answered OK.
    bool deleted = false;
    QTimer host;
    // The timer fires inside each box's modal loop. Any box other than the expected one gets OK,
    // so the flow goes on until the expected box is open, and the deletion then happens while that
    // box is shown.
    connect(&host, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (box->text() != boxText) {
            box->button(QMessageBox::Ok)->click();
            return;
        }
        deleted = true;
        if (wholeWindow)
            delete window.data();
        else
            delete control.data();
    });
    // The timer polls every 5 ms, because the boxes are real and cannot be answered before they
    // exist.
    host.start(5);

    control->findChild<QLineEdit *>("mskSocial")->setText(number);
    control->findChild<QPushButton *>("cmdOKSocial")->click();
    waitWhileBusy(control);
    for (const QString &command : std::as_const(clicks)) {
        // The control must still exist before each click. The deletion may only happen during the
        // last command's box.
        QVERIFY2(control, qPrintable(command));
        control->findChild<QPushButton *>(command)->click();
        waitWhileBusy(control);
    }
    host.stop();
    QVERIFY(deleted);
    QVERIFY(!control);
    // The window survives only when the control alone was deleted.
    QCOMPARE(bool(window), !wholeWindow);
    // When the window is already gone, data() returns null and delete does nothing.
    delete window.data();
    // The single sample row shows that no save or removal happened after the deletion.
    QCOMPARE(station.rows(kNumber).size(), 1);
}

// A new trainee's save succeeded but the look-up that follows finds nothing (another station
// removed the row, or held the file past the busy timeout): the host still gets the name just
// saved, never the name line's design caption.
void FlowTest::loginNameWhenLookUpAfterSaveFails()
{
    // The trigger removes each row as soon as it is inserted. The insert still succeeds, but the
    // look-up after it finds nothing.
    TempStation station;
    station.execute("CREATE TRIGGER vanish AFTER INSERT ON tblCandidate BEGIN "
                    "DELETE FROM tblCandidate WHERE rowid = NEW.rowid; END");
    ShownControl s;
    s.enterNumber(kNumber);
    s.click("cmdRegisterNew");
    s.typeRegistration("Ann", "Doe");
    s.click("cmdSave");
    // The save must count as a success: no box appears and mblnExam becomes -1.
    QVERIFY2(s.boxes.shown.isEmpty(), s.boxes.shown.isEmpty() ? "" : qPrintable(s.boxes.shown[0].text));
    QCOMPARE(int(s.control->mblnExam), -1);
    QCOMPARE(s.control->mstrLoginName, QStringLiteral("Ann Doe"));
    // The name label must show the saved name as well, not only mstrLoginName.
    QCOMPARE(s.child<QLabel>("lblName")->text(), QStringLiteral("Ann Doe"));
}

// QTEST_MAIN creates the QApplication that the widgets need. The .moc include is required because
// FlowTest declares Q_OBJECT inside this .cpp file.
QTEST_MAIN(FlowTest)
#include "usrLogin_flow_test.moc"
