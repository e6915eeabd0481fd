// The number screen, the look-up and the host contract, on the real widget.

#include "support/WidgetTestSupport.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <random>

class NumberScreenTest : public QObject
{
    Q_OBJECT

private slots:
    void startsOnNumberScreen();
    void errorLines_data();
    void errorLines();
    void keyReleaseClearsError();
    void selectsWholeNumberOnFocus_data();
    void selectsWholeNumberOnFocus();
    void missingDatabaseFinishesWithOutcome1();
    void brokenDatabaseFinishesWithOutcome1_data();
    void brokenDatabaseFinishesWithOutcome1();
    void registeredTraineeSeesStoredName();
    void newTraineeSeesRegisterPanel();
    void twoRowsShowTheFirst();
};

// Before any input the four host members hold their zero or empty start values, read both directly
// and through the property system, and the number panel is the only panel shown.
void NumberScreenTest::startsOnNumberScreen()
{
    TempStation station;
    ShownControl s;
    QCOMPARE(s.control->mblnGo, qint16(0));
    QCOMPARE(s.control->mblnExam, qint16(0));
    QVERIFY(s.control->mstrLoginName.isEmpty());
    QVERIFY(s.control->mstrSocialNumber.isEmpty());
    QCOMPARE(s.control->property("mblnGo").value<qint16>(), qint16(0));
    QVERIFY(s.visible("pctSocial"));
    // Each name is passed as the failure message, so a failing check names the widget that was
    // wrongly visible.
    for (const char *hidden : {"pctNewStudent", "pctRegStudent", "pctInner", "lblM", "cmdOK", "cmdSave",
                               "cmdEditRegistration", "cmdQuit", "cmdCancel"})
        QVERIFY2(!s.visible(QString::fromLatin1(hidden)), hidden);
    QVERIFY(s.visible("Label8"));
    // The registration fields already exist on this screen but are disabled.
    QVERIFY(!s.child("txtfirst_name")->isEnabled());
    QVERIFY(!s.child("txtjuris")->isEnabled());
    // An empty mask shows a # at each of its nine digit positions, with the dashes fixed in place.
    QCOMPARE(s.child<QLineEdit>("mskSocial")->displayText(), QStringLiteral("###-##-####"));
}

void NumberScreenTest::errorLines_data()
{
    // typed is sent as key presses, error is the expected error line, and member is the expected
    // mstrSocialNumber, which keeps the mask's text with # in each unfilled position.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("member");
    QTest::newRow("nothing typed") << ""
                                   << "Please enter your social security number."
                                   << "###-##-####";
    // Eight digits fill the first eight positions, giving 123-45-678 and one #, which is still an
    // incomplete number.
    QTest::newRow("partly typed") << "12345678"
                                  << "Invalid Social Security Number, please re-enter."
                                  << "123-45-678#";
    QTest::newRow("first digits only") << "1"
                                       << "Invalid Social Security Number, please re-enter."
                                       << "1##-##-####";
    // A digit position takes 0-9 only.
    QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("١٢٣٤٥٦٧٨٩")
                                         << "Please enter your social security number."
                                         << "###-##-####";
    // Only the ASCII 2 is accepted and the two full-width digits are dropped, so 2 lands in the
    // first position.
    QTest::newRow("full-width among digits")
        << QString::fromUtf8("１2３") << "Invalid Social Security Number, please re-enter."
        << "2##-##-####";
}

void NumberScreenTest::errorLines()
{
    QFETCH(QString, typed);
    QFETCH(QString, error);
    QFETCH(QString, member);
    TempStation station;
    ShownControl s;
    auto *field = s.child<QLineEdit>("mskSocial");
    // Tab focus reason, so the field takes focus the way it would if the trainee tabbed into it.
    field->setFocus(Qt::TabFocusReason);
    Keys::type(typed);
    // Every row stays on the number screen with mblnGo at 0, whatever the error.
    s.click("cmdOKSocial");
    QCOMPARE(s.child<QLabel>("lblError")->text(), error);
    QCOMPARE(s.control->mstrSocialNumber, member);
    QVERIFY(s.visible("pctSocial"));
    QCOMPARE(s.control->mblnGo, qint16(0));
}

void NumberScreenTest::keyReleaseClearsError()
{
    TempStation station;
    ShownControl s;
    // OK on the empty field puts up the blank-number error.
    s.click("cmdOKSocial");
    auto *error = s.child<QLabel>("lblError");
    QVERIFY(!error->text().isEmpty());
    // OK itself leaves the line alone; any key released in the field clears it.
    s.click("cmdOKSocial");
    QVERIFY(!error->text().isEmpty());
    s.child("mskSocial")->setFocus();
    // A modifier key alone is enough: it changes no digit, but its release clears the line.
    Keys::click(Qt::Key_Shift);
    QVERIFY(error->text().isEmpty());

    // Pressing OK again judges the field's current text afresh.
    Keys::type("123456789");
    // With all nine digits and no matching row, the control moves on to the new-trainee panel.
    s.click("cmdOKSocial");
    QCOMPARE(s.control->mstrSocialNumber, QStringLiteral("123-45-6789"));
    QVERIFY(s.visible("pctNewStudent"));
}

void NumberScreenTest::selectsWholeNumberOnFocus_data()
{
    QTest::addColumn<bool>("byMouse");
    QTest::newRow("tab") << false;
    QTest::newRow("mouse") << true;
}

void NumberScreenTest::selectsWholeNumberOnFocus()
{
    QFETCH(bool, byMouse);
    TempStation station;
    ShownControl s;
    auto *field = s.child<QLineEdit>("mskSocial");
    // Fill the field, then put focus on OK, so that the field gains focus anew by either route.
    field->setText("123456789");
    s.child("cmdOKSocial")->setFocus();
    if (byMouse)
        QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(field->width() / 2, field->height() / 2));
    else
        QTest::keyClick(s.child("cmdOKSocial"), Qt::Key_Backtab);
    QTRY_VERIFY(field->hasFocus());
    // 11 is the whole display, nine digits plus two dashes; QTRY waits until the selection
    // appears.
    QTRY_COMPARE(field->selectionLength(), 11);
    QCOMPARE(field->selectionStart(), 0);
    // The first digit typed replaces the previous entry.
    Keys::type("9");
    // Typed over the selection, the 9 takes the first position and the other eight positions show
    // # again.
    QCOMPARE(field->displayText(), QStringLiteral("9##-##-####"));
}

void NumberScreenTest::missingDatabaseFinishesWithOutcome1()
{
    // false gives a station with no database file, so the look-up has nothing to open.
    TempStation station(false);
    ShownControl s;
    s.enterNumber("123-45-6789");
    // For this failure the host sees mblnGo at -1, mblnExam at 0 and an empty login name.
    QCOMPARE(s.control->mblnGo, qint16(-1));
    QCOMPARE(s.control->mblnExam, qint16(0));
    QVERIFY(s.control->mstrLoginName.isEmpty());
    QCOMPARE(s.child<QLabel>("lblNotify")->text(), QStringLiteral("Error in registering."));
    QCOMPARE(s.child<QLabel>("lblM")->text(),
             QStringLiteral("Database access error. Click 'Exit' to quit simulation."));
    QVERIFY(s.visible("lblM"));
    // The error text appears on the registered panel, with the trainee's name and both of its
    // commands hidden.
    QVERIFY(s.visible("pctRegStudent"));
    QVERIFY(!s.visible("pctSocial"));
    QVERIFY(!s.visible("lblName"));
    QVERIFY(!s.visible("cmdViewReg"));
    QVERIFY(!s.visible("cmdGoAhead"));
    // A failed look-up must not create the database file.
    QVERIFY(!QFile::exists(station.databasePath()));
}

// Files that exist but are not a usable candidate database. (A file another station holds
// locked is a fault that may pass: the number screen stays for OK again, usrLogin_host_test.)
void NumberScreenTest::brokenDatabaseFinishesWithOutcome1_data()
{
    QTest::addColumn<QString>("kind");
    // Six rows, each naming one way the file is spoiled.
    for (const char *kind : {"zero bytes", "random bytes", "directory", "other format", "no table", "missing column"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

void NumberScreenTest::brokenDatabaseFinishesWithOutcome1()
{
    QFETCH(QString, kind);
    // Only the kinds that alter an existing database need the station to create one first; for the
    // other kinds the file is made below.
    TempStation station(kind == "locked" || kind == "no table" || kind == "missing column");
    const QString path = station.databasePath();
    QSqlDatabase locker;
    if (kind == "zero bytes") {
        QFile(path).open(QIODevice::WriteOnly);
    } else if (kind == "random bytes") {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        // The fixed seed 7 gives the same 8192 bytes on every run, so a failure repeats.
        std::mt19937 random(7);
        QByteArray bytes(8192, '\0');
        for (char &b : bytes)
            b = char(random());
        file.write(bytes);
    } else if (kind == "directory") {
        // A directory named dbLocal.mdb is made in the station's folder.
        QDir(station.folder()).mkdir("dbLocal.mdb");
    } else if (kind == "other format") {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("Standard Jet DB\0 this is not an SQLite file at all, but it is long enough to look like one.");
    } else if (kind == "no table") {
        // The database still opens, but the candidate table is gone.
        station.execute("DROP TABLE tblCandidate");
        station.execute("CREATE TABLE other (x TEXT)");
    } else if (kind == "missing column") {
        // The table stays but loses its email column.
        station.execute("ALTER TABLE tblCandidate DROP COLUMN email");
    } else if (kind == "locked") {
        locker = QSqlDatabase::addDatabase("QSQLITE", "locker");
        locker.setDatabaseName(path);
        QVERIFY(locker.open());
        QSqlQuery(locker).exec("BEGIN EXCLUSIVE");
    }
    // Snapshot taken before the control sees the file; it is compared again after the control is
    // gone.
    const QByteArray before = station.fileBytes();

    {
        // ShownControl lives only in this block, so the control is destroyed before the file is
        // compared.
        ShownControl s;
        s.enterNumber("123-45-6789");
        QCOMPARE(s.control->mblnGo, qint16(-1));
        QCOMPARE(s.control->mblnExam, qint16(0));
        QCOMPARE(s.child<QLabel>("lblNotify")->text(), QStringLiteral("Error in registering."));
        QCOMPARE(s.child<QLabel>("lblM")->text(),
                 QStringLiteral("Database access error. Click 'Exit' to quit simulation."));
        QVERIFY(s.visible("lblM"));
        QVERIFY(!s.visible("pctSocial"));
    }
    if (locker.isValid()) {
        QSqlQuery(locker).exec("ROLLBACK");
        locker.close();
        locker = QSqlDatabase();
        QSqlDatabase::removeDatabase("locker");
    }
    // The failed look-up leaves the file byte for byte as it was.
    QCOMPARE(station.fileBytes(), before);
}

void NumberScreenTest::registeredTraineeSeesStoredName()
{
    TempStation station;
    // The names are stored with spaces around them.
    station.insertRow(sampleRow("123-45-6789", "  Jane ", " Doe"));
    ShownControl s;
    // Leading spaces in the entered number are trimmed before it is kept in mstrSocialNumber.
    s.enterNumber("  123-45-6789");
    QCOMPARE(s.control->mstrSocialNumber, QStringLiteral("123-45-6789"));
    QVERIFY(s.visible("pctRegStudent"));
    QVERIFY(!s.visible("pctSocial"));
    // First and last names are shown trimmed and joined by one space.
    QCOMPARE(s.child<QLabel>("lblName")->text(), QStringLiteral("Jane Doe"));
    QCOMPARE(s.child<QLabel>("lblNotify")->text(), QStringLiteral("Your Registration Record Was Found."));
    QVERIFY(s.visible("lblPrompt"));
    QVERIFY(s.visible("cmdViewReg"));
    QVERIFY(s.visible("cmdGoAhead"));
    // Reaching the registered panel does not finish the control: mblnGo stays 0.
    QCOMPARE(s.control->mblnGo, qint16(0));
}

void NumberScreenTest::newTraineeSeesRegisterPanel()
{
    TempStation station;
    // A row with a different number exists, so the look-up must match on the number rather than
    // take any row.
    station.insertRow(sampleRow("111-11-1111"));
    ShownControl s;
    s.enterNumber("222-22-2222");
    QVERIFY(s.visible("pctNewStudent"));
    QVERIFY(s.visible("cmdRegisterNew"));
    QVERIFY(!s.visible("pctSocial"));
    QVERIFY(!s.visible("pctRegStudent"));
    QCOMPARE(s.control->mblnGo, qint16(0));
}

void NumberScreenTest::twoRowsShowTheFirst()
{
    TempStation station;
    station.insertRow(sampleRow("123-45-6789", "First", "Row"));
    // Two rows share one number, and the name shown is the one inserted first.
    station.insertRow(sampleRow("123-45-6789", "Second", "Row"));
    ShownControl s;
    s.enterNumber("123-45-6789");
    QCOMPARE(s.child<QLabel>("lblName")->text(), QStringLiteral("First Row"));
}

QTEST_MAIN(NumberScreenTest)
#include "usrLogin_number_test.moc"
