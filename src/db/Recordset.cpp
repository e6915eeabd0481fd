/*
 * Keeps one row of the candidate table in memory, along with the BOF, EOF and NoMatch flags. Every
 * read result passes through take(). MoveFirst only records a pending read; settle() runs it
 * before any accessor reports state, and a findFirst that follows at once and finds its row drops
 * that read. AddNew, Collect and Update build a row in m_new and hand it to Database::addRow.
 */
#include "db/Recordset.h"

#include <utility>

namespace dao {

Recordset::Recordset(Database &db) : m_db(db)
{
    take(m_db.firstRow(), false);
}

Recordset::~Recordset() = default;

void Recordset::take(std::optional<CandidateRow> row, bool search) const
{
    m_noMatch = !row;
    if (row) {
        m_current = std::move(*row);
        m_hasCurrent = true;
        m_bof = m_eof = false;
    } else if (!search) {
        m_hasCurrent = false;
        m_bof = m_eof = true;
    }
}

void Recordset::settle() const
{
    const Pending pending = std::exchange(m_pendingFirst, Pending::None);
    if (pending == Pending::None)
        return;
    // take() sets NoMatch false whenever the first row exists. After a missed findFirst, the saved
    // value restores the true that the search reported.
    const bool noMatch = m_noMatch;
    take(m_db.firstRow(), false);
    if (pending == Pending::FirstAfterFind)
        m_noMatch = noMatch;
}

void Recordset::MoveFirst()
{
    m_pendingFirst = Pending::First;
}

void Recordset::findFirst(const QString &number)
{
    // Without a match the current row stays where the search began: a pending first row
    // stays pending.
    const bool fromFirst = std::exchange(m_pendingFirst, Pending::None) != Pending::None;
    // Example: MoveFirst, then findFirst("X"). If X is found, the pending first-row read is never
    // run. If X is missing, the read stays pending as FirstAfterFind.
    take(m_db.lookup(number), true);
    if (fromFirst && m_noMatch)
        m_pendingFirst = Pending::FirstAfterFind;
}

int Recordset::checkedColumn(const QString &column)
{
    const int index = CandidateSchema::columnIndex(column);
    if (index < 0)
        throw DaoError(ErrUnknownField, QStringLiteral("Item not found in this collection: %1.").arg(column));
    return index;
}

QVariant Recordset::Fields(const QString &column) const
{
    settle();
    if (!m_hasCurrent)
        throw DaoError(ErrNoCurrentRow, QStringLiteral("No current record."));
    return m_current[checkedColumn(column)];
}

CandidateRow Recordset::currentRow() const
{
    settle();
    if (!m_hasCurrent)
        throw DaoError(ErrNoCurrentRow, QStringLiteral("No current record."));
    return m_current;
}

void Recordset::AddNew()
{
    m_adding = true;
    m_new = {};
}

void Recordset::Collect(const QString &column, const QVariant &value)
{
    if (!m_adding)
        throw DaoError(ErrRefused, QStringLiteral("Update or CancelUpdate without AddNew or Edit."));
    // An unknown column throws before anything is stored. Collecting the same column twice keeps
    // the last value.
    m_new[checkedColumn(column)] = value;
}

void Recordset::Update()
{
    if (!m_adding)
        throw DaoError(ErrRefused, QStringLiteral("Update or CancelUpdate without AddNew or Edit."));
    m_adding = false;
    // m_new is emptied here, so the next AddNew starts from a row of nulls.
    const CandidateRow row = std::exchange(m_new, {});
    m_db.addRow(row);
    // The added row does not become current. Only BOF and EOF change, to say that rows exist.
    m_bof = m_eof = false;
}

void Recordset::Close()
{
    // Dropping the pending MoveFirst means settle() reads nothing later, so Fields throws
    // ErrNoCurrentRow after Close.
    m_pendingFirst = Pending::None;
    m_hasCurrent = false;
    m_current = {};
    m_adding = false;
    m_new = {};
}

}  // namespace dao
