#pragma once

#include "db/Database.h"

#include <QString>
#include <QStringList>

#include <vector>

// Counting registrations by the values of a few columns, done by the engine in one GROUP BY:
// only the groups and their counts leave the store, never a row. The officer's report.
namespace dao {

// The registration's month, "yyyy-MM", as a grouping: the first entry of the number in the
// audit trail that stored it (a registration at a station, or an import). Empty for a row the
// trail does not know (stored before the trail).
inline const QString kRegistrationMonth = QStringLiteral("month");

struct GroupQuery
{
    // The columns to group by, each a column of tblCandidate or kRegistrationMonth; none counts
    // every row.
    QStringList groups;
    // Only registrations whose first trail entry falls on or after `since`, on or before
    // `until` (UTC dates, "yyyy-MM-dd"), when set; a row the trail does not know is then left
    // out.
    QString since;
    QString until;
};

struct GroupCount
{
    QStringList values;  // one per group, as stored; a NULL is an empty text
    bool nulls[2] = {false, false};  // which of the first two values were NULL
    qint64 count = 0;
};

// The counts of `query`'s groups, in no set order. Refuses (ErrRefused) a group that is not a
// column of the table; throws DaoError for the engine's failures.
std::vector<GroupCount> countGroups(Database &db, const GroupQuery &query);

}  // namespace dao
