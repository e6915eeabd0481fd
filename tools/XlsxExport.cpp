#include "XlsxExport.h"

#include "Terminal.h"
#include "officer/OfficerStore.h"
#include "record/CandidateSchema.h"

#include <QFile>
#include <QRegularExpression>

#include <xlsxwriter.h>

namespace XlsxExport {

namespace {

// What a cell takes, by the file format's limits.
constexpr int kMostCellCharacters = 32767;

// The file format writes a character XML cannot hold as "_xHHHH_" (libxlsxwriter does so for
// control characters), so a text that itself holds such a sequence has its underscore written
// as "_x005F_": a spreadsheet then shows the text as it stands.
QString escapedForXlsx(const QString &text)
{
    if (!text.contains(QLatin1String("_x"), Qt::CaseInsensitive))
        return text;
    static const QRegularExpression sequence(QStringLiteral("_([xX][0-9A-Fa-f]{4}_)"));
    return QString(text).replace(sequence, QStringLiteral("_x005F_\\1"));
}

}  // namespace

std::optional<qint64> write(dao::Database &db, const QString &fileName, QString &fault)
{
    // Rows go to a temporary file as they are written (constant memory), as inline strings.
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = LXW_TRUE;
    const QByteArray name = QFile::encodeName(fileName);
    lxw_workbook *workbook = workbook_new_opt(name.constData(), &options);
    if (!workbook) {
        fault = QStringLiteral("cannot start the workbook");
        return std::nullopt;
    }
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, CandidateSchema::kTable.toUtf8().constData());
    // Text format on every column, so that what is typed into them later stays text as well.
    lxw_format *text = workbook_add_format(workbook);
    format_set_num_format(text, "@");
    lxw_format *bold = workbook_add_format(workbook);
    format_set_num_format(bold, "@");
    format_set_bold(bold);
    worksheet_set_column(sheet, 0, CandidateSchema::kColumnCount - 1, 14, text);
    worksheet_freeze_panes(sheet, 1, 0);

    lxw_error status = LXW_NO_ERROR;
    for (int c = 0; c < CandidateSchema::kColumnCount && status == LXW_NO_ERROR; ++c)
        status
            = worksheet_write_string(sheet, 0, lxw_col_t(c), CandidateSchema::columns()[c].toUtf8().constData(), bold);
    qint64 rows = 0;
    QByteArray bytes;
    db.forEachRow([&](const CandidateRow &row) {
        if (rows + 1 >= LXW_ROW_MAX) {
            fault = QStringLiteral("the store has more rows than a worksheet takes (%1); export it as CSV")
                        .arg(LXW_ROW_MAX - 1);
            status = LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE;
            return false;
        }
        ++rows;
        for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
            const QVariant &value = row[c];
            if (value.isNull() || value.toString().isEmpty())
                continue;
            bytes = escapedForXlsx(value.toString()).toUtf8();
            status = worksheet_write_string(sheet, lxw_row_t(rows), lxw_col_t(c), bytes.constData(), text);
            if (status == LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED) {
                fault = QStringLiteral("row %1, column %2 holds more than a cell takes (%3 characters); export it "
                                       "as CSV")
                            .arg(rows)
                            .arg(CandidateSchema::columns()[c])
                            .arg(kMostCellCharacters);
                return false;
            }
            if (status != LXW_NO_ERROR)
                return false;
        }
        return true;
    });
    const lxw_error closed = workbook_close(workbook);  // frees it, written or not
    if (status != LXW_NO_ERROR || closed != LXW_NO_ERROR) {
        if (fault.isEmpty())
            fault = QString::fromUtf8(lxw_strerror(status != LXW_NO_ERROR ? status : closed));
        return std::nullopt;
    }
    return rows;
}

}  // namespace XlsxExport
