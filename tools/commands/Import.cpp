// candidate-db import: a CSV file into the store, in one transaction.

#include "Commands.h"

#include "Errors.h"
#include "ImportReport.h"
#include "NewFile.h"
#include "Output.h"
#include "StoreOptions.h"
#include "Terminal.h"
#include "format/Csv.h"
#include "officer/OfficerStore.h"
#include "record/CandidateSchema.h"

#include <QFile>

#include <cstdio>
#include <optional>
#include <sys/stat.h>

using OfficerStore::OnConflict;
using Terminal::print;
using Terminal::printable;

namespace Commands {

namespace {

// What to do about a file the reader refused.
QString hint(Csv::Fault fault)
{
    // Advice for each fault the CSV reader can report, added after its message in the error line.
    switch (fault) {
    case Csv::Fault::NotUtf8:
        return QStringLiteral("the file is not UTF-8: a file saved by Excel or another Windows program reads with "
                              "--encoding windows-1252, an ISO-8859-1 file with --encoding latin1");
    case Csv::Fault::NotInEncoding:
        return QStringLiteral("try --encoding latin1, or --encoding utf-8 if the file is UTF-8");
    case Csv::Fault::MarkOfUtf8:
        return QStringLiteral("the file is UTF-8: leave out --encoding, or give --encoding utf-8");
    case Csv::Fault::Nul:
        // The NUL advice points at mdb-export's binary columns and at --ignore-columns for leaving
        // one out.
        return QStringLiteral("a text file holds no NUL byte; for binary columns of mdb-export, run mdb-export -b "
                              "strip (and leave such a column out with --ignore-columns)");
    case Csv::Fault::Workbook:
        return QStringLiteral("open it in its spreadsheet and save it as CSV UTF-8 (\"Text CSV\" with the character "
                              "set UTF-8 and the field delimiter ','), then import that file");
    case Csv::Fault::Utf16:
        return QStringLiteral("save it as CSV UTF-8, or convert it: iconv -f UTF-16 -t UTF-8 FILE > FILE.csv");
    case Csv::Fault::HeaderCommas:
        return QStringLiteral("the file's fields are separated by commas: leave out --delimiter, or give --delimiter "
                              "','");
    case Csv::Fault::Unclosed:
        return QStringLiteral("a quote opens this field and none closes it: a quote inside a quoted field is "
                              "written twice");
    case Csv::Fault::QuoteInUnquoted:
        return QStringLiteral("put the field in quotes and write the quote inside it twice");
    case Csv::Fault::TextAfterQuote:
        return QStringLiteral("a quoted field ends at its closing quote: write a quote inside it twice");
    case Csv::Fault::LoneCarriageReturn:
        return QStringLiteral("lines end with CR alone (an old Mac file): convert the file to LF or CRLF line ends "
                              "(for example with mac2unix), or quote a field that holds a carriage return");
    // An over-long field is taken as a sign of a missing quote.
    case Csv::Fault::TooLong:
        return QStringLiteral("a quote may be missing, so that one field swallows the lines after it");
    case Csv::Fault::CutShort:
        return QStringLiteral("the file looks cut short: copy or export it again");
    case Csv::Fault::HeaderSemicolons:
        return QStringLiteral("the file's fields are separated by semicolons: give --delimiter ';'");
    case Csv::Fault::HeaderTabs:
        return QStringLiteral("the file's fields are separated by tabs: give --delimiter tab");
    // Read and Other give no advice. The empty string makes the error line end at the reader's own
    // message.
    case Csv::Fault::Read:
    case Csv::Fault::Other:
        break;
    }
    // Also reached for a value outside the listed cases, which gives no advice.
    return {};
}

// Turns the options into ImportOptions and refuses a bad value before the input is even opened. It
// then opens the input and the optional report, and runs OfficerStore::importCsv. Last come notes,
// warnings and the summary on stderr. The result is kPartly when any row was refused or skipped.
int importFile(dao::Database &db, const QString &source, const QCommandLineParser &options)
{
    OfficerStore::ImportOptions importOptions;
    importOptions.dryRun = options.isSet(QStringLiteral("dry-run"));
    // The option defaults to "fail", so an absent option reads as fail. The comparison keeps case,
    // so "Skip" is refused.
    const QString onConflict = options.value(QStringLiteral("on-conflict"));
    if (onConflict == QLatin1String("fail"))
        importOptions.onConflict = OnConflict::Fail;
    else if (onConflict == QLatin1String("skip"))
        importOptions.onConflict = OnConflict::Skip;
    else if (onConflict == QLatin1String("replace"))
        importOptions.onConflict = OnConflict::Replace;
    else
        return Errors::usage(QStringLiteral("import"), QStringLiteral("--on-conflict is skip, replace or fail"));
    // Lowered first, so "UTF-8" and "Latin1" are accepted. The default is utf-8.
    const QString encoding = options.value(QStringLiteral("encoding")).toLower();
    if (encoding == QLatin1String("utf-8") || encoding == QLatin1String("utf8"))
        importOptions.csv.encoding = Csv::Encoding::Utf8;
    else if (encoding == QLatin1String("windows-1252") || encoding == QLatin1String("cp1252"))
        importOptions.csv.encoding = Csv::Encoding::Windows1252;
    else if (encoding == QLatin1String("latin1") || encoding == QLatin1String("iso-8859-1"))
        importOptions.csv.encoding = Csv::Encoding::Latin1;
    else
        return Errors::usage(QStringLiteral("import"), QStringLiteral("--encoding is utf-8, windows-1252 or latin1"));
    // "tab", or a literal tab character, gives '\t'. The default is a comma.
    const QString delimiter = options.value(QStringLiteral("delimiter"));
    if (delimiter == QLatin1String(","))
        importOptions.csv.delimiter = ',';
    else if (delimiter == QLatin1String(";"))
        importOptions.csv.delimiter = ';';
    else if (delimiter == QLatin1String("tab") || delimiter == QLatin1String("\t"))
        importOptions.csv.delimiter = '\t';
    else
        return Errors::usage(QStringLiteral("import"), QStringLiteral("--delimiter is ',', ';' or tab"));
    // The option may be repeated, and each value is split at commas: "--ignore-columns ID,photo
    // --ignore-columns x" gives ID, photo and x. Empty pieces are dropped.
    for (const QString &list : options.values(QStringLiteral("ignore-columns"))) {
        for (const QString &name : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            // Trimmed, so "ID, photo" works.
            const QString column = name.trimmed();
            // A name that matches any schema column, in any case, is refused, because every import
            // needs those columns.
            for (const QString &known : CandidateSchema::columns()) {
                if (column.compare(known, Qt::CaseInsensitive) == 0)
                    return Errors::usage(QStringLiteral("import"),
                                         QStringLiteral("--ignore-columns names %1, one of the 24 columns every "
                                                        "import needs")
                                             .arg(printable(column)));
            }
            importOptions.ignoreColumns << column;
        }
    }
    // Whether the dry run's list shows numbers in full. It is read here and used by
    // Output::shownNumber below.
    const bool reveal = Output::revealed(options);
    // A dry run shows the first rows it would change, value by value.
    if (importOptions.dryRun)
        importOptions.changesToShow = 10;

    // Without --century the ImportOptions default stays, and by the option's help a two-digit year
    // is then refused.
    if (options.isSet(QStringLiteral("century"))) {
        const QString century = options.value(QStringLiteral("century"));
        if (century != QLatin1String("19") && century != QLatin1String("20"))
            return Errors::usage(QStringLiteral("import"),
                                 QStringLiteral("--century is 19 (two-digit years of the 1900s) or 20 (of the 2000s)"));
        // Only "19" or "20" get this far, giving 19 or 20.
        importOptions.century = century.toInt();
    }

    const bool fromStdin = source == QLatin1String("-");
    const QString shownSource = fromStdin ? QStringLiteral("standard input") : printable(source);
    QFile input;
    // For "-" the QFile wraps stdin with DontCloseHandle, so closing it leaves stdin open.
    // Otherwise the comma operator sets the name first and then opens the file.
    const bool opened = fromStdin ? input.open(stdin, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)
                                  : (input.setFileName(source), input.open(QIODevice::ReadOnly));
    if (!opened)
        return Errors::say(QStringLiteral("cannot read %1: %2").arg(shownSource, input.errorString()));
    struct stat info
    {
    };
    // The byte size of a regular file only. A pipe, or a failed fstat, gives 0, and that is what
    // ImportReport receives.
    const qint64 size = ::fstat(input.handle(), &info) == 0 && S_ISREG(info.st_mode) ? qint64(info.st_size) : 0;

    QString fault;
    std::optional<NewFile> reportFile;
    // Read before the isSet test, because the path is also used below in the error for a report
    // that could not be written.
    const QString reportPath = options.value(QStringLiteral("report"));
    if (options.isSet(QStringLiteral("report"))) {
        // The report file is opened before the import, so an unusable report path stops everything
        // before any row is read.
        reportFile.emplace(reportPath);
        if (!reportFile->open(fault))
            return Errors::say(fault);
    }
    // -1 stands for no report file, so the outcomes go to the standard error, as the option's help
    // says.
    ImportReport report(reportFile ? reportFile->fd() : -1, size);
    OfficerStore::ImportTotals totals;
    try {
        // importCsv runs the whole import. A Csv::FileError ends it, and the message states that
        // nothing was imported.
        totals = OfficerStore::importCsv(db, input, importOptions, report);
    } catch (const Csv::FileError &failure) {
        // The progress display is cleared before the error line is printed.
        report.clearProgress();
        QString place = QStringLiteral("line %1").arg(failure.line());
        if (failure.column() > 0) {
            place += QStringLiteral(", column %1").arg(failure.column());
            if (!failure.columnName().isEmpty())
                place += QStringLiteral(" (%1)").arg(printable(failure.columnName()));
        }
        const QString what = hint(failure.fault());
        // The whole line reads: source, place, the reader's message, "; " with advice when there
        // is any, then "; nothing imported".
        return Errors::say(QStringLiteral("%1: %2: %3%4; nothing imported")
                               .arg(shownSource, place, printable(failure.message()),
                                    what.isEmpty() ? QString() : QStringLiteral("; ") + what));
    }

    // The first case that holds wins. An empty file reports no rows even on a dry run, and a
    // commit is named before a dry run.
    QString result;
    if (totals.rows == 0)
        result = QStringLiteral("the file has no rows: nothing imported");
    else if (totals.committed)
        result = QStringLiteral("committed");
    else if (totals.dryRun)
        result = QStringLiteral("dry run: rolled back, the store is unchanged");
    else
        result = QStringLiteral("refused rows under --on-conflict fail: rolled back, the store is unchanged");
    // finish writes the outcome. The report is published only when it was written in full. Neither
    // failure changes the exit status: the fault is only said.
    const bool reportWritten = report.finish(totals, result);
    if (reportFile && reportWritten && !reportFile->publish(fault))
        Errors::say(fault);
    else if (!reportWritten)
        Errors::say(QStringLiteral("cannot write the report %1").arg(printable(reportPath)));

    // Errors::say's result is ignored here, so these notes and warnings leave the exit status
    // alone.
    if (totals.unnamedColumnIgnored)
        Errors::say(QStringLiteral("note: the header's last column has no name and every row leaves it empty: it "
                                   "was ignored"),
                    Exit::kDone);
    // One column reads "the column ID of the file was left out", and two read "the columns ID,
    // photo of the file were left out".
    if (!totals.ignoredColumns.isEmpty())
        Errors::say(QStringLiteral("note: the column%1 %2 of the file %3 left out, as --ignore-columns asks")
                        .arg(totals.ignoredColumns.size() > 1 ? QStringLiteral("s") : QString(),
                             printable(totals.ignoredColumns.join(QStringLiteral(", "))),
                             totals.ignoredColumns.size() > 1 ? QStringLiteral("were") : QStringLiteral("was")),
                    Exit::kDone);
    // Values that read, but not as they were written.
    if (totals.utf8In8Bit.values > 0)
        Errors::say(QStringLiteral("warning: %1 in this file %2 valid UTF-8 (first at line %3), read as --encoding %4 "
                                   "gives such text as \"ZoÃ«\": if the file is UTF-8, import it again without "
                                   "--encoding")
                        .arg(Output::plural(totals.utf8In8Bit.values, QStringLiteral("value")),
                             totals.utf8In8Bit.values > 1 ? QStringLiteral("are") : QStringLiteral("is"))
                        .arg(totals.utf8In8Bit.firstLine)
                        .arg(options.value(QStringLiteral("encoding"))),
                    Exit::kDone);
    // Counts values with a question mark beside a letter, a sign of letters lost in an earlier
    // export.
    if (totals.questionMarks.values > 0)
        Errors::say(QStringLiteral("warning: %1 of names, addresses or cities %2 a \"?\" beside a letter (first at "
                                   "line %3): letters the file's encoding lacks (a Windows-1252 export of \"Łukasz\" "
                                   "gives \"?ukasz\"); export the file again as CSV UTF-8")
                        .arg(Output::plural(totals.questionMarks.values, QStringLiteral("value")),
                             totals.questionMarks.values > 1 ? QStringLiteral("hold") : QStringLiteral("holds"))
                        .arg(totals.questionMarks.firstLine),
                    Exit::kDone);

    // The words set beside each count, picked by actionWords from the totals.
    const ActionWords words = actionWords(totals);
    // Single-argument arg calls each replace the lowest-numbered placeholder still open, and %10
    // and %11 are read as two-digit markers. So the eleven calls fill %1 to %11 in order.
    QString line = QStringLiteral("%1 read: %2 %3, %4 %5, %6 %7, %8 %9, %10 %11")
                       .arg(Output::plural(totals.rows, QStringLiteral("row")))
                       .arg(totals.added)
                       .arg(words.added)
                       .arg(totals.changed)
                       .arg(words.changed)
                       .arg(totals.unchanged)
                       .arg(words.unchanged)
                       .arg(totals.skipped)
                       .arg(words.skipped)
                       .arg(totals.refused)
                       .arg(words.refused);
    // Added only when some row of the file was replaced by a later row with the same number.
    if (totals.superseded > 0)
        line += QStringLiteral(", %1 %2 by a later row of the file").arg(totals.superseded).arg(words.superseded);
    // Listed in parentheses only when there are any, for example "(2 blank lines, 1 empty row
    // ignored)".
    QStringList ignored;
    if (totals.blankLines > 0)
        ignored << Output::plural(totals.blankLines, QStringLiteral("blank line"));
    if (totals.emptyRows > 0)
        ignored << Output::plural(totals.emptyRows, QStringLiteral("empty row"));
    if (!ignored.isEmpty())
        line += QStringLiteral(" (%1 ignored)").arg(ignored.join(QStringLiteral(", ")));
    line += QStringLiteral("; ") + result;
    // The count of rows stored is given only after a commit.
    if (totals.committed)
        line += QStringLiteral(", %1 stored").arg(Output::plural(totals.stored, QStringLiteral("row")));
    print(stderr, line);
    if (totals.changed > 0) {
        QStringList columns;
        // columnChanges is indexed by schema position, 0 to kColumnCount-1. Each column with a
        // nonzero count is listed as "NAME COUNT", in schema order.
        for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
            if (totals.columnChanges[c] > 0)
                columns << QStringLiteral("%1 %2").arg(CandidateSchema::columns()[c]).arg(totals.columnChanges[c]);
        }
        print(stderr,
              QStringLiteral("%1 %2, in the columns: %3")
                  .arg(Output::plural(totals.changed, QStringLiteral("row")), words.changed,
                       columns.join(QStringLiteral(", "))));
    }
    // Rows skipped under skip whose values differ from the stored registration. The message says
    // replace would take the file's values.
    if (totals.skippedDiffering > 0)
        print(stderr,
              QStringLiteral("%1 of the skipped rows %2 from the stored registration and %3 left as stored: "
                             "--on-conflict replace takes the file's values")
                  .arg(totals.skippedDiffering)
                  .arg(totals.skippedDiffering > 1 ? QStringLiteral("differ") : QStringLiteral("differs"),
                       totals.skippedDiffering > 1 ? QStringLiteral("were") : QStringLiteral("was")));
    // Empty unless importCsv collected changes, which this function asks for only on a dry run,
    // for up to 10 rows.
    if (!totals.changesShown.empty()) {
        print(stderr,
              QStringLiteral("the first %1 that would change, the stored value and the file's:")
                  .arg(Output::plural(qint64(totals.changesShown.size()), QStringLiteral("row"))));
        for (const OfficerStore::ChangeShown &change : totals.changesShown) {
            print(stderr,
                  QStringLiteral("line %1: %2").arg(change.line).arg(Output::shownNumber(change.number, reveal)));
            for (const auto &value : change.values)
                print(stderr,
                      QStringLiteral("  %1: \"%2\" -> \"%3\"")
                          .arg(value.column, printable(value.stored, true), printable(value.file, true)));
        }
    }
    // An empty optional prints nothing. true and false each get their own line.
    if (totals.statisticsRefreshed)
        print(stderr,
              *totals.statisticsRefreshed
                  ? QStringLiteral("the server's statistics of the table were updated")
                  : QStringLiteral("the server's statistics of the table were not updated: only the table's "
                                   "owner may gather them; until the server does so itself, the owner may "
                                   "run ANALYZE tblCandidate"));
    // Any refused or skipped row makes the result partly done. A dry run with none of either is
    // done.
    return totals.refused > 0 || totals.skipped > 0 ? Exit::kPartly : Exit::kDone;
}

}  // namespace

Command import()
{
    // One FILE or "-", with the store options and the import options. Both the encoding and the
    // delimiter have defaults.
    return {QStringLiteral("import"),
            QStringLiteral("FILE|- [--dry-run] [--on-conflict skip|replace|fail] [--report FILE]\n"
                           "       [--encoding utf-8|windows-1252|latin1] [--delimiter ','|';'|tab] [--century 19|20]\n"
                           "       [--ignore-columns NAME,...] [--reveal] [STORE]"),
            QStringLiteral("  One transaction: a file error (exit 2) imports nothing, and so does a refused row under\n"
                           "  --on-conflict fail (the default). Every row is reported once the outcome is known (on a\n"
                           "  terminal, the refused ones); a replace names the columns it changed, and leaves a row\n"
                           "  that holds the stored values untouched."),
            StoreOptions::options()
                << QCommandLineOption(QStringLiteral("dry-run"), QStringLiteral("check everything, then roll back"))
                << QCommandLineOption(QStringLiteral("on-conflict"),
                                      QStringLiteral("for a number already stored or already in the file: fail (the "
                                                     "default), skip or replace"),
                                      QStringLiteral("WHAT"), QStringLiteral("fail"))
                << QCommandLineOption(QStringLiteral("report"),
                                      QStringLiteral("the outcome of every row as a new CSV file instead of on the "
                                                     "standard error"),
                                      QStringLiteral("FILE"))
                << QCommandLineOption(QStringLiteral("encoding"),
                                      QStringLiteral("utf-8 (the default), windows-1252 (Excel on Windows) or latin1"),
                                      QStringLiteral("NAME"), QStringLiteral("utf-8"))
                << QCommandLineOption(QStringLiteral("century"),
                                      QStringLiteral("the century of every two-digit year of a birth date: 19 "
                                                     "(1900s) or 20; without it such a date is refused"),
                                      QStringLiteral("CC"))
                << QCommandLineOption(QStringLiteral("delimiter"),
                                      QStringLiteral("',' (the default), ';' (Excel in much of Europe) or tab"),
                                      QStringLiteral("CHAR"), QStringLiteral(","))
                << QCommandLineOption(QStringLiteral("ignore-columns"),
                                      QStringLiteral("columns of the file to leave out, comma-separated (an old "
                                                     "table's ID or photo)"),
                                      QStringLiteral("NAMES"))
                << Output::revealOption(),
            1,
            1,
            QStringLiteral("import needs one FILE, or - for the standard input"),
            [](const QCommandLineParser &options, const QStringList &args) {
                // importFile's result, run on the store from StoreOptions::withStore, is returned
                // as the exit status.
                return StoreOptions::withStore(
                    options, [&](dao::Database &db) { return importFile(db, args.first(), options); });
            }};
}

}  // namespace Commands
