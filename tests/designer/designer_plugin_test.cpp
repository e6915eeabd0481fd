// The Qt Designer plugin: loaded as Designer loads it, it describes usrLogin with its global
// header and makes working controls; QUiLoader builds a host window from a form holding one.

#include "support/TestSupport.h"

#include <prjDaro/usrLogin.h>

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPluginLoader>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUiLoader>
#include <QXmlStreamReader>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

#include <memory>

namespace {

const QString kNumber = QStringLiteral("123-45-6789");

// Drives a control to its end: the registered trainee goes straight on.
void finishRegistered(usrLogin *login)
{
    login->findChild<QLineEdit *>("mskSocial")->setText(kNumber);
    login->findChild<QPushButton *>("cmdOKSocial")->click();
    // The look-up answers through the event loop.
    QTRY_VERIFY(!login->property("busy").toBool());
    login->findChild<QPushButton *>("cmdGoAhead")->click();
}

}  // namespace

class DesignerPluginTest : public QObject
{
    Q_OBJECT

private slots:
    void pluginDescribesControl();
    void uiLoaderBuildsHost();
};

void DesignerPluginTest::pluginDescribesControl()
{
    QPluginLoader loader(QStringLiteral(PRJDARO_DESIGNER_PLUGIN));
    QVERIFY2(loader.load(), qPrintable(loader.errorString()));
    QCOMPARE(loader.metaData().value("IID").toString(),
             QStringLiteral("org.qt-project.Qt.QDesignerCustomWidgetInterface"));
    auto *plugin = qobject_cast<QDesignerCustomWidgetInterface *>(loader.instance());
    QVERIFY(plugin);
    QCOMPARE(plugin->name(), QStringLiteral("usrLogin"));
    QCOMPARE(plugin->includeFile(), QStringLiteral("prjDaro/usrLogin.h"));
    QVERIFY(!plugin->isContainer());
    QVERIFY(!plugin->group().isEmpty());

    // What Designer writes into a form: a usrLogin, its header included as <prjDaro/usrLogin.h>.
    QXmlStreamReader xml(plugin->domXml());
    QString widgetClass, header, location;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("widget")) {
            widgetClass = xml.attributes().value("class").toString();
        } else if (xml.name() == QLatin1String("header")) {
            location = xml.attributes().value("location").toString();
            header = xml.readElementText();
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(widgetClass, QStringLiteral("usrLogin"));
    QCOMPARE(header, QStringLiteral("prjDaro/usrLogin.h"));
    QCOMPARE(location, QStringLiteral("global"));

    // A control made through the interface is a whole, working usrLogin.
    TempStation station;
    station.insertRow(sampleRow(kNumber, "Jane", "Doe"));
    QWidget parent;
    auto *login = qobject_cast<usrLogin *>(plugin->createWidget(&parent));
    QVERIFY(login);
    QCOMPARE(login->parentWidget(), &parent);
    QSignalSpy finished(login, &usrLogin::finished);
    finishRegistered(login);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(login->mstrLoginName, QStringLiteral("Jane Doe"));

    // The members are the dialogue's outcome, not settings: Designer neither shows nor stores them.
    for (const char *member : {"mstrSocialNumber", "mblnGo", "mblnExam", "mstrLoginName"}) {
        const QMetaProperty property
            = usrLogin::staticMetaObject.property(usrLogin::staticMetaObject.indexOfProperty(member));
        QVERIFY2(property.isValid() && !property.isDesignable() && property.hasNotifySignal(), member);
    }
}

void DesignerPluginTest::uiLoaderBuildsHost()
{
    QUiLoader loader;
    loader.clearPluginPaths();
    loader.addPluginPath(QFileInfo(QStringLiteral(PRJDARO_DESIGNER_PLUGIN)).absolutePath());
    QVERIFY(loader.availableWidgets().contains(QStringLiteral("usrLogin")));

    TempStation station;
    station.insertRow(sampleRow(kNumber, "Jane", "Doe"));
    QFile form(QStringLiteral(PRJDARO_TEST_UI));
    QVERIFY(form.open(QIODevice::ReadOnly));
    std::unique_ptr<QWidget> host(loader.load(&form));
    QVERIFY2(host, qPrintable(loader.errorString()));
    auto *login = host->findChild<usrLogin *>(QStringLiteral("login"));
    QVERIFY(login);
    auto *continueButton = host->findChild<QPushButton *>(QStringLiteral("continueButton"));
    QVERIFY(continueButton && !continueButton->isEnabled());
    connect(login, &usrLogin::finished, continueButton, [continueButton] { continueButton->setEnabled(true); });
    host->show();
    finishRegistered(login);
    QVERIFY(continueButton->isEnabled());
    QCOMPARE(login->mblnExam, qint16(-1));
}

QTEST_MAIN(DesignerPluginTest)
#include "designer_plugin_test.moc"
