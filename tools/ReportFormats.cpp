/*
 * Renders a list of Report::Table values as terminal text, CSV, JSON or one self-contained HTML
 * page with SVG bar charts, each starting from the same summary of the Heading. A table is either
 * one-way, with one cell per row category in cells[r][0] and a share, or crossed, with a cell per
 * row and column category plus rowTotals, columnTotals and a grand total. Every count goes through
 * Report::shownCount with heading.minCell, so all four formats hide small counts alike. rowCells
 * and totalCells give the text and HTML tables one order for a row's cells.
 */
#include "ReportFormats.h"

#include "format/Csv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

using Report::Cell;
using Report::Table;

namespace ReportFormats {

namespace {

// Only the meaning; callers that show the code put it in front themselves.
QString label(const Report::Category &category)
{
    return category.meaning;
}

// The cells of one row, with its total where the table is crossed.
std::vector<const Cell *> rowCells(const Table &table, size_t r)
{
    // Pointers into the table, valid while the table lives; a crossed row's total comes last,
    // under the "Total" header.
    std::vector<const Cell *> cells;
    for (const Cell &cell : table.cells[r])
        cells.push_back(&cell);
    if (table.crossed())
        cells.push_back(&table.rowTotals[r]);
    return cells;
}

std::vector<const Cell *> totalCells(const Table &table)
{
    // Column totals in column order, then the grand total last; callers use it only for crossed
    // tables.
    std::vector<const Cell *> cells;
    for (const Cell &cell : table.columnTotals)
        cells.push_back(&cell);
    cells.push_back(&table.total);
    return cells;
}

// Right alignment is for counts, left for labels; unlike Output::padded it adds no trailing
// blanks.
QString padded(const QString &text, qsizetype width, bool right = false)
{
    return right ? text.rightJustified(width) : text.leftJustified(width);
}

}  // namespace

QString summary(const Heading &heading)
{
    // Both dates give a range, one date an open bound, neither the whole store.
    QString range;
    if (!heading.since.isEmpty() && !heading.until.isEmpty())
        range = QStringLiteral("registered from %1 to %2").arg(heading.since, heading.until);
    else if (!heading.since.isEmpty())
        range = QStringLiteral("registered on or after %1").arg(heading.since);
    else if (!heading.until.isEmpty())
        range = QStringLiteral("registered on or before %1").arg(heading.until);
    else
        range = QStringLiteral("every registration in the store");
    QString line = QStringLiteral("Report of %1, made %2 (UTC).").arg(range, heading.generated);
    // With minCell 5 this reads "Counts from 1 to 4 read "fewer than 5""; a minCell of 1 or less
    // takes the exact-count warning instead.
    if (heading.minCell > 1)
        line += QStringLiteral(" Counts from 1 to %1 read \"fewer than %2\"; \"withheld\" marks a count that would "
                               "reveal one of them by subtraction.")
                    .arg(heading.minCell - 1)
                    .arg(heading.minCell);
    else
        line += QStringLiteral(" Exact counts: small groups may identify trainees; keep this report inside the "
                               "centre.");
    return line;
}

// --- Terminal --------------------------------------------------------------------------------

QByteArray text(const std::vector<Table> &tables, const Heading &heading)
{
    // Summary line first; each table follows after a blank line and its heading.
    QStringList out{summary(heading)};
    for (const Table &table : tables) {
        out << QString() << table.heading();
        // Every column as wide as its widest text.
        QStringList header{Report::title(table.by.first())};
        if (table.crossed()) {
            for (const auto &column : table.columns)
                header << label(column);
            header << QStringLiteral("Total");
        } else {
            header << QStringLiteral("registrations") << QStringLiteral("share");
        }
        std::vector<QStringList> lines{header};
        for (size_t r = 0; r < table.rows.size(); ++r) {
            // Month rows and rows with an empty code show the meaning alone; any other row shows
            // its code, a blank, then the meaning.
            QStringList line{table.rows[r].code.isEmpty() || table.by.first() == dao::kRegistrationMonth
                                 ? label(table.rows[r])
                                 : table.rows[r].code + QLatin1Char(' ') + label(table.rows[r])};
            for (const Cell *cell : rowCells(table, r))
                line << Report::shownCount(*cell, heading.minCell);
            // A one-way table adds the share of its single cell.
            if (!table.crossed())
                line << Report::shownShare(table.cells[r][0], table);
            lines.push_back(line);
        }
        QStringList totals{QStringLiteral("Total")};
        if (table.crossed()) {
            for (const Cell *cell : totalCells(table))
                totals << Report::shownCount(*cell, heading.minCell);
        } else {
            // The share reads 100.0% only when the total is shown and above zero; a hidden or zero
            // total leaves the share empty.
            totals << Report::shownCount(table.total, heading.minCell)
                   << (table.total.shown() && table.total.count > 0 ? QStringLiteral("100.0%") : QString());
        }
        lines.push_back(totals);
        // One width per header field, widened to the longest text seen in that column, totals line
        // included.
        std::vector<qsizetype> widths(size_t(header.size()), 0);
        for (const QStringList &line : lines) {
            for (qsizetype i = 0; i < line.size() && size_t(i) < widths.size(); ++i)
                widths[size_t(i)] = std::max(widths[size_t(i)], line.at(i).size());
        }
        for (const QStringList &line : lines) {
            QStringList parts;
            // Field 0 (the label) is left-aligned, every count and share right-aligned; trimmed
            // drops the padding that would trail the line.
            for (qsizetype i = 0; i < line.size(); ++i)
                parts << padded(line.at(i), widths[size_t(i)], i > 0);
            out << parts.join(QStringLiteral("  ")).trimmed();
        }
        // An empty table still prints its header and Total line, then this note.
        if (table.rows.empty())
            out << QStringLiteral("(no registrations)");
    }
    return (out.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

// --- CSV: one line per cell, a table's totals among them ---------------------------------------

QByteArray csv(const std::vector<Table> &tables, const Heading &heading)
{
    QByteArray out;
    // Each list of texts becomes one record; quoting is left to Csv::appendRecord.
    const auto record = [&](const QStringList &fields) {
        Csv::Record r;
        for (const QString &field : fields)
            r.push_back(Csv::Field::of(field));
        Csv::appendRecord(out, r);
    };
    record({QStringLiteral("table"), QStringLiteral("row_column"), QStringLiteral("row_code"),
            QStringLiteral("row_meaning"), QStringLiteral("column_column"), QStringLiteral("column_code"),
            QStringLiteral("column_meaning"), QStringLiteral("registrations"), QStringLiteral("share")});
    // A null row marks a column-total or grand-total line, named "Total"; a null column in a
    // crossed table marks a row total. One-way tables leave the column meaning empty. A negative
    // share from Report::share leaves the field empty; otherwise it has four decimals, 0.25 giving
    // "0.2500".
    const auto cellLine = [&](const Table &table, const Report::Category *row, const Report::Category *column,
                              const Cell &cell) {
        const double fraction = Report::share(cell, table);
        record({table.heading(), table.by.first(), row ? row->code : QString(),
                row ? row->meaning : QStringLiteral("Total"), table.by.value(1), column ? column->code : QString(),
                table.crossed() ? (column ? column->meaning : QStringLiteral("Total")) : QString(),
                Report::shownCount(cell, heading.minCell),
                fraction < 0 ? QString() : QString::number(fraction, 'f', 4)});
    };
    for (const Table &table : tables) {
        // Per row: a one-way table writes its single cell, a crossed table each column cell then
        // the row total.
        for (size_t r = 0; r < table.rows.size(); ++r) {
            if (!table.crossed()) {
                cellLine(table, &table.rows[r], nullptr, table.cells[r][0]);
                continue;
            }
            for (size_t c = 0; c < table.columns.size(); ++c)
                cellLine(table, &table.rows[r], &table.columns[c], table.cells[r][c]);
            cellLine(table, &table.rows[r], nullptr, table.rowTotals[r]);
        }
        // Column totals then the grand total close each table, so every table's totals are among
        // its lines.
        for (size_t c = 0; c < table.columnTotals.size(); ++c)
            cellLine(table, nullptr, &table.columns[c], table.columnTotals[c]);
        cellLine(table, nullptr, nullptr, table.total);
    }
    return out;
}

// --- JSON ------------------------------------------------------------------------------------

namespace {

// A hidden cell gets null registrations and share, so the exact count appears nowhere; "shown"
// always carries the shownCount text. Counts are inserted as double because JSON numbers are.
QJsonObject jsonCell(const Cell &cell, const Table &table, int minCell)
{
    QJsonObject object;
    if (cell.shown()) {
        object.insert(QStringLiteral("registrations"), double(cell.count));
        const double fraction = Report::share(cell, table);
        object.insert(QStringLiteral("share"), fraction < 0 ? QJsonValue() : QJsonValue(fraction));
    } else {
        object.insert(QStringLiteral("registrations"), QJsonValue());
        object.insert(QStringLiteral("share"), QJsonValue());
    }
    object.insert(QStringLiteral("shown"), Report::shownCount(cell, minCell));
    return object;
}

QJsonArray jsonCategories(const std::vector<Report::Category> &categories)
{
    QJsonArray array;
    for (const auto &category : categories) {
        // A catch-all "other" category has a null code; its meaning is kept.
        array.append(QJsonObject{{QStringLiteral("code"), category.other ? QJsonValue() : category.code},
                                 {QStringLiteral("meaning"), category.meaning}});
    }
    return array;
}

}  // namespace

// One-way tables give cells as a flat list, one per row; crossed tables give a list of rows of
// cells, plus columns and both kinds of totals. Empty since or until become null.
QByteArray json(const std::vector<Table> &tables, const Heading &heading)
{
    QJsonArray list;
    for (const Table &table : tables) {
        QJsonObject object{{QStringLiteral("title"), table.heading()},
                           {QStringLiteral("by"), QJsonArray::fromStringList(table.by)},
                           {QStringLiteral("rows"), jsonCategories(table.rows)}};
        QJsonArray cells;
        for (size_t r = 0; r < table.rows.size(); ++r) {
            if (!table.crossed()) {
                cells.append(jsonCell(table.cells[r][0], table, heading.minCell));
                continue;
            }
            QJsonArray row;
            for (const Cell &cell : table.cells[r])
                row.append(jsonCell(cell, table, heading.minCell));
            cells.append(row);
        }
        object.insert(QStringLiteral("cells"), cells);
        if (table.crossed()) {
            object.insert(QStringLiteral("columns"), jsonCategories(table.columns));
            QJsonArray rowTotals;
            for (const Cell &cell : table.rowTotals)
                rowTotals.append(jsonCell(cell, table, heading.minCell));
            QJsonArray columnTotals;
            for (const Cell &cell : table.columnTotals)
                columnTotals.append(jsonCell(cell, table, heading.minCell));
            object.insert(QStringLiteral("row_totals"), rowTotals);
            object.insert(QStringLiteral("column_totals"), columnTotals);
        }
        object.insert(QStringLiteral("total"), jsonCell(table.total, table, heading.minCell));
        list.append(object);
    }
    QJsonObject report{{QStringLiteral("generated_utc"), heading.generated},
                       {QStringLiteral("since"), heading.since.isEmpty() ? QJsonValue() : heading.since},
                       {QStringLiteral("until"), heading.until.isEmpty() ? QJsonValue() : heading.until},
                       {QStringLiteral("min_cell"), heading.minCell},
                       {QStringLiteral("tables"), list}};
    return QJsonDocument(report).toJson(QJsonDocument::Indented);
}

// --- HTML: one page, its charts inline SVG, nothing fetched and nothing run -----------------

namespace {

// Colour-blind-safe (Okabe and Ito), and distinct in grey when printed.
const char *const kPalette[] = {"#0072B2", "#E69F00", "#009E73", "#CC79A7", "#56B4E9", "#D55E00", "#F0E442", "#000000"};
// Column c takes colour c % 8, so a ninth column reuses the first colour.
constexpr int kPaletteSize = int(sizeof kPalette / sizeof kPalette[0]);

// Escapes <, >, & and " for both element text and attribute values.
QString esc(const QString &text)
{
    return text.toHtmlEscaped();
}

// Coordinates and bar widths with one decimal.
QString number(double value)
{
    return QString::number(value, 'f', 1);
}

// Horizontal bars, one per row category; a crossed table's bars are stacked by column
// category. A hidden count draws no bar and says why.
QString svgChart(const Table &table, int minCell)
{
    // The chart is 260 + 380 + 110 = 750 px wide. The legend holds three entries per line, rounded
    // up: 4 columns give 2 legend lines, so rows start at top = 8 + 36 = 44. Height is top plus 22
    // px per row plus an 8 px margin.
    const int rowHeight = 22;
    const int labelWidth = 260;
    const int barWidth = 380;
    const int valueWidth = 110;
    const int legendRows = table.crossed() ? (int(table.columns.size()) + 2) / 3 : 0;
    const int top = 8 + legendRows * 18;
    const int width = labelWidth + barWidth + valueWidth;
    const int height = top + int(table.rows.size()) * rowHeight + 8;
    qint64 largest = 0;
    // The scale from what is drawn only: a hidden count as the scale could be read back off any bar.
    for (const auto &row : table.cells) {
        qint64 drawn = 0;
        for (const Cell &cell : row)
            drawn += cell.shown() ? cell.count : 0;
        largest = std::max(largest, drawn);
    }
    QString svg = QStringLiteral("<svg role=\"img\" width=\"%1\" height=\"%2\" viewBox=\"0 0 %1 %2\" "
                                 "aria-label=\"%3\"><title>%3</title>")
                      .arg(width)
                      .arg(height)
                      .arg(esc(table.heading()));
    if (table.crossed()) {
        for (size_t c = 0; c < table.columns.size(); ++c) {
            // Legend entry c sits in third c % 3 of the width (250 px each) on line c / 3: c = 4
            // lands at x 258, y 26.
            const int x = 8 + int(c % 3) * (width / 3);
            const int y = 8 + int(c / 3) * 18;
            svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"12\" height=\"12\" fill=\"%3\"/>"
                                  "<text x=\"%4\" y=\"%5\">%6</text>")
                       .arg(x)
                       .arg(y)
                       .arg(QLatin1String(kPalette[c % kPaletteSize]))
                       .arg(x + 16)
                       .arg(y + 10)
                       .arg(esc(table.columns[c].meaning.left(40)));
        }
    }
    for (size_t r = 0; r < table.rows.size(); ++r) {
        const int y = top + int(r) * rowHeight;
        // Row labels end 8 px left of the bars, cut to 38 characters; legend texts to 40.
        svg += QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"end\">%3</text>")
                   .arg(labelWidth - 8)
                   .arg(y + 15)
                   .arg(esc(table.rows[r].meaning.left(38)));
        // x advances past each drawn bar, so a crossed row's bars stack end to end.
        double x = labelWidth;
        const auto bar = [&](const Cell &cell, const char *colour) {
            // Hidden and zero cells draw nothing; largest 0 would divide by zero.
            if (!cell.shown() || cell.count == 0 || largest == 0)
                return;
            // Width in proportion to the largest drawn row: 20 of 40 gives 190 px.
            const double w = double(barWidth) * double(cell.count) / double(largest);
            svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"16\" fill=\"%4\"/>")
                       .arg(number(x))
                       .arg(y + 3)
                       .arg(number(w))
                       .arg(QLatin1String(colour));
            x += w;
        };
        if (table.crossed()) {
            // The shown cells only: their sum is in the table already, a hidden one draws nothing.
            for (size_t c = 0; c < table.cells[r].size(); ++c)
                bar(table.cells[r][c], kPalette[c % kPaletteSize]);
        } else {
            bar(table.cells[r][0], kPalette[0]);
        }
        // The value text follows the last bar; it is the row total for a crossed table, the single
        // cell otherwise. The class lets the page style a hidden count.
        const Cell &whole = table.crossed() ? table.rowTotals[r] : table.cells[r][0];
        svg += QStringLiteral("<text x=\"%1\" y=\"%2\" class=\"%3\">%4</text>")
                   .arg(number(x + 6))
                   .arg(y + 15)
                   .arg(whole.shown() ? QStringLiteral("n") : QStringLiteral("hidden"))
                   .arg(esc(Report::shownCount(whole, minCell)));
    }
    return svg + QStringLiteral("</svg>");
}

// The same layout as the text table: header row, one row per category, totals in tfoot. Hidden
// cells take class "hidden", which the page's style greys and italicises.
QString htmlTable(const Table &table, int minCell)
{
    QString out
        = QStringLiteral("<table><thead><tr><th scope=\"col\">%1</th>").arg(esc(Report::title(table.by.first())));
    if (table.crossed()) {
        for (const auto &column : table.columns)
            out += QStringLiteral("<th scope=\"col\">%1</th>").arg(esc(column.meaning));
        out += QStringLiteral("<th scope=\"col\">Total</th>");
    } else {
        out += QStringLiteral("<th scope=\"col\">registrations</th><th scope=\"col\">share</th>");
    }
    out += QStringLiteral("</tr></thead><tbody>");
    const auto td = [&](const Cell &cell) {
        return QStringLiteral("<td%1>%2</td>")
            .arg(cell.shown() ? QString() : QStringLiteral(" class=\"hidden\""),
                 esc(Report::shownCount(cell, minCell)));
    };
    for (size_t r = 0; r < table.rows.size(); ++r) {
        const auto &row = table.rows[r];
        // The code span is left out for an "other" category and for months.
        const bool coded = !row.other && table.by.first() != dao::kRegistrationMonth;
        out += QStringLiteral("<tr><th scope=\"row\">%1%2</th>")
                   .arg(coded ? QStringLiteral("<span class=\"code\">%1</span> ").arg(esc(row.code)) : QString(),
                        esc(row.meaning));
        for (const Cell *cell : rowCells(table, r))
            out += td(*cell);
        if (!table.crossed())
            out += QStringLiteral("<td>%1</td>").arg(esc(Report::shownShare(table.cells[r][0], table)));
        out += QStringLiteral("</tr>");
    }
    out += QStringLiteral("</tbody><tfoot><tr><th scope=\"row\">Total</th>");
    if (table.crossed()) {
        for (const Cell *cell : totalCells(table))
            out += td(*cell);
    } else {
        out += td(table.total)
            + QStringLiteral("<td>%1</td>")
                  .arg(table.total.shown() && table.total.count > 0 ? QStringLiteral("100.0%") : QString());
    }
    return out + QStringLiteral("</tr></tfoot></table>");
}

}  // namespace

// One UTF-8 page with its style inline; each table is a section that print styles keep unbroken,
// its chart under it.
QByteArray html(const std::vector<Table> &tables, const Heading &heading)
{
    QString out = QStringLiteral(
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<title>Training registrations</title><style>\n"
        "body{font-family:'DejaVu Sans','Liberation Sans',Arial,sans-serif;font-size:11pt;margin:2em;color:#000}\n"
        "h1{font-size:16pt}h2{font-size:13pt;margin-top:1.5em}\n"
        "table{border-collapse:collapse;margin:0.5em 0}th,td{border:1px solid #888;padding:2px 6px}\n"
        "td{text-align:right}thead th{background:#eee}tbody th{text-align:left;font-weight:normal}\n"
        "tfoot th{text-align:left}tfoot{font-weight:bold}\n"
        ".hidden{color:#555;font-style:italic}.code{color:#555;font-family:monospace}\n"
        "svg{display:block;margin:0.5em 0}svg text{font-size:11px}svg text.hidden{fill:#555;font-style:italic}\n"
        "section{break-inside:avoid;page-break-inside:avoid}\n"
        "@media print{body{margin:0}section{break-inside:avoid}*{-webkit-print-color-adjust:exact;"
        "print-color-adjust:exact}}\n"
        "@page{margin:15mm}\n"
        "</style></head><body>\n<h1>Training registrations</h1>\n");
    out += QStringLiteral("<p>%1</p>\n").arg(esc(summary(heading)));
    for (const Table &table : tables) {
        out += QStringLiteral("<section><h2>%1</h2>\n").arg(esc(table.heading()));
        // An empty table gets a sentence in place of both table and chart.
        if (table.rows.empty())
            out += QStringLiteral("<p>No registrations.</p>");
        else
            out += htmlTable(table, heading.minCell) + QLatin1Char('\n') + svgChart(table, heading.minCell);
        out += QStringLiteral("\n</section>\n");
    }
    out += QStringLiteral("</body></html>\n");
    return out.toUtf8();
}

}  // namespace ReportFormats
