#pragma once

#include "record/Registration.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <array>

// The forms in which a registration's values may stand in the store: what the save writes,
// and what the load turns into the form's fields without losing or moving anything. A row
// brought in by other means (an import) is held to them, so that the control shows it as
// stored.
//
//   ss_no                         exactly "###-##-####", all nine digits given
//   birth_date                    NULL, empty, the blank mask, or a date that, laid out as the
//                                 load lays it ("1/5/64" -> "01/05/1964"), is a valid birthday
//   h_phone                       NULL, empty, the blank mask or "### ###-####" all digits
//   f_phone, o_phone              the same, or "-" (a text of one character or less is not loaded)
//   h_zip, o_zip                  NULL, empty, or a text that, laid out as the load lays it
//                                 ("12345" -> "12345-####"), is "#####-####" with five digits
//                                 and four digits or "####", or the blank mask
//   race, juris, ty_org, stat     NULL, empty, or a list position as the save writes it: a
//                                 decimal number without blanks, -1 (none chosen) up to the
//                                 list's last entry
//   cur_pos                       NULL, empty, or the three-character code of an entry of the
//                                 position list
//   every other column            any text, or NULL (the load reads NULL as an empty text)
//   every column                  at most CandidateSchema::maxLength() characters
namespace StoredForms {

// Whether `number` is a trainee number as the store keeps it.
bool isStoredNumber(const QString &number);

// The faults of a row, one text per column refused ("birth_date: not a birthday mm/dd/yyyy
// between 1900 and 2099"); empty when the row may be stored. The texts never quote a value.
QStringList rowFaults(const CandidateRow &row);

// The same for a row given as UTF-8 bytes, each value valid UTF-8 or a null view for NULL (the
// import's rows, which never become texts when they pass): the same faults, the same texts.
QStringList rowFaults(const std::array<QByteArrayView, CandidateSchema::kColumnCount> &row);

}  // namespace StoredForms
