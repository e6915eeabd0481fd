#include "store/OfficerStore.h"

#include "store/Csv.h"
#include "store/StoredForms.h"

#include <QHash>
#include <QSet>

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
    return db;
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
    db.forEachRow([&](const CandidateRow &row) {
        for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
            if (c > 0)
                out += ',';
            const QVariant &value = row[c];
            Csv::appendField(out, value.isNull() ? Csv::Field::nullField() : Csv::Field::of(value.toString()));
        }
        out += "\r\n";
        ++rows;
        if (out.size() >= kFlushAt) {
            write(out);
            out.clear();
        }
        return true;
    });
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

// Takes the rows in batches: one look-up of the batch's numbers, the removals its replaced
// numbers need, and its rows by INSERTs of many rows each, every value bound. The outcome of a
// row is what taking the rows one by one in file order gives: a number already stored, or
// taken by an earlier row of the file, conflicts; a replace removes every earlier row of it.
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
        pending.outcome = {line, number, Action::Refused, reason};
        pending.checked = false;
        finishIfFull();
    }

    void take(const CandidateRow &row, qint64 line)
    {
        Pending &pending = next();
        pending.outcome = {line, row[CandidateSchema::ss_no].toString(), Action::Added, QString()};
        const QStringList faults = StoredForms::rowFaults(row);
        pending.checked = faults.isEmpty();
        if (pending.checked) {
            pending.row = row;
            for (const QVariant &value : row)
                m_heldChars += value.toString().size();
        } else
            pending.outcome = {line, pending.outcome.number, Action::Refused, faults.join(QStringLiteral("; "))};
        finishIfFull();
    }

    // Takes the rows still held.
    void finish()
    {
        if (m_used > 0)
            flush();
    }

private:
    struct Pending
    {
        RowOutcome outcome;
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

    // A batch ends at kBatch rows, or sooner when its texts grow large (fields of a megabyte),
    // so that the memory held stays bounded.
    void finishIfFull()
    {
        if (m_used == kBatch || m_heldChars > kMostHeldChars)
            flush();
    }

    // The numbers of the batch that the store holds already.
    QSet<QString> storedNumbers()
    {
        QStringList numbers;
        for (std::size_t i = 0; i < m_used; ++i) {
            if (m_batch[i].checked)
                numbers << m_batch[i].outcome.number;
        }
        return numbers.isEmpty() ? QSet<QString>() : m_db.storedNumbers(numbers);
    }

    void flush()
    {
        QSet<QString> stored = storedNumbers();
        // The batch's rows to store, by number: the latest one of each.
        QHash<QString, std::size_t> taken;
        std::vector<QString> removals;
        for (std::size_t i = 0; i < m_used; ++i) {
            Pending &pending = m_batch[i];
            if (!pending.checked)
                continue;
            const QString &number = pending.outcome.number;
            const auto earlier = taken.constFind(number);
            const bool inStore = stored.contains(number);
            if (inStore || earlier != taken.cend()) {
                switch (m_options.onConflict) {
                case OnConflict::Fail:
                    pending.outcome.action = Action::Refused;
                    pending.outcome.reason = QStringLiteral("number already stored (--on-conflict fail)");
                    pending.checked = false;
                    continue;
                case OnConflict::Skip:
                    pending.outcome.action = Action::Skipped;
                    pending.outcome.reason = QStringLiteral("number already stored");
                    pending.checked = false;
                    continue;
                case OnConflict::Replace:
                    pending.outcome.action = Action::Replaced;
                    if (inStore) {
                        removals.push_back(number);
                        stored.remove(number);
                    }
                    if (earlier != taken.cend())
                        m_batch[*earlier].dropped = true;
                    break;
                }
            }
            taken.insert(number, i);
        }
        for (const QString &number : removals)
            m_db.eraseRows(number);
        insertRows();
        for (std::size_t i = 0; i < m_used; ++i) {
            const RowOutcome &outcome = m_batch[i].outcome;
            switch (outcome.action) {
            case Action::Added:
                ++m_totals.added;
                break;
            case Action::Replaced:
                ++m_totals.replaced;
                break;
            case Action::Skipped:
                ++m_totals.skipped;
                break;
            case Action::Refused:
                ++m_totals.refused;
                break;
            }
            m_observer.row(outcome);
        }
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
    }

    dao::Database &m_db;
    const ImportOptions &m_options;
    ImportObserver &m_observer;
    ImportTotals &m_totals;
    std::vector<Pending> m_batch;
    std::size_t m_used = 0;
    qsizetype m_heldChars = 0;
    static constexpr qsizetype kMostHeldChars = 4 * 1024 * 1024;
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
        ++totals.rows;
        if (record.size() != order.size()) {
            QString number;
            for (std::size_t i = 0; i < record.size() && i < order.size(); ++i) {
                if (order[i] == CandidateSchema::ss_no)
                    number = record[i].text;
            }
            importer.refuse(reader.recordLine(), number,
                            QStringLiteral("%1 fields where the header has %2").arg(record.size()).arg(order.size()));
        } else {
            for (std::size_t i = 0; i < order.size(); ++i)
                row[order[i]] = record[i].null ? nullText() : QVariant(record[i].text);
            importer.take(row, reader.recordLine());
        }
        if (totals.rows % 512 == 0)
            observer.progress(totals.rows, reader.bytesRead());
    }
    importer.finish();
    observer.progress(totals.rows, reader.bytesRead());

    const bool refusedUnderFail = options.onConflict == OnConflict::Fail && totals.refused > 0;
    if (!options.dryRun && !refusedUnderFail) {
        transaction.commit();
        totals.committed = true;
    }
    return totals;
}

}  // namespace OfficerStore
