// The field validators and NormalizeDate on arbitrary texts. Each answer is compared with a rule
// written independently from the field formats, and every function must leave its argument trimmed.
//
// Input: flags byte, then up to three texts (see FuzzSupport.h). Every text goes through every
// single-text function; the three together are the sex, work telephone and fax of CheckSexPhoneFax.

#include "FuzzSupport.h"

#include "validation/mdlDataValid.h"

#include <chrono>

namespace dv = mdlDataValid;

namespace {

using FuzzSupport::show;

bool isDigit(QChar ch)
{
    return ch >= u'0' && ch <= u'9';
}

// `count` ASCII digits from `from` on, all inside the text.
bool digitsAt(const QString &text, qsizetype from, qsizetype count)
{
    if (from < 0 || from + count > text.size())
        return false;
    for (qsizetype i = from; i < from + count; ++i) {
        if (!isDigit(text.at(i)))
            return false;
    }
    return true;
}

bool allDigits(const QString &text)
{
    return !text.isEmpty() && digitsAt(text, 0, text.size());
}

bool hasOuterSpace(const QString &text)
{
    return !text.isEmpty() && (text.front() == u' ' || text.back() == u' ');
}

// The expected answers, from the masks: "###-##-####", "### ###-####", "#####-####", "##/##/####".
bool expectSocialNumber(const QString &t)
{
    return t.size() == 11 && digitsAt(t, 0, 3) && digitsAt(t, 4, 2) && digitsAt(t, 7, 4);
}

bool expectPhone(const QString &t)
{
    return t == dv::kBlankPhone || (t.size() == 12 && digitsAt(t, 0, 3) && digitsAt(t, 4, 3) && digitsAt(t, 8, 4));
}

bool expectZip(const QString &t)
{
    return t == dv::kBlankZip || (allDigits(t.left(5)) && (allDigits(t.right(4)) || t.right(4) == u"####"));
}

bool expectSex(const QString &t)
{
    // Trimmed texts found inside "M F".
    return t == u"M" || t == u"F" || t == u"M F";
}

enum class DateAnswer { Malformed, OutsideCenturies, Valid };

DateAnswer expectBirthDate(const QString &t)
{
    if (t.size() != 10 || !digitsAt(t, 0, 2) || !digitsAt(t, 3, 2) || !digitsAt(t, 6, 4))
        return DateAnswer::Malformed;
    using namespace std::chrono;
    const year_month_day date{year{t.mid(6, 4).toInt()}, month{unsigned(t.left(2).toInt())},
                              day{unsigned(t.mid(3, 2).toInt())}};
    if (!date.ok())
        return DateAnswer::Malformed;
    const int y = t.mid(6, 4).toInt();
    return y >= 1900 && y <= 2099 ? DateAnswer::Valid : DateAnswer::OutsideCenturies;
}

// "1/5/64" -> "01/05/1964", from the three pieces between the first two "/".
QString expectNormalized(const QString &trimmed)
{
    if (trimmed.count(u'/') < 2)
        return trimmed;
    const auto pad = [](QString piece, qsizetype atLength, const char *prefix) {
        piece = dv::trimSpaces(piece);
        return piece.size() == atLength ? QLatin1String(prefix) + piece : piece;
    };
    return pad(trimmed.section(u'/', 0, 0), 1, "0") + u'/' + pad(trimmed.section(u'/', 1, 1), 1, "0") + u'/'
        + pad(trimmed.section(u'/', 2), 2, "19");
}

// Calls a validator on a copy of `text` and checks the trimming contract; returns its answer.
template<typename Validator> bool runTrimming(const char *name, const QString &text, Validator validator)
{
    QString arg = text;
    const bool answer = validator(arg);
    FUZZ_CHECK(arg == dv::trimSpaces(text), name + QByteArray(" left ") + show(arg) + " for " + show(text));
    FUZZ_CHECK(!hasOuterSpace(arg), name + QByteArray(" left blanks: ") + show(arg));
    // A second call sees the trimmed text: same answer, nothing more to trim.
    QString again = arg;
    FUZZ_CHECK(validator(again) == answer && again == arg, name + QByteArray(" not stable on ") + show(arg));
    return answer;
}

void checkSingle(const QString &text)
{
    const QString t = dv::trimSpaces(text);

    const bool social = runTrimming("ValidSocialNumber", text, [](QString &s) { return dv::ValidSocialNumber(s); });
    FUZZ_CHECK(social == expectSocialNumber(t), "ValidSocialNumber " + show(t));

    const bool phone = runTrimming("ValidPhone", text, [](QString &s) { return dv::ValidPhone(s); });
    FUZZ_CHECK(phone == expectPhone(t), "ValidPhone " + show(t));

    const bool zip = runTrimming("ValidZip", text, [](QString &s) { return dv::ValidZip(s); });
    FUZZ_CHECK(zip == expectZip(t), "ValidZip " + show(t));

    const bool sex = runTrimming("ValidSex", text, [](QString &s) { return dv::ValidSex(s); });
    FUZZ_CHECK(sex == expectSex(t), "ValidSex " + show(t));

    // The reason code is set only for a real date outside 1900-2099, and left alone otherwise.
    constexpr qint16 kUntouched = 7;
    qint16 reason = kUntouched;
    const bool date
        = runTrimming("ValidBirthDate", text, [&reason](QString &s) { return dv::ValidBirthDate(s, reason); });
    const DateAnswer expected = expectBirthDate(t);
    FUZZ_CHECK(date == (expected == DateAnswer::Valid), "ValidBirthDate " + show(t));
    const qint16 expectedReason = expected == DateAnswer::OutsideCenturies ? dv::kReasonOutsideCenturies : kUntouched;
    FUZZ_CHECK(reason == expectedReason, "ValidBirthDate reason " + QByteArray::number(reason) + " for " + show(t));

    QString normalized = text;
    const QString result = dv::NormalizeDate(normalized);
    FUZZ_CHECK(result == normalized, "NormalizeDate returned " + show(result) + " but left " + show(normalized));
    FUZZ_CHECK(result == expectNormalized(t), "NormalizeDate " + show(t) + " gave " + show(result));
    FUZZ_CHECK(!hasOuterSpace(result), "NormalizeDate left blanks: " + show(result));
    QString twice = result;
    FUZZ_CHECK(dv::NormalizeDate(twice) == result, "NormalizeDate not idempotent on " + show(result));
    // A date the birth date field accepts is already in normal form.
    if (date)
        FUZZ_CHECK(result == t, "NormalizeDate changed the valid date " + show(t));
}

void checkSexPhoneFax(const QString &sexText, const QString &workText, const QString &faxText)
{
    QString sex = sexText;
    QString work = workText;
    QString fax = faxText;
    const QString message = dv::CheckSexPhoneFax(sex, work, fax);
    FUZZ_CHECK(sex == dv::trimSpaces(sexText) && work == dv::trimSpaces(workText) && fax == dv::trimSpaces(faxText),
               "CheckSexPhoneFax left " + show(sex) + " " + show(work) + " " + show(fax));

    // The messages of single faults, then the ranking: sex before work telephone before fax.
    static const auto messageFor = [](const char *s, const char *w, const char *f) {
        QString a = QLatin1String(s), b = QLatin1String(w), c = QLatin1String(f);
        return dv::CheckSexPhoneFax(a, b, c);
    };
    static const QString noSex = messageFor("", "-", "-");
    static const QString badSex = messageFor("x", "-", "-");
    static const QString badWork = messageFor("M", "x", "-");
    static const QString badFax = messageFor("M", "-", "x");

    const auto telephoneWrong = [](const QString &t) { return t != u"-" && t != dv::kBlankPhone && !expectPhone(t); };
    QString expected = QStringLiteral("good");
    if (sex.isEmpty())
        expected = noSex;
    else if (!expectSex(sex))
        expected = badSex;
    else if (telephoneWrong(work))
        expected = badWork;
    else if (telephoneWrong(fax))
        expected = badFax;
    FUZZ_CHECK(message == expected,
               "CheckSexPhoneFax(" + show(sex) + ", " + show(work) + ", " + show(fax) + ") gave " + show(message));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QStringList parts = FuzzSupport::texts(FuzzSupport::decode(data, size).rest, 3);
    for (const QString &text : parts)
        checkSingle(text);
    checkSexPhoneFax(parts[0], parts[1], parts[2]);
    return 0;
}
