#include "store/OfficerStore.h"

#include "store/Csv.h"
#include "store/StoredForms.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

namespace OfficerStore {

namespace {

const QString &columnList()
{
    static const QString list = [] {
        QStringList names;
        for (const QString &name : CandidateSchema::columns())
            names << name;
        return names.join(QStringLiteral(", "));
    }();
    return list;
}

QString selectAll(dao::Database &db)
{
    return QStringLiteral("SELECT %1 FROM %2").arg(columnList(), CandidateSchema::kTable)
        + QStringLiteral(" ORDER BY %1").arg(db.insertionOrderColumn());
}

[[noreturn]] void fail(const QSqlQuery &query)
{
    const QSqlError error = query.lastError();
    throw dao::DaoError(dao::ErrQuery, error.databaseText().isEmpty() ? error.text() : error.databaseText());
}

QVariant nullText()
{
    return QVariant(QMetaType::fromType<QString>());
}

CandidateRow rowOf(const QSqlQuery &query)
{
    CandidateRow row;
    for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
        const QVariant value = query.value(c);
        row[c] = value.isNull() ? nullText() : QVariant(value.toString());
    }
    return row;
}

}  // namespace

QString actionName(Action action)
{
    switch (action) {
    case Action::Added:
        return QStringLiteral("added");
    case Action::Replaced:
        return QStringLiteral("replaced");
    case Action::Skipped:
        return QStringLiteral("skipped");
    case Action::Refused:
        return QStringLiteral("refused");
    }
    return {};
}

std::unique_ptr<dao::Database> open(const StoreLocation &location)
{
    auto db = std::make_unique<dao::Database>(location);
    const QStringList columns = db->columns(CandidateSchema::kTable);
    if (columns.isEmpty())
        throw dao::DaoError(dao::ErrNoTable, QStringLiteral("the store has no table %1").arg(CandidateSchema::kTable));
    const QStringList missing = CandidateSchema::missingColumns(columns);
    if (!missing.isEmpty())
        throw dao::DaoError(dao::ErrUnknownField,
                            QStringLiteral("the table %1 lacks the columns %2")
                                .arg(CandidateSchema::kTable, missing.join(QStringLiteral(", "))));
    return db;
}

void forEachRow(dao::Database &db, const std::function<bool(const CandidateRow &)> &visit)
{
    QSqlQuery query(db.connection());
    query.setForwardOnly(true);
    if (!query.exec(selectAll(db)))
        fail(query);
    while (query.next()) {
        if (!visit(rowOf(query)))
            break;
    }
    if (query.lastError().isValid())
        fail(query);
}

std::vector<CandidateRow> rowsOf(dao::Database &db, const QString &number)
{
    QSqlQuery query(db.connection());
    query.setForwardOnly(true);
    const QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE ss_no = ? ORDER BY %3")
                            .arg(columnList(), CandidateSchema::kTable, db.insertionOrderColumn());
    if (!query.prepare(sql))
        fail(query);
    query.addBindValue(number);
    if (!query.exec())
        fail(query);
    std::vector<CandidateRow> rows;
    while (query.next())
        rows.push_back(rowOf(query));
    return rows;
}

int erase(dao::Database &db, const QString &number)
{
    dao::Transaction transaction(db);
    QSqlQuery &count
        = db.prepared(QStringLiteral("SELECT count(*) FROM %1 WHERE ss_no = ?").arg(CandidateSchema::kTable));
    count.bindValue(0, number);
    if (!count.exec() || !count.next())
        fail(count);
    const int rows = count.value(0).toInt();
    count.finish();
    db.exec(QStringLiteral("DELETE FROM %1 WHERE ss_no = ?").arg(CandidateSchema::kTable), {number});
    transaction.commit();
    return rows;
}

qint64 exportCsv(dao::Database &db, const std::function<void(const QByteArray &)> &write)
{
    constexpr qsizetype kFlushAt = 256 * 1024;
    QByteArray out;
    out.reserve(kFlushAt + 4096);
    Csv::Record record;
    for (const QString &name : CandidateSchema::columns())
        record.push_back(Csv::Field::of(name));
    Csv::appendRecord(out, record, true);

    qint64 rows = 0;
    QSqlQuery query(db.connection());
    query.setForwardOnly(true);
    if (!query.exec(selectAll(db)))
        fail(query);
    while (query.next()) {
        for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
            if (c > 0)
                out += ',';
            const QVariant value = query.value(c);
            Csv::appendField(out, value.isNull() ? Csv::Field::nullField() : Csv::Field::of(value.toString()));
        }
        out += "\r\n";
        ++rows;
        if (out.size() >= kFlushAt) {
            write(out);
            out.clear();
        }
    }
    if (query.lastError().isValid())
        fail(query);
    if (!out.isEmpty())
        write(out);
    return rows;
}

// --- Import -----------------------------------------------------------------------------------

namespace {

// Column position in the table for each field of the header.
std::vector<int> readHeader(Csv::Reader &reader)
{
    Csv::Record header;
    if (!reader.next(header))
        throw Csv::FileError(1, QStringLiteral("the file is empty: it has no header row"));
    const qint64 line = reader.recordLine();
    std::vector<int> order;
    std::vector<bool> seen(CandidateSchema::kColumnCount, false);
    for (const Csv::Field &field : header) {
        int found = -1;
        for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
            if (!field.null && field.text.compare(CandidateSchema::columns()[c], Qt::CaseInsensitive) == 0)
                found = c;
        }
        if (found < 0)
            throw Csv::FileError(line, QStringLiteral("unknown column \"%1\" in the header").arg(field.text.left(80)));
        if (seen[found])
            throw Csv::FileError(line, QStringLiteral("column \"%1\" appears twice in the header").arg(field.text));
        seen[found] = true;
        order.push_back(found);
    }
    QStringList missing;
    for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
        if (!seen[c])
            missing << CandidateSchema::columns()[c];
    }
    if (!missing.isEmpty())
        throw Csv::FileError(
            line,
            QStringLiteral("the header lacks the column%1 %2")
                .arg(missing.size() > 1 ? QStringLiteral("s") : QString(), missing.join(QStringLiteral(", "))));
    return order;
}

class Importer
{
public:
    Importer(dao::Database &db, const ImportOptions &options) : m_db(db), m_options(options)
    {
        QStringList marks;
        for (int c = 0; c < CandidateSchema::kColumnCount; ++c)
            marks << QStringLiteral("?");
        m_insert = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                       .arg(CandidateSchema::kTable, columnList(), marks.join(QLatin1Char(',')));
        m_count = QStringLiteral("SELECT count(*) FROM %1 WHERE ss_no = ?").arg(CandidateSchema::kTable);
        m_delete = QStringLiteral("DELETE FROM %1 WHERE ss_no = ?").arg(CandidateSchema::kTable);
    }

    RowOutcome take(const CandidateRow &row, qint64 line)
    {
        RowOutcome outcome;
        outcome.line = line;
        outcome.number = row[CandidateSchema::ss_no].toString();
        const QStringList faults = StoredForms::rowFaults(row);
        if (!faults.isEmpty()) {
            outcome.action = Action::Refused;
            outcome.reason = faults.join(QStringLiteral("; "));
            return outcome;
        }
        if (stored(outcome.number)) {
            switch (m_options.onConflict) {
            case OnConflict::Fail:
                outcome.action = Action::Refused;
                outcome.reason = QStringLiteral("number already stored (--on-conflict fail)");
                return outcome;
            case OnConflict::Skip:
                outcome.action = Action::Skipped;
                outcome.reason = QStringLiteral("number already stored");
                return outcome;
            case OnConflict::Replace:
                m_db.exec(m_delete, {outcome.number});
                outcome.action = Action::Replaced;
                break;
            }
        }
        QVariantList values;
        values.reserve(CandidateSchema::kColumnCount);
        for (const QVariant &value : row)
            values << value;
        m_db.exec(m_insert, values);
        return outcome;
    }

private:
    bool stored(const QString &number)
    {
        QSqlQuery &query = m_db.prepared(m_count);
        query.bindValue(0, number);
        if (!query.exec() || !query.next()) {
            const QSqlError error = query.lastError();
            m_db.forget(m_count);
            throw dao::DaoError(dao::ErrQuery, error.databaseText().isEmpty() ? error.text() : error.databaseText());
        }
        const bool found = query.value(0).toLongLong() > 0;
        query.finish();
        return found;
    }

    dao::Database &m_db;
    const ImportOptions &m_options;
    QString m_insert;
    QString m_count;
    QString m_delete;
};

bool isBlankLine(const Csv::Record &record)
{
    return record.size() == 1 && record.front().null;
}

}  // namespace

ImportTotals importCsv(dao::Database &db, QIODevice &in, const ImportOptions &options, ImportObserver &observer)
{
    Csv::Reader reader(in);
    const std::vector<int> order = readHeader(reader);

    ImportTotals totals;
    dao::Transaction transaction(db);
    Importer importer(db, options);
    Csv::Record record;
    CandidateRow row;
    while (reader.next(record)) {
        if (isBlankLine(record)) {
            ++totals.blankLines;
            continue;
        }
        ++totals.rows;
        RowOutcome outcome;
        if (record.size() != order.size()) {
            outcome.line = reader.recordLine();
            outcome.action = Action::Refused;
            for (std::size_t i = 0; i < record.size() && i < order.size(); ++i) {
                if (order[i] == CandidateSchema::ss_no)
                    outcome.number = record[i].text;
            }
            outcome.reason = QStringLiteral("%1 fields where the header has %2").arg(record.size()).arg(order.size());
        } else {
            for (std::size_t i = 0; i < order.size(); ++i)
                row[order[i]] = record[i].null ? nullText() : QVariant(record[i].text);
            outcome = importer.take(row, reader.recordLine());
        }
        switch (outcome.action) {
        case Action::Added:
            ++totals.added;
            break;
        case Action::Replaced:
            ++totals.replaced;
            break;
        case Action::Skipped:
            ++totals.skipped;
            break;
        case Action::Refused:
            ++totals.refused;
            break;
        }
        observer.row(outcome);
        if (totals.rows % 512 == 0)
            observer.progress(totals.rows, reader.bytesRead());
    }
    observer.progress(totals.rows, reader.bytesRead());

    const bool refusedUnderFail = options.onConflict == OnConflict::Fail && totals.refused > 0;
    if (!options.dryRun && !refusedUnderFail) {
        transaction.commit();
        totals.committed = true;
    }
    return totals;
}

}  // namespace OfficerStore
