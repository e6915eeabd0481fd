#pragma once

#include <QString>

// The control's languages. Its texts are English source texts marked for Qt's translation
// system (context "usrLogin" for the screens, "FormCheck" and "mdlDataValid" for the form's
// check); translations/prjdaro_<language>.ts are compiled into the library.
//
// How the control chooses, each time a control is made (on the host's thread):
// - A host that has installed a translator that already translates the control's texts (its own
//   language, made with lupdate on the control's sources) has the say: the control installs
//   nothing.
// - Otherwise the control installs, once per application and language, its own translation for
//   the default locale, QLocale() (the system's unless the host called QLocale::setDefault()).
//   A locale of the language in another country takes the translation shipped for the language
//   (es_MX: es_US). With no translation for the language the control stays in English.
// - With its own translation, the control also installs Qt's own (qtbase_<language>.qm, for the
//   message boxes' buttons), unless the host has installed one.
// The host's translators stay as they are: the control's are installed before the host's later
// ones and so never hide them, and they hold only the control's own texts and Qt's. A control
// made after the locale changed follows the new language; one already made keeps its texts.
namespace Translations {

void install();

// Where the compiled translations are: ":/prjdaro/i18n".
QString folder();

}  // namespace Translations
