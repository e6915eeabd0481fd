#pragma once

#include "db/Database.h"
#include "db/StoreLocation.h"
#include "format/Csv.h"
#include "record/Registration.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QIODevice;

// What the training officer does with a store of registrations as a whole beside the
// operations of the data-access layer (list, show and erase are Database::forEachRow, rows,
// eraseRows and clearTraces): export it as CSV and import such a file. Everything goes through
// the layer.
namespace OfficerStore {

// Opens the store at `location` and checks that it has the candidate table and its 24
// columns (Database::checkSchema) and that the role may run the officer's commands
// (Database::officerRefusal, ErrWrite). Throws dao::DaoError.
std::unique_ptr<dao::Database> open(const StoreLocation &location);

struct ExportTotals
{
    qint64 rows = 0;
    qint64 formulaCells = 0;  // texts a spreadsheet opening the CSV could run (Csv::spreadsheetWouldRun)
};

// The store as CSV: a header of the 24 column names, then every row in the order it was
// stored; a NULL is an empty field, an empty text `""`. `write` receives the text in pieces
// of bounded size.
ExportTotals exportCsv(dao::Database &db, const std::function<void(const QByteArray &)> &write);

enum class OnConflict { Skip, Replace, Fail };
// Changed and Unchanged: the row's number was stored, and the file's row was taken in its place
// (replace): changed when it differs from the stored registration, unchanged when it holds the
// same values, which are then left as they are. Superseded: the row was taken, then a later row
// of the file with its number replaced it.
enum class Action { Added, Changed, Unchanged, Superseded, Skipped, Refused };
QString actionName(Action action);

struct ImportOptions
{
    OnConflict onConflict = OnConflict::Fail;
    bool dryRun = false;
    // The century of a birth date's two-digit year (19: the 1900s); 0 refuses such a date.
    int century = 0;
    Csv::Options csv;
    // Columns of the header left out (an old table's key or photo), by name, in any letter case;
    // never one of the 24.
    QStringList ignoreColumns;
    // How many changed rows the totals show value by value (ImportTotals::changesShown).
    int changesToShow = 0;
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

// A changed row value by value: each altered column with the stored and the file's value.
struct ChangeShown
{
    qint64 line = 0;
    QString number;
    struct Value
    {
        QString column;
        QString stored;  // a NULL is shown as an empty text
        QString file;
    };
    std::vector<Value> values;
};

// A kind of value a file should not hold, counted with the first line that holds it.
struct Suspect
{
    qint64 values = 0;
    qint64 firstLine = 0;
};

// Counts of the rows by their final outcome: added, changed and unchanged rows are those of
// the file in the store at the end (a row replaced by a later row of the file counts as
// superseded).
struct ImportTotals
{
    qint64 rows = 0;  // data rows read (blank lines and empty rows not counted)
    qint64 added = 0;  // stored, a number the store did not hold
    qint64 changed = 0;  // stored in place of the store's rows of its number, which differed
    qint64 unchanged = 0;  // the store held the same registration: left as it was
    qint64 superseded = 0;
    qint64 skipped = 0;
    qint64 skippedDiffering = 0;  // of the skipped rows, those that differ from the stored registration
    qint64 refused = 0;
    qint64 blankLines = 0;
    qint64 emptyRows = 0;  // rows of empty fields only (",,,,"), as a spreadsheet writes them
    qint64 stored = 0;  // rows of the file in the store at the end: added + changed + unchanged, 0 unless committed
    // For each of the 24 columns, how many changed rows altered it.
    std::array<qint64, CandidateSchema::kColumnCount> columnChanges{};
    std::vector<ChangeShown> changesShown;  // the first ImportOptions::changesToShow changed rows
    QStringList ignoredColumns;  // as the header names them
    // Values that look mis-read: valid UTF-8 in a file read in an 8-bit encoding, and a "?"
    // beside a letter of a name, an address or a city (a letter that the encoding the file was
    // saved in lacks).
    Suspect utf8In8Bit;
    Suspect questionMarks;
    // A server's statistics after a committed import: gathered, or not for want of the right.
    std::optional<bool> statisticsRefreshed;
    bool unnamedColumnIgnored = false;  // a header's empty last column, empty in every row
    bool dryRun = false;
    bool committed = false;  // false: nothing was changed
};

class ImportObserver
{
public:
    virtual ~ImportObserver() = default;
    // Once the transaction is committed or rolled back; then row() for every row in file order.
    virtual void decided(const ImportTotals &totals) { (void)totals; }
    virtual void row(const RowOutcome &outcome) = 0;
    // Called every few hundred rows with the rows and bytes read so far.
    virtual void progress(qint64 rows, qint64 bytesRead) { (void)rows, (void)bytesRead; }
};

// Imports the CSV read from `in` in one transaction. The header names the columns, in any
// order and letter case; every one of the 24 exactly once, and the columns to ignore (and an
// empty last column, when no row fills it). Each row is held to the rule for a valid
// registration (RegistrationRule: the form's content rules, the stored forms) and to
// `onConflict` for a number already stored or taken by an earlier row of the same file (the
// reason names that row's line); values are stored exactly as they stand, but for a birth date
// brought to MM/DD/YYYY (RegistrationRule::wholeBirthDate) and a sex code in upper case, as the
// form stores them. A stored row replaced by different values is recorded in the trail as a
// change naming its columns; one replaced by the same values is left untouched.
//
// The transaction is committed unless this is a dry run, or `onConflict` is Fail and some row
// was refused; the observer hears of every row only then. Throws Csv::FileError for a fault
// of the file as a whole (not a text file, the header, the encoding, the quoting, a file that
// ends inside a record), and dao::DaoError for a fault of the store: either way the store is
// unchanged.
ImportTotals importCsv(dao::Database &db, QIODevice &in, const ImportOptions &options, ImportObserver &observer);

}  // namespace OfficerStore
