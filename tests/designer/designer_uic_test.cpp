// A host window drawn in Qt Designer and compiled by uic: the generated code includes
// <prjDaro/usrLogin.h>, makes the control, and the host hears finished().

#include "support/TestSupport.h"

#include "ui_loginhost.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <type_traits>

class DesignerUicTest : public QObject
{
    Q_OBJECT

private slots:
    void uicHostHearsFinished();
};

void DesignerUicTest::uicHostHearsFinished()
{
    static_assert(std::is_same_v<decltype(Ui::LoginHost::login), usrLogin *>);
    const QString number = QStringLiteral("123-45-6789");
    TempStation station;
    station.insertRow(sampleRow(number, "Jane", "Doe"));
    QWidget host;
    Ui::LoginHost ui;
    ui.setupUi(&host);
    QCOMPARE(ui.login->parentWidget(), &host);
    connect(ui.login, &usrLogin::finished, ui.continueButton, [&ui] { ui.continueButton->setEnabled(true); });
    host.show();
    QVERIFY(!ui.continueButton->isEnabled());
    ui.login->findChild<QLineEdit *>("mskSocial")->setText(number);
    ui.login->findChild<QPushButton *>("cmdOKSocial")->click();
    // The look-up answers through the event loop.
    QTRY_VERIFY(!ui.login->isBusy());
    ui.login->findChild<QPushButton *>("cmdGoAhead")->click();
    QVERIFY(ui.continueButton->isEnabled());
    QCOMPARE(ui.login->mstrLoginName, QStringLiteral("Jane Doe"));
}

QTEST_MAIN(DesignerUicTest)
#include "designer_uic_test.moc"
