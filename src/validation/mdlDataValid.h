#pragma once

#include <QString>
#include <QtGlobal>

// Field validators. Every function first replaces its text argument with its trimmed form:
// callers rely on getting the trimmed text back.
namespace mdlDataValid {

// The texts of untouched masked fields ("#" in every unfilled position).
inline const QString kBlankPhone = QStringLiteral("### ###-####");
inline const QString kBlankZip = QStringLiteral("#####-####");
inline const QString kBlankDate = QStringLiteral("##/##/####");

// "Numeric" for the masked pieces: not empty and all ASCII digits, whatever the locale.
bool isNumeric(const QString &piece);
// The text without its leading and trailing spaces. Only the space character counts:
// tabs, line breaks and other white space are kept.
QString trimSpaces(const QString &text);

bool ValidSocialNumber(QString &number);
bool ValidPhone(QString &phone);
bool ValidZip(QString &zip);
// False for a malformed date; false with `reason` set to 105 for a real date outside the
// years 1900-2099; `reason` is left alone otherwise.
bool ValidBirthDate(QString &date, qint16 &reason);
bool ValidSex(QString &sex);
// "good", or the message for the highest-ranked fault (sex, then work phone, then fax).
QString CheckSexPhoneFax(QString &sex, QString &workPhone, QString &fax);
// "1/5/64" -> "01/05/1964", written back into the argument and returned. A text with
// fewer than two "/" is returned unchanged.
QString NormalizeDate(QString &date);

constexpr qint16 kReasonOutsideCenturies = 105;

}  // namespace mdlDataValid
