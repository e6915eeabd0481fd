#include "officer/OfficerStore.h"

#include "db/Transaction.h"
#include "format/Csv.h"
#include "format/Utf8.h"
#include "record/RegistrationRule.h"
#include "validation/FormCheck.h"

#include <QHash>
#include <QIODevice>
#include <QSet>

#include <algorithm>
#include <cstring>

namespace OfficerStore {

QString actionName(Action action)
{
    switch (action) {
    case Action::Added:
        return QStringLiteral("added");
    case Action::Changed:
        return QStringLiteral("changed");
    case Action::Unchanged:
        return QStringLiteral("unchanged");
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
            if (Csv::spreadsheetWouldRun(value))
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
// column (a trailing delimiter, as some programs write it), kIgnored for a column the officer
// chose to leave out.
constexpr int kUnnamed = -1;
constexpr int kIgnored = -2;

QString columnList()
{
    return QStringList(CandidateSchema::columns().begin(), CandidateSchema::columns().end()).join(QStringLiteral(", "));
}

std::vector<int> readHeader(Csv::Reader &reader, const ImportOptions &options, QStringList &ignored)
{
    Csv::Record header;
    if (!reader.next(header))
        throw Csv::FileError(1, QStringLiteral("the file is empty: it has no header row"));
    const qint64 line = reader.recordLine();
    const char delimiter = options.csv.delimiter;
    std::vector<int> order;
    std::vector<bool> seen(CandidateSchema::kColumnCount, false);
    QStringList names;
    QStringList unknown;
    for (std::size_t i = 0; i < header.size(); ++i) {
        const Csv::Field &field = header[i];
        int found = -1;
        for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
            if (!field.null && field.text.compare(CandidateSchema::columns()[c], Qt::CaseInsensitive) == 0)
                found = c;
        }
        const int column = int(i) + 1;
        if (found < 0 && !field.text.isEmpty() && options.ignoreColumns.contains(field.text, Qt::CaseInsensitive)) {
            order.push_back(kIgnored);
            names << field.text;
            ignored << field.text;
            continue;
        }
        if (found < 0 && field.text.isEmpty() && i + 1 == header.size() && i > 0) {
            order.push_back(kUnnamed);
            names << QString();
            continue;
        }
        // A file of another delimiter reads as one long column.
        if (found < 0 && delimiter != ';' && field.text.contains(QLatin1Char(';')))
            throw Csv::FileError(line, QStringLiteral("the header holds semicolons between its names"),
                                 Csv::Fault::HeaderSemicolons, column);
        if (found < 0 && delimiter != '\t' && field.text.contains(QLatin1Char('\t')))
            throw Csv::FileError(line, QStringLiteral("the header holds tabs between its names"),
                                 Csv::Fault::HeaderTabs, column);
        if (found < 0 && delimiter != ',' && field.text.contains(QLatin1Char(',')))
            throw Csv::FileError(line,
                                 QStringLiteral("the header holds commas between its names: it looks comma-separated"),
                                 Csv::Fault::HeaderCommas, column);
        if (found < 0 && field.text.isEmpty())
            throw Csv::FileError(line,
                                 QStringLiteral("a column of the header has no name; only the last may be empty, "
                                                "when no row fills it"),
                                 Csv::Fault::Other, column);
        if (found < 0) {
            unknown << field.text.left(80);
            order.push_back(kIgnored);
            names << field.text;
            continue;
        }
        if (seen[found])
            throw Csv::FileError(line, QStringLiteral("column \"%1\" appears twice in the header").arg(field.text));
        seen[found] = true;
        order.push_back(found);
        names << CandidateSchema::columns()[found];
    }
    if (!unknown.isEmpty()) {
        // An old table's own columns (a key, a photo) are left out when the officer says so.
        const bool plain = std::all_of(unknown.begin(), unknown.end(), [](const QString &name) {
            return std::all_of(name.begin(), name.end(), [](QChar c) { return c.isLetterOrNumber() || c == u'_'; });
        });
        QStringList quoted;
        for (const QString &name : std::as_const(unknown))
            quoted << QStringLiteral("\"%1\"").arg(name);
        QString message = QStringLiteral("unknown column%1 %2 in the header; the columns are %3")
                              .arg(unknown.size() > 1 ? QStringLiteral("s") : QString(),
                                   quoted.join(QStringLiteral(", ")), columnList());
        if (plain)
            message += QStringLiteral("; to leave %1 out, give --ignore-columns %2")
                           .arg(unknown.size() > 1 ? QStringLiteral("them") : QStringLiteral("it"),
                                unknown.join(QLatin1Char(',')));
        throw Csv::FileError(line, message, Csv::Fault::Other, 0);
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

// The text of a value for a message (NULL reads as an empty text).
QString textOf(QByteArrayView value)
{
    return value.isEmpty() ? QString() : Utf8::decode(value);
}

QString textOf(const QVariant &value)
{
    return value.isNull() ? QString() : value.toString();
}

// The columns whose bits `mask` sets, by name, in the table's order.
QString columnNames(quint32 mask, QLatin1StringView separator = QLatin1StringView(","))
{
    QStringList names;
    for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
        if (mask & (1u << c))
            names << CandidateSchema::columns()[c];
    }
    return names.join(separator);
}

// The columns where `stored` and the file's `values` differ: in anything, a NULL told apart from
// an empty text, and in their texts (a NULL read as an empty text, as the form loads it).
struct Difference
{
    quint32 any = 0;
    quint32 text = 0;
};

Difference differing(const CandidateRow &stored, const dao::Utf8Row &values)
{
    Difference difference;
    for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
        const QVariant &was = stored[c];
        const QByteArrayView now = values[c];
        const QByteArray text = was.isNull() ? QByteArray() : was.toString().toUtf8();
        if (text != now)
            difference.text |= 1u << c;
        if (text != now || was.isNull() != now.isNull())
            difference.any |= 1u << c;
    }
    return difference;
}

// Columns a person's letters stand in, where a "?" beside a letter is a letter the file's
// encoding could not hold.
constexpr std::array kLetterColumns{CandidateSchema::first_name, CandidateSchema::last_name, CandidateSchema::h_addr1,
                                    CandidateSchema::h_city,     CandidateSchema::o_name,    CandidateSchema::o_addr1,
                                    CandidateSchema::o_city};

bool letterByte(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c & 0x80) != 0;
}

bool questionForLetter(QByteArrayView value)
{
    for (qsizetype i = value.indexOf('?'); i >= 0; i = value.indexOf('?', i + 1)) {
        if ((i > 0 && letterByte(value[i - 1])) || (i + 1 < value.size() && letterByte(value[i + 1])))
            return true;
    }
    return false;
}

using RowCheck = std::function<QStringList(const dao::Utf8Row &)>;

// A refused value that a plain fix would make acceptable is named with that fix, rather than
// with the form it breaks ("longer than 11 characters" for a number with a space after it).
// Each fix is tried with the same check the row met; the other faults stay as they are.
QStringList explained(const dao::Utf8Row &values, const QStringList &faults, const RowCheck &check)
{
    QStringList out;
    for (const QString &fault : faults) {
        const int colon = int(fault.indexOf(QLatin1Char(':')));
        const auto &names = CandidateSchema::columns();
        const auto at = colon > 0 ? std::find(names.begin(), names.end(), fault.left(colon)) : names.end();
        const int c = at == names.end() ? -1 : int(at - names.begin());
        if (c < 0 || values[c].isNull()) {
            out << fault;
            continue;
        }
        const QString name = CandidateSchema::columns()[c];
        const QString value = Utf8::decode(values[c]);
        const auto takes = [&](const QString &fixed) {
            const QByteArray bytes = fixed.toUtf8();
            dao::Utf8Row row = values;
            row[c] = QByteArrayView(bytes);
            const QString prefix = name + QLatin1Char(':');
            const QStringList left = check(row);
            return std::none_of(left.begin(), left.end(), [&](const QString &f) { return f.startsWith(prefix); });
        };
        QString digits;
        for (const QChar ch : value) {
            if (ch >= u'0' && ch <= u'9')
                digits += ch;
        }
        const bool phone
            = c == CandidateSchema::h_phone || c == CandidateSchema::f_phone || c == CandidateSchema::o_phone;
        const bool zip = c == CandidateSchema::h_zip || c == CandidateSchema::o_zip;
        const QString trimmed = value.trimmed();
        if (trimmed != value && takes(trimmed)) {
            out << QStringLiteral("%1: a space or other blank %2 the value; remove it")
                       .arg(name,
                            value.startsWith(trimmed)     ? QStringLiteral("after")
                                : value.endsWith(trimmed) ? QStringLiteral("before")
                                                          : QStringLiteral("around"));
        } else if (phone && (digits.size() == 10 || (digits.size() == 11 && digits.front() == u'1'))
                   && takes(QStringLiteral("%1 %2-%3")
                                .arg(digits.right(10).left(3), digits.right(7).left(3), digits.right(4)))) {
            out << QStringLiteral("%1: the form's phone format is ### ###-#### (such as 703 555-0100); write the "
                                  "number so")
                       .arg(name);
        } else if (c == CandidateSchema::ss_no && digits.size() == 9
                   && takes(QStringLiteral("%1-%2-%3").arg(digits.left(3), digits.mid(3, 2), digits.right(4)))) {
            out << QStringLiteral("ss_no: the number's format is ###-##-#### (digits in three groups joined by "
                                  "hyphens); write it so");
        } else if (zip && (digits.size() == 9 || digits.size() == 5)
                   && takes(digits.size() == 5 ? digits : digits.left(5) + QLatin1Char('-') + digits.right(4))) {
            out << QStringLiteral("%1: a ZIP code is written ##### or #####-####; write it so").arg(name);
        } else {
            out << fault;
        }
    }
    return out;
}

// Takes the rows in batches: one look-up of the batch's numbers, the stored rows of those
// already stored, the removals its changed numbers need, and its rows inserted as the file's
// UTF-8 bytes. The outcome of a row is what taking the rows one by one in file order gives: a
// number already stored, or taken by an earlier row of the file, conflicts; a replace removes
// every earlier row of it, unless the stored registration holds the same values, which then
// stays untouched. The outcomes are kept, a few bytes each, until the end, when a later row
// may still have replaced an earlier one and the fate of the whole import is known; their
// texts are made only then.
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
        Outcome outcome;
        outcome.line = line;
        outcome.other = qint64(m_texts.size());
        outcome.action = Action::Refused;
        outcome.why = Why::Text;
        m_outcomes.push_back(outcome);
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
        for (const auto c : kLetterColumns) {
            if (questionForLetter(values[c])) {
                if (m_totals.questionMarks.values++ == 0)
                    m_totals.questionMarks.firstLine = line;
            }
        }
        const QStringList faults = ruleFaults(values);
        if (!faults.isEmpty()) {
            const RowCheck check = [this](const dao::Utf8Row &row) { return faultsOf(row); };
            refuse(line, shownNumber(values[CandidateSchema::ss_no]),
                   explained(values, faults, check).join(QStringLiteral("; ")));
            return;
        }
        Pending &pending = next();
        pending.outcome = m_outcomes.size();
        pending.checked = true;
        Outcome outcome;
        outcome.line = line;
        outcome.key = numberKey(values[CandidateSchema::ss_no]);
        outcome.keyed = true;
        m_outcomes.push_back(outcome);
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
            case Action::Changed:
                ++m_totals.changed;
                for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
                    if (outcome.mask & (1u << c))
                        ++m_totals.columnChanges[c];
                }
                break;
            case Action::Unchanged:
                ++m_totals.unchanged;
                break;
            case Action::Superseded:
                ++m_totals.superseded;
                break;
            case Action::Skipped:
                ++m_totals.skipped;
                if (outcome.why == Why::StoredSkipDiffers)
                    ++m_totals.skippedDiffering;
                break;
            case Action::Refused:
                ++m_totals.refused;
                break;
            }
        }
        m_totals.committed = committed;
        m_totals.stored = committed ? m_totals.added + m_totals.changed + m_totals.unchanged : 0;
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

    // The same rule for a row tried with one value corrected (what a refusal's fix suggests),
    // leaving this importer's copies alone.
    QStringList faultsOf(const dao::Utf8Row &values) const
    {
        CandidateRow row;
        for (int c = 0; c < CandidateSchema::kColumnCount; ++c)
            row[c] = values[c].isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(Utf8::decode(values[c]));
        if (!values[CandidateSchema::birth_date].isNull()) {
            const RegistrationRule::WholeDate date
                = RegistrationRule::wholeBirthDate(row[CandidateSchema::birth_date].toString(), m_options.century);
            if (!date.fault.isEmpty())
                return {date.fault};
            row[CandidateSchema::birth_date] = date.value;
        }
        if (!values[CandidateSchema::sex].isNull())
            row[CandidateSchema::sex] = row[CandidateSchema::sex].toString().toUpper();
        return RegistrationRule::faultTexts(row, m_today);
    }

private:
    // Why a row has the outcome it has; the text is made only for the report.
    enum class Why : quint8 {
        None,
        Text,
        InFileFail,
        InFileSkip,
        StoredFail,
        StoredSkip,
        StoredSkipDiffers,
        ReplacedBy,
        Changed,
        Merged,  // changed, and the number's several stored rows made one
    };

    struct Outcome
    {
        qint64 line = 0;
        qint64 other = 0;  // the line the reason names; for Why::Text the place of the row's texts
        quint32 key = 0;  // the number's digits, when keyed
        quint32 mask = 0;  // the columns that differ from the stored registration
        bool keyed = false;  // the row passed its checks: its number is `key`
        bool written = false;  // the row was stored (an unchanged row is not)
        bool importRecorded = false;  // an earlier row of the file added the number, and the trail has it
        Action action = Action::Added;
        Why why = Why::None;
    };

    // A refused row's number (its start) and reason.
    struct Texts
    {
        QString number;
        QString reason;
    };

    // The values a written row replaced in the columns it changed: a later row of the file
    // with its number is held to the registration stored before the import.
    struct Replaced
    {
        quint32 mask = 0;
        std::vector<QVariant> values;  // for each column of `mask`, in order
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
            return QStringLiteral("number already stored, with the same values");
        case Why::StoredSkipDiffers:
            if (outcome.mask == 0)
                return QStringLiteral("number already stored in several rows: left as stored (--on-conflict replace "
                                      "makes them one)");
            return QStringLiteral("number already stored with other values in %1: left as stored "
                                  "(--on-conflict replace takes the file's)")
                .arg(columnNames(outcome.mask, QLatin1StringView(", ")));
        case Why::ReplacedBy:
            return QStringLiteral("replaced by line %1 of the file").arg(outcome.other);
        case Why::Changed:
            return columnNames(outcome.mask, QLatin1StringView(", "));
        case Why::Merged:
            return outcome.mask == 0 ? QStringLiteral("the number's stored rows made one")
                                     : columnNames(outcome.mask, QLatin1StringView(", "))
                    + QStringLiteral("; the number's stored rows made one");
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
        bool write = false;  // to be stored (false for a row the store holds already)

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
        pending.write = false;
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

    // Sets `outcome` to what replacing `original` (the registration stored before the import,
    // in `rows` rows) by `values` is: unchanged when their texts are the same (a spreadsheet
    // writes an empty text as nothing: the stored row is left as it is), else changed in every
    // column that differs at all, so that nothing is altered unreported.
    void classify(Outcome &outcome, const CandidateRow &original, std::size_t rows, const dao::Utf8Row &values)
    {
        const Difference difference = differing(original, values);
        outcome.mask = difference.any;
        if (difference.text == 0 && rows <= 1) {
            outcome.action = Action::Unchanged;
            outcome.why = Why::None;
            return;
        }
        outcome.action = Action::Changed;
        outcome.why = rows > 1 ? Why::Merged : Why::Changed;
        if (difference.text != 0 && m_totals.changesShown.size() < std::size_t(std::max(0, m_options.changesToShow))) {
            ChangeShown shown;
            shown.line = outcome.line;
            shown.number = numberText(outcome.key);
            for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
                if (difference.text & (1u << c))
                    shown.values.push_back({CandidateSchema::columns()[c], textOf(original[c]), textOf(values[c])});
            }
            m_totals.changesShown.push_back(std::move(shown));
        }
    }

    void flush()
    {
        const QSet<quint32> stored = storedNumbers();
        // The rows the store holds now of the batch's stored numbers, before this batch changes any.
        QHash<quint32, std::vector<CandidateRow>> current;
        if (m_options.onConflict != OnConflict::Fail) {
            for (const quint32 number : stored)
                current.insert(number, m_db.rows(numberText(number)));
        }
        // This batch's rows that are to be stored, by number: the latest one of each.
        QHash<quint32, std::size_t> inBatch;
        QSet<quint32> removals;
        for (std::size_t i = 0; i < m_used; ++i) {
            Pending &pending = m_batch[i];
            if (!pending.checked)
                continue;
            Outcome &outcome = m_outcomes[pending.outcome];
            const quint32 number = outcome.key;
            const dao::Utf8Row values = pending.values();
            std::optional<CandidateRow> original;  // the registration before the import, when one was stored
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
                case OnConflict::Replace: {
                    const auto same = inBatch.constFind(number);
                    if (first.action == Action::Added) {
                        outcome.action = Action::Added;
                        outcome.why = Why::None;
                        // Written by an earlier batch, the first row's addition is in the trail
                        // already: the number is added once, however many rows of the file hold it.
                        outcome.importRecorded = (first.written && same == inBatch.cend()) || first.importRecorded;
                    } else {
                        // The store holds the earlier row when it was written by an earlier
                        // batch; its changed columns are put back to what the store held.
                        const std::vector<CandidateRow> &now = current[number];
                        original = now.empty() ? CandidateRow() : now.front();
                        std::size_t rows = now.size();
                        if (first.written && same == inBatch.cend()) {
                            const Replaced &was = m_replaced[number];
                            std::size_t k = 0;
                            for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
                                if (was.mask & (1u << c))
                                    (*original)[c] = was.values[k++];
                            }
                            rows = 1;
                        }
                        classify(outcome, *original, rows, values);
                    }
                    pending.write = outcome.action != Action::Unchanged || first.written;
                    if (pending.write) {
                        if (same != inBatch.cend())
                            m_batch[*same].dropped = true;
                        removals.insert(number);
                    }
                    first.action = Action::Superseded;
                    first.why = Why::ReplacedBy;
                    first.other = outcome.line;
                    break;
                }
                }
            } else if (stored.contains(number)) {
                switch (m_options.onConflict) {
                case OnConflict::Fail:
                    outcome.action = Action::Refused;
                    outcome.why = Why::StoredFail;
                    ++m_refused;
                    pending.checked = false;
                    continue;
                case OnConflict::Skip: {
                    const std::vector<CandidateRow> &now = current[number];
                    outcome.action = Action::Skipped;
                    outcome.mask = now.empty() ? 0 : differing(now.front(), values).text;
                    outcome.why = outcome.mask != 0 || now.size() > 1 ? Why::StoredSkipDiffers : Why::StoredSkip;
                    pending.checked = false;
                    continue;
                }
                case OnConflict::Replace: {
                    const std::vector<CandidateRow> &now = current[number];
                    original = now.empty() ? CandidateRow() : now.front();
                    classify(outcome, *original, now.size(), values);
                    pending.write = outcome.action != Action::Unchanged;
                    if (pending.write)
                        removals.insert(number);
                    break;
                }
                }
            } else {
                outcome.action = Action::Added;
                outcome.why = Why::None;
                pending.write = true;
            }
            outcome.written = pending.write;
            if (pending.write && original) {
                Replaced was;
                was.mask = differing(*original, values).any;
                for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
                    if (was.mask & (1u << c))
                        was.values.push_back((*original)[c]);
                }
                m_replaced.insert(number, std::move(was));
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

    // The rows to store, in file order; the trail records an added row as imported and a
    // changed one as a change with its columns.
    void insertRows()
    {
        m_rows.clear();
        m_numbers.clear();
        std::vector<std::pair<QString, quint32>> changes;
        for (std::size_t i = 0; i < m_used; ++i) {
            const Pending &pending = m_batch[i];
            if (!pending.checked || pending.dropped || !pending.write)
                continue;
            m_rows.push_back(pending.values());
            const Outcome &outcome = m_outcomes[pending.outcome];
            if (outcome.action == Action::Added) {
                if (!outcome.importRecorded)
                    m_numbers.push_back(m_rows.back()[CandidateSchema::ss_no]);
            } else
                changes.emplace_back(numberText(outcome.key), outcome.mask);
        }
        if (m_rows.empty())
            return;
        m_db.insertRowsUtf8(m_rows);
        m_db.auditUtf8(dao::Audit::kImport, m_numbers);
        for (const auto &[number, mask] : changes)
            m_db.auditChange(number, columnNames(mask));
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
    std::vector<QByteArrayView> m_numbers;  // and the numbers of those added
    // Every row of the file in order, and for each number the row of the file that holds it now.
    std::vector<Outcome> m_outcomes;
    std::vector<Texts> m_texts;
    QHash<quint32, std::size_t> m_fromFile;
    QHash<quint32, Replaced> m_replaced;
    qint64 m_refused = 0;  // rows refused so far (a row may be refused only once)
    const QDate m_today = FormCheck::today();  // read once: the clock's date reads the time zone's file
    QByteArray m_birthDate;  // a row's birth date brought to MM/DD/YYYY, until the row is copied
    QByteArray m_sex;
};

// A record of empty fields only: a spreadsheet's empty row.
bool emptyRecord(const Csv::ByteRecord &record)
{
    for (qsizetype i = 0; i < record.size(); ++i) {
        if (!record.field(i).isEmpty())
            return false;
    }
    return true;
}

}  // namespace

ImportTotals importCsv(dao::Database &db, QIODevice &in, const ImportOptions &options, ImportObserver &observer)
{
    // A spreadsheet's own file, or UTF-16 text, is named for what it is.
    const Csv::Kind kind = Csv::recognise(in.peek(4096));
    if (kind.fault != Csv::Fault::Other)
        throw Csv::FileError(1, QStringLiteral("the file is %1, not CSV text in UTF-8").arg(kind.name), kind.fault);
    Csv::Reader reader(in, options.csv);
    ImportTotals totals;
    const std::vector<int> order = readHeader(reader, options, totals.ignoredColumns);
    const bool unnamedLast = !order.empty() && order.back() == kUnnamed;
    // The field of each column of the table (the header names each exactly once).
    std::array<int, CandidateSchema::kColumnCount> fieldOf{};
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (order[i] >= 0)
            fieldOf[order[i]] = int(i);
    }
    const int numberField = fieldOf[CandidateSchema::ss_no];
    const auto fields = qsizetype(order.size());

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
        if (emptyRecord(record)) {
            ++totals.emptyRows;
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
                            QStringLiteral("%1 fields where the header has %2: a value that holds the delimiter goes "
                                           "in quotes, and every row has a field for each column")
                                .arg(record.size())
                                .arg(fields));
        } else if (unnamedLast && !record.field(fields - 1).isEmpty()) {
            totals.unnamedColumnIgnored = false;
            importer.refuse(
                reader.recordLine(), shownNumber(record.field(numberField)),
                QStringLiteral("a value in the header's last column, which has no name: name the column and "
                               "leave it out with --ignore-columns, or empty it"));
        } else {
            importer.take(record, fieldOf, reader.recordLine());
        }
        if (totals.rows % 512 == 0)
            observer.progress(totals.rows, reader.bytesRead());
    }
    importer.finish();
    observer.progress(totals.rows, reader.bytesRead());
    totals.utf8In8Bit = {reader.utf8Fields(), reader.firstUtf8Line()};

    const bool refusedUnderFail = options.onConflict == OnConflict::Fail && importer.anyRefused();
    const bool commit = !options.dryRun && !refusedUnderFail;
    if (commit) {
        transaction.commit();
        // A look-up right after must not be planned on the statistics of a table a fraction of
        // the size (or of none).
        if (totals.rows > 0)
            totals.statisticsRefreshed = db.refreshStatistics();
    }
    importer.report(commit);
    return totals;
}

}  // namespace OfficerStore
