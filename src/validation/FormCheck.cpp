#include "validation/FormCheck.h"

#include "entry/PickLists.h"
#include "validation/mdlDataValid.h"

#include <QCoreApplication>

#include <array>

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

// A message in the language of the translator installed, when it is shown: the control chooses
// its language when it is made, long after the program starts.
QString shown(const char *text)
{
    return QCoreApplication::translate("FormCheck", text);
}

const QString kGood = QStringLiteral("good");
const QString kNoResponse = QStringLiteral("No Response");
const QString kPositionNoResponse = QStringLiteral("000 No Response");

QString birthExample()
{
    return shown(QT_TRANSLATE_NOOP("FormCheck", "\n\nExample:  01/05/1964."));
}
QString firstNameEmpty()
{
    return shown(QT_TRANSLATE_NOOP("FormCheck", "Please enter your first name."));
}
QString lastNameEmpty()
{
    return shown(QT_TRANSLATE_NOOP("FormCheck", "Please enter your last name."));
}
QString homePhoneInvalid()
{
    return shown(QT_TRANSLATE_NOOP("FormCheck",
                                   "Invalid home phone number. Please re-enter phone number,\n"
                                   "including area code."));
}
QString homeAddressEmpty()
{
    return shown(QT_TRANSLATE_NOOP("FormCheck", "Please enter your home street address."));
}
QString homeCityEmpty()
{
    return shown(QT_TRANSLATE_NOOP("FormCheck", "Please enter your home city location."));
}
QString homePhoneEmpty()
{
    return shown(QT_TRANSLATE_NOOP("FormCheck", "Please enter your home phone number."));
}
QString homeStateInvalid()
{
    return shown(QT_TRANSLATE_NOOP("FormCheck", "Invalid home state.\nPlease re-enter home state."));
}
QString semicolons()
{
    return shown(
        QT_TRANSLATE_NOOP("FormCheck", "Please remove any semi-colons in the login information; they are invalid !"));
}
QString yearsNotDigits()
{
    return shown(QT_TRANSLATE_NOOP("FormCheck", "Please use only digits for your years in your position."));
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

bool isState(const QString &state)
{
    return pickListEntries(PickListId::State).contains(state);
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
    // One character, or a text the pick list does not hold (a stored row of an older release):
    // the list takes only its entries.
    if (state.size() == 1 || !isState(state))
        return homeStateInvalid();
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

// The fields whose intake takes only some characters, and how the form names them.
struct Intake
{
    Field field;
    const char *what;
};
constexpr Intake kNameFields[] = {
    {Field::first_name, QT_TRANSLATE_NOOP("FormCheck", "your first name")},
    {Field::last_name, QT_TRANSLATE_NOOP("FormCheck", "your last name")},
    {Field::h_city, QT_TRANSLATE_NOOP("FormCheck", "your home city")},
    {Field::o_city, QT_TRANSLATE_NOOP("FormCheck", "your organization's city")},
};

// A name or city holds only what its field takes when typed or pasted.
QString charactersFault(const FormTexts &texts, const Intake &intake)
{
    if (charSetTakes(fieldSpec(intake.field).charSet, at(texts, intake.field)))
        return {};
    return shown(QT_TRANSLATE_NOOP("FormCheck",
                                   "Please use only letters, spaces, apostrophes, hyphens and periods in %1."))
        .arg(shown(intake.what));
}

// Names and cities hold only what their fields take when typed or pasted. Checked after the
// semicolon rule, so that a semicolon still gets its own message.
std::optional<Fault> nameCharactersFault(const FormTexts &texts)
{
    for (const Intake &intake : kNameFields) {
        if (QString fault = charactersFault(texts, intake); !fault.isEmpty())
            return Fault{fault, intake.field};
    }
    return std::nullopt;
}

// Rules 1-10 on the trainee's own data, in rank order, then the characters of the names and
// cities: the first fault found is the one shown. The rules have no side effects, so stopping
// early changes nothing else.
std::optional<Fault> personalFault(const FormTexts &texts, const QDate &today)
{
    if (isBlank(texts, Field::first_name))
        return Fault{firstNameEmpty(), Field::first_name};
    if (isBlank(texts, Field::last_name))
        return Fault{lastNameEmpty(), Field::last_name};
    if (QString fault = birthDateFault(texts, today); !fault.isEmpty())
        return Fault{fault, Field::birth_date};
    QString homePhone = at(texts, Field::h_phone);  // trimmed by ValidPhone
    if (!mdlDataValid::ValidPhone(homePhone))  // the blank form passes here; rule 9 below
        return Fault{homePhoneInvalid(), Field::h_phone};
    if (isBlank(texts, Field::h_addr1))
        return Fault{homeAddressEmpty(), Field::h_addr1};
    if (isBlank(texts, Field::h_city))
        return Fault{homeCityEmpty(), Field::h_city};
    if (QString fault = homeStateFault(texts); !fault.isEmpty())
        return Fault{fault, Field::h_st};
    if (QString fault = homeZipFault(texts); !fault.isEmpty())
        return Fault{fault, Field::h_zip};
    if (homePhone == kBlankPhone)
        return Fault{homePhoneEmpty(), Field::h_phone};
    if (const auto field = firstWithSemicolon(texts))
        return Fault{semicolons(), *field};
    if (auto fault = nameCharactersFault(texts))
        return fault;
    // The years field takes digits alone (a stored row of an older release may hold more).
    if (!charSetTakes(CharSet::Digits, trimmedAt(texts, Field::cur_years)))
        return Fault{yearsNotDigits(), Field::cur_years};
    return std::nullopt;
}

QString reenterZip()
{
    return shown(QT_TRANSLATE_NOOP("FormCheck",
                                   "\nWould you like to re-enter a ZIP code (5-digit or ZIP+4)?\n\n"
                                   "If you click 'No', you will be registered, but without an organization."));
}
QString orgZipAndStateInvalid()
{
    return shown(QT_TRANSLATE_NOOP("FormCheck", "You entered an invalid ZIP code and State for your organization."))
        + reenterZip();
}
QString orgZipInvalid()
{
    return shown(QT_TRANSLATE_NOOP("FormCheck", "You entered an invalid ZIP code for your organization."))
        + reenterZip();
}
QString orgStateInvalid()
{
    return shown(QT_TRANSLATE_NOOP("FormCheck",
                                   "You entered an invalid State for your organization.\n"
                                   "Would you like to re-enter a State ?\n\n"
                                   "If you click 'No', you will be registered, but without\n"
                                   "an organization."));
}

// The organisation ZIP as step 16 takes it (its blank mask is valid).
bool organisationZipValid(const FormTexts &texts)
{
    QString zip = trimmedAt(texts, Field::o_zip);
    return mdlDataValid::ValidZip(zip);
}

// Phase 2: the optional organisation section. Returns "good" or the Yes/No prompt, with the
// field to correct.
// Step 15: the prompt for an organisation given in part, with the field to correct; "good" when
// the section is complete or empty.
Fault completenessFault(const FormTexts &texts)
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
    return Fault{message, field};
}

Fault organisationFault(const FormTexts &texts)
{
    const QString state = trimmedAt(texts, Field::o_st);
    const Fault completeness = completenessFault(texts);
    QString message = completeness.message;
    Field field = completeness.field;

    // Checked for every form, whether or not a prompt was set above.
    const bool zipValid = organisationZipValid(texts);
    const bool stateValid = state.isEmpty() || isState(state);
    if (!zipValid && !stateValid) {
        message = orgZipAndStateInvalid();
        field = Field::o_zip;
    } else if (!zipValid) {
        message = orgZipInvalid();
        field = Field::o_zip;
    } else if (!stateValid) {
        message = orgStateInvalid();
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

QList<FieldFault> fieldFaults(const FormTexts &texts, const QDate &today)
{
    // The first message found for a field is its fault: the field's own rule before the
    // semicolons, the semicolons before the characters, as check() ranks them.
    std::array<QString, kFieldCount> found;
    const auto add = [&](Field field, const QString &message) {
        QString &slot = found[static_cast<int>(field)];
        if (slot.isEmpty() && !message.isEmpty())
            slot = message;
    };

    if (isBlank(texts, Field::first_name))
        add(Field::first_name, firstNameEmpty());
    if (isBlank(texts, Field::last_name))
        add(Field::last_name, lastNameEmpty());
    add(Field::birth_date, birthDateFault(texts, today));
    QString homePhone = at(texts, Field::h_phone);
    if (!mdlDataValid::ValidPhone(homePhone))
        add(Field::h_phone, homePhoneInvalid());
    else if (homePhone == kBlankPhone)
        add(Field::h_phone, homePhoneEmpty());
    if (isBlank(texts, Field::h_addr1))
        add(Field::h_addr1, homeAddressEmpty());
    if (isBlank(texts, Field::h_city))
        add(Field::h_city, homeCityEmpty());
    add(Field::h_st, homeStateFault(texts));
    add(Field::h_zip, homeZipFault(texts));

    // The sex, the work telephone and the fax, each with the message CheckSexPhoneFax gives it.
    QString sex = at(texts, Field::sex).toUpper();
    QString none = kBlankPhone;
    QString noneToo = kBlankPhone;
    if (QString message = mdlDataValid::CheckSexPhoneFax(sex, none, noneToo); message != kGood)
        add(Field::sex, message);
    QString male = QStringLiteral("M");
    QString workPhone = at(texts, Field::o_phone);
    none = kBlankPhone;
    if (QString message = mdlDataValid::CheckSexPhoneFax(male, workPhone, none); message != kGood)
        add(Field::o_phone, message);
    QString fax = at(texts, Field::f_phone);
    none = kBlankPhone;
    male = QStringLiteral("M");
    if (QString message = mdlDataValid::CheckSexPhoneFax(male, none, fax); message != kGood)
        add(Field::f_phone, message);

    // The organisation section: its prompt at the field to correct, its ZIP and its state.
    if (const Fault completeness = completenessFault(texts); completeness.message != kGood)
        add(completeness.field, completeness.message);
    if (!organisationZipValid(texts))
        add(Field::o_zip, orgZipInvalid());
    const QString state = trimmedAt(texts, Field::o_st);
    if (!state.isEmpty() && !isState(state))
        add(Field::o_st, orgStateInvalid());

    for (Field field : {Field::first_name, Field::last_name, Field::h_addr1, Field::h_city, Field::email, Field::o_name,
                        Field::o_addr1, Field::o_city}) {
        if (at(texts, field).contains(u';'))
            add(field, semicolons());
    }
    for (const Intake &intake : kNameFields)
        add(intake.field, charactersFault(texts, intake));
    // The years field takes digits alone.
    if (!charSetTakes(CharSet::Digits, trimmedAt(texts, Field::cur_years)))
        add(Field::cur_years, yearsNotDigits());

    QList<FieldFault> faults;
    for (int i = 0; i < kFieldCount; ++i) {
        if (!found[i].isEmpty())
            faults.push_back({static_cast<Field>(i), found[i]});
    }
    return faults;
}

}  // namespace FormCheck
