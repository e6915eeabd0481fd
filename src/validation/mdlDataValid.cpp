#include "validation/mdlDataValid.h"

namespace mdlDataValid {

namespace {

// Replaces the caller's text with its trimmed form; every validator starts with this.
void trimInPlace(QString &text)
{
    text = trimSpaces(text);
}

// A fixed piece of the text: trimmed, and numeric with the expected length.
bool isNumericPiece(const QString &piece, qsizetype length)
{
    const QString trimmed = trimSpaces(piece);
    return trimmed.size() == length && isNumeric(trimmed);
}

bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Month 1-12 and day 1 to the month's last day, proleptic Gregorian, no locale.
bool isCalendarDate(int month, int day, int year)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1)
        return false;
    const int last = (month == 2 && isLeapYear(year)) ? 29 : kDays[month - 1];
    return day <= last;
}

QString padLeft(const QString &piece, qsizetype onlyAtLength, const QString &prefix)
{
    return piece.size() == onlyAtLength ? prefix + piece : piece;
}

}  // namespace

bool isNumeric(const QString &piece)
{
    if (piece.isEmpty())
        return false;
    for (const QChar ch : piece) {
        if (ch < u'0' || ch > u'9')
            return false;
    }
    return true;
}

QString trimSpaces(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == u' ')
        ++begin;
    while (end > begin && text.at(end - 1) == u' ')
        --end;
    return text.mid(begin, end - begin);
}

bool ValidSocialNumber(QString &number)
{
    trimInPlace(number);
    if (number.size() != 11)
        return false;
    // Positions 4 and 7 (the mask's hyphens) are not examined.
    return isNumericPiece(number.left(3), 3) && isNumericPiece(number.mid(4, 2), 2)
        && isNumericPiece(number.right(4), 4);
}

bool ValidPhone(QString &phone)
{
    trimInPlace(phone);
    if (phone == kBlankPhone)
        return true;
    if (phone.size() != 12)
        return false;
    // Positions 4 and 8 (the mask's space and hyphen) are not examined.
    return isNumericPiece(phone.left(3), 3) && isNumericPiece(phone.mid(4, 3), 3) && isNumericPiece(phone.right(4), 4);
}

bool ValidZip(QString &zip)
{
    trimInPlace(zip);
    if (zip == kBlankZip)
        return true;
    // No length test: the pieces come from whatever length the text has, untrimmed.
    const QString extension = zip.right(4);
    return isNumeric(zip.left(5)) && (isNumeric(extension) || extension == u"####");
}

bool ValidBirthDate(QString &date, qint16 &reason)
{
    trimInPlace(date);
    if (date.size() != 10)
        return false;
    const QString month = trimSpaces(date.left(2));
    const QString day = trimSpaces(date.mid(3, 2));
    const QString year = trimSpaces(date.right(4));
    if (month.size() != 2 || day.size() != 2 || year.size() != 4)
        return false;
    if (!isNumeric(month) || !isNumeric(day) || !isNumeric(year))
        return false;
    if (!isCalendarDate(month.toInt(), day.toInt(), year.toInt()))
        return false;
    const QString century = date.mid(6, 2);
    if (century == u"19" || century == u"20")
        return true;
    reason = kReasonOutsideCenturies;
    return false;
}

bool ValidSex(QString &sex)
{
    trimInPlace(sex);
    return !sex.isEmpty() && QStringLiteral("M F").contains(sex, Qt::CaseSensitive);
}

QString CheckSexPhoneFax(QString &sex, QString &workPhone, QString &fax)
{
    // Later checks overwrite earlier ones: sex outranks the work phone, which outranks the fax.
    // The messages are the English source texts; the whole-form check shows them translated.
    QString result = QStringLiteral("good");

    const bool faxValid = ValidPhone(fax);
    if (fax != u"-" && fax != kBlankPhone && !faxValid)
        result = QStringLiteral(QT_TRANSLATE_NOOP("mdlDataValid",
                                                  "Invalid fax number. Please re-enter number,\n"
                                                  "including area code, or leave blank."));

    const bool workValid = ValidPhone(workPhone);
    if (workPhone != u"-" && workPhone != kBlankPhone && !workValid)
        result = QStringLiteral(QT_TRANSLATE_NOOP("mdlDataValid",
                                                  "Invalid work phone number. Please re-enter number,\n"
                                                  "including area code, or leave blank."));

    const bool sexValid = ValidSex(sex);
    if (!sex.isEmpty() && !sexValid)
        result = QStringLiteral(
            QT_TRANSLATE_NOOP("mdlDataValid", "Invalid value entered. Please enter 'm' for male, or 'f' for female."));
    else if (sex.isEmpty())
        result = QStringLiteral(QT_TRANSLATE_NOOP("mdlDataValid", "Please enter 'm' for male, or 'f' for female."));

    return result;
}

QString NormalizeDate(QString &date)
{
    trimInPlace(date);
    const qsizetype first = date.indexOf(u'/');
    const qsizetype second = first < 0 ? -1 : date.indexOf(u'/', first + 1);
    if (second < 0)
        return date;  // not month/day/year: left as it is

    const QString month = trimSpaces(date.left(first));
    const QString day = trimSpaces(date.mid(first + 1, second - first - 1));
    const QString year = trimSpaces(date.mid(second + 1));
    date = padLeft(month, 1, QStringLiteral("0")) + u'/' + padLeft(day, 1, QStringLiteral("0")) + u'/'
        + padLeft(year, 2, QStringLiteral("19"));
    return date;
}

}  // namespace mdlDataValid
