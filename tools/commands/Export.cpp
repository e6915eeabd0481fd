// candidate-db export: the store as CSV or as an xlsx workbook.

#include "Commands.h"

#include "Errors.h"
#include "NewFile.h"
#include "Output.h"
#include "StoreOptions.h"
#include "Terminal.h"
#include "XlsxExport.h"
#include "officer/OfficerStore.h"

#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unistd.h>

using Terminal::print;
using Terminal::printable;

namespace Commands {

namespace {

// The option's name, shared by its declaration and by writeExport.
const QString kFormat = QStringLiteral("format");

// Makes sure the target's name and the format agree before anything is opened. Then it opens the
// target, writes the rows as xlsx or CSV, publishes the file and reports the row count. Every
// usage error returns before a file exists.
int writeExport(dao::Database &db, const QString &target, const QCommandLineParser &options)
{
    // "-" means the standard output. No suffix rules apply to it, and no file is made.
    const bool toStdout = target == QLatin1String("-");
    // The file's name says what a desktop will open it with: a workbook named .csv, or CSV
    // text named .xlsx, would open as garbage or not at all.
    const QString suffix = toStdout ? QString() : QFileInfo(target).suffix().toLower();
    // named is the format the suffix implies. The suffix is lowered first, so "roster.XLSX" gives
    // xlsx, while "roster.txt" or "roster" give an empty string.
    const QString named = suffix == QLatin1String("xlsx") ? QStringLiteral("xlsx")
        : suffix == QLatin1String("csv")                  ? QStringLiteral("csv")
                                                          : QString();
    // Any suffix other than csv, xlsx or txt is refused: "roster.xls" stops here. A name with no
    // suffix, or with .txt, passes and gets the --format or csv.
    if (!toStdout && named.isEmpty() && !suffix.isEmpty() && suffix != QLatin1String("txt"))
        return Errors::usage(QStringLiteral("export"),
                             QStringLiteral("%1: a name ending in .%2 is not a file this command writes; "
                                            "name it .csv or .xlsx")
                                 .arg(printable(target), printable(suffix)));
    // --format wins when given. Otherwise the format comes from the suffix, and failing that it is
    // csv.
    const QString format = options.isSet(kFormat) ? options.value(kFormat)
        : named.isEmpty()                         ? QStringLiteral("csv")
                                                  : named;
    if (format != QLatin1String("csv") && format != QLatin1String("xlsx"))
        return Errors::usage(QStringLiteral("export"), QStringLiteral("--format is csv or xlsx"));
    // A suffix and a --format that disagree are refused: "out.csv --format xlsx" stops here.
    // "out.txt --format xlsx" passes, because .txt names no format.
    if (!named.isEmpty() && format != named)
        return Errors::usage(QStringLiteral("export"),
                             QStringLiteral("%1 is named .%2 but --format is %3; name the file .%3 or leave "
                                            "--format out")
                                 .arg(printable(target), named, format));
    // The workbook cannot go to a pipe, since XlsxExport opens its output by file name.
    if (format == QLatin1String("xlsx") && toStdout)
        return Errors::usage(QStringLiteral("export"),
                             QStringLiteral("an xlsx workbook is written to a FILE, not to -"));
    QString fault;
    // A NewFile exists only for a named target. For "-", fd stays STDOUT_FILENO and nothing is
    // published.
    std::optional<NewFile> file;
    int fd = STDOUT_FILENO;
    if (!toStdout) {
        file.emplace(target);
        if (!file->open(fault))
            return Errors::say(fault);
        fd = file->fd();
    }

    qint64 rows = 0;
    qint64 formulaCells = 0;
    if (format == QLatin1String("xlsx")) {
        // file is set here, because xlsx to "-" was refused above. XlsxExport writes by name, so
        // it gets the name NewFile opened, not target.
        const std::optional<qint64> written = XlsxExport::write(db, file->openFileName(), fault);
        if (!written)
            return Errors::say(QStringLiteral("%1: %2; nothing was written").arg(printable(target), fault));
        rows = *written;
    } else {
        bool written = true;
        int writeError = 0;
        // exportCsv hands over its bytes in chunks. After the first failed write the rest are
        // dropped, and that write's errno is kept for the message. The export itself still runs to
        // its end.
        const OfficerStore::ExportTotals totals = OfficerStore::exportCsv(db, [&](const QByteArray &bytes) {
            if (written && !writeAll(fd, bytes.constData(), bytes.size())) {
                written = false;
                writeError = errno;
            }
        });
        // This returns before publish, so a partly written file is never published.
        if (!written)
            return Errors::say(QStringLiteral("cannot write %1: %2")
                                   .arg(toStdout ? QStringLiteral("the standard output") : printable(target),
                                        QString::fromLocal8Bit(std::strerror(writeError))));
        rows = totals.rows;
        formulaCells = totals.formulaCells;
    }
    // Published only once every byte is written. Standard output has nothing to publish.
    if (file && !file->publish(fault))
        return Errors::say(fault);
    // The count goes to stderr, so that with "-" the standard output holds only the CSV.
    print(stderr, QStringLiteral("exported %1").arg(Output::plural(rows, QStringLiteral("row"))));
    // The CSV stays exact (it is also how a store moves); a spreadsheet may run such cells.
    if (formulaCells > 0)
        print(stderr,
              QStringLiteral("candidate-db: note: %1 would run as a formula in a spreadsheet opening this CSV "
                             "(they begin with =, or with +, - or @ before something other than a number); for a "
                             "spreadsheet export with --format xlsx (every cell text)")
                  .arg(Output::plural(formulaCells, QStringLiteral("cell"))));
    // formulaCells is counted only on the CSV path, so an xlsx export never gets the note.
    return Exit::kDone;
}

}  // namespace

Command exportStore()
{
    // One FILE or "-", with the store options and --format.
    return {QStringLiteral("export"),
            QStringLiteral("FILE|- [--format csv|xlsx] [STORE]"),
            QStringLiteral("  CSV with a header row, exact for moving a store (the standard output with -), or an\n"
                           "  xlsx workbook for a spreadsheet, every cell text: a FILE named .xlsx is a workbook.\n"
                           "  A new FILE gets mode 0600, appears only once complete, and an existing one is never\n"
                           "  overwritten."),
            StoreOptions::options() << QCommandLineOption(kFormat, QStringLiteral("csv (the default) or xlsx"),
                                                          QStringLiteral("FORMAT")),
            1,
            1,
            QStringLiteral("export needs one FILE, or - for the standard output"),
            [](const QCommandLineParser &options, const QStringList &args) {
                // writeExport's result, run on the store that StoreOptions::withStore gives it, is
                // returned as the exit status.
                return StoreOptions::withStore(
                    options, [&](dao::Database &db) { return writeExport(db, args.first(), options); });
            }};
}

}  // namespace Commands
