#pragma once

#include "db/Counts.h"

#include <QString>
#include <QStringList>

#include <vector>

// The training officer's report: counts of registrations by one pick-list column (or the home
// or organisation state, or the month of registration), or by two crossed, with totals and
// shares. Built from the store's group counts (dao::countGroups), never from a row, and held
// to one rule before anyone sees it: a count from 1 to below the threshold is shown only as
// "fewer than N", and so is no count that would give one away by subtraction from a total.
namespace Report {

constexpr int kDefaultMinCell = 5;

// What a report may count by, in the order of the default report.
const QStringList &dimensions();
// "jurisdiction", "home state", ...; empty for an unknown name.
QString title(const QString &dimension);

struct Category
{
    QString code;  // as stored ("3", "173", "VA", "2026-12"); empty for `other`
    QString meaning;  // what the form showed ("City/Town/Villiage"), or what `other` gathers
    bool other = false;  // values no list holds, or rows the trail dates not
};

struct Cell
{
    enum class State {
        Shown,
        Small,  // 1 to threshold - 1: "fewer than N"
        Withheld,  // would give a small one away by subtraction
    };
    qint64 count = 0;
    State state = State::Shown;
    bool shown() const { return state == State::Shown; }
};

struct Table
{
    QStringList by;  // one dimension, or two crossed (rows, then columns)
    std::vector<Category> rows;
    std::vector<Category> columns;  // empty for one dimension
    // rows x columns (one column for one dimension).
    std::vector<std::vector<Cell>> cells;
    std::vector<Cell> rowTotals;  // crossed only
    std::vector<Cell> columnTotals;  // crossed only
    Cell total;

    bool crossed() const { return !columns.empty(); }
    QString heading() const;  // "Registrations by jurisdiction and position"
};

struct Options
{
    int minCell = kDefaultMinCell;  // counts 1 .. minCell - 1 are small; 1 shows every count
};

// The table of `by` from the store's group counts for the same groups.
Table build(const QStringList &by, const std::vector<dao::GroupCount> &counts, const Options &options);

// Holds the tables of one report to the rule together: a count that one table hides (a margin,
// the total) is hidden in every other table that shows it, and each table's lines again.
void reconcile(std::vector<Table> &tables, int minCell);

// How a cell reads: the count, "fewer than 5", or "withheld".
QString shownCount(const Cell &cell, int minCell);
// The cell's share of the table's total, "12.5%"; empty where the count or the total is hidden
// (a share would give them back).
QString shownShare(const Cell &cell, const Table &table);
// The same as a fraction, for machine formats; negative where hidden.
double share(const Cell &cell, const Table &table);

}  // namespace Report
