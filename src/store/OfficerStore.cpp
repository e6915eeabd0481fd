#include "store/OfficerStore.h"

#include "store/Csv.h"
#include "store/StoredForms.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace OfficerStore {

namespace {

QVariant nullText()
{
    return QVariant(QMetaType::fromType<QString>());
}

}  // namespace

QString actionName(Action action)
{
    switch (action) {
    case Action::Added:
        return QStringLiteral("added");
    case Action::Replaced:
        return QStringLiteral("replaced");
    case Action::Superseded:
        return QStringLiteral("superseded");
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
    db->checkSchema();
    // A station's credentials open the server too; the server would refuse each statement, but
    // the command is refused before it begins.
    if (const auto refused = db->officerRefusal())
        throw dao::DaoError(dao::ErrWrite, *refused);
    return db;
}

ExportTotals exportCsv(dao::Database &db, const std::function<void(const QByteArray &)> &write)
{
    constexpr qsizetype kFlushAt = 256 * 1024;
    QByteArray out;
    out.reserve(kFlushAt + 4096);
    Csv::Record record;
    for (const QString &name : CandidateSchema::columns())
        record.push_back(Csv::Field::of(name));
    Csv::appendRecord(out, record, true);

    ExportTotals totals;
    // The texts go out as the engine holds them, in UTF-8: no text is made of any value.
    db.forEachRowUtf8([&](const dao::Utf8Row &row) {
        for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
            if (c > 0)
                out += ',';
            const QByteArrayView value = row[c];
            if (value.isNull())
                continue;
            if (Csv::mayRunAsFormula(value))
                ++totals.formulaCells;
            Csv::appendUtf8Field(out, value);
        }
        out += "\r\n";
        ++totals.rows;
        if (out.size() >= kFlushAt) {
            write(out);
            out.resize(0);  // keeps its capacity: clear() would give it back and grow it again
        }
        return true;
    });
    if (!out.isEmpty())
        write(out);
    return totals;
}

// --- Import -----------------------------------------------------------------------------------

namespace {

// Column position in the table for each field of the header; kUnnamed for an empty last
// column (a trailing delimiter, as some programs write it).
constexpr int kUnnamed = -1;

std::vector<int> readHeader(Csv::Reader &reader, const Csv::Options &options)
{
    Csv::Record header;
    if (!reader.next(header))
        throw Csv::FileError(1, QStringLiteral("the file is empty: it has no header row"));
    const qint64 line = reader.recordLine();
    std::vector<int> order;
    std::vector<bool> seen(CandidateSchema::kColumnCount, false);
    QStringList names;
    for (std::size_t i = 0; i < header.size(); ++i) {
        const Csv::Field &field = header[i];
        int found = -1;
        for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
            if (!field.null && field.text.compare(CandidateSchema::columns()[c], Qt::CaseInsensitive) == 0)
                found = c;
        }
        const int column = int(i) + 1;
        if (found < 0 && field.text.isEmpty() && i + 1 == header.size() && i > 0) {
            order.push_back(kUnnamed);
            names << QString();
            continue;
        }
        // A file of another delimiter reads as one long column.
        if (found < 0 && options.delimiter != ';' && field.text.contains(QLatin1Char(';')))
            throw Csv::FileError(line, QStringLiteral("the header holds semicolons between its names"),
                                 Csv::Fault::HeaderSemicolons, column);
        if (found < 0 && options.delimiter != '\t' && field.text.contains(QLatin1Char('\t')))
            throw Csv::FileError(line, QStringLiteral("the header holds tabs between its names"),
                                 Csv::Fault::HeaderTabs, column);
        if (found < 0 && field.text.isEmpty())
            throw Csv::FileError(line,
                                 QStringLiteral("a column of the header has no name; only the last may be empty, "
                                                "when no row fills it"),
                                 Csv::Fault::Other, column);
        if (found < 0)
            throw Csv::FileError(
                line,
                QStringLiteral("unknown column \"%1\" in the header; the columns are %2")
                    .arg(field.text.left(80),
                         QStringList(CandidateSchema::columns().begin(), CandidateSchema::columns().end())
                             .join(QStringLiteral(", "))),
                Csv::Fault::Other, column);
        if (seen[found])
            throw Csv::FileError(line, QStringLiteral("column \"%1\" appears twice in the header").arg(field.text));
        seen[found] = true;
        order.push_back(found);
        names << CandidateSchema::columns()[found];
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
    reader.setColumnNames(names);
    return order;
}

// Takes the rows in batches: one look-up of the batch's numbers, the removals its replaced
// numbers need, and its rows by INSERTs of many rows each, every value bound. The outcome of a
// row is what taking the rows one by one in file order gives: a number already stored, or
// taken by an earlier row of the file, conflicts; a replace removes every earlier row of it.
// The outcomes are kept until the end, when a later row may still have replaced an earlier one
// and the fate of the whole import is known.
class Importer
{
public:
    // Rows per batch: one look-up of their numbers.
    static constexpr int kBatch = 512;

    Importer(dao::Database &db, const ImportOptions &options, ImportObserver &observer, ImportTotals &totals)
        : m_db(db), m_options(options), m_observer(observer), m_totals(totals)
    {
        m_batch.reserve(kBatch);
    }

    // A row the file itself refuses (its field count): reported in its place.
    void refuse(qint64 line, const QString &number, const QString &reason)
    {
        Pending &pending = next();
        pending.outcome = m_outcomes.size();
        m_outcomes.push_back({line, number, Action::Refused, reason});
        pending.checked = false;
        finishIfFull();
    }

    // Takes the row's values (`row` is left to be filled again).
    void take(CandidateRow &row, qint64 line)
    {
        Pending &pending = next();
        pending.outcome = m_outcomes.size();
        const QString number = row[CandidateSchema::ss_no].toString();
        const QStringList faults = StoredForms::rowFaults(row);
        pending.checked = faults.isEmpty();
        if (pending.checked) {
            m_outcomes.push_back({line, number, Action::Added, QString()});
            for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
                if (row[c].metaType() == QMetaType::fromType<QString>())
                    m_heldChars += static_cast<const QString *>(row[c].constData())->size();
                pending.row[c].swap(row[c]);
            }
        } else {
            // A number that is no number may be of any length: the report needs only its start.
            m_outcomes.push_back({line, number.left(40), Action::Refused, faults.join(QStringLiteral("; "))});
        }
        finishIfFull();
    }

    // Takes the rows still held.
    void finish()
    {
        if (m_used > 0)
            flush();
    }

    // Counts the final outcomes and tells the observer of each, in file order.
    void report(bool committed)
    {
        for (const RowOutcome &outcome : m_outcomes) {
            switch (outcome.action) {
            case Action::Added:
                ++m_totals.added;
                break;
            case Action::Replaced:
                ++m_totals.replaced;
                break;
            case Action::Superseded:
                ++m_totals.superseded;
                break;
            case Action::Skipped:
                ++m_totals.skipped;
                break;
            case Action::Refused:
                ++m_totals.refused;
                break;
            }
        }
        m_totals.committed = committed;
        m_totals.stored = committed ? m_totals.added + m_totals.replaced : 0;
        m_observer.decided(m_totals);
        for (const RowOutcome &outcome : m_outcomes)
            m_observer.row(outcome);
    }

    bool anyRefused() const
    {
        return std::any_of(m_outcomes.begin(), m_outcomes.end(),
                           [](const RowOutcome &outcome) { return outcome.action == Action::Refused; });
    }

private:
    struct Pending
    {
        std::size_t outcome = 0;  // its place in m_outcomes
        CandidateRow row;
        bool checked = false;  // the row passed its checks: it is looked up and may be stored
        bool dropped = false;  // replaced by a later row of the same batch
    };

    Pending &next()
    {
        if (m_used == m_batch.size())
            m_batch.emplace_back();
        Pending &pending = m_batch[m_used++];
        pending.dropped = false;
        return pending;
    }

    // A batch ends at kBatch rows, or sooner when its texts grow large, so that the memory
    // held stays bounded.
    void finishIfFull()
    {
        if (m_used == kBatch || m_heldChars > kMostHeldChars)
            flush();
    }

    // The numbers of the batch that the store holds already (rows of earlier batches included).
    QSet<QString> storedNumbers()
    {
        QStringList numbers;
        for (std::size_t i = 0; i < m_used; ++i) {
            if (m_batch[i].checked)
                numbers << m_outcomes[m_batch[i].outcome].number;
        }
        return numbers.isEmpty() ? QSet<QString>() : m_db.storedNumbers(numbers);
    }

    void flush()
    {
        const QSet<QString> stored = storedNumbers();
        // This batch's rows that are to be stored, by number: the latest one of each.
        QHash<QString, std::size_t> inBatch;
        QSet<QString> removals;
        for (std::size_t i = 0; i < m_used; ++i) {
            Pending &pending = m_batch[i];
            if (!pending.checked)
                continue;
            RowOutcome &outcome = m_outcomes[pending.outcome];
            const QString &number = outcome.number;
            const auto earlier = m_fromFile.constFind(number);
            if (earlier != m_fromFile.cend()) {
                // An earlier row of the file holds the number: named by its line.
                RowOutcome &first = m_outcomes[*earlier];
                switch (m_options.onConflict) {
                case OnConflict::Fail:
                    outcome.action = Action::Refused;
                    outcome.reason
                        = QStringLiteral("number already in the file at line %1 (--on-conflict fail)").arg(first.line);
                    pending.checked = false;
                    continue;
                case OnConflict::Skip:
                    outcome.action = Action::Skipped;
                    outcome.reason = QStringLiteral("number already in the file at line %1").arg(first.line);
                    pending.checked = false;
                    continue;
                case OnConflict::Replace:
                    // This row takes the earlier one's place: it replaces what that one replaced.
                    outcome.action = first.action;
                    outcome.reason = first.reason;
                    first.action = Action::Superseded;
                    first.reason = QStringLiteral("replaced by line %1 of the file").arg(outcome.line);
                    if (const auto same = inBatch.constFind(number); same != inBatch.cend())
                        m_batch[*same].dropped = true;
                    else
                        removals.insert(number);  // stored by an earlier batch
                    break;
                }
            } else if (stored.contains(number)) {
                switch (m_options.onConflict) {
                case OnConflict::Fail:
                    outcome.action = Action::Refused;
                    outcome.reason = QStringLiteral("number already stored (--on-conflict fail)");
                    pending.checked = false;
                    continue;
                case OnConflict::Skip:
                    outcome.action = Action::Skipped;
                    outcome.reason = QStringLiteral("number already stored");
                    pending.checked = false;
                    continue;
                case OnConflict::Replace:
                    outcome.action = Action::Replaced;
                    removals.insert(number);
                    break;
                }
            }
            m_fromFile.insert(number, pending.outcome);
            inBatch.insert(number, i);
        }
        for (const QString &number : std::as_const(removals))
            m_db.eraseRows(number);
        insertRows();
        m_used = 0;
        m_heldChars = 0;
    }

    // The rows to store, in file order.
    void insertRows()
    {
        std::vector<const CandidateRow *> rows;
        rows.reserve(m_used);
        for (std::size_t i = 0; i < m_used; ++i) {
            if (m_batch[i].checked && !m_batch[i].dropped)
                rows.push_back(&m_batch[i].row);
        }
        m_db.insertRows(rows);
        QStringList numbers;
        numbers.reserve(qsizetype(rows.size()));
        for (const CandidateRow *row : rows)
            numbers << (*row)[CandidateSchema::ss_no].toString();
        m_db.audit(dao::Audit::kImport, numbers);
    }

    dao::Database &m_db;
    const ImportOptions &m_options;
    ImportObserver &m_observer;
    ImportTotals &m_totals;
    std::vector<Pending> m_batch;
    std::size_t m_used = 0;
    qsizetype m_heldChars = 0;
    static constexpr qsizetype kMostHeldChars = 4 * 1024 * 1024;
    // Every row of the file in order, and for each number the row of the file that holds it now.
    std::vector<RowOutcome> m_outcomes;
    QHash<QString, std::size_t> m_fromFile;
};

bool isBlankLine(const Csv::Record &record)
{
    return record.size() == 1 && record.front().null;
}

}  // namespace

ImportTotals importCsv(dao::Database &db, QIODevice &in, const ImportOptions &options, ImportObserver &observer)
{
    Csv::Reader reader(in, options.csv);
    const std::vector<int> order = readHeader(reader, options.csv);
    const bool unnamedLast = !order.empty() && order.back() == kUnnamed;

    ImportTotals totals;
    totals.dryRun = options.dryRun;
    totals.unnamedColumnIgnored = unnamedLast;
    // No save of any number comes between the import's look-ups and its end.
    dao::Transaction transaction(db, dao::Lock::onTable());
    Importer importer(db, options, observer, totals);
    Csv::Record record;
    CandidateRow row;
    while (reader.next(record)) {
        if (isBlankLine(record)) {
            ++totals.blankLines;
            continue;
        }
        // The last record of a file cut short: too few fields, and no line end after them.
        if (record.size() < order.size() && !reader.recordEnded())
            throw Csv::FileError(reader.recordLine(),
                                 QStringLiteral("the file ends inside a record: its last line has %1 of the "
                                                "header's %2 fields and no line end")
                                     .arg(record.size())
                                     .arg(order.size()),
                                 Csv::Fault::CutShort);
        ++totals.rows;
        QString number;
        for (std::size_t i = 0; i < record.size() && i < order.size(); ++i) {
            if (order[i] == CandidateSchema::ss_no)
                number = record[i].text;
        }
        if (record.size() != order.size()) {
            importer.refuse(reader.recordLine(), number.left(40),
                            QStringLiteral("%1 fields where the header has %2").arg(record.size()).arg(order.size()));
        } else if (unnamedLast && !record.back().text.isEmpty()) {
            totals.unnamedColumnIgnored = false;
            importer.refuse(reader.recordLine(), number.left(40),
                            QStringLiteral("a value in the header's last column, which has no name"));
        } else {
            for (std::size_t i = 0; i < order.size(); ++i) {
                if (order[i] != kUnnamed)
                    row[order[i]] = record[i].null ? nullText() : QVariant(record[i].text);
            }
            importer.take(row, reader.recordLine());
        }
        if (totals.rows % 512 == 0)
            observer.progress(totals.rows, reader.bytesRead());
    }
    importer.finish();
    observer.progress(totals.rows, reader.bytesRead());

    const bool refusedUnderFail = options.onConflict == OnConflict::Fail && importer.anyRefused();
    const bool commit = !options.dryRun && !refusedUnderFail;
    if (commit) {
        transaction.commit();
        // A look-up right after must not be planned on the statistics of a table a fraction of
        // the size (or of none).
        if (totals.rows > 0)
            db.refreshStatistics();
    }
    importer.report(commit);
    return totals;
}

}  // namespace OfficerStore
