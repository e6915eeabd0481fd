#pragma once

#include "db/Database.h"

#include <QString>
#include <QVariant>

#include <optional>

namespace dao {

// The dynaset row set of the component over tblCandidate: a current row held in memory, moved
// by MoveFirst and findFirst, and new rows added with AddNew, Collect and Update.
class Recordset
{
public:
    // Reads the first row, so that BOF and EOF say whether the table holds any.
    explicit Recordset(Database &db);
    ~Recordset();

    // Both true: the row set holds no rows (as of its last read).
    bool BOF() const
    {
        settle();
        return m_bof;
    }
    bool atEOF() const  // EOF is a C library macro
    {
        settle();
        return m_eof;
    }

    // The first row becomes current. It is read when first needed: a findFirst that follows
    // at once and finds its row spares that read.
    void MoveFirst();
    // The first row of `number` becomes current, or NoMatch() is true and the current row
    // stays. The number is bound, whatever it holds.
    void findFirst(const QString &number);
    bool NoMatch() const
    {
        settle();
        return m_noMatch;
    }

    // The current row's value of a column (named without regard to letter case): text, or a
    // null QVariant. ErrNoCurrentRow without a current row, ErrUnknownField for another name.
    QVariant Fields(const QString &column) const;
    // The current row, all 24 columns (ErrNoCurrentRow without one).
    CandidateRow currentRow() const;

    // A new row: AddNew, then Collect once per column given (the last value counts; columns
    // not given are NULL), then Update stores it (Database::addRow).
    void AddNew();
    void Collect(const QString &column, const QVariant &value);
    void Update();

    void Close();

private:
    // Reads the first row when a MoveFirst is still pending.
    void settle() const;
    void take(std::optional<CandidateRow> row, bool search) const;
    static int checkedColumn(const QString &column);

    Database &m_db;
    mutable CandidateRow m_current;
    mutable bool m_hasCurrent = false;
    mutable bool m_bof = true;
    mutable bool m_eof = true;
    mutable bool m_noMatch = false;
    // A MoveFirst not yet read; after a findFirst without a match, NoMatch() stays true.
    enum class Pending { None, First, FirstAfterFind };
    mutable Pending m_pendingFirst = Pending::None;
    bool m_adding = false;
    CandidateRow m_new;
};

}  // namespace dao
