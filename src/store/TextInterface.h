#pragma once

#include "store/DataAccess.h"

#include <QString>

#include <optional>

// The data-access component's text interface. The candidate store (clsDatabaseAccess) hands
// the component its look-up and its removal as two texts, built exactly as its design gives
// them:
//   the criteria    ss_no = "<number>"
//   the statement   DELETE CD.* FROM tblCandidate as CD WHERE CD.ss_no = "<number>";
// and the component takes those two forms and nothing else. This is the one place that reads
// them: the number between the quotes, whatever it holds, goes on to the operations, which
// bind it as a parameter; any other text is refused (ErrRefused) and changes nothing.
namespace dao {

// The number in a criteria text, or nothing when the text is not exactly of that form.
std::optional<QString> parseCriteria(const QString &criteria);
// The number in a delete statement, or nothing when the text is not exactly of that form.
std::optional<QString> parseDeleteStatement(const QString &statement);

// Recordset.FindFirst: the first row of the criteria's number becomes current, or NoMatch()
// is true.
inline void FindFirst(Recordset &rows, const QString &criteria)
{
    const auto number = parseCriteria(criteria);
    if (!number)
        throw DaoError(ErrRefused, QStringLiteral("Criteria not accepted."));
    rows.findFirst(*number);
}

// Database.Execute: removes every row of the statement's number.
inline void Execute(Database &db, const QString &statement)
{
    const auto number = parseDeleteStatement(statement);
    if (!number)
        throw DaoError(ErrRefused, QStringLiteral("Statement not accepted."));
    db.eraseRows(*number);
}

}  // namespace dao
