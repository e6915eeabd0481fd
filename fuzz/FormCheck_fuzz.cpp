// The whole-form check on 23 arbitrary field texts. Beyond not crashing:
// - "good" exactly when no box is shown; a form the check passes really holds everything a record
//   needs (a birthday no later than today, names and cities of letters, their marks, spaces,
//   apostrophes, hyphens and periods only); the sex field is written back, upper-cased, exactly
//   when the trainee's own data passed;
// - the check is a pure function of the texts;
// - answering "No" (clearing the organisation section) always leaves a form that the check passes,
//   unless the trainee's own data were at fault, and then the same fault is reported.
//
// Input: flags byte, then the 23 texts in field order (see FuzzSupport.h). With flag bit 1 set, an
// empty text stands for the field's value in a complete, valid form, so that mutations of one field
// are checked against an otherwise valid form (a single blank then gives an empty field).

#include "FuzzSupport.h"

#include "validation/FormCheck.h"
#include "validation/mdlDataValid.h"

#include <initializer_list>

namespace dv = mdlDataValid;

namespace {

using FuzzSupport::show;

// The check's "today", fixed so that a finding replays the same on any day.
const QDate kToday(2024, 6, 15);

using Box = FormCheckResult::Box;

const FormTexts &validForm()
{
    static const FormTexts form = {
        QStringLiteral("Jane"),
        QStringLiteral("Sample"),
        QStringLiteral("01/05/1964"),
        QStringLiteral("f"),
        QStringLiteral("No Response"),
        QStringLiteral("1 Main St"),
        QStringLiteral("Springfield"),
        QStringLiteral("VA"),
        QStringLiteral("12345-####"),
        QStringLiteral("123 456-7890"),
        QStringLiteral("### ###-####"),
        QStringLiteral("jane@example.org"),
        QStringLiteral("Fire Department"),
        QStringLiteral("2 Station Rd"),
        QStringLiteral("Springfield"),
        QStringLiteral("VA"),
        QStringLiteral("12345-6789"),
        QStringLiteral("### ###-####"),
        QStringLiteral("173 FIRE CAPTAIN"),
        QStringLiteral("12"),
        QStringLiteral("Volunteer"),
        QStringLiteral("Combination"),
        QStringLiteral("County Government"),
    };
    return form;
}

QByteArray show(const FormTexts &texts)
{
    QByteArray out;
    for (int i = 0; i < kFieldCount; ++i)
        out += QByteArray("  ") + fieldSpec(static_cast<Field>(i)).objectName + " = " + show(texts[i]) + "\n";
    return out;
}

QByteArray show(const FormCheckResult &r)
{
    static const char *const boxes[] = {"None", "Ok", "YesNo"};
    return QByteArray("box ") + boxes[int(r.box)] + ", writeSex " + (r.writeSex ? "yes " : "no ") + show(r.sex) + ", "
        + show(r.message);
}

bool sameResult(const FormCheckResult &a, const FormCheckResult &b)
{
    return a.box == b.box && a.message == b.message && a.writeSex == b.writeSex && a.sex == b.sex;
}

// Letters of any script and their marks, space, apostrophe (also U+2019), hyphen, period; written
// from the rule, not from the field table.
bool isName(const QString &text)
{
    for (const char32_t c : text.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        const bool letter = category >= QChar::Letter_Uppercase && category <= QChar::Letter_Other;
        const bool mark = category >= QChar::Mark_NonSpacing && category <= QChar::Mark_Enclosing;
        if (!letter && !mark && c != U' ' && c != U'\'' && c != U'\u2019' && c != U'-' && c != U'.')
            return false;
    }
    return true;
}

QString trimmed(const FormTexts &texts, Field field)
{
    return dv::trimSpaces(at(texts, field));
}

bool filled(const FormTexts &texts, Field field)
{
    return !trimmed(texts, field).isEmpty();
}

// What a form that passed the trainee's own checks must hold.
void checkPersonalData(const FormTexts &texts, const QByteArray &context)
{
    for (Field field : {Field::first_name, Field::last_name, Field::h_addr1, Field::h_city})
        FUZZ_CHECK(filled(texts, field), "passed without " + QByteArray(fieldSpec(field).objectName) + context);
    QString date = at(texts, Field::birth_date);
    qint16 reason = 0;
    FUZZ_CHECK(dv::ValidBirthDate(date, reason), "passed with an invalid birth date" + context);
    FUZZ_CHECK(QDate::fromString(date, QStringLiteral("MM/dd/yyyy")) <= kToday,
               "passed with a birthday after today" + context);
    for (Field field : {Field::first_name, Field::last_name, Field::h_city, Field::o_city})
        FUZZ_CHECK(isName(at(texts, field)),
                   "passed with " + QByteArray(fieldSpec(field).objectName) + " " + show(at(texts, field)) + context);
    QString phone = at(texts, Field::h_phone);
    FUZZ_CHECK(dv::ValidPhone(phone) && phone != dv::kBlankPhone, "passed without a home telephone" + context);
    FUZZ_CHECK(trimmed(texts, Field::h_st).size() >= 2, "passed without a home state" + context);
    QString zip = at(texts, Field::h_zip);
    FUZZ_CHECK(dv::ValidZip(zip) && zip != dv::kBlankZip, "passed without a home ZIP code" + context);
    for (Field field : {Field::first_name, Field::last_name, Field::h_addr1, Field::h_city, Field::email, Field::o_name,
                        Field::o_addr1, Field::o_city})
        FUZZ_CHECK(!at(texts, field).contains(u';'), "passed with a semicolon" + context);
}

// What a form that may be saved must hold, the sex field already upper-cased.
void checkSaveable(const FormTexts &texts, const FormCheckResult &result, const QByteArray &context)
{
    checkPersonalData(texts, context);
    QString sex = result.sex;
    FUZZ_CHECK(dv::ValidSex(sex), "passed with the sex " + show(result.sex) + context);
    for (Field field : {Field::o_phone, Field::f_phone}) {
        QString phone = at(texts, field);
        FUZZ_CHECK(dv::ValidPhone(phone) || phone == u"-",
                   "passed with " + QByteArray(fieldSpec(field).objectName) + " invalid" + context);
    }
    // The organisation: complete and valid, or nothing given at all.
    const QString zip = trimmed(texts, Field::o_zip);
    QString zipCopy = zip;
    FUZZ_CHECK(dv::ValidZip(zipCopy), "passed with an invalid organisation ZIP" + context);
    const qsizetype state = trimmed(texts, Field::o_st).size();
    FUZZ_CHECK(state == 0 || state == 2, "passed with an invalid organisation state" + context);
    const bool complete = filled(texts, Field::o_name) && filled(texts, Field::o_addr1) && filled(texts, Field::o_city)
        && state > 0 && zip != dv::kBlankZip && zip != u"-";
    const auto answered = [&](Field field, const char *noAnswer) {
        const QString text = trimmed(texts, field);
        return !text.isEmpty() && text != QLatin1String(noAnswer);
    };
    const bool nothing = !filled(texts, Field::o_name) && !filled(texts, Field::o_addr1)
        && !filled(texts, Field::o_city) && state == 0 && (zip == dv::kBlankZip || zip == u"-")
        && !answered(Field::ty_org, "No Response") && !answered(Field::juris, "No Response")
        && !answered(Field::cur_pos, "000 No Response") && !answered(Field::stat, "No Response")
        && !filled(texts, Field::cur_years);
    FUZZ_CHECK(complete || nothing, "passed with a partial organisation" + context);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const FuzzSupport::Input input = FuzzSupport::decode(data, size);
    const QStringList parts = FuzzSupport::texts(input.rest, kFieldCount);
    const bool fromValid = input.flags & 2;
    FormTexts texts;
    for (int i = 0; i < kFieldCount; ++i)
        texts[i] = fromValid && parts[i].isEmpty() ? validForm()[i] : parts[i];

    const FormCheckResult result = FormCheck::check(texts, kToday);
    const QByteArray context = "\n" + show(result) + "\n" + show(texts);

    FUZZ_CHECK((result.box == Box::None) == (result.message == u"good"), "box and message disagree" + context);
    FUZZ_CHECK(!result.message.isEmpty(), "empty message" + context);
    FUZZ_CHECK(sameResult(FormCheck::check(texts, kToday), result), "a second check differs" + context);
    // The sex field is written back exactly when the trainee's own data passed.
    FUZZ_CHECK(result.writeSex || result.box == Box::Ok, "own data passed, sex not written" + context);
    if (result.writeSex) {
        FUZZ_CHECK(result.sex == at(texts, Field::sex).toUpper(), "sex written as " + show(result.sex) + context);
        checkPersonalData(texts, context);
    }
    FormTexts saved = texts;
    if (result.writeSex)
        at(saved, Field::sex) = result.sex;
    if (result.box == Box::None)
        checkSaveable(saved, result, context);

    // "No" to the organisation prompt: only the organisation section is cleared, and the form then passes
    // unless the trainee's own data are at fault.
    FormTexts cleared = saved;
    FormCheck::clearOrganisation(cleared);
    for (int i = 0; i < kFieldCount; ++i) {
        const auto field = static_cast<Field>(i);
        const QString expected = !FormCheck::isOrganisationField(field) ? saved[i]
            : field == Field::o_zip                                     ? dv::kBlankZip
                                                                        : QString();
        FUZZ_CHECK(cleared[i] == expected,
                   "clearing set " + QByteArray(fieldSpec(field).objectName) + " to " + show(cleared[i]) + context);
    }
    FUZZ_CHECK(!FormCheck::isOrganisationField(Field::o_phone), "the work telephone would be cleared" + context);
    const FormCheckResult afterNo = FormCheck::check(cleared, kToday);
    const QByteArray contextNo = context + "after clearing: " + show(afterNo);
    FUZZ_CHECK(afterNo.box != Box::YesNo, "a cleared organisation is still questioned" + contextNo);
    if (result.writeSex) {
        FUZZ_CHECK(afterNo.box == Box::None || result.box == Box::Ok, "a cleared form does not pass" + contextNo);
        if (afterNo.box == Box::None)
            checkSaveable(cleared, afterNo, contextNo);
    }
    // A fault of the trainee's own data stays, unless it was a semicolon in the organisation's texts,
    // a character its city may not hold, or years that are not digits.
    static const QString semicolons = [] {
        FormTexts t = validForm();
        at(t, Field::o_name) = QStringLiteral(";");
        return FormCheck::check(t, kToday).message;
    }();
    static const QString organisationCity = [] {
        FormTexts t = validForm();
        at(t, Field::o_city) = QStringLiteral("1");
        return FormCheck::check(t, kToday).message;
    }();
    // The years in the position belong to the organisation's part too.
    static const QString years = [] {
        FormTexts t = validForm();
        at(t, Field::cur_years) = QStringLiteral("ab");
        return FormCheck::check(t, kToday).message;
    }();
    if (result.box == Box::Ok && result.message != semicolons && result.message != organisationCity
        && result.message != years)
        FUZZ_CHECK(sameResult(afterNo, result), "clearing changed a fault of the own data" + contextNo);
    return 0;
}
