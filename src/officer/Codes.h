#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// What the stored values of the pick-list columns mean: one table, read by candidate-db codes
// and by the report. The entries come from the form's own lists, so a meaning is always the
// text a trainee chose.
namespace Codes {

struct Code
{
    QString value;  // as stored
    QString meaning;  // as the form showed it
};

struct CodeList
{
    QString name;  // the column, or "state" for the list h_st and o_st share
    QString title;  // "jurisdiction"
    QStringList columns;  // the columns that store it
    std::vector<Code> codes;  // in the form's list order
};

// Every pick list: race, stat, ty_org, juris, cur_pos, state; and sex, which the form takes
// as M or F.
const std::vector<CodeList> &lists();
// The list stored in `column` (a column name, or "state"); nullptr for a column without one.
const CodeList *listFor(const QString &column);
// The meaning of `value` stored in `column`; nothing for a value the list does not hold. A
// value is compared as it is stored, blanks included: the form never stores others.
std::optional<QString> meaning(const QString &column, const QString &value);

}  // namespace Codes
