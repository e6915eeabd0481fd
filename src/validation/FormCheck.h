#pragma once

#include "entry/FieldTable.h"

#include <QDate>
#include <QList>
#include <QString>

#include <optional>

// The whole-form check before a registration is saved, as a decision over a snapshot of
// the form's texts. The widget shows the box and applies the answer.
struct FormCheckResult
{
    enum class Box {
        None,  // nothing wrong: the form may be saved
        Ok,  // a fault of the trainee's own data: OK button, exclamation icon
        YesNo,  // a fault of the optional organisation section: Yes/No, question icon, Yes default
    };

    Box box = Box::None;
    QString message = QStringLiteral("good");
    // The field the message is about, where the trainee goes on once it is answered (for a
    // Yes/No prompt: once the trainee chose to correct it).
    std::optional<Field> field;
    // Set when the sex field's text must be written back upper-cased (the check only does
    // so once the first ten rules have passed).
    bool writeSex = false;
    QString sex;
};

namespace FormCheck {

extern const QString kTitle;  // "Login Data Error", the English source of title()

// The check's messages are in the language of the control's translation, when one is installed
// (Translations.h); a program that installs none, such as the officer's tool, gets the English
// source texts. The message boxes' title likewise.
QString title();

// The day the check counts as today (a birthday after it is refused): the local date, unless
// setToday() has fixed one.
QDate today();
// Fixes the day today() gives, for tests; an invalid date returns to the clock.
void setToday(const QDate &date);

// Besides the rules of the design: a name or city of other characters than its field takes, a
// state the pick list does not hold, years that are not digits (texts only a stored row of an
// older release brings, since the fields take none of them) are refused like the others.
FormCheckResult check(const FormTexts &texts, const QDate &today = FormCheck::today());

// One fault of the form's content rules: the field and the form's own message for it.
struct FieldFault
{
    Field field;
    QString message;
};

// The form's content rules field by field, for a registration that did not come through the
// form (an import, a stored row): every field that check() or the field's own intake would
// refuse (a name's characters, a state the list does not hold, years that are not digits), with
// the message the form gives for it; one fault a field at most, in the form's field order.
// check() shows the highest-ranked fault of the same rules.
QList<FieldFault> fieldFaults(const FormTexts &texts, const QDate &today = FormCheck::today());

// What "No" to the organisation prompt does to the form: clears the organisation section
// (the organisation ZIP back to its blank mask), keeping the work telephone.
void clearOrganisation(FormTexts &texts);

// The fields that clearOrganisation touches.
bool isOrganisationField(Field field);

}  // namespace FormCheck
