// The control in Spanish (United States) and in English: every text a screen shows, and every
// message box, translated once the locale asks for Spanish; Qt's own buttons in Spanish; English
// unchanged without a translation; and the shipped translation complete.

#include "control/LayoutTable.h"
#include "support/WidgetTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <map>

namespace {

const QString kNumber = QStringLiteral("123-45-6789");
const QString kNewNumber = QStringLiteral("987-65-4321");

const QLocale kSpanish(QLocale::Spanish, QLocale::UnitedStates);
const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);

bool hasLetters(const QString &text)
{
    static const QRegularExpression letter(QStringLiteral("\\p{L}"));
    return text.contains(letter);
}

// Every text of a screen a trainee sees or a screen reader reads, by widget: captions, command
// texts, accessible names and descriptions. Left out: what the trainee typed or the store gave
// (field values, the pick lists' entries, the masked fields' masks) and the trainee's name.
using ScreenTexts = std::map<QString, QString>;

ScreenTexts screenTexts(usrLogin *control)
{
    ScreenTexts texts;
    const auto add = [&texts](const QWidget *w, const char *what, const QString &text) {
        if (!text.isEmpty())
            texts[w->objectName() + QLatin1Char('/') + QLatin1String(w->metaObject()->className()) + QLatin1Char('/')
                  + QLatin1String(what)]
                = text;
    };
    QList<QWidget *> widgets = control->findChildren<QWidget *>();
    widgets.prepend(control);
    for (QWidget *w : widgets) {
        if (w != control && !w->isVisibleTo(control))
            continue;
        add(w, "name", w->accessibleName());
        add(w, "description", w->accessibleDescription());
        if (w->objectName() == QLatin1String("lblName"))
            continue;
        if (auto *label = qobject_cast<QLabel *>(w))
            add(w, "text", label->text());
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            add(w, "text", button->text());
    }
    return texts;
}

// The pick lists' entries and texts, by list: stored texts, the same in every language.
std::map<QString, QStringList> pickLists(usrLogin *control)
{
    std::map<QString, QStringList> lists;
    for (QComboBox *combo : control->findChildren<QComboBox *>()) {
        QStringList &entries = lists[combo->objectName()];
        entries << combo->currentText();
        for (int i = 0; i < combo->count(); ++i)
            entries << combo->itemText(i);
    }
    return lists;
}

// Drives a control to one screen; the steps as in the flow test.
void drive(ShownControl &s, const QString &screen, const TempStation &station)
{
    if (screen == QLatin1String("number"))
        return;
    if (screen == QLatin1String("number error")) {
        s.child<QLineEdit>(QStringLiteral("mskSocial"))->setText(QStringLiteral("12"));
        s.click(QStringLiteral("cmdOKSocial"));
        return;
    }
    if (screen == QLatin1String("database error"))  // nothing at the setting's folder
        QFile::rename(station.databasePath(), station.folder() + QStringLiteral("/away.mdb"));
    const bool registered = screen == QLatin1String("registered") || screen == QLatin1String("viewing")
        || screen == QLatin1String("editing") || screen == QLatin1String("finished");
    s.enterNumber(registered ? kNumber : kNewNumber);
    if (screen == QLatin1String("new form")) {
        s.click(QStringLiteral("cmdRegisterNew"));
    } else if (screen == QLatin1String("viewing") || screen == QLatin1String("editing")) {
        s.click(QStringLiteral("cmdViewReg"));
        if (screen == QLatin1String("editing"))
            s.click(QStringLiteral("cmdEditRegistration"));
    } else if (screen == QLatin1String("finished")) {
        s.click(QStringLiteral("cmdGoAhead"));
    } else if (screen == QLatin1String("cancelled")) {
        s.click(QStringLiteral("cmdRegisterNew"));
        s.boxes.answers << MessageBoxInterface::Answer::Yes;
        s.click(QStringLiteral("cmdQuit"));
    }
}

// The message boxes of a way through the form: the check's faults (OK and Yes/No boxes), the
// Quit question and its answer, Make Changes and Cancel.
QList<ScriptedMessageBox::Shown> boxesOf(ShownControl &s, const QString &flow)
{
    if (flow == QLatin1String("check")) {
        s.enterNumber(kNewNumber);
        s.click(QStringLiteral("cmdRegisterNew"));
        s.click(QStringLiteral("cmdSave"));  // an empty form: the first name
        s.typeRegistration(QStringLiteral("Ann"), QStringLiteral("Doe"));
        s.child<QLineEdit>(QStringLiteral("txtsex"))->clear();
        s.click(QStringLiteral("cmdSave"));  // the sex, from the validators
        s.child<QLineEdit>(QStringLiteral("txtsex"))->setText(QStringLiteral("F"));
        s.child<QLineEdit>(QStringLiteral("txto_name"))->setText(QStringLiteral("Fire Dept"));
        s.boxes.answers << MessageBoxInterface::Answer::Yes;
        s.click(QStringLiteral("cmdSave"));  // the organisation's address, Yes/No
    } else if (flow == QLatin1String("quit")) {
        s.enterNumber(kNewNumber);
        s.click(QStringLiteral("cmdRegisterNew"));
        s.boxes.answers << MessageBoxInterface::Answer::Yes;
        s.click(QStringLiteral("cmdQuit"));
    } else if (flow == QLatin1String("changes")) {
        s.enterNumber(kNumber);
        s.click(QStringLiteral("cmdViewReg"));
        s.click(QStringLiteral("cmdEditRegistration"));
        s.click(QStringLiteral("cmdCancel"));
    }
    return s.boxes.shown;
}

// The buttons of the next real message box, read while it is open, then answered No.
QStringList openBoxButtons(QWidget *parent)
{
    QStringList buttons;
    QTimer::singleShot(0, parent, [&buttons] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        for (QAbstractButton *button : box->buttons())
            buttons << button->text().remove(QLatin1Char('&'));
        box->button(QMessageBox::No)->click();
    });
    QtMessageBox().show(parent, QStringLiteral("Login"), QStringLiteral("?"), MessageBoxInterface::Icon::Question,
                        MessageBoxInterface::Buttons::YesNo);
    buttons.sort();
    return buttons;
}

}  // namespace

class TranslationTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void englishWithoutTranslation();
    void everyScreenTranslated_data();
    void everyScreenTranslated();
    void messageBoxesTranslated_data();
    void messageBoxesTranslated();
    void qtButtonsInSpanish();
    void hostTranslatorKeepsTheSay();
    void backToEnglish();
    void shippedTranslationComplete();

private:
    std::unique_ptr<TempStation> station;
};

void TranslationTest::initTestCase()
{
    station = std::make_unique<TempStation>();
    station->insertRow(sampleRow(kNumber, QStringLiteral("Jane"), QStringLiteral("Doe")));
}

void TranslationTest::cleanup()
{
    QFile::rename(station->folder() + QStringLiteral("/away.mdb"), station->databasePath());
    QLocale::setDefault(kEnglish);
}

// Without a translation (an English locale) every caption is the English source text, the
// misspelt captions corrected, and Qt's buttons are Qt's English ones.
void TranslationTest::englishWithoutTranslation()
{
    QLocale::setDefault(kEnglish);
    ShownControl s;
    for (const LayoutItem &item : layoutTable()) {
        if (!item.caption || item.kind == WidgetKind::Panel)
            continue;
        auto *w = s.child(QString::fromLatin1(item.objectName));
        const QString text = item.kind == WidgetKind::Command ? qobject_cast<QAbstractButton *>(w)->text()
                                                              : qobject_cast<QLabel *>(w)->text();
        QCOMPARE(text, QString::fromUtf8(item.caption));
    }
    QCOMPARE(s.child<QLabel>(QStringLiteral("lbl_3"))->text(), QStringLiteral("Home Address Information"));
    QCOMPARE(s.child<QLabel>(QStringLiteral("Label17"))->text(), QStringLiteral("Jurisdiction:"));
    QCOMPARE(s.child(QStringLiteral("txtjuris"))->accessibleName(), QStringLiteral("Jurisdiction"));
    QCOMPARE(openBoxButtons(s.control), (QStringList{"No", "Yes"}));
}

void TranslationTest::everyScreenTranslated_data()
{
    QTest::addColumn<QString>("screen");
    for (const char *screen : {"number", "number error", "registered", "new", "new form", "viewing", "editing",
                               "finished", "cancelled", "database error"})
        QTest::newRow(screen) << QString::fromLatin1(screen);
}

// Each screen made in English and in Spanish: every text with a letter in it differs from its
// English source, none is lost, and the Spanish captions fit their boxes.
void TranslationTest::everyScreenTranslated()
{
    QFETCH(QString, screen);
    QLocale::setDefault(kEnglish);
    ScreenTexts english;
    std::map<QString, QStringList> englishLists;
    {
        ShownControl s;
        drive(s, screen, *station);
        english = screenTexts(s.control);
        englishLists = pickLists(s.control);
        QFile::rename(station->folder() + QStringLiteral("/away.mdb"), station->databasePath());
    }
    QLocale::setDefault(kSpanish);
    ShownControl s;
    drive(s, screen, *station);
    const ScreenTexts spanish = screenTexts(s.control);

    QVERIFY(!english.empty());
    QStringList untranslated;
    for (const auto &[key, text] : english) {
        const auto found = spanish.find(key);
        QVERIFY2(found != spanish.end(), qPrintable(key + QStringLiteral(" has no Spanish text")));
        if (hasLetters(text) && found->second == text)
            untranslated << key + QStringLiteral(": ") + text;
    }
    QVERIFY2(untranslated.isEmpty(), qPrintable(untranslated.join(QStringLiteral("\n"))));
    QCOMPARE(englishLists.size(), std::size_t(7));
    QVERIFY(pickLists(s.control) == englishLists);

    for (QLabel *label : s.control->findChildren<QLabel *>()) {
        if (!label->isVisibleTo(s.control) || label->wordWrap() || label->text().isEmpty())
            continue;
        QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width(),
                 qPrintable(label->objectName() + QStringLiteral(" cut: ") + label->text()));
    }
}

void TranslationTest::messageBoxesTranslated_data()
{
    QTest::addColumn<QString>("flow");
    QTest::addColumn<int>("count");
    QTest::newRow("check") << "check" << 3;
    QTest::newRow("quit") << "quit" << 2;
    QTest::newRow("changes") << "changes" << 2;
}

void TranslationTest::messageBoxesTranslated()
{
    QFETCH(QString, flow);
    QFETCH(int, count);
    QLocale::setDefault(kEnglish);
    QList<ScriptedMessageBox::Shown> english;
    {
        ShownControl s;
        english = boxesOf(s, flow);
    }
    QLocale::setDefault(kSpanish);
    ShownControl s;
    const QList<ScriptedMessageBox::Shown> spanish = boxesOf(s, flow);
    QCOMPARE(english.size(), count);
    QCOMPARE(spanish.size(), count);
    for (int i = 0; i < count; ++i) {
        QCOMPARE(spanish[i].buttons, english[i].buttons);
        QVERIFY2(spanish[i].title != english[i].title, qPrintable(english[i].title));
        QVERIFY2(spanish[i].text != english[i].text, qPrintable(english[i].text));
        QVERIFY(!spanish[i].text.isEmpty());
    }
    // The lines of a box stay joined as the source joins them.
    for (int i = 0; i < count; ++i)
        QCOMPARE(spanish[i].text.contains(QLatin1Char('\r')), english[i].text.contains(QLatin1Char('\r')));
}

// Qt's own translation comes with the control's: the real box's Yes and No are Sí and No.
void TranslationTest::qtButtonsInSpanish()
{
    QLocale::setDefault(kSpanish);
    ShownControl s;
    QCOMPARE(s.child<QLabel>(QStringLiteral("Label23"))->text(), QStringLiteral("Escriba su número de Seguro Social"));
    QCOMPARE(openBoxButtons(s.control), (QStringList{QStringLiteral("No"), QStringLiteral("Sí")}));
}

// A host that has installed its own translation of the control's texts keeps it: the control
// installs none of its own over it, and the host's translator stays installed.
void TranslationTest::hostTranslatorKeepsTheSay()
{
    QLocale::setDefault(kEnglish);
    {
        ShownControl english;
    }  // the control's own translators out
    QTranslator host;
    QVERIFY(host.load(QStringLiteral("prjdaro_es_US"), QStringLiteral(":/prjdaro/i18n")));
    QVERIFY(QCoreApplication::installTranslator(&host));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    {
        ShownControl s;
        QCOMPARE(s.child<QLabel>(QStringLiteral("Label23"))->text(),
                 QStringLiteral("Escriba su número de Seguro Social"));
        // No Qt translation of the control's choosing: its language is the host's to pick.
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Yes"));
    }
    QVERIFY(QCoreApplication::removeTranslator(&host));
}

// A control made after the locale went back to English is in English again, Qt's buttons too.
void TranslationTest::backToEnglish()
{
    QLocale::setDefault(kSpanish);
    {
        ShownControl spanish;
    }
    QLocale::setDefault(kEnglish);
    ShownControl s;
    QCOMPARE(s.child<QLabel>(QStringLiteral("Label23"))->text(),
             QStringLiteral("Please Enter Your Social Security Number"));
    QCOMPARE(openBoxButtons(s.control), (QStringList{"No", "Yes"}));
}

// Every text of the shipped translation is translated (a new text left unfinished would show
// in English amid the Spanish).
void TranslationTest::shippedTranslationComplete()
{
    QFile ts(QStringLiteral(PRJDARO_TRANSLATIONS_DIR "/prjdaro_es_US.ts"));
    QVERIFY2(ts.open(QIODevice::ReadOnly), qPrintable(ts.fileName()));
    const QString text = QString::fromUtf8(ts.readAll());
    QVERIFY(text.contains(QStringLiteral("language=\"es_US\"")));
    QCOMPARE(text.count(QStringLiteral("type=\"unfinished\"")), 0);
    QCOMPARE(text.count(QStringLiteral("<translation></translation>")), 0);
    QVERIFY(text.count(QStringLiteral("<source>")) > 90);
}

QTEST_MAIN(TranslationTest)
#include "usrLogin_translation_test.moc"
