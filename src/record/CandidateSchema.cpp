/*
 * Holds the candidate table's column names in write order and derives facts from them: the longest
 * text each column takes (from the form's field table), which of them a table lacks, a column's
 * position by name, and a filled-in sample row. The name array and the length table are built on
 * first use and kept as function statics.
 */
#include "record/CandidateSchema.h"

#include "entry/FieldTable.h"

namespace CandidateSchema {

const std::array<QString, kColumnCount> &columns()
{
    // clang-format off
    static const std::array<QString, kColumnCount> names{
        QStringLiteral("ss_no"),    QStringLiteral("first_name"), QStringLiteral("last_name"),
        QStringLiteral("birth_date"), QStringLiteral("sex"),      QStringLiteral("h_addr1"),
        QStringLiteral("h_city"),   QStringLiteral("h_st"),       QStringLiteral("h_zip"),
        QStringLiteral("h_phone"),  QStringLiteral("f_phone"),    QStringLiteral("o_phone"),
        QStringLiteral("race"),     QStringLiteral("o_name"),     QStringLiteral("o_addr1"),
        QStringLiteral("o_city"),   QStringLiteral("o_st"),       QStringLiteral("o_zip"),
        QStringLiteral("cur_pos"),  QStringLiteral("juris"),      QStringLiteral("ty_org"),
        QStringLiteral("stat"),     QStringLiteral("cur_years"),  QStringLiteral("email"),
    };
    // clang-format on
    return names;
}

int maxLength(Column column)
{
    // Read from the field table once: the import asks for every value of every row.
    static const std::array<int, kColumnCount> lengths = [] {
        // A column keeps kMaxOtherLength when no form field is named after it, or when that field
        // has neither a length nor a mask.
        std::array<int, kColumnCount> found{};
        for (int c = 0; c < kColumnCount; ++c) {
            found[c] = kMaxOtherLength;
            if (c == ss_no) {
                found[c] = 11;  // the number field's mask, ###-##-####
                continue;
            }
            // The form's field that feeds the column, from the field table: its length, or its mask's.
            if (const auto field = fieldByObjectName(QStringLiteral("txt") + columns()[c])) {
                const FieldSpec &spec = fieldSpec(*field);
                if (spec.maxLength > 0)
                    found[c] = spec.maxLength;
                else if (spec.mask)
                    found[c] = int(qstrlen(spec.mask));
            }
        }
        return found;
    }();
    return lengths[column];
}

QStringList missingColumns(const QStringList &tableColumns)
{
    QStringList missing;
    for (const QString &column : columns()) {
        // Case is ignored, so a table with "SS_NO" is not reported as lacking ss_no; missing names
        // come back in column order.
        if (!tableColumns.contains(column, Qt::CaseInsensitive))
            missing << column;
    }
    return missing;
}

int columnIndex(const QString &name)
{
    for (int c = 0; c < kColumnCount; ++c) {
        if (columns()[c].compare(name, Qt::CaseInsensitive) == 0)
            return c;
    }
    return -1;
}

CandidateRow sampleTrainee()
{
    // The values follow the column order one for one. Pick-list columns hold positions ("0" for
    // none) and the position code "000", and unfilled masked fields hold their mask text, the
    // forms a save writes for an untouched list or masked field.
    const QStringList values{
        kSampleNumber,
        QStringLiteral("Jane"),
        QStringLiteral("Sample"),
        QStringLiteral("01/05/1964"),
        QStringLiteral("F"),
        QStringLiteral("1 Main Street"),
        QStringLiteral("Springfield"),
        QStringLiteral("VA"),
        QStringLiteral("22150-####"),
        QStringLiteral("703 555-0100"),
        QStringLiteral("### ###-####"),
        QStringLiteral("### ###-####"),
        QStringLiteral("0"),
        QStringLiteral(""),
        QStringLiteral(""),
        QStringLiteral(""),
        QStringLiteral(""),
        QStringLiteral("#####-####"),
        QStringLiteral("000"),
        QStringLiteral("0"),
        QStringLiteral("0"),
        QStringLiteral("0"),
        QStringLiteral(""),
        QStringLiteral(""),
    };
    CandidateRow row;
    for (int c = 0; c < kColumnCount; ++c)
        row[c] = values.at(c);
    return row;
}

}  // namespace CandidateSchema
