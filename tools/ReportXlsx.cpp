// The report as an xlsx workbook: each table on a sheet of its own, a native chart beside it
// whose ranges are the table's own cells, so that a change in the sheet redraws the chart.

#include "ReportFormats.h"

#include <QFile>

#include <xlsxwriter.h>

#include <algorithm>

using Report::Cell;
using Report::Table;

namespace ReportFormats {

namespace {

// A chart draws at most this many series (the file format's limit).
constexpr size_t kMostSeries = 255;
// Where a table's header row stands (0-based): below the heading and the summary.
constexpr lxw_row_t kHeaderRow = 3;

// A sheet's name: the columns it counts by, as short as the format wants (31 characters).
QString sheetName(const Table &table, int index)
{
    return QStringLiteral("%1 %2").arg(index + 1).arg(table.by.join(QStringLiteral(" x "))).left(31);
}

struct Formats
{
    lxw_format *bold;
    lxw_format *header;
    lxw_format *hidden;
    lxw_format *share;
};

void writeCell(lxw_worksheet *sheet, lxw_row_t row, lxw_col_t col, const Cell &cell, int minCell,
               const Formats &formats)
{
    if (cell.shown())
        worksheet_write_number(sheet, row, col, double(cell.count), nullptr);
    else
        worksheet_write_string(sheet, row, col, Report::shownCount(cell, minCell).toUtf8().constData(), formats.hidden);
}

void writeTable(lxw_workbook *workbook, lxw_worksheet *sheet, const QByteArray &name, const Table &table,
                const Heading &heading, const Formats &formats)
{
    worksheet_write_string(sheet, 0, 0, table.heading().toUtf8().constData(), formats.bold);
    worksheet_write_string(sheet, 1, 0, summary(heading).toUtf8().constData(), nullptr);
    const bool crossed = table.crossed();
    const bool coded = table.by.first() != dao::kRegistrationMonth;
    // Columns: code, meaning, then the counts (and the share, or the row total).
    worksheet_write_string(sheet, kHeaderRow, 0, "code", formats.header);
    worksheet_write_string(sheet, kHeaderRow, 1, Report::title(table.by.first()).toUtf8().constData(), formats.header);
    const lxw_col_t firstCount = 2;
    const lxw_col_t counts = lxw_col_t(crossed ? table.columns.size() : 1);
    if (crossed) {
        for (size_t c = 0; c < table.columns.size(); ++c)
            worksheet_write_string(sheet, kHeaderRow, lxw_col_t(firstCount + c),
                                   table.columns[c].meaning.toUtf8().constData(), formats.header);
        worksheet_write_string(sheet, kHeaderRow, firstCount + counts, "Total", formats.header);
    } else {
        worksheet_write_string(sheet, kHeaderRow, firstCount, "registrations", formats.header);
        worksheet_write_string(sheet, kHeaderRow, firstCount + 1, "share", formats.header);
    }
    const lxw_row_t firstRow = kHeaderRow + 1;
    for (size_t r = 0; r < table.rows.size(); ++r) {
        const lxw_row_t row = lxw_row_t(firstRow + r);
        const auto &category = table.rows[r];
        if (coded && !category.other)
            worksheet_write_string(sheet, row, 0, category.code.toUtf8().constData(), nullptr);
        worksheet_write_string(sheet, row, 1, category.meaning.toUtf8().constData(), nullptr);
        for (size_t c = 0; c < table.cells[r].size(); ++c)
            writeCell(sheet, row, lxw_col_t(firstCount + c), table.cells[r][c], heading.minCell, formats);
        if (crossed) {
            writeCell(sheet, row, firstCount + counts, table.rowTotals[r], heading.minCell, formats);
        } else {
            const double fraction = Report::share(table.cells[r][0], table);
            if (fraction >= 0)
                worksheet_write_number(sheet, row, firstCount + 1, fraction, formats.share);
        }
    }
    const lxw_row_t totalRow = lxw_row_t(firstRow + table.rows.size());
    worksheet_write_string(sheet, totalRow, 1, "Total", formats.bold);
    if (crossed) {
        for (size_t c = 0; c < table.columnTotals.size(); ++c)
            writeCell(sheet, totalRow, lxw_col_t(firstCount + c), table.columnTotals[c], heading.minCell, formats);
    }
    writeCell(sheet, totalRow, crossed ? firstCount + counts : firstCount, table.total, heading.minCell, formats);
    if (!crossed && table.total.shown() && table.total.count > 0)
        worksheet_write_number(sheet, totalRow, firstCount + 1, 1.0, formats.share);
    // Printed, the table and its chart share a landscape page's width.
    worksheet_set_landscape(sheet);
    worksheet_fit_to_pages(sheet, 1, 0);
    worksheet_set_column(sheet, 0, 0, 6, nullptr);
    worksheet_set_column(sheet, 1, 1, 30, nullptr);
    worksheet_set_column(sheet, firstCount, firstCount + counts, 14, nullptr);

    if (table.rows.empty())
        return;
    // The chart: one bar per row category from the meaning column; a crossed table's bars
    // stacked by its column categories. A hidden count is text, which a chart leaves out.
    const lxw_row_t lastRow = totalRow - 1;
    const bool months = !coded;
    lxw_chart *chart = workbook_add_chart(workbook,
                                          crossed ? (months ? LXW_CHART_COLUMN_STACKED : LXW_CHART_BAR_STACKED)
                                                  : (months ? LXW_CHART_COLUMN : LXW_CHART_BAR));
    const size_t series = crossed ? std::min(table.columns.size(), kMostSeries) : 1;
    for (size_t s = 0; s < series; ++s) {
        lxw_chart_series *line = chart_add_series(chart, nullptr, nullptr);
        chart_series_set_categories(line, name.constData(), firstRow, 1, lastRow, 1);
        const lxw_col_t col = lxw_col_t(firstCount + s);
        chart_series_set_values(line, name.constData(), firstRow, col, lastRow, col);
        chart_series_set_name_range(line, name.constData(), kHeaderRow, col);
    }
    chart_title_set_name(chart, table.heading().toUtf8().constData());
    lxw_chart_font titleFont{};
    titleFont.size = 12;
    titleFont.bold = LXW_TRUE;
    chart_title_set_name_font(chart, &titleFont);
    if (!crossed)
        chart_legend_set_position(chart, LXW_CHART_LEGEND_NONE);
    // Bars run top to bottom in the table's order.
    if (!months) {
        chart_axis_set_reverse(chart->y_axis);
        // and the counts' axis stays below them
        chart_axis_set_crossing_max(chart->y_axis);
    }
    lxw_chart_options options{};
    options.x_scale = 1.5;
    options.y_scale = std::clamp(double(table.rows.size()) / 10.0, 1.0, 6.0);
    worksheet_insert_chart_opt(sheet, kHeaderRow, firstCount + counts + 2, chart, &options);
}

}  // namespace

bool xlsx(const std::vector<Table> &tables, const Heading &heading, const QString &fileName, QString &fault)
{
    const QByteArray file = QFile::encodeName(fileName);
    lxw_workbook *workbook = workbook_new(file.constData());
    if (!workbook) {
        fault = QStringLiteral("cannot start the workbook");
        return false;
    }
    Formats formats{};
    formats.bold = workbook_add_format(workbook);
    format_set_bold(formats.bold);
    formats.header = workbook_add_format(workbook);
    format_set_bold(formats.header);
    format_set_bottom(formats.header, LXW_BORDER_THIN);
    formats.hidden = workbook_add_format(workbook);
    format_set_italic(formats.hidden);
    format_set_align(formats.hidden, LXW_ALIGN_RIGHT);
    formats.share = workbook_add_format(workbook);
    format_set_num_format(formats.share, "0.0%");
    for (size_t t = 0; t < tables.size(); ++t) {
        const QByteArray name = sheetName(tables[t], int(t)).toUtf8();
        lxw_worksheet *sheet = workbook_add_worksheet(workbook, name.constData());
        if (!sheet) {
            workbook_close(workbook);
            fault = QStringLiteral("cannot add the sheet %1").arg(QString::fromUtf8(name));
            return false;
        }
        writeTable(workbook, sheet, name, tables[t], heading, formats);
    }
    const lxw_error closed = workbook_close(workbook);  // frees it, written or not
    if (closed != LXW_NO_ERROR) {
        fault = QString::fromUtf8(lxw_strerror(closed));
        return false;
    }
    return true;
}

}  // namespace ReportFormats
