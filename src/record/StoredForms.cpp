/*
 * Judges whether each value of a candidate row stands in a form the save writes and the load reads
 * back unchanged, and gives one fault text per refused column. The text overload of rowFaults
 * first checks every column's length and returns those faults alone. It then tests the number,
 * birth date, phones, ZIP codes and list positions with helpers that each accept NULL or empty
 * first. The UTF-8 overload first tries surelyTaken, which can only confirm plain ASCII forms;
 * when it cannot, the row is decoded into texts and judged by the text checks, so both overloads
 * give the same faults.
 */
#include "record/StoredForms.h"

#include "entry/PickLists.h"
#include "format/Utf8.h"
#include "validation/mdlDataValid.h"

#include <QSet>

#include <algorithm>

using Col = CandidateSchema::Column;

namespace StoredForms {

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// `text` has the mask's length and literals, and a digit in every "#" position (or "#"
// itself where `unfilled` allows it).
bool laidLike(const QString &text, const QString &mask, bool unfilled)
{
    if (text.size() != mask.size())
        return false;
    for (qsizetype i = 0; i < mask.size(); ++i) {
        if (mask.at(i) == u'#') {
            // With unfilled set, a "#" may stay where a digit was not given, as in "12345-####";
            // the birth date and phones pass false, so every "#" position there needs a digit.
            if (!isDigit(text.at(i)) && !(unfilled && text.at(i) == u'#'))
                return false;
        } else if (text.at(i) != mask.at(i)) {
            return false;
        }
    }
    return true;
}

// The length of a value's text, without a copy of it for a text (every value of an import).
qsizetype textSize(const QVariant &value)
{
    // A held QString is measured in place; a value of any other type is turned into text to be
    // measured.
    if (value.metaType() == QMetaType::fromType<QString>())
        return static_cast<const QString *>(value.constData())->size();
    return value.toString().size();
}

bool nullOrEmpty(const QVariant &value)
{
    return value.isNull() || textSize(value) == 0;
}

bool birthDateTaken(const QVariant &value)
{
    // NULL or empty is taken: the field stays blank.
    if (nullOrEmpty(value))
        return true;
    QString date = value.toString();
    mdlDataValid::NormalizeDate(date);
    if (date == mdlDataValid::kBlankDate)
        return true;
    // ValidBirthDate gets a copy, so whatever it does to its argument leaves date as it was for
    // the layout check.
    qint16 reason = 0;
    QString checked = date;
    return laidLike(date, mdlDataValid::kBlankDate, false) && mdlDataValid::ValidBirthDate(checked, reason);
}

bool phoneTaken(const QVariant &value, bool dashAllowed)
{
    if (nullOrEmpty(value))
        return true;
    const QString text = value.toString();
    if (dashAllowed) {
        // The load leaves the field blank for these; the form check takes "-" as no number.
        const QString trimmed = mdlDataValid::trimSpaces(text);
        // Only f_phone and o_phone reach this, so "  -  " passes there but is refused for h_phone.
        if (trimmed.isEmpty() || trimmed == u"-")
            return true;
    }
    // The blank mask, or digits in every "#" position, as "555 123-4567".
    return text == mdlDataValid::kBlankPhone || laidLike(text, mdlDataValid::kBlankPhone, false);
}

bool zipTaken(const QVariant &value)
{
    if (nullOrEmpty(value))
        return true;
    // Judged as the load would lay it out: "12345" becomes "12345-####", which unfilled mode
    // accepts, and ValidZip then has the last word.
    const QString zip = zipForMask(value);
    if (zip == mdlDataValid::kBlankZip)
        return true;
    if (!laidLike(zip, mdlDataValid::kBlankZip, true))
        return false;
    QString checked = zip;
    return mdlDataValid::ValidZip(checked);
}

// Whether `text` is a whole number as QString::number writes it: an optional minus sign, then
// digits without a leading zero ("0" itself, never "-0"), nothing else (no plus sign, no blank).
bool isWrittenNumber(QStringView text)
{
    // Examples: "-12" and "0" pass; "007", "-0", "+5" and "" fail.
    const bool negative = text.startsWith(u'-');
    const QStringView digits = negative ? text.mid(1) : text;
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), isDigit))
        return false;
    if (digits.front() == u'0')
        return digits.size() == 1 && !negative;
    return true;
}

// A position as the save writes it: QString::number of -1 .. count-1.
bool positionTaken(const QVariant &value, PickListId list)
{
    if (nullOrEmpty(value))
        return true;
    const QString text = value.toString();
    bool ok = false;
    // toInt alone would take "03" as 3; isWrittenNumber refuses it, so only the exact text the
    // save writes passes. A list of 5 entries allows -1 to 4.
    const int position = text.toInt(&ok);
    return ok && isWrittenNumber(text) && position >= -1 && position < pickListEntries(list).size();
}

bool positionCodeTaken(const QVariant &value)
{
    if (nullOrEmpty(value))
        return true;
    // The codes that open the list's entries ("173 FIRE CAPTAIN").
    static const QSet<QString> codes = [] {
        QSet<QString> found;
        for (const QString &entry : pickListEntries(PickListId::CurPos)) {
            if (entry.size() > 3 && entry.at(3) == u' ')
                found.insert(entry.left(3));
        }
        return found;
    }();
    // The whole value must be a code: "173 " or "173 FIRE CAPTAIN" fails.
    return codes.contains(value.toString());
}

QString positionFault(Col column, PickListId list)
{
    // A list of 12 entries gives "race: not a position of its list (-1 to 11)".
    return QStringLiteral("%1: not a position of its list (-1 to %2)")
        .arg(CandidateSchema::name(column))
        .arg(pickListEntries(list).size() - 1);
}

// --- The same forms over UTF-8 bytes ---------------------------------------------------------
// Each says whether a value is certainly taken, reading only the plain forms a file nearly
// always holds (ASCII digits in their places); anything else is left to the checks of texts
// above, so that a row passes or fails exactly as it would there.

bool isDigitByte(char c)
{
    return c >= '0' && c <= '9';
}

// Callers check the view's size first, so from + count stays inside v.
bool digitsAt(QByteArrayView v, qsizetype from, qsizetype count)
{
    for (qsizetype i = from; i < from + count; ++i) {
        if (!isDigitByte(v[i]))
            return false;
    }
    return true;
}

// Only called on bytes digitsAt has confirmed; at most six digits are read, well within int.
int numberAt(QByteArrayView v, qsizetype from, qsizetype count)
{
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i)
        value = value * 10 + (v[i] - '0');
    return value;
}

bool surelyNumber(QByteArrayView v)
{
    // Only the layout "123-45-6789" with ASCII digits.
    return v.size() == 11 && digitsAt(v, 0, 3) && v[3] == '-' && digitsAt(v, 4, 2) && v[6] == '-' && digitsAt(v, 7, 4);
}

// "mm/dd/yyyy" laid out in full, a real date of the years 1900-2099.
bool surelyBirthDate(QByteArrayView v)
{
    // A null view is empty too, so NULL passes here as it does in the text checks.
    if (v.isEmpty() || v == "##/##/####")
        return true;
    if (v.size() != 10 || !digitsAt(v, 0, 2) || v[2] != '/' || !digitsAt(v, 3, 2) || v[5] != '/' || !digitsAt(v, 6, 4))
        return false;
    const int month = numberAt(v, 0, 2);
    const int day = numberAt(v, 3, 2);
    const int year = numberAt(v, 6, 4);
    // The leap rule below refuses "02/29/1900" and accepts "02/29/2000".
    if (year < 1900 || year > 2099 || month < 1 || month > 12 || day < 1)
        return false;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= (month == 2 && leap ? 29 : kDays[month - 1]);
}

bool surelyPhone(QByteArrayView v, bool dashAllowed)
{
    if (v.isEmpty() || v == "### ###-####" || (dashAllowed && v == "-"))
        return true;
    // "555 123-4567": three digits, a blank, three digits, a dash, four digits.
    return v.size() == 12 && digitsAt(v, 0, 3) && v[3] == ' ' && digitsAt(v, 4, 3) && v[7] == '-' && digitsAt(v, 8, 4);
}

bool surelyZip(QByteArrayView v)
{
    if (v.isEmpty() || v == "#####-####")
        return true;
    // Traced: "12345", "12345-", "12345-6789" and "12345-####" pass; "1234" and "12345 6789" are
    // left to the text check.
    if (v.size() < 5 || !digitsAt(v, 0, 5))
        return false;
    if (v.size() == 5)
        return true;  // laid out as "12345-####"
    if (v[5] != '-')
        return false;
    return v.size() == 6 || (v.size() == 10 && (digitsAt(v, 6, 4) || v.sliced(6) == "####"));
}

bool surelyPosition(QByteArrayView v, PickListId list)
{
    if (v.isEmpty() || v == "-1")
        return true;
    // Over six characters or a leading zero ("03") is not confirmed here; the text check decides.
    if (v.size() > 6 || !digitsAt(v, 0, v.size()) || (v[0] == '0' && v.size() > 1))
        return false;
    return numberAt(v, 0, v.size()) < pickListEntries(list).size();
}

bool surelyPositionCode(QByteArrayView v)
{
    if (v.isEmpty())
        return true;
    static const QSet<QByteArray> codes = [] {
        QSet<QByteArray> found;
        for (const QString &entry : pickListEntries(PickListId::CurPos)) {
            if (entry.size() > 3 && entry.at(3) == u' ')
                found.insert(entry.left(3).toUtf8());
        }
        return found;
    }();
    // fromRawData lets the three bytes be looked up without copying them.
    return v.size() == 3 && codes.contains(QByteArray::fromRawData(v.data(), 3));
}

using Utf8Values = std::array<QByteArrayView, CandidateSchema::kColumnCount>;

bool surelyTaken(const Utf8Values &row)
{
    // Each column's limit, read once and kept for every later row.
    static const std::array<qsizetype, CandidateSchema::kColumnCount> most = [] {
        std::array<qsizetype, CandidateSchema::kColumnCount> found{};
        for (int c = 0; c < CandidateSchema::kColumnCount; ++c)
            found[c] = CandidateSchema::maxLength(Col(c));
        return found;
    }();
    // A text has no more UTF-16 units than its UTF-8 has bytes.
    for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
        // A value within its limit in bytes is within it in characters; a longer one may still
        // fit, so it goes to the text checks.
        if (row[c].size() > most[c])
            return false;
    }
    // The other columns are any text and need only the length bound above.
    return surelyNumber(row[Col::ss_no]) && surelyBirthDate(row[Col::birth_date])
        && surelyPhone(row[Col::h_phone], false) && surelyPhone(row[Col::f_phone], true)
        && surelyPhone(row[Col::o_phone], true) && surelyZip(row[Col::h_zip]) && surelyZip(row[Col::o_zip])
        && surelyPosition(row[Col::race], PickListId::Race) && surelyPositionCode(row[Col::cur_pos])
        && surelyPosition(row[Col::juris], PickListId::Juris) && surelyPosition(row[Col::ty_org], PickListId::TyOrg)
        && surelyPosition(row[Col::stat], PickListId::Stat);
}

}  // namespace

bool isStoredNumber(const QString &number)
{
    QString checked = number;
    // The number must come back from ValidSocialNumber unchanged, with dashes at positions 3 and
    // 6, so only "###-##-####" as written passes.
    return mdlDataValid::ValidSocialNumber(checked) && checked == number && number.at(3) == u'-'
        && number.at(6) == u'-';
}

QStringList rowFaults(const CandidateRow &row)
{
    QStringList faults;
    // First, and alone when it fails: the checks below need not read a text of megabytes.
    for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
        const int most = CandidateSchema::maxLength(Col(c));
        // One fault per column over its limit: a limit of 1 gives "longer than 1 character", of 30
        // "longer than 30 characters".
        if (textSize(row[c]) > most)
            faults << QStringLiteral("%1: longer than %2 character%3")
                          .arg(CandidateSchema::columns()[c])
                          .arg(most)
                          .arg(most == 1 ? QString() : QStringLiteral("s"));
    }
    // Returned alone so that the checks below never parse a text of megabytes.
    if (!faults.isEmpty())
        return faults;
    const QVariant &number = row[Col::ss_no];
    // Unlike the other columns, NULL is refused for ss_no.
    if (number.isNull() || !isStoredNumber(number.toString()))
        faults << QStringLiteral("ss_no: not a number ###-##-####");
    if (!birthDateTaken(row[Col::birth_date]))
        faults << QStringLiteral("birth_date: not a birthday mm/dd/yyyy between 1900 and 2099");
    if (!phoneTaken(row[Col::h_phone], false))
        faults << QStringLiteral("h_phone: not a phone number ### ###-####");
    if (!phoneTaken(row[Col::f_phone], true))
        faults << QStringLiteral("f_phone: not a phone number ### ###-####");
    if (!phoneTaken(row[Col::o_phone], true))
        faults << QStringLiteral("o_phone: not a phone number ### ###-####");
    if (!zipTaken(row[Col::h_zip]))
        faults << QStringLiteral("h_zip: not a ZIP code #####-####");
    if (!zipTaken(row[Col::o_zip]))
        faults << QStringLiteral("o_zip: not a ZIP code #####-####");
    if (!positionTaken(row[Col::race], PickListId::Race))
        faults << positionFault(Col::race, PickListId::Race);
    if (!positionCodeTaken(row[Col::cur_pos]))
        faults << QStringLiteral("cur_pos: not a position code of its list");
    if (!positionTaken(row[Col::juris], PickListId::Juris))
        faults << positionFault(Col::juris, PickListId::Juris);
    if (!positionTaken(row[Col::ty_org], PickListId::TyOrg))
        faults << positionFault(Col::ty_org, PickListId::TyOrg);
    if (!positionTaken(row[Col::stat], PickListId::Stat))
        faults << positionFault(Col::stat, PickListId::Stat);
    return faults;
}

QStringList rowFaults(const Utf8Values &row)
{
    // Most import rows end here without any text being built.
    if (surelyTaken(row))
        return {};
    CandidateRow texts;
    for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
        // A null view becomes a null QString so nullOrEmpty sees isNull, an empty one an empty
        // text, anything else its decoded text.
        if (row[c].isNull())
            texts[c] = QVariant(QMetaType::fromType<QString>());
        else if (row[c].isEmpty())
            texts[c] = QVariant(QStringLiteral(""));
        else
            texts[c] = QVariant(Utf8::decode(row[c]));
    }
    return rowFaults(texts);
}

}  // namespace StoredForms
