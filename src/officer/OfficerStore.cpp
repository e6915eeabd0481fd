#include "officer/OfficerStore.h"

#include "db/Transaction.h"
#include "format/Csv.h"
#include "format/Utf8.h"
#include "record/RegistrationRule.h"
#include "validation/FormCheck.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cstring>

namespace OfficerStore {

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

// A number as the store keeps it ("123-45-6789", checked before) as its nine digits.
quint32 numberKey(QByteArrayView number)
{
    quint32 key = 0;
    for (const char c : number) {
        if (c != '-')
            key = key * 10 + quint32(c - '0');
    }
    return key;
}

// The number of `key` as the file wrote it, into `out` (whose buffer is reused when it is not
// shared).
void writeNumber(QString &out, quint32 key)
{
    out.resize(11);
    QChar *digits = out.data();
    for (int i = 10; i >= 0; --i) {
        if (i == 3 || i == 6) {
            digits[i] = u'-';
        } else {
            digits[i] = QChar(char16_t(u'0' + key % 10));
            key /= 10;
        }
    }
}

QString numberText(quint32 key)
{
    QString text;
    writeNumber(text, key);
    return text;
}

// The start of a value in the number's column, as a report shows it: its first 40 characters
// (a value that is no number may be of any length; only its start is decoded).
QString shownNumber(QByteArrayView value)
{
    if (value.isNull())
        return QString();
    constexpr qsizetype kEnough = 160;  // 40 UTF-16 units take at most 120 bytes
    if (value.size() > kEnough) {
        qsizetype cut = kEnough;
        while (cut > 0 && (value[cut] & 0xC0) == 0x80)
            --cut;  // not inside a character
        value = value.first(cut);
    }
    return Utf8::decode(value).left(40);
}

// Takes the rows in batches: one look-up of the batch's numbers, the removals its replaced
// numbers need, and its rows inserted as the file's UTF-8 bytes. The outcome of a row is what
// taking the rows one by one in file order gives: a number already stored, or taken by an
// earlier row of the file, conflicts; a replace removes every earlier row of it. The outcomes
// are kept, a few bytes each, until the end, when a later row may still have replaced an
// earlier one and the fate of the whole import is known; their texts are made only then.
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

    // A row refused before it is looked up (its field count, its checks): reported in its place.
    void refuse(qint64 line, const QString &number, const QString &reason)
    {
        Pending &pending = next();
        pending.outcome = m_outcomes.size();
        pending.checked = false;
        m_outcomes.push_back({line, qint64(m_texts.size()), 0, false, Action::Refused, Why::Text});
        m_texts.push_back({number, reason});
        ++m_refused;
        finishIfFull();
    }

    // Takes the row whose values are `record`'s fields, the table's column c in field fieldOf[c].
    void take(const Csv::ByteRecord &record, const std::array<int, CandidateSchema::kColumnCount> &fieldOf, qint64 line)
    {
        dao::Utf8Row values;
        for (int c = 0; c < CandidateSchema::kColumnCount; ++c)
            values[c] = record.field(fieldOf[c]);
        const QStringList faults = ruleFaults(values);
        if (!faults.isEmpty()) {
            refuse(line, shownNumber(values[CandidateSchema::ss_no]), faults.join(QStringLiteral("; ")));
            return;
        }
        Pending &pending = next();
        pending.outcome = m_outcomes.size();
        pending.checked = true;
        m_outcomes.push_back({line, 0, numberKey(values[CandidateSchema::ss_no]), true, Action::Added, Why::None});
        // The values are copied out of the reader's buffer, which the next record reuses.
        qsizetype size = 0;
        for (const QByteArrayView value : values)
            size += value.size();
        pending.bytes.resize(size);  // its buffer is kept from batch to batch
        char *to = pending.bytes.data();
        for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
            pending.null[c] = values[c].isNull();
            if (!values[c].isEmpty())
                std::memcpy(to + pending.ends[c], values[c].data(), size_t(values[c].size()));
            pending.ends[c + 1] = pending.ends[c] + values[c].size();
        }
        m_heldBytes += pending.bytes.size();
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
        for (const Outcome &outcome : m_outcomes) {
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
        RowOutcome shown;  // one for every row: its number's buffer is reused
        for (const Outcome &outcome : m_outcomes) {
            shown.line = outcome.line;
            shown.action = outcome.action;
            if (outcome.keyed)
                writeNumber(shown.number, outcome.key);
            else
                shown.number = m_texts[std::size_t(outcome.other)].number;
            shown.reason = reason(outcome);
            m_observer.row(shown);
        }
    }

    bool anyRefused() const { return m_refused > 0; }

    // The row held to the rule for a valid registration, its birth date and sex first brought to
    // the forms the form stores (the values' views then point at this importer's copies).
    QStringList ruleFaults(dao::Utf8Row &values)
    {
        CandidateRow row;
        for (int c = 0; c < CandidateSchema::kColumnCount; ++c)
            row[c] = values[c].isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(Utf8::decode(values[c]));
        QByteArrayView &birth = values[CandidateSchema::birth_date];
        // Most files hold the stored form already.
        const bool whole = birth.size() == 10 && birth[2] == '/' && birth[5] == '/'
            && std::all_of(birth.begin(), birth.end(), [](char c) { return c == '/' || (c >= '0' && c <= '9'); });
        if (!birth.isNull() && !whole) {
            const RegistrationRule::WholeDate date
                = RegistrationRule::wholeBirthDate(row[CandidateSchema::birth_date].toString(), m_options.century);
            if (!date.fault.isEmpty())
                return {date.fault};
            if (date.value != row[CandidateSchema::birth_date].toString()) {
                m_birthDate = date.value.toUtf8();
                birth = m_birthDate;
                row[CandidateSchema::birth_date] = date.value;
            }
        }
        QByteArrayView &sex = values[CandidateSchema::sex];
        if (sex == "m" || sex == "f") {
            m_sex = sex.toByteArray().toUpper();
            sex = m_sex;
            row[CandidateSchema::sex] = QString::fromLatin1(m_sex);
        }
        return RegistrationRule::faultTexts(row, m_today);
    }

private:
    // Why a row has the outcome it has; the text is made only for the report.
    enum class Why : quint8 { None, Text, InFileFail, InFileSkip, StoredFail, StoredSkip, ReplacedBy };

    struct Outcome
    {
        qint64 line = 0;
        qint64 other = 0;  // the line the reason names; for Why::Text the place of the row's texts
        quint32 key = 0;  // the number's digits, when keyed
        bool keyed = false;  // the row passed its checks: its number is `key`
        Action action = Action::Added;
        Why why = Why::None;
    };

    // A refused row's number (its start) and reason.
    struct Texts
    {
        QString number;
        QString reason;
    };

    QString reason(const Outcome &outcome) const
    {
        switch (outcome.why) {
        case Why::None:
            return QString();
        case Why::Text:
            return m_texts[std::size_t(outcome.other)].reason;
        case Why::InFileFail:
            return QStringLiteral("number already in the file at line %1 (--on-conflict fail)").arg(outcome.other);
        case Why::InFileSkip:
            return QStringLiteral("number already in the file at line %1").arg(outcome.other);
        case Why::StoredFail:
            return QStringLiteral("number already stored (--on-conflict fail)");
        case Why::StoredSkip:
            return QStringLiteral("number already stored");
        case Why::ReplacedBy:
            return QStringLiteral("replaced by line %1 of the file").arg(outcome.other);
        }
        return QString();
    }

    struct Pending
    {
        std::size_t outcome = 0;  // its place in m_outcomes
        // The row's values in the table's column order, one after the other.
        QByteArray bytes;
        std::array<qsizetype, CandidateSchema::kColumnCount + 1> ends{};
        std::array<bool, CandidateSchema::kColumnCount> null{};
        bool checked = false;  // the row passed its checks: it is looked up and may be stored
        bool dropped = false;  // replaced by a later row of the same batch

        dao::Utf8Row values() const
        {
            dao::Utf8Row row;
            for (int c = 0; c < CandidateSchema::kColumnCount; ++c)
                row[c]
                    = null[c] ? QByteArrayView() : QByteArrayView(bytes.constData() + ends[c], ends[c + 1] - ends[c]);
            return row;
        }
    };

    Pending &next()
    {
        if (m_used == m_batch.size())
            m_batch.emplace_back();
        Pending &pending = m_batch[m_used++];
        pending.dropped = false;
        return pending;
    }

    // A batch ends at kBatch rows, or sooner when its values grow large, so that the memory
    // held stays bounded.
    void finishIfFull()
    {
        if (m_used == kBatch || m_heldBytes > kMostHeldBytes)
            flush();
    }

    // The numbers of the batch that the store holds already (rows of earlier batches included).
    QSet<quint32> storedNumbers()
    {
        QStringList numbers;
        for (std::size_t i = 0; i < m_used; ++i) {
            if (m_batch[i].checked)
                numbers << numberText(m_outcomes[m_batch[i].outcome].key);
        }
        QSet<quint32> stored;
        if (numbers.isEmpty())
            return stored;
        for (const QString &number : m_db.storedNumbers(numbers)) {
            const QByteArray bytes = number.toLatin1();
            stored.insert(numberKey(bytes));
        }
        return stored;
    }

    void flush()
    {
        const QSet<quint32> stored = storedNumbers();
        // This batch's rows that are to be stored, by number: the latest one of each.
        QHash<quint32, std::size_t> inBatch;
        QSet<quint32> removals;
        for (std::size_t i = 0; i < m_used; ++i) {
            Pending &pending = m_batch[i];
            if (!pending.checked)
                continue;
            Outcome &outcome = m_outcomes[pending.outcome];
            const quint32 number = outcome.key;
            const auto earlier = m_fromFile.constFind(number);
            if (earlier != m_fromFile.cend()) {
                // An earlier row of the file holds the number: named by its line.
                Outcome &first = m_outcomes[*earlier];
                switch (m_options.onConflict) {
                case OnConflict::Fail:
                    outcome.action = Action::Refused;
                    outcome.why = Why::InFileFail;
                    outcome.other = first.line;
                    ++m_refused;
                    pending.checked = false;
                    continue;
                case OnConflict::Skip:
                    outcome.action = Action::Skipped;
                    outcome.why = Why::InFileSkip;
                    outcome.other = first.line;
                    pending.checked = false;
                    continue;
                case OnConflict::Replace:
                    // This row takes the earlier one's place: it replaces what that one replaced.
                    outcome.action = first.action;
                    outcome.why = first.why;
                    outcome.other = first.other;
                    first.action = Action::Superseded;
                    first.why = Why::ReplacedBy;
                    first.other = outcome.line;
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
                    outcome.why = Why::StoredFail;
                    ++m_refused;
                    pending.checked = false;
                    continue;
                case OnConflict::Skip:
                    outcome.action = Action::Skipped;
                    outcome.why = Why::StoredSkip;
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
        for (const quint32 number : std::as_const(removals))
            m_db.eraseRows(numberText(number));
        insertRows();
        m_used = 0;
        m_heldBytes = 0;
    }

    // The rows to store, in file order.
    void insertRows()
    {
        m_rows.clear();
        m_numbers.clear();
        for (std::size_t i = 0; i < m_used; ++i) {
            if (m_batch[i].checked && !m_batch[i].dropped) {
                m_rows.push_back(m_batch[i].values());
                m_numbers.push_back(m_rows.back()[CandidateSchema::ss_no]);
            }
        }
        m_db.insertRowsUtf8(m_rows);
        m_db.auditUtf8(dao::Audit::kImport, m_numbers);
    }

    dao::Database &m_db;
    const ImportOptions &m_options;
    ImportObserver &m_observer;
    ImportTotals &m_totals;
    std::vector<Pending> m_batch;
    std::size_t m_used = 0;
    qsizetype m_heldBytes = 0;
    static constexpr qsizetype kMostHeldBytes = 4 * 1024 * 1024;
    std::vector<dao::Utf8Row> m_rows;  // a batch's rows to insert
    std::vector<QByteArrayView> m_numbers;  // and their numbers
    // Every row of the file in order, and for each number the row of the file that holds it now.
    std::vector<Outcome> m_outcomes;
    std::vector<Texts> m_texts;
    QHash<quint32, std::size_t> m_fromFile;
    qint64 m_refused = 0;  // rows refused so far (a row may be refused only once)
    const QDate m_today = FormCheck::today();  // read once: the clock's date reads the time zone's file
    QByteArray m_birthDate;  // a row's birth date brought to MM/DD/YYYY, until the row is copied
    QByteArray m_sex;
};

}  // namespace

ImportTotals importCsv(dao::Database &db, QIODevice &in, const ImportOptions &options, ImportObserver &observer)
{
    Csv::Reader reader(in, options.csv);
    const std::vector<int> order = readHeader(reader, options.csv);
    const bool unnamedLast = !order.empty() && order.back() == kUnnamed;
    // The field of each column of the table (the header names each exactly once).
    std::array<int, CandidateSchema::kColumnCount> fieldOf{};
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (order[i] != kUnnamed)
            fieldOf[order[i]] = int(i);
    }
    const int numberField = fieldOf[CandidateSchema::ss_no];
    const auto fields = qsizetype(order.size());

    ImportTotals totals;
    totals.dryRun = options.dryRun;
    totals.unnamedColumnIgnored = unnamedLast;
    // No save of any number comes between the import's look-ups and its end.
    dao::Transaction transaction(db, dao::Lock::onTable());
    Importer importer(db, options, observer, totals);
    Csv::ByteRecord record;
    while (reader.next(record)) {
        if (record.size() == 1 && record.isNull(0)) {
            ++totals.blankLines;
            continue;
        }
        // The last record of a file cut short: too few fields, and no line end after them.
        if (record.size() < fields && !reader.recordEnded())
            throw Csv::FileError(reader.recordLine(),
                                 QStringLiteral("the file ends inside a record: its last line has %1 of the "
                                                "header's %2 fields and no line end")
                                     .arg(record.size())
                                     .arg(fields),
                                 Csv::Fault::CutShort);
        ++totals.rows;
        if (record.size() != fields) {
            const QString number = numberField < record.size() ? shownNumber(record.field(numberField)) : QString();
            importer.refuse(reader.recordLine(), number,
                            QStringLiteral("%1 fields where the header has %2").arg(record.size()).arg(fields));
        } else if (unnamedLast && !record.field(fields - 1).isEmpty()) {
            totals.unnamedColumnIgnored = false;
            importer.refuse(reader.recordLine(), shownNumber(record.field(numberField)),
                            QStringLiteral("a value in the header's last column, which has no name"));
        } else {
            importer.take(record, fieldOf, reader.recordLine());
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
