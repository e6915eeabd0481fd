#include "validation/FormCheck.h"

#include "validation/mdlDataValid.h"

#include <QCoreApplication>

#include <initializer_list>

using mdlDataValid::kBlankDate;
using mdlDataValid::kBlankPhone;
using mdlDataValid::kBlankZip;
using mdlDataValid::trimSpaces;

namespace FormCheck {

const QString kTitle = QStringLiteral(QT_TRANSLATE_NOOP("FormCheck", "Login Data Error"));

QString title()
{
    return QCoreApplication::translate("FormCheck", "Login Data Error");
}

namespace {

const QString kGood = QStringLiteral("good");
const QString kNoResponse = QStringLiteral("No Response");
const QString kPositionNoResponse = QStringLiteral("000 No Response");

// A message in the language of the translator installed, when it is shown: the control chooses
// its language when it is made, long after the program starts.
QString shown(const char *text)
{
    return QCoreApplication::translate("FormCheck", text);
}

QString birthExample()
{
    return shown(QT_TRANSLATE_NOOP("FormCheck", "\n\nExample:  01/05/1964."));
}

QString registerWithout()
{
    return shown(
        QT_TRANSLATE_NOOP("FormCheck", "\n\nIf you click 'No', you will be registered,\nbut without an organization."));
}

QString trimmedAt(const FormTexts &texts, Field field)
{
    return trimSpaces(at(texts, field));
}

bool isBlank(const FormTexts &texts, Field field)
{
    return trimmedAt(texts, field).isEmpty();
}

// The day setToday() fixed; invalid while the clock gives it.
QDate g_fixedToday;

QString birthDateFault(const FormTexts &texts, const QDate &today)
{
    QString date = trimmedAt(texts, Field::birth_date);
    if (date == kBlankDate)
        return shown(QT_TRANSLATE_NOOP("FormCheck", "Please enter your birthday (mm/dd/yyyy).")) + birthExample();
    qint16 reason = 0;
    if (mdlDataValid::ValidBirthDate(date, reason)) {
        // Nobody registers before being born: a valid date after today is refused like any
        // other impossible birthday.
        const QDate born(date.right(4).toInt(), date.left(2).toInt(), date.mid(3, 2).toInt());
        if (born <= today)
            return {};
    }
    if (reason == mdlDataValid::kReasonOutsideCenturies)
        return shown(QT_TRANSLATE_NOOP("FormCheck",
                                       "Invalid birthday. Only birthdays in the 20th\r"
                                       "and 21st centuries are acceptable.\r"
                                       "Please re-enter your birthday (mm/dd/yyyy)."))
            + birthExample();
    return shown(QT_TRANSLATE_NOOP("FormCheck", "Invalid birthday. Please re-enter your birthday (mm/dd/yyyy)."))
        + birthExample();
}

QString homeStateFault(const FormTexts &texts)
{
    const QString state = trimmedAt(texts, Field::h_st);
    if (state.isEmpty())
        return shown(QT_TRANSLATE_NOOP("FormCheck", "Please select your home state."));
    if (state.size() == 1)
        return shown(QT_TRANSLATE_NOOP("FormCheck", "Invalid home state.\nPlease re-enter home state."));
    return {};
}

QString homeZipFault(const FormTexts &texts)
{
    QString zip = trimmedAt(texts, Field::h_zip);
    if (zip == kBlankZip)
        return shown(QT_TRANSLATE_NOOP("FormCheck", "Please enter your home ZIP code (5-digit or ZIP+4)."));
    if (!mdlDataValid::ValidZip(zip))
        return shown(
            QT_TRANSLATE_NOOP("FormCheck", "Invalid home ZIP code. Please re-enter ZIP code (5-digit or ZIP+4)."));
    return {};
}

// The first field, in the form's order, that holds a semicolon.
std::optional<Field> firstWithSemicolon(const FormTexts &texts)
{
    for (Field field : {Field::first_name, Field::last_name, Field::h_addr1, Field::h_city, Field::email, Field::o_name,
                        Field::o_addr1, Field::o_city}) {
        if (at(texts, field).contains(u';'))
            return field;
    }
    return std::nullopt;
}

struct Fault
{
    QString message;
    Field field;
};

// Names and cities hold only what their fields take when typed or pasted. Checked after the
// semicolon rule, so that a semicolon still gets its own message.
std::optional<Fault> nameCharactersFault(const FormTexts &texts)
{
    static const struct
    {
        Field field;
        const char *what;
    } kNameFields[] = {
        {Field::first_name, QT_TRANSLATE_NOOP("FormCheck", "your first name")},
        {Field::last_name, QT_TRANSLATE_NOOP("FormCheck", "your last name")},
        {Field::h_city, QT_TRANSLATE_NOOP("FormCheck", "your home city")},
        {Field::o_city, QT_TRANSLATE_NOOP("FormCheck", "your organization's city")},
    };
    for (const auto &[field, what] : kNameFields) {
        if (!charSetTakes(fieldSpec(field).charSet, at(texts, field)))
            return Fault{
                shown(QT_TRANSLATE_NOOP("FormCheck",
                                        "Please use only letters, spaces, apostrophes, hyphens and periods in %1."))
                    .arg(shown(what)),
                field};
    }
    return std::nullopt;
}

// Rules 1-10 on the trainee's own data, in rank order, then the characters of the names and
// cities: the first fault found is the one shown. The rules have no side effects, so stopping
// early changes nothing else.
std::optional<Fault> personalFault(const FormTexts &texts, const QDate &today)
{
    if (isBlank(texts, Field::first_name))
        return Fault{shown(QT_TRANSLATE_NOOP("FormCheck", "Please enter your first name.")), Field::first_name};
    if (isBlank(texts, Field::last_name))
        return Fault{shown(QT_TRANSLATE_NOOP("FormCheck", "Please enter your last name.")), Field::last_name};
    if (QString fault = birthDateFault(texts, today); !fault.isEmpty())
        return Fault{fault, Field::birth_date};
    QString homePhone = at(texts, Field::h_phone);  // trimmed by ValidPhone
    if (!mdlDataValid::ValidPhone(homePhone))  // the blank form passes here; rule 9 below
        return Fault{shown(QT_TRANSLATE_NOOP("FormCheck",
                                             "Invalid home phone number. Please re-enter phone number,\n"
                                             "including area code.")),
                     Field::h_phone};
    if (isBlank(texts, Field::h_addr1))
        return Fault{shown(QT_TRANSLATE_NOOP("FormCheck", "Please enter your home street address.")), Field::h_addr1};
    if (isBlank(texts, Field::h_city))
        return Fault{shown(QT_TRANSLATE_NOOP("FormCheck", "Please enter your home city location.")), Field::h_city};
    if (QString fault = homeStateFault(texts); !fault.isEmpty())
        return Fault{fault, Field::h_st};
    if (QString fault = homeZipFault(texts); !fault.isEmpty())
        return Fault{fault, Field::h_zip};
    if (homePhone == kBlankPhone)
        return Fault{shown(QT_TRANSLATE_NOOP("FormCheck", "Please enter your home phone number.")), Field::h_phone};
    if (const auto field = firstWithSemicolon(texts))
        return Fault{shown(QT_TRANSLATE_NOOP(
                         "FormCheck", "Please remove any semi-colons in the login information; they are invalid !")),
                     *field};
    return nameCharactersFault(texts);
}

// Phase 2: the optional organisation section. Returns "good" or the Yes/No prompt, with the
// field to correct.
Fault organisationFault(const FormTexts &texts)
{
    const QString zip = trimmedAt(texts, Field::o_zip);
    const QString state = trimmedAt(texts, Field::o_st);
    const auto given = [&](Field field) { return !isBlank(texts, field); };
    // A pick list left on its "no answer" entry counts as empty.
    const auto answered = [&](Field field, const QString &noAnswer) {
        const QString text = trimmedAt(texts, field);
        return !text.isEmpty() && text != noAnswer;
    };

    const bool nameGiven = given(Field::o_name);
    const bool zipGiven = zip != u"-" && zip != kBlankZip;
    const bool addressComplete = given(Field::o_addr1) && given(Field::o_city) && !state.isEmpty() && zipGiven;
    const bool complete = nameGiven && addressComplete;
    const bool anythingGiven = nameGiven || given(Field::o_addr1) || given(Field::o_city) || !state.isEmpty()
        || zipGiven || answered(Field::ty_org, kNoResponse) || answered(Field::juris, kNoResponse)
        || answered(Field::cur_pos, kPositionNoResponse) || answered(Field::stat, kNoResponse)
        || given(Field::cur_years);

    QString message = kGood;
    Field field = Field::o_name;
    if (!complete && anythingGiven) {
        if (nameGiven) {
            message = shown(QT_TRANSLATE_NOOP("FormCheck",
                                              "Please finish entering your organization's\n"
                                              "address (street, city, state, ZIP),"))
                + registerWithout();
            field = !given(Field::o_addr1) ? Field::o_addr1
                : !given(Field::o_city)    ? Field::o_city
                : state.isEmpty()          ? Field::o_st
                                           : Field::o_zip;
        } else if (addressComplete) {
            message = shown(QT_TRANSLATE_NOOP("FormCheck", "Please enter the name of your organization."))
                + registerWithout();
        } else {
            message = shown(QT_TRANSLATE_NOOP("FormCheck",
                                              "Please finish entering your organization's name and\n"
                                              "address (street, city, state, ZIP)."))
                + registerWithout();
        }
    }

    // Checked for every form, whether or not a prompt was set above.
    QString zipCopy = zip;
    const bool zipValid = mdlDataValid::ValidZip(zipCopy);
    const bool stateValid = state.isEmpty() || state.size() == 2;
    const QString reenterZip
        = shown(QT_TRANSLATE_NOOP("FormCheck",
                                  "\nWould you like to re-enter a ZIP code (5-digit or ZIP+4)?\n\n"
                                  "If you click 'No', you will be registered, but without an organization."));
    if (!zipValid && !stateValid) {
        message
            = shown(QT_TRANSLATE_NOOP("FormCheck", "You entered an invalid ZIP code and State for your organization."))
            + reenterZip;
        field = Field::o_zip;
    } else if (!zipValid) {
        message = shown(QT_TRANSLATE_NOOP("FormCheck", "You entered an invalid ZIP code for your organization."))
            + reenterZip;
        field = Field::o_zip;
    } else if (!stateValid) {
        message = shown(QT_TRANSLATE_NOOP("FormCheck",
                                          "You entered an invalid State for your organization.\n"
                                          "Would you like to re-enter a State ?\n\n"
                                          "If you click 'No', you will be registered, but without\n"
                                          "an organization."));
        field = Field::o_st;
    }
    return Fault{message, field};
}

}  // namespace

QDate today()
{
    return g_fixedToday.isValid() ? g_fixedToday : QDate::currentDate();
}

void setToday(const QDate &date)
{
    g_fixedToday = date;
}

FormCheckResult check(const FormTexts &texts, const QDate &today)
{
    FormCheckResult result;
    if (const auto fault = personalFault(texts, today)) {
        result.box = FormCheckResult::Box::Ok;
        result.message = fault->message;
        result.field = fault->field;
        return result;
    }

    // Rules 1-10 passed: the sex field is written back upper-cased, then checked with the
    // work telephone and the fax on working copies.
    result.writeSex = true;
    result.sex = at(texts, Field::sex).toUpper();
    QString sex = result.sex;
    QString workPhone = at(texts, Field::o_phone);
    QString fax = at(texts, Field::f_phone);
    result.message = mdlDataValid::CheckSexPhoneFax(sex, workPhone, fax);
    if (result.message != kGood) {
        result.box = FormCheckResult::Box::Ok;
        // The sex outranks the work phone, which outranks the fax: the message says which.
        result.field = result.message.startsWith(QLatin1String("Invalid fax")) ? Field::f_phone
            : result.message.startsWith(QLatin1String("Invalid work"))         ? Field::o_phone
                                                                               : Field::sex;
        result.message = QCoreApplication::translate("mdlDataValid", result.message.toUtf8().constData());
        return result;
    }

    const Fault organisation = organisationFault(texts);
    result.message = organisation.message;
    if (result.message != kGood) {
        result.box = FormCheckResult::Box::YesNo;
        result.field = organisation.field;
    }
    return result;
}

void clearOrganisation(FormTexts &texts)
{
    for (int i = 0; i < kFieldCount; ++i) {
        const auto field = static_cast<Field>(i);
        if (isOrganisationField(field))
            texts[i] = field == Field::o_zip ? kBlankZip : QString();
    }
}

bool isOrganisationField(Field field)
{
    switch (field) {
    case Field::o_name:
    case Field::o_addr1:
    case Field::o_city:
    case Field::o_st:
    case Field::o_zip:
    case Field::ty_org:
    case Field::juris:
    case Field::cur_pos:
    case Field::stat:
    case Field::cur_years:
        return true;
    default:
        return false;
    }
}

}  // namespace FormCheck
