#include "control/Translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

// The .qm files are compiled in (prjdaro_translations.qrc, made by the build); naming its
// initialiser keeps the linker from leaving them out of a static library.
static void initialiseTranslationResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(prjdaro_translations);
        return true;
    }();
    (void)done;
}

namespace Translations {

namespace {

// A text every translation of the control translates: whether a translator already speaks for
// the control.
constexpr char kContext[] = "usrLogin";
constexpr char kProbe[] = "Please Enter Your Social Security Number";
// And one for Qt's own translations: the message boxes' Yes.
constexpr char kQtContext[] = "QPlatformTheme";
constexpr char kQtProbe[] = "&Yes";

struct Installed
{
    QPointer<QTranslator> control;
    QPointer<QTranslator> qt;
    QString locale;  // the locale they were chosen for
};

Installed &installed()
{
    static Installed ours;
    return ours;
}

void remove(QPointer<QTranslator> &translator)
{
    if (!translator)
        return;
    QCoreApplication::removeTranslator(translator);
    delete translator.data();
}

bool translates(const char *context, const char *text)
{
    return QCoreApplication::translate(context, text) != QLatin1String(text);
}

bool loadControl(QTranslator &translator, const QLocale &locale)
{
    if (translator.load(locale, QStringLiteral("prjdaro"), QStringLiteral("_"), folder()))
        return true;
    // The language as shipped for another country.
    const QString language = QLocale::languageToCode(locale.language());
    const QStringList shipped
        = QDir(folder()).entryList({QStringLiteral("prjdaro_%1_*.qm").arg(language)}, QDir::Files, QDir::Name);
    return !shipped.isEmpty() && translator.load(shipped.first(), folder());
}

}  // namespace

QString folder()
{
    initialiseTranslationResources();
    return QStringLiteral(":/prjdaro/i18n");
}

void install()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    Installed &ours = installed();
    const QLocale locale;
    if (ours.control && ours.locale == locale.name())
        return;
    remove(ours.control);
    remove(ours.qt);
    ours.locale = locale.name();
    if (translates(kContext, kProbe))
        return;

    auto *control = new QTranslator(app);
    if (!loadControl(*control, locale)) {
        delete control;
        return;
    }
    QCoreApplication::installTranslator(control);
    ours.control = control;

    if (translates(kQtContext, kQtProbe))
        return;
    auto *qt = new QTranslator(app);
    if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(qt);
        ours.qt = qt;
    } else {
        delete qt;
    }
}

}  // namespace Translations
