#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>

// The table of registered trainees: tblCandidate, 24 text columns.
namespace CandidateSchema {

inline const QString kTable = QStringLiteral("tblCandidate");

// clang-format off
enum Column {
    ss_no, first_name, last_name, birth_date, sex, h_addr1, h_city, h_st, h_zip, h_phone, f_phone, o_phone,
    race, o_name, o_addr1, o_city, o_st, o_zip, cur_pos, juris, ty_org, stat, cur_years, email,
};
// clang-format on
constexpr int kColumnCount = 24;

// Column names in the order in which a registration is written.
const std::array<QString, kColumnCount> &columns();
inline const QString &name(Column c)
{
    return columns()[c];
}

// The position of the column named `name` without regard to letter case; -1 when the table
// has no such column.
int columnIndex(const QString &name);

// The longest text each column takes, in UTF-16 code units as the form's fields count them:
// the form field's own length where it has one (a text box's limit, a mask's length, both from
// the field table), and kMaxOtherLength for the rest (the pick lists, whose stored forms are
// short anyway). The
// import refuses a longer value and the load never takes more.
constexpr int kMaxOtherLength = 255;
int maxLength(Column column);

// The columns the table lacks (case ignored); empty when it has all 24.
QStringList missingColumns(const QStringList &tableColumns);

// The sample trainee's number.
inline const QString kSampleNumber = QStringLiteral("123-45-6789");

}  // namespace CandidateSchema

// One row of tblCandidate, its 24 values in the column order: a text, or a null QVariant.
using CandidateRow = std::array<QVariant, CandidateSchema::kColumnCount>;

namespace CandidateSchema {

// The sample trainee's registration, as the control would save it.
CandidateRow sampleTrainee();

}  // namespace CandidateSchema
