/*
 * Builds and runs one grouped count over the candidate table. Each requested group becomes a
 * select expression: a table column, or the month of the number's first registration or import
 * entry in the audit trail. A date range filters on that same first day. Each result row becomes a
 * GroupCount holding its values, NULL flags for the first two values, and the count.
 */
#include "db/Counts.h"

#include "engine/Engine.h"

#include <QSqlError>
#include <QSqlQuery>

namespace dao {

namespace {

// The date each number was first stored, "yyyy-MM-dd" (UTC), from the trail: the engine's own
// text of a time on a file, a timestamp on a server.
QString firstStoredSql(const Engine &engine)
{
    // Each engine has its own way to get the day of the earliest trail time: PostgreSQL converts
    // the timestamp to UTC and formats it, and a file takes the first ten characters of the
    // smallest stored text.
    const QString day = engine.sqlFolder() == QLatin1String("postgres")
        ? QStringLiteral("to_char(min(at_utc) AT TIME ZONE 'UTC', 'YYYY-MM-DD')")
        : QStringLiteral("substr(min(at_utc), 1, 10)");
    // The two placeholders take the registration and import entry kinds; they come first in the
    // statement, so countGroups binds them before any date limit.
    return QStringLiteral("SELECT ss_no, %1 AS first_day FROM %2 WHERE what IN (?, ?) AND ss_no IS NOT NULL "
                          "GROUP BY ss_no")
        .arg(day, Audit::kTable);
}

}  // namespace

std::vector<GroupCount> countGroups(Database &db, const GroupQuery &query)
{
    Engine &engine = db.engineUnit();
    const auto &columns = CandidateSchema::columns();
    // Only names of the table's own columns reach the statement; every value is bound.
    QStringList selected;
    bool byMonth = false;
    for (const QString &group : query.groups) {
        if (group == kRegistrationMonth) {
            selected << QStringLiteral("substr(r.first_day, 1, 7)");
            byMonth = true;
        } else if (std::find(columns.begin(), columns.end(), group) != columns.end()) {
            selected << QStringLiteral("c.") + group;
        } else {
            throw DaoError(ErrRefused, QStringLiteral("no column %1 to count by").arg(group));
        }
    }
    const bool dated = !query.since.isEmpty() || !query.until.isEmpty();
    QString sql = QStringLiteral("SELECT %1count(*) FROM %2 c")
                      .arg(selected.isEmpty() ? QString() : selected.join(QStringLiteral(", ")) + QStringLiteral(", "),
                           CandidateSchema::kTable);
    QVariantList binds;
    // The trail is joined only for a month group or a date limit. The LEFT JOIN keeps rows the
    // trail lacks; their first day is NULL, so their month reads as empty text, and either date
    // comparison drops them.
    if (byMonth || dated) {
        sql += QStringLiteral(" LEFT JOIN (%1) r ON r.ss_no = c.ss_no").arg(firstStoredSql(engine));
        binds << Audit::kRegistration << Audit::kImport;
    }
    QStringList conditions;
    if (!query.since.isEmpty()) {
        conditions << QStringLiteral("r.first_day >= ?");
        binds << query.since;
    }
    if (!query.until.isEmpty()) {
        conditions << QStringLiteral("r.first_day <= ?");
        binds << query.until;
    }
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    if (!selected.isEmpty())
        sql += QStringLiteral(" GROUP BY ") + selected.join(QStringLiteral(", "));

    QSqlQuery statement(engine.connection());
    statement.setForwardOnly(true);
    const auto failed = [&](const QSqlError &error) {
        return engine.logged(DaoError(
            ErrQuery, QStringLiteral("cannot count the registrations: %1").arg(error.databaseText().trimmed())));
    };
    if (!statement.prepare(sql))
        throw failed(statement.lastError());
    for (const QVariant &bind : binds)
        statement.addBindValue(bind);
    if (!statement.exec())
        throw failed(statement.lastError());
    std::vector<GroupCount> counts;
    // Each result row holds the group values first and the count last: with two groups, columns 0
    // and 1 are values and column 2 is the count.
    const int width = int(selected.size());
    while (statement.next()) {
        GroupCount group;
        for (int i = 0; i < width; ++i) {
            const QVariant value = statement.value(i);
            if (i < 2)
                group.nulls[i] = value.isNull();
            group.values << value.toString();
        }
        group.count = statement.value(width).toLongLong();
        counts.push_back(std::move(group));
    }
    // next() returns false on an error as well as at the end, so the last error is checked before
    // the counts are returned.
    if (statement.lastError().isValid())
        throw failed(statement.lastError());
    statement.finish();
    return counts;
}

}  // namespace dao
