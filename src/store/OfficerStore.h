#pragma once

#include "store/DataAccess.h"
#include "store/Registration.h"
#include "store/StoreLocation.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QIODevice;

// What the training officer does with a store of registrations as a whole beside the
// operations of the data-access layer (list, show and erase are Database::forEachRow, rows and
// eraseRows): export it as CSV and import such a file. Everything goes through the layer.
namespace OfficerStore {

// Opens the store at `location` and checks that it has the candidate table and its 24
// columns (Database::checkSchema). Throws dao::DaoError.
std::unique_ptr<dao::Database> open(const StoreLocation &location);

// The store as CSV: a header of the 24 column names, then every row in the order it was
// stored; a NULL is an empty field, an empty text `""`. `write` receives the text in pieces
// of bounded size. Returns the number of rows.
qint64 exportCsv(dao::Database &db, const std::function<void(const QByteArray &)> &write);

enum class OnConflict { Skip, Replace, Fail };
enum class Action { Added, Replaced, Skipped, Refused };
QString actionName(Action action);

struct ImportOptions
{
    OnConflict onConflict = OnConflict::Fail;
    bool dryRun = false;
};

// One data row of the file and what became of it. `number` is the file's ss_no text as it
// stands (empty when the row has none): the caller masks it.
struct RowOutcome
{
    qint64 line = 0;
    QString number;
    Action action = Action::Added;
    QString reason;
};

struct ImportTotals
{
    qint64 rows = 0;  // data rows read (blank lines not counted)
    qint64 added = 0;
    qint64 replaced = 0;
    qint64 skipped = 0;
    qint64 refused = 0;
    qint64 blankLines = 0;
    bool committed = false;  // false: nothing was changed
};

class ImportObserver
{
public:
    virtual ~ImportObserver() = default;
    virtual void row(const RowOutcome &outcome) = 0;
    // Called every few hundred rows with the rows and bytes read so far.
    virtual void progress(qint64 rows, qint64 bytesRead) { (void)rows, (void)bytesRead; }
};

// Imports the CSV read from `in` in one transaction. The header names the columns, in any
// order and letter case; every one of the 24 exactly once. Each row is held to the stored
// forms (StoredForms) and to `onConflict` for a number already stored, including one stored
// by an earlier row of the same file; values are stored exactly as they stand.
//
// The transaction is committed unless this is a dry run, or `onConflict` is Fail and some row
// was refused. Throws Csv::FileError for a fault of the file as a whole (the header, the
// encoding, the quoting), and dao::DaoError for a fault of the store: either way the store is
// unchanged.
ImportTotals importCsv(dao::Database &db, QIODevice &in, const ImportOptions &options, ImportObserver &observer);

}  // namespace OfficerStore
