// The entry fields as the control builds them: each text box takes no more characters than the
// form allows, and each masked field shows its mask, as the design's screen tables give them.

#include "support/WidgetTestSupport.h"

#include <QLineEdit>
#include <QTest>

class FieldLimitsTest : public QObject
{
    Q_OBJECT

private slots:
    void textBoxLengths_data();
    void textBoxLengths();
    void maskedFields_data();
    void maskedFields();
};

void FieldLimitsTest::textBoxLengths_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("length");
    QTest::newRow("first name") << "txtfirst_name" << 20;
    QTest::newRow("last name") << "txtlast_name" << 20;
    QTest::newRow("sex") << "txtsex" << 1;
    QTest::newRow("home street") << "txth_addr1" << 25;
    QTest::newRow("home city") << "txth_city" << 21;
    QTest::newRow("e-mail") << "txtemail" << 35;
    QTest::newRow("organisation") << "txto_name" << 35;
    QTest::newRow("organisation street") << "txto_addr1" << 25;
    QTest::newRow("organisation city") << "txto_city" << 21;
    QTest::newRow("years in position") << "txtcur_years" << 2;
}

// Typed on the new-trainee form: the field keeps its length's worth and no more.
void FieldLimitsTest::textBoxLengths()
{
    QFETCH(QString, field);
    QFETCH(int, length);
    TempStation station;
    ShownControl shown;
    shown.enterNumber(QStringLiteral("987-65-4321"));
    shown.click(QStringLiteral("cmdRegisterNew"));
    auto *edit = shown.child<QLineEdit>(field);
    QVERIFY(edit);
    QCOMPARE(edit->maxLength(), length);
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    const QString typed = field == QLatin1String("txtcur_years") ? QStringLiteral("1234") : QStringLiteral("mfmfmf");
    for (int i = 0; i < length + 2; ++i)
        Keys::type(typed.mid(i % 2, 1));
    QCOMPARE(edit->text().size(), length);
}

void FieldLimitsTest::maskedFields_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("mask");
    QTest::newRow("number") << "mskSocial"
                            << "###-##-####";
    QTest::newRow("birthday") << "txtbirth_date"
                              << "##/##/####";
    QTest::newRow("home ZIP") << "txth_zip"
                              << "#####-####";
    QTest::newRow("home phone") << "txth_phone"
                                << "### ###-####";
    QTest::newRow("fax") << "txtf_phone"
                         << "### ###-####";
    QTest::newRow("organisation ZIP") << "txto_zip"
                                      << "#####-####";
    QTest::newRow("work phone") << "txto_phone"
                                << "### ###-####";
}

// An untouched masked field reads back as its mask.
void FieldLimitsTest::maskedFields()
{
    QFETCH(QString, field);
    QFETCH(QString, mask);
    usrLogin control;
    auto *edit = control.findChild<QLineEdit *>(field);
    QVERIFY(edit);
    QCOMPARE(edit->displayText(), mask);
}

QTEST_MAIN(FieldLimitsTest)
#include "FieldLimits_test.moc"
