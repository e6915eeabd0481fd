#include "officer/Report.h"

#include "officer/Codes.h"

#include <QDate>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <map>

namespace Report {

namespace {

// Lists this short show every entry, none counted too: a reader sees the whole list.
constexpr int kShortList = 10;

const QString kMonthFormat = QStringLiteral("yyyy-MM");

QString otherMeaning(const QString &dimension)
{
    return dimension == dao::kRegistrationMonth ? QStringLiteral("no date in the trail")
                                                : QStringLiteral("not a value of the list");
}

// The categories of one dimension that the table shows, in the list's order (months in
// time order, each month between the first and the last), and for each stored value its
// category's index.
struct Axis
{
    std::vector<Category> categories;
    QHash<QString, int> indexOf;  // stored value -> category
    int other = -1;
};

Axis axisFor(const QString &dimension, const QHash<QString, qint64> &totals, qint64 nullTotal)
{
    Axis axis;
    if (dimension == dao::kRegistrationMonth) {
        QDate first;
        QDate last;
        for (auto it = totals.constBegin(); it != totals.constEnd(); ++it) {
            const QDate month = QDate::fromString(it.key(), kMonthFormat);
            if (!month.isValid())
                continue;
            if (!first.isValid() || month < first)
                first = month;
            if (!last.isValid() || month > last)
                last = month;
        }
        for (QDate month = first; month.isValid() && month <= last; month = month.addMonths(1)) {
            const QString code = month.toString(kMonthFormat);
            axis.indexOf.insert(code, int(axis.categories.size()));
            axis.categories.push_back({code, month.toString(QStringLiteral("MMMM yyyy")), false});
        }
    } else if (const Codes::CodeList *list = Codes::listFor(dimension)) {
        const bool all = list->codes.size() <= kShortList;
        for (const Codes::Code &code : list->codes) {
            if (!all && totals.value(code.value) == 0)
                continue;
            axis.indexOf.insert(code.value, int(axis.categories.size()));
            axis.categories.push_back({code.value, code.meaning, false});
        }
    }
    qint64 others = nullTotal;
    for (auto it = totals.constBegin(); it != totals.constEnd(); ++it) {
        if (!axis.indexOf.contains(it.key()))
            others += it.value();
    }
    if (others > 0) {
        axis.other = int(axis.categories.size());
        axis.categories.push_back({QString(), otherMeaning(dimension), true});
    }
    return axis;
}

int categoryOf(const Axis &axis, const QString &value, bool null)
{
    if (null)
        return axis.other;
    return axis.indexOf.value(value, axis.other);
}

// Whether a line whose total is shown pins its small hidden counts down: what the hidden members
// add up to is the total less the shown ones, each small one is 1 to minCell - 1 and each
// withheld one at least minCell, and when that leaves a small one a single value (two of them
// adding up to 2; a 1 beside a withheld 5) it is as good as shown.
bool pinned(const std::vector<Cell *> &line, int minCell)
{
    const Cell *total = line.back();
    if (!total->shown() || minCell <= 2)
        return false;
    qint64 hiddenSum = total->count;
    qint64 small = 0;
    qint64 withheld = 0;
    for (auto it = line.begin(); it + 1 != line.end(); ++it) {
        const Cell *c = *it;
        if (c->shown())
            hiddenSum -= c->count;
        else if (c->state == Cell::State::Small)
            ++small;
        else
            ++withheld;
    }
    if (small == 0)
        return false;
    const qint64 most = minCell - 1;
    if (withheld > 0)
        return std::min(most, hiddenSum - (small - 1) - withheld * minCell) <= 1;
    return std::max<qint64>(1, hiddenSum - (small - 1) * most) >= std::min(most, hiddenSum - (small - 1));
}

// Primary and secondary suppression over the table's lines. Each line is a set of cells that
// add up to its last member, a total: where exactly one member of a line is hidden, the
// subtraction would give it back, so one more goes (the smallest shown count above zero, or
// the total when none is left), until no line has a single hidden member or pins one down.
void suppress(std::vector<Cell *> &all, const std::vector<std::vector<Cell *>> &lines, int minCell)
{
    for (Cell *cell : all) {
        if (cell->count > 0 && cell->count < minCell)
            cell->state = Cell::State::Small;
    }
    if (minCell <= 1)
        return;
    bool changed = true;
    while (changed) {
        changed = false;
        for (const std::vector<Cell *> &line : lines) {
            const auto hidden = std::count_if(line.begin(), line.end(), [](const Cell *c) { return !c->shown(); });
            if (hidden == 0 || (hidden > 1 && !pinned(line, minCell)))
                continue;
            Cell *choice = nullptr;
            for (auto it = line.begin(); it + 1 != line.end(); ++it) {
                Cell *c = *it;
                if (c->shown() && c->count > 0 && (!choice || c->count < choice->count))
                    choice = c;
            }
            if (!choice && line.back()->shown() && line.back()->count > 0)
                choice = line.back();
            if (choice) {
                choice->state = Cell::State::Withheld;
                changed = true;
            }
        }
    }
}

// Holds the table to the rule: its small counts hidden, and every line that would give one back.
void enforce(Table &table, int minCell)
{
    const bool crossed = table.crossed();
    const size_t width = crossed ? table.columns.size() : 1;
    std::vector<Cell *> all;
    std::vector<std::vector<Cell *>> lines;
    for (auto &row : table.cells) {
        for (Cell &cell : row)
            all.push_back(&cell);
    }
    for (Cell &cell : table.rowTotals)
        all.push_back(&cell);
    for (Cell &cell : table.columnTotals)
        all.push_back(&cell);
    all.push_back(&table.total);
    if (!crossed) {
        std::vector<Cell *> line;
        for (auto &row : table.cells)
            line.push_back(&row[0]);
        line.push_back(&table.total);
        lines.push_back(line);
    } else {
        for (size_t r = 0; r < table.rows.size(); ++r) {
            std::vector<Cell *> line;
            for (Cell &cell : table.cells[r])
                line.push_back(&cell);
            line.push_back(&table.rowTotals[r]);
            lines.push_back(line);
        }
        for (size_t c = 0; c < width; ++c) {
            std::vector<Cell *> line;
            for (auto &row : table.cells)
                line.push_back(&row[c]);
            line.push_back(&table.columnTotals[c]);
            lines.push_back(line);
        }
        std::vector<Cell *> rowMargin;
        for (Cell &cell : table.rowTotals)
            rowMargin.push_back(&cell);
        rowMargin.push_back(&table.total);
        lines.push_back(rowMargin);
        std::vector<Cell *> columnMargin;
        for (Cell &cell : table.columnTotals)
            columnMargin.push_back(&cell);
        columnMargin.push_back(&table.total);
        lines.push_back(columnMargin);
    }
    suppress(all, lines, minCell);
}

// One dimension's margin as a table shows it: its categories and their cells.
struct Margin
{
    const std::vector<Category> *categories;
    std::vector<Cell *> cells;
};

std::vector<Margin> margins(Table &table, const QString &dimension)
{
    std::vector<Margin> found;
    if (!table.crossed()) {
        if (table.by.first() == dimension) {
            Margin margin{&table.rows, {}};
            for (auto &row : table.cells)
                margin.cells.push_back(&row[0]);
            found.push_back(margin);
        }
        return found;
    }
    if (table.by.first() == dimension) {
        Margin margin{&table.rows, {}};
        for (Cell &cell : table.rowTotals)
            margin.cells.push_back(&cell);
        found.push_back(margin);
    }
    if (table.by.last() == dimension) {
        Margin margin{&table.columns, {}};
        for (Cell &cell : table.columnTotals)
            margin.cells.push_back(&cell);
        found.push_back(margin);
    }
    return found;
}

QString key(const Category &category)
{
    return category.other ? QStringLiteral("\n") : category.code;
}

}  // namespace

const QStringList &dimensions()
{
    static const QStringList all = {
        QStringLiteral("juris"), QStringLiteral("ty_org"), QStringLiteral("cur_pos"),
        QStringLiteral("stat"),  QStringLiteral("race"),   QStringLiteral("sex"),
        QStringLiteral("h_st"),  QStringLiteral("o_st"),   dao::kRegistrationMonth,
    };
    return all;
}

QString title(const QString &dimension)
{
    static const QHash<QString, QString> titles = {
        {QStringLiteral("juris"), QStringLiteral("jurisdiction")},
        {QStringLiteral("ty_org"), QStringLiteral("organisation type")},
        {QStringLiteral("cur_pos"), QStringLiteral("position")},
        {QStringLiteral("stat"), QStringLiteral("status")},
        {QStringLiteral("race"), QStringLiteral("race")},
        {QStringLiteral("sex"), QStringLiteral("sex")},
        {QStringLiteral("h_st"), QStringLiteral("home state")},
        {QStringLiteral("o_st"), QStringLiteral("organisation state")},
        {dao::kRegistrationMonth, QStringLiteral("month of registration")},
    };
    return titles.value(dimension);
}

QString Table::heading() const
{
    QStringList titles;
    for (const QString &dimension : by)
        titles << title(dimension);
    return QStringLiteral("Registrations by ") + titles.join(QStringLiteral(" and "));
}

Table build(const QStringList &by, const std::vector<dao::GroupCount> &counts, const Options &options)
{
    Table table;
    table.by = by;
    const bool crossed = by.size() == 2;
    // Each dimension's own totals decide which categories it shows.
    QHash<QString, qint64> totals[2];
    qint64 nullTotals[2] = {0, 0};
    for (const dao::GroupCount &group : counts) {
        for (int d = 0; d < by.size(); ++d) {
            if (group.nulls[d])
                nullTotals[d] += group.count;
            else
                totals[d][group.values.value(d)] += group.count;
        }
    }
    const Axis rows = axisFor(by.value(0), totals[0], nullTotals[0]);
    const Axis columns = crossed ? axisFor(by.value(1), totals[1], nullTotals[1]) : Axis{};
    table.rows = rows.categories;
    table.columns = columns.categories;
    const size_t width = crossed ? table.columns.size() : 1;
    table.cells.assign(table.rows.size(), std::vector<Cell>(width));
    table.rowTotals.assign(crossed ? table.rows.size() : 0, Cell{});
    table.columnTotals.assign(crossed ? width : 0, Cell{});
    for (const dao::GroupCount &group : counts) {
        const int r = categoryOf(rows, group.values.value(0), group.nulls[0]);
        const int c = crossed ? categoryOf(columns, group.values.value(1), group.nulls[1]) : 0;
        table.total.count += group.count;
        if (r < 0 || c < 0)
            continue;  // a month outside the months shown cannot be: every valid one is
        table.cells[size_t(r)][size_t(c)].count += group.count;
        if (crossed) {
            table.rowTotals[size_t(r)].count += group.count;
            table.columnTotals[size_t(c)].count += group.count;
        }
    }

    enforce(table, options.minCell);
    return table;
}

QString shownCount(const Cell &cell, int minCell)
{
    switch (cell.state) {
    case Cell::State::Shown:
        return QString::number(cell.count);
    case Cell::State::Small:
        return QStringLiteral("fewer than %1").arg(minCell);
    case Cell::State::Withheld:
        return QStringLiteral("withheld");
    }
    return {};
}

double share(const Cell &cell, const Table &table)
{
    if (!cell.shown() || !table.total.shown() || table.total.count == 0)
        return -1;
    return double(cell.count) / double(table.total.count);
}

QString shownShare(const Cell &cell, const Table &table)
{
    const double fraction = share(cell, table);
    return fraction < 0 ? QString() : QString::number(fraction * 100, 'f', 1) + QLatin1Char('%');
}

void reconcile(std::vector<Table> &tables, int minCell)
{
    if (minCell <= 1)
        return;
    bool changed = true;
    while (changed) {
        changed = false;
        // A count hidden in one table is hidden wherever the report shows it again: the grand
        // total, and each dimension's margin in every table that has it.
        bool totalHidden = false;
        for (const Table &table : tables)
            totalHidden = totalHidden || !table.total.shown();
        for (Table &table : tables) {
            if (totalHidden && table.total.shown()) {
                table.total.state = Cell::State::Withheld;
                changed = true;
            }
        }
        for (const QString &dimension : dimensions()) {
            std::vector<Margin> views;
            for (Table &table : tables) {
                for (const Margin &margin : margins(table, dimension))
                    views.push_back(margin);
            }
            if (views.size() < 2)
                continue;
            QSet<QString> hidden;
            for (const Margin &view : views) {
                for (size_t i = 0; i < view.cells.size(); ++i) {
                    if (!view.cells[i]->shown())
                        hidden.insert(key((*view.categories)[i]));
                }
            }
            for (const Margin &view : views) {
                for (size_t i = 0; i < view.cells.size(); ++i) {
                    if (view.cells[i]->shown() && hidden.contains(key((*view.categories)[i]))) {
                        view.cells[i]->state = Cell::State::Withheld;
                        changed = true;
                    }
                }
            }
        }
        if (changed) {
            for (Table &table : tables)
                enforce(table, minCell);
        }
    }
}

}  // namespace Report
