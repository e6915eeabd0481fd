// The training officer's commands. Each works on one store: --folder DIR (the database file in
// DIR), --server CONNINFO, or else the store this user's setting names.

#include "OfficerCommands.h"

#include "NewFile.h"
#include "Terminal.h"
#include "XlsxExport.h"
#include "format/Csv.h"
#include "officer/OfficerStore.h"
#include "platform/Settings.h"
#include "record/CandidateSchema.h"
#include "record/StoredForms.h"
#include "record/clsDatabaseAccess.h"
#include "validation/mdlDataValid.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using OfficerStore::Action;
using OfficerStore::OnConflict;
using Terminal::print;
using Terminal::printable;

namespace OfficerCommands {

namespace {

// Option names shared by the option definitions in storeOptions and commands and by every isSet
// and value lookup, so each name is spelled once.
const QString kFolder = QStringLiteral("folder");
const QString kServer = QStringLiteral("server");
const QString kFormat = QStringLiteral("format");
const QString kReveal = QStringLiteral("reveal");

// The two store options every command takes; storeLocation refuses both at once, and without
// either the user's setting decides.
QList<QCommandLineOption> storeOptions()
{
    return {
        QCommandLineOption(kFolder, QStringLiteral("the store is the file dbLocal.mdb in DIR"), QStringLiteral("DIR")),
        QCommandLineOption(kServer,
                           QStringLiteral("the store is on this PostgreSQL server (no password in it: use "
                                          "~/.pgpass)"),
                           QStringLiteral("CONNINFO"))};
}

// The one place that decides which store a command works on: the options, or else the store
// the control itself would open (a server setting, when it holds a text, replaces the folder).
// A connection string is held to the control's own rule (no password in it) either way.
std::optional<StoreLocation> storeLocation(const QCommandLineParser &options, QString &fault, int &status)
{
    // Every refusal below fails with Exit::kFailed, except the case of no store being set at all,
    // which alone returns Exit::kNoStore.
    status = Exit::kFailed;
    const QString folder = options.value(kFolder);
    const QString server = options.value(kServer);
    // Checked before anything is resolved, so naming both options never opens either store.
    if (options.isSet(kFolder) && options.isSet(kServer)) {
        fault = QStringLiteral("give --folder or --server, not both");
        return std::nullopt;
    }
    std::optional<StoreLocation> location;
    if (options.isSet(kServer)) {
        location = StoreLocation::server(server);
    } else if (options.isSet(kFolder)) {
        // A folder without the database file is refused here, before any open is tried.
        if (const auto path = Paths::findDatabaseFile(folder))
            location = StoreLocation::file(*path);
        else
            fault = QStringLiteral("no %1 in %2").arg(Paths::kDatabaseFileName, printable(folder));
    } else if (Settings::databaseServer().trimmed().isEmpty() && !Settings::hasDatabaseFolder()) {
        fault = QStringLiteral("no store is set for this user: give --folder DIR or --server CONNINFO, or record one "
                               "with candidate-db configure");
        status = Exit::kNoStore;
    } else {
        // Left to the same resolution the control uses; an empty result means the recorded folder
        // holds no database file.
        location = clsDatabaseAccess::configuredLocation();
        if (!location)
            fault = QStringLiteral("no %1 in %2 (the folder of this user's setting)")
                        .arg(Paths::kDatabaseFileName, printable(Settings::databaseFolder()));
    }
    if (location) {
        // Only a connection string is ever refused: one from the setting is the server setting.
        if (const auto refused = dao::checkLocation(*location)) {
            // The setting's name is added only when the text came from it; with --server the user
            // typed the text and the refusal is shown as it is.
            fault = options.isSet(kServer) ? *refused : QStringLiteral("the server setting: %1").arg(*refused);
            return std::nullopt;
        }
        // A warning about the connection is shown but does not stop the command; only
        // checkLocation refuses.
        if (location->isServer()) {
            if (const auto warning = dao::connectionWarning(location->target))
                Cli::error(*warning);
        }
    }
    return location;
}

QString where(const StoreLocation &location)
{
    // Passed through printable like every other text this file sends to a terminal, since a folder
    // name or connection text may hold control characters.
    return printable(location.describe());
}

// The text followed by blanks to `width` characters and two more.
QString padded(const QString &text, int width)
{
    // leftJustified never cuts a longer text, so a value wider than its column pushes the rest of
    // its line along; padded("Number", 11) gives the six letters, five blanks and then two more.
    return text.leftJustified(width) + QStringLiteral("  ");
}

QString shownNumber(const QString &number, bool reveal)
{
    // With --reveal the number is shown as stored; otherwise maskNumber hides all but its last
    // four digits, as the option's help shows.
    return reveal ? number : Privacy::maskNumber(number);
}

// The NUMBER argument, or with "-" the first line of the standard input: a number on the
// command line can be read by every local user (/proc/PID/cmdline).
bool takeNumber(const QString &arg, QString &number, QString &fault)
{
    // Any argument other than "-" is taken as typed and only checked below.
    number = arg;
    if (arg == QLatin1String("-")) {
        // The prompt goes to the standard error and only on a terminal, so a piped number is read
        // silently and the standard output stays clean.
        if (::isatty(STDIN_FILENO) == 1) {
            std::fputs("Number (###-##-####): ", stderr);
            std::fflush(stderr);
        }
        // fgets reads at most 63 bytes; a longer line is taken only in part.
        char line[64] = {};
        if (!std::fgets(line, sizeof line, stdin)) {
            fault = QStringLiteral("no NUMBER on the standard input");
            return false;
        }
        number = QString::fromUtf8(line);
        // Drops the line end, so both "123-45-6789\n" and a Windows pipe's "123-45-6789\r\n" give
        // "123-45-6789".
        while (number.endsWith(QLatin1Char('\n')) || number.endsWith(QLatin1Char('\r')))
            number.chop(1);
    }
    // The same check holds for a typed and for a piped number.
    if (!StoredForms::isStoredNumber(number)) {
        fault = QStringLiteral("NUMBER must be of the form ###-##-####");
        return false;
    }
    return true;
}

// --- list, show ---------------------------------------------------------------------------------

// A cell of list's CSV, which is meant to be opened and read: escaped like every listing, then
// neutralised as OWASP's "CSV Injection" advises (a leading apostrophe for a cell that a
// spreadsheet would run as a formula), and quoted whole.
QByteArray readableCsvCell(const QVariant &value)
{
    // A null value becomes an empty field with no quotes, while an empty text becomes "", so a
    // reader can still tell the two apart.
    if (value.isNull())
        return {};
    QString text = printable(value.toString());
    // A cell so flagged gains an apostrophe in front, for example =SUM(A1) becomes '=SUM(A1), so
    // list's CSV cell is then not an exact copy of the stored value.
    if (Csv::mayRunAsFormula(text))
        text.prepend(QLatin1Char('\''));
    // Every quote inside is doubled and the whole cell quoted: a"b becomes "a""b".
    return '"' + text.toUtf8().replace('"', "\"\"") + '"';
}

// JSON keeps every value exact; what a terminal would act on goes as JSON's own \uXXXX escape,
// which any JSON reader turns back into the character.
QByteArray terminalSafeJson(const QByteArray &json)
{
    const QString text = QString::fromUtf8(json);
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (Terminal::escaped(c.unicode()))
            out += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out.toUtf8();
}

int list(dao::Database &db, const QCommandLineParser &options)
{
    using Col = CandidateSchema::Column;
    // table is the default; any value other than the three is a usage error before the store is
    // read.
    const QString format = options.isSet(kFormat) ? options.value(kFormat) : QStringLiteral("table");
    if (format != QLatin1String("table") && format != QLatin1String("csv") && format != QLatin1String("json"))
        return Cli::usageError(QStringLiteral("list"), QStringLiteral("--format is table, csv or json"));
    const bool reveal = options.isSet(kReveal);
    // The five columns list shows, in this order, in every format.
    const Col columns[] = {Col::ss_no, Col::first_name, Col::last_name, Col::h_city, Col::o_name};
    QByteArray out;
    // Output is gathered in memory and written once it passes 64 KiB, or at the end when called
    // with true, instead of one write per row.
    auto flush = [&](bool always) {
        if (always || out.size() > 64 * 1024) {
            std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
            out.clear();
        }
    };
    // Counted so the JSON array knows whether a comma goes before an element.
    qint64 rows = 0;
    if (format == QLatin1String("table")) {
        // Header widths match the row widths below: 11 for the number, 30 for the name and 20 for
        // the city, each followed by two blanks.
        out += (padded(QStringLiteral("Number"), 11) + padded(QStringLiteral("Name"), 30)
                + padded(QStringLiteral("City"), 20) + QStringLiteral("Organisation\n"))
                   .toUtf8();
    } else if (format == QLatin1String("csv")) {
        QStringList names;
        for (Col c : columns)
            names << CandidateSchema::name(c);
        // CSV lines end with CRLF, the header and the rows alike.
        out += names.join(QLatin1Char(',')).toUtf8() + "\r\n";
    } else {
        // JSON is an array with one compact object per line.
        out += "[";
    }
    db.forEachRow([&](const CandidateRow &row) {
        // The number is masked before any format uses it, unless --reveal is given.
        const QString number = shownNumber(row[Col::ss_no].toString(), reveal);
        if (format == QLatin1String("table")) {
            // First and last names with their inner blanks trimmed, joined by one blank and
            // trimmed again, so a missing first name leaves no leading blank.
            const QString name = QStringList{mdlDataValid::trimSpaces(row[Col::first_name].toString()),
                                             mdlDataValid::trimSpaces(row[Col::last_name].toString())}
                                     .join(QLatin1Char(' '))
                                     .trimmed();
            // Built by concatenation: a stored text must not be read as a placeholder.
            out += (padded(printable(number), 11) + padded(printable(name), 30)
                    + padded(printable(row[Col::h_city].toString()), 20) + printable(row[Col::o_name].toString()))
                       .toUtf8();
            // Trailing blanks, left by the padding when the organisation is empty or by the stored
            // text itself, are cut.
            while (out.endsWith(' '))
                out.chop(1);
            out += '\n';
        } else if (format == QLatin1String("csv")) {
            bool first = true;
            for (Col c : columns) {
                if (!first)
                    out += ',';
                first = false;
                // The masked number replaces ss_no only when it is not null; a null number stays
                // null and so becomes an empty field.
                out += readableCsvCell(c == Col::ss_no && !row[c].isNull() ? QVariant(number) : row[c]);
            }
            out += "\r\n";
        } else {
            QJsonObject object;
            for (Col c : columns) {
                // A null value becomes JSON null, everything else a JSON string, numbers included.
                const QVariant &value = c == Col::ss_no && !row[c].isNull() ? QVariant(number) : row[c];
                object.insert(CandidateSchema::name(c),
                              value.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(value.toString()));
            }
            // The first element follows "[" on a new line, each later one a comma and a new line:
            // "[\n{...},\n{...}\n]\n".
            out += rows == 0 ? "\n" : ",\n";
            out += terminalSafeJson(QJsonDocument(object).toJson(QJsonDocument::Compact));
        }
        ++rows;
        // Written to the standard output once the batch passes 64 KiB.
        flush(false);
        return true;
    });
    // Closes the array: an empty store gives "[]", otherwise the last element ends its line before
    // "]".
    if (format == QLatin1String("json"))
        out += rows == 0 ? "]\n" : "\n]\n";
    flush(true);
    // Whatever is left goes out and stdio's buffer is flushed before the exit status is returned.
    std::fflush(stdout);
    return Exit::kDone;
}

QString quotedValue(const QVariant &value)
{
    // A null column shows as the bare word NULL and a text, even an empty one, in double quotes,
    // so "" and NULL differ on screen.
    if (value.isNull())
        return QStringLiteral("NULL");
    return QLatin1Char('"') + printable(value.toString(), true) + QLatin1Char('"');
}

int show(dao::Database &db, const QString &number, const QCommandLineParser &options)
{
    const bool reveal = options.isSet(kReveal);
    // Every row of the number is fetched; more than one row can share a number.
    const std::vector<CandidateRow> rows = db.rows(number);
    if (rows.empty()) {
        // The number in the message is masked like the output unless --reveal; a number not found
        // ends with Exit::kPartly.
        print(stderr, QStringLiteral("no registration with number %1").arg(shownNumber(number, reveal)));
        return Exit::kPartly;
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // Only a number with several rows gets headers, such as "row 1 of 2 (the one the control
        // shows)", then a blank line and "row 2 of 2".
        if (rows.size() > 1)
            print(stdout,
                  QStringLiteral("%1row %2 of %3%4")
                      .arg(r > 0 ? QStringLiteral("\n") : QString())
                      .arg(r + 1)
                      .arg(rows.size())
                      .arg(r == 0 ? QStringLiteral(" (the one the control shows)") : QString()));
        // Every column in schema order; the field width of -10 left-aligns the column name in ten
        // characters.
        for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
            QVariant value = rows[r][c];
            // Only ss_no is masked; every other column is printed whole.
            if (c == CandidateSchema::ss_no && !value.isNull())
                value = shownNumber(value.toString(), reveal);
            print(stdout, QStringLiteral("%1  %2").arg(CandidateSchema::columns()[c], -10).arg(quotedValue(value)));
        }
    }
    return Exit::kDone;
}

// --- export ------------------------------------------------------------------------------------

QString plural(qint64 count, const QString &noun)
{
    // For example 1 gives "1 row", while 0 and 2 give "0 rows" and "2 rows".
    return QStringLiteral("%1 %2%3").arg(count).arg(noun, count == 1 ? QString() : QStringLiteral("s"));
}

int exportStore(dao::Database &db, const QString &target, const QCommandLineParser &options)
{
    // csv is the default; the format and the target are both checked before any file is created.
    const QString format = options.isSet(kFormat) ? options.value(kFormat) : QStringLiteral("csv");
    if (format != QLatin1String("csv") && format != QLatin1String("xlsx"))
        return Cli::usageError(QStringLiteral("export"), QStringLiteral("--format is csv or xlsx"));
    const bool toStdout = target == QLatin1String("-");
    // The workbook is written by file name (openFileName below), which the standard output does
    // not have.
    if (format == QLatin1String("xlsx") && toStdout)
        return Cli::usageError(QStringLiteral("export"),
                               QStringLiteral("an xlsx workbook is written to a FILE, not to -"));
    QString fault;
    std::optional<NewFile> file;
    int fd = STDOUT_FILENO;
    if (!toStdout) {
        // The target is created unnamed now: a taken name stops the export before the store is
        // read, and any return before publish leaves no file, since the NewFile's destructor only
        // closes the unnamed file.
        file.emplace(target);
        if (!file->open(fault))
            return Cli::error(fault);
        fd = file->fd();
    }

    qint64 rows = 0;
    qint64 formulaCells = 0;
    if (format == QLatin1String("xlsx")) {
        // XlsxExport opens the unnamed file through its /proc/self/fd name; it gives the count of
        // rows written, or nothing with the reason in fault.
        const std::optional<qint64> written = XlsxExport::write(db, file->openFileName(), fault);
        if (!written)
            return Cli::error(QStringLiteral("%1: %2; nothing was written").arg(printable(target), fault));
        rows = *written;
    } else {
        // After the first failed write the sink ignores later chunks, and the errno of that
        // failure is kept, since later calls may change errno.
        bool written = true;
        int writeError = 0;
        const OfficerStore::ExportTotals totals = OfficerStore::exportCsv(db, [&](const QByteArray &bytes) {
            if (written && !writeAll(fd, bytes.constData(), bytes.size())) {
                written = false;
                writeError = errno;
            }
        });
        if (!written)
            return Cli::error(QStringLiteral("cannot write %1: %2")
                                  .arg(toStdout ? QStringLiteral("the standard output") : printable(target),
                                       QString::fromLocal8Bit(std::strerror(writeError))));
        rows = totals.rows;
        formulaCells = totals.formulaCells;
    }
    // Only a complete CSV or workbook gets its name; publish refuses when the name appeared
    // meanwhile.
    if (file && !file->publish(fault))
        return Cli::error(fault);
    // The count goes to the standard error, so a CSV written to the standard output holds only the
    // data.
    print(stderr, QStringLiteral("exported %1").arg(plural(rows, QStringLiteral("row"))));
    // The CSV stays exact (it is also how a store moves); a spreadsheet may run such cells.
    if (formulaCells > 0)
        print(stderr,
              QStringLiteral("candidate-db: note: %1 begin with =, +, -, @, a tab or a carriage return, which a "
                             "spreadsheet opening this CSV may run as a formula; for a spreadsheet export with "
                             "--format xlsx (every cell text)")
                  .arg(plural(formulaCells, QStringLiteral("cell"))));
    return Exit::kDone;
}

// --- import ------------------------------------------------------------------------------------

// What a row's action is called, once the import's fate is known: nothing is called added
// that was not stored.
struct ActionWords
{
    // One word per action; Report fills the action column and the totals with them.
    QString added, replaced, superseded, skipped, refused;
};

// committed is tested first: a committed import reads plainly, a dry run conditionally and
// anything else as rolled back, while skipped and refused read the same in every case.
ActionWords actionWords(const OfficerStore::ImportTotals &totals)
{
    if (totals.committed)
        return {QStringLiteral("added"), QStringLiteral("replaced"), QStringLiteral("superseded"),
                QStringLiteral("skipped"), QStringLiteral("refused")};
    if (totals.dryRun)
        return {QStringLiteral("would be added"), QStringLiteral("would replace"),
                QStringLiteral("would be superseded"), QStringLiteral("would be skipped"), QStringLiteral("refused")};
    return {QStringLiteral("not added (rolled back)"), QStringLiteral("not replaced (rolled back)"),
            QStringLiteral("not superseded (rolled back)"), QStringLiteral("skipped"), QStringLiteral("refused")};
}

// Maps an action to its word; the empty text after the switch is reached only by a value that none
// of the five cases names.
QString actionWord(const ActionWords &words, Action action)
{
    switch (action) {
    case Action::Added:
        return words.added;
    case Action::Replaced:
        return words.replaced;
    case Action::Superseded:
        return words.superseded;
    case Action::Skipped:
        return words.skipped;
    case Action::Refused:
        return words.refused;
    }
    return {};
}

// A number as the store keeps it, "123-45-6789".
bool isWholeNumber(const QString &number)
{
    // Exactly 11 UTF-16 units, dashes at positions 3 and 6 and ASCII digits elsewhere:
    // "123-45-6789" passes, "123456789" and "123-45-678x" do not.
    if (number.size() != 11)
        return false;
    for (int i = 0; i < 11; ++i) {
        const char16_t c = number.at(i).unicode();
        if (i == 3 || i == 6 ? c != u'-' : (c < u'0' || c > u'9'))
            return false;
    }
    return true;
}

// Writes the outcome of every row to the standard error or a CSV report, and a progress line
// while the standard error is a terminal. The rows come once the import's fate is known.
class Report : public OfficerStore::ImportObserver
{
public:
    // Whether the standard error is a terminal is fixed once here for progress. A report file gets
    // its header row at once, so even an import with no rows writes one.
    Report(int reportFd, qint64 size) : m_fd(reportFd), m_size(size), m_terminal(::isatty(STDERR_FILENO) == 1)
    {
        m_clock.start();
        if (m_fd >= 0)
            m_buffer += "line,number,action,reason\r\n";
    }

    void decided(const OfficerStore::ImportTotals &totals) override
    {
        // The progress line is taken off before any row line is written below it.
        clearProgress();
        m_words = actionWords(totals);
        // The words are encoded once, as plain bytes for the standard error and as a CSV field for
        // the report, indexed by int(action); each of the five Actions must convert to 0 to 4 to
        // fit the arrays.
        for (const Action action :
             {Action::Added, Action::Replaced, Action::Superseded, Action::Skipped, Action::Refused}) {
            const QString word = actionWord(m_words, action);
            m_plainWords[int(action)] = word.toUtf8();
            // Empties the field before appending, so it holds this word alone.
            m_fieldWords[int(action)].resize(0);
            Csv::appendField(m_fieldWords[int(action)], Csv::Field::of(word));
        }
    }

    void row(const OfficerStore::RowOutcome &outcome) override
    {
        // Nearly every row: a whole number and no reason. Its line is written as bytes, the same
        // bytes as below: the masked number is "***-**-" and its last four digits, nothing in it
        // to escape or quote.
        if (outcome.reason.isEmpty() && isWholeNumber(outcome.number)) {
            // Room for any 64-bit line count, which takes at most 20 characters in decimal.
            char digits[24];
            const auto end = std::to_chars(digits, digits + sizeof digits, outcome.line).ptr;
            char lastFour[4];
            // Units 7 to 10 of a whole number are its last four digits: "123-45-6789" gives 6789.
            for (int i = 0; i < 4; ++i)
                lastFour[i] = char(outcome.number.at(7 + i).unicode());
            if (m_fd >= 0) {
                m_buffer.append(digits, end - digits);
                m_buffer += ",***-**-";
                m_buffer.append(lastFour, 4);
                m_buffer += ',';
                m_buffer += m_fieldWords[int(outcome.action)];
                m_buffer += ",\"\"\r\n";
                flush(false);
                return;
            }
            m_lines += "line ";
            m_lines.append(digits, end - digits);
            m_lines += ": ***-**-";
            m_lines.append(lastFour, 4);
            m_lines += ' ';
            m_lines += m_plainWords[int(outcome.action)];
            m_lines += '\n';
            if (m_lines.size() > 64 * 1024)
                flushLines();
            return;
        }
        // A long text in the number's column is cut: the report names the row, not the value.
        const QString number = Privacy::maskNumber(outcome.number.left(40));
        const QString action = actionWord(m_words, outcome.action);
        if (m_fd >= 0) {
            // A report is read in a spreadsheet too: no cell of it may run as a formula.
            Csv::appendRecord(m_buffer,
                              {Csv::Field::of(QString::number(outcome.line)), Csv::Field::of(printable(number)),
                               Csv::Field::of(action), Csv::Field::of(outcome.reason)},
                              true);
            flush(false);
            return;
        }
        QString line = QStringLiteral("line %1: %2 %3\n").arg(outcome.line).arg(printable(number), action);
        if (!outcome.reason.isEmpty())
            line.insert(line.size() - 1, QStringLiteral(": ") + printable(outcome.reason));
        // The standard error is unbuffered: a write per row cost more than the row's checks.
        m_lines += line.toUtf8();
        // Held until 64 KiB like the fast path, then written in one fwrite.
        if (m_lines.size() > 64 * 1024)
            flushLines();
    }

    void flushLines()
    {
        // Writes whatever the lines hold, nothing when they are empty; finish calls this so no
        // held row is lost.
        std::fwrite(m_lines.constData(), 1, size_t(m_lines.size()), stderr);
        m_lines.resize(0);
    }

    void progress(qint64 rows, qint64 bytesRead) override
    {
        // Shown only on a terminal and at most every 250 ms; m_lastShown's start of -1000 lets the
        // first call through.
        if (!m_terminal || m_clock.elapsed() - m_lastShown < 250)
            return;
        m_lastShown = m_clock.elapsed();
        // At least a millisecond, so a call at once does not divide by zero: 5000 rows after 2.5 s
        // read as 2000 rows/s.
        const double seconds = std::max(0.001, double(m_clock.elapsed()) / 1000.0);
        QString text = QStringLiteral("\r%1 rows, %2 rows/s").arg(rows).arg(qint64(double(rows) / seconds));
        // A percentage only with a known size (a regular file), capped at 100 in case more bytes
        // are read than fstat reported: 40 MB read of 100 MB shows 40%.
        if (m_size > 0)
            text += QStringLiteral(", %1%").arg(qMin<qint64>(100, bytesRead * 100 / m_size));
        // The leading "\r" returns to the line's start and the ANSI sequence ESC [ K erases what
        // remains of an earlier, longer text.
        const QByteArray bytes = text.toUtf8() + "\x1b[K";
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        std::fflush(stderr);
        // Marks the line as on screen, so clearProgress knows to erase it.
        m_shown = true;
    }

    void clearProgress()
    {
        // Only a line actually shown is erased, so without a terminal nothing is written.
        if (m_shown) {
            std::fputs("\r\x1b[K", stderr);
            m_shown = false;
        }
    }

    bool finish(const OfficerStore::ImportTotals &totals, const QString &result)
    {
        // Progress off, then the held row lines out, in that order so no row line lands on a
        // progress line.
        clearProgress();
        flushLines();
        // Without a report file there is nothing more to write and nothing that could fail.
        if (m_fd < 0)
            return true;
        const ActionWords words = actionWords(totals);
        // Totals are records of the same four columns as rows: "total", an empty number, the name
        // and the count, such as total,,rows,120; the words follow the import's fate, like the
        // rows'.
        const std::pair<QString, qint64> counts[]
            = {{QStringLiteral("rows"), totals.rows},    {words.added, totals.added},
               {words.replaced, totals.replaced},        {words.skipped, totals.skipped},
               {words.refused, totals.refused},          {words.superseded, totals.superseded},
               {QStringLiteral("stored"), totals.stored}};
        for (const auto &[name, count] : counts)
            Csv::appendRecord(m_buffer,
                              {Csv::Field::of(QStringLiteral("total")), Csv::Field::nullField(), Csv::Field::of(name),
                               Csv::Field::of(QString::number(count))},
                              true);
        // The result text closes the report as a final total record.
        Csv::appendRecord(m_buffer,
                          {Csv::Field::of(QStringLiteral("total")), Csv::Field::nullField(),
                           Csv::Field::of(QStringLiteral("result")), Csv::Field::of(result)},
                          true);
        // m_ok stays false once any earlier flush failed, so a single lost chunk fails the whole
        // report.
        return flush(true) && m_ok;
    }

private:
    bool flush(bool always)
    {
        // Written at 64 KiB or when forced; a failed write still drops the buffer, and the failure
        // sticks in m_ok.
        if (always || m_buffer.size() > 64 * 1024) {
            if (!writeAll(m_fd, m_buffer.constData(), m_buffer.size()))
                m_ok = false;
            m_buffer.resize(0);  // keeps its capacity
        }
        return m_ok;
    }

    int m_fd;
    qint64 m_size;
    bool m_terminal;
    bool m_shown = false;
    bool m_ok = true;
    ActionWords m_words;
    // Each action's word as the standard error's lines and as the report's field write it.
    std::array<QByteArray, 5> m_plainWords;
    std::array<QByteArray, 5> m_fieldWords;
    QElapsedTimer m_clock;
    qint64 m_lastShown = -1000;  // the first call shows the line at once
    QByteArray m_buffer;  // the report file's
    QByteArray m_lines;  // the standard error's
};

// What to do about a file the reader refused.
QString hint(Csv::Fault fault)
{
    // Advice appended to the reader's message, one per fault; Read and Other get none, so import
    // then adds no "; " part.
    switch (fault) {
    case Csv::Fault::NotUtf8:
        return QStringLiteral("the file is not UTF-8: a file saved by Excel or another Windows program reads with "
                              "--encoding windows-1252, an ISO-8859-1 file with --encoding latin1");
    case Csv::Fault::NotInEncoding:
        return QStringLiteral("try --encoding latin1, or --encoding utf-8 if the file is UTF-8");
    case Csv::Fault::MarkOfUtf8:
        return QStringLiteral("the file is UTF-8: leave out --encoding, or give --encoding utf-8");
    case Csv::Fault::Nul:
        return QStringLiteral("a text file holds no NUL byte; for binary columns of mdb-export, run mdb-export -b "
                              "strip");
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
    case Csv::Fault::TooLong:
        return QStringLiteral("a quote may be missing, so that one field swallows the lines after it");
    case Csv::Fault::CutShort:
        return QStringLiteral("the file looks cut short: copy or export it again");
    case Csv::Fault::HeaderSemicolons:
        return QStringLiteral("the file's fields are separated by semicolons: give --delimiter ';'");
    case Csv::Fault::HeaderTabs:
        return QStringLiteral("the file's fields are separated by tabs: give --delimiter tab");
    case Csv::Fault::Read:
    case Csv::Fault::Other:
        break;
    }
    return {};
}

int import(dao::Database &db, const QString &source, const QCommandLineParser &options)
{
    OfficerStore::ImportOptions importOptions;
    // Every option is checked before the input is opened, so a usage error reads nothing.
    importOptions.dryRun = options.isSet(QStringLiteral("dry-run"));
    // --on-conflict defaults to fail in its option definition, so an unset option means fail.
    const QString onConflict = options.value(QStringLiteral("on-conflict"));
    if (onConflict == QLatin1String("fail"))
        importOptions.onConflict = OnConflict::Fail;
    else if (onConflict == QLatin1String("skip"))
        importOptions.onConflict = OnConflict::Skip;
    else if (onConflict == QLatin1String("replace"))
        importOptions.onConflict = OnConflict::Replace;
    else
        return Cli::usageError(QStringLiteral("import"), QStringLiteral("--on-conflict is skip, replace or fail"));
    // Lower-cased, so UTF-8 and CP1252 are accepted too; the delimiter below is compared as typed.
    const QString encoding = options.value(QStringLiteral("encoding")).toLower();
    if (encoding == QLatin1String("utf-8") || encoding == QLatin1String("utf8"))
        importOptions.csv.encoding = Csv::Encoding::Utf8;
    else if (encoding == QLatin1String("windows-1252") || encoding == QLatin1String("cp1252"))
        importOptions.csv.encoding = Csv::Encoding::Windows1252;
    else if (encoding == QLatin1String("latin1") || encoding == QLatin1String("iso-8859-1"))
        importOptions.csv.encoding = Csv::Encoding::Latin1;
    else
        return Cli::usageError(QStringLiteral("import"), QStringLiteral("--encoding is utf-8, windows-1252 or latin1"));
    // A literal tab character is accepted as well as the word tab.
    const QString delimiter = options.value(QStringLiteral("delimiter"));
    if (delimiter == QLatin1String(","))
        importOptions.csv.delimiter = ',';
    else if (delimiter == QLatin1String(";"))
        importOptions.csv.delimiter = ';';
    else if (delimiter == QLatin1String("tab") || delimiter == QLatin1String("\t"))
        importOptions.csv.delimiter = '\t';
    else
        return Cli::usageError(QStringLiteral("import"), QStringLiteral("--delimiter is ',', ';' or tab"));

    const bool fromStdin = source == QLatin1String("-");
    const QString shownSource = fromStdin ? QStringLiteral("standard input") : printable(source);
    QFile input;
    // The standard input is wrapped with DontCloseHandle, so closing the QFile leaves descriptor 0
    // open.
    const bool opened = fromStdin ? input.open(stdin, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)
                                  : (input.setFileName(source), input.open(QIODevice::ReadOnly));
    if (!opened)
        return Cli::error(QStringLiteral("cannot read %1: %2").arg(shownSource, input.errorString()));
    struct stat info
    {
    };
    // Only a regular file has a meaningful size; a pipe or a terminal gives 0, and the progress
    // line then shows no percentage.
    const qint64 size = ::fstat(input.handle(), &info) == 0 && S_ISREG(info.st_mode) ? qint64(info.st_size) : 0;

    QString fault;
    std::optional<NewFile> reportFile;
    const QString reportPath = options.value(QStringLiteral("report"));
    // The report file is created before the import, so a name already taken stops everything
    // before a row is read.
    if (options.isSet(QStringLiteral("report"))) {
        reportFile.emplace(reportPath);
        if (!reportFile->open(fault))
            return Cli::error(fault);
    }
    // -1 sends the row outcomes to the standard error instead.
    Report report(reportFile ? reportFile->fd() : -1, size);
    OfficerStore::ImportTotals totals;
    try {
        // A file error surfaces as Csv::FileError; a DaoError passes on to onStore's handler.
        totals = OfficerStore::importCsv(db, input, importOptions, report);
    } catch (const Csv::FileError &failure) {
        // Erased first so the error does not land on the progress line. The report file is not
        // published here: leaving this scope closes its unnamed file.
        report.clearProgress();
        QString place = QStringLiteral("line %1").arg(failure.line());
        if (failure.column() > 0) {
            place += QStringLiteral(", column %1").arg(failure.column());
            if (!failure.columnName().isEmpty())
                place += QStringLiteral(" (%1)").arg(printable(failure.columnName()));
        }
        const QString what = hint(failure.fault());
        return Cli::error(QStringLiteral("%1: %2: %3%4; nothing imported")
                              .arg(shownSource, place, printable(failure.message()),
                                   what.isEmpty() ? QString() : QStringLiteral("; ") + what));
    }

    QString result;
    // Chosen in this order: an empty file first, then a commit, then a dry run; any other outcome
    // is the rollback a refused row causes under fail.
    if (totals.rows == 0)
        result = QStringLiteral("the file has no rows: nothing imported");
    else if (totals.committed)
        result = QStringLiteral("committed");
    else if (totals.dryRun)
        result = QStringLiteral("dry run: rolled back, the store is unchanged");
    else
        result = QStringLiteral("refused rows under --on-conflict fail: rolled back, the store is unchanged");
    // finish runs whether or not a report file exists, since it also clears progress and writes
    // the held lines.
    const bool reportWritten = report.finish(totals, result);
    // Published only once the report is fully written; a failure either way is reported but does
    // not change the exit status.
    if (reportFile && reportWritten && !reportFile->publish(fault))
        Cli::error(fault);
    else if (!reportWritten)
        Cli::error(QStringLiteral("cannot write the report %1").arg(printable(reportPath)));

    // A note only: the status given is Exit::kDone and the result of Cli::error is not used.
    if (totals.unnamedColumnIgnored)
        Cli::error(QStringLiteral("note: the header's last column has no name and every row leaves it empty: it "
                                  "was ignored"),
                   Exit::kDone);
    const ActionWords words = actionWords(totals);
    // For example "120 rows read: 100 added, 5 replaced, 10 skipped, 5 refused; committed, 105
    // stored", in the words of the import's fate.
    QString line = QStringLiteral("%1 read: %2 %3, %4 %5, %6 %7, %8 %9")
                       .arg(plural(totals.rows, QStringLiteral("row")))
                       .arg(totals.added)
                       .arg(words.added)
                       .arg(totals.replaced)
                       .arg(words.replaced)
                       .arg(totals.skipped)
                       .arg(words.skipped)
                       .arg(totals.refused)
                       .arg(words.refused);
    // Superseded rows and blank lines are mentioned only when there are any.
    if (totals.superseded > 0)
        line += QStringLiteral(", %1 %2 by a later row of the file").arg(totals.superseded).arg(words.superseded);
    if (totals.blankLines > 0)
        line += QStringLiteral(" (%1 ignored)").arg(plural(totals.blankLines, QStringLiteral("blank line")));
    line += QStringLiteral("; ") + result;
    if (totals.committed)
        line += QStringLiteral(", %1 stored").arg(plural(totals.stored, QStringLiteral("row")));
    print(stderr, line);
    // Any refused or skipped row makes the exit Exit::kPartly, even after a commit.
    return totals.refused > 0 || totals.skipped > 0 ? Exit::kPartly : Exit::kDone;
}

// --- erase -------------------------------------------------------------------------------------

int erase(dao::Database &db, const QString &number, bool numberFromStdin, const QCommandLineParser &options)
{
    // Only the masked number appears in this command's prompt and messages.
    const QString masked = Privacy::maskNumber(number);
    if (!options.isSet(QStringLiteral("yes"))) {
        // A confirmation needs a terminal to read from and one to ask on; a number piped in
        // already takes the standard input, hence its own message.
        if (::isatty(STDIN_FILENO) != 1 || ::isatty(STDERR_FILENO) != 1)
            return Cli::usageError(QStringLiteral("erase"),
                                   numberFromStdin ? QStringLiteral("with the number on a pipe, give --yes")
                                                   : QStringLiteral("erase asks for a confirmation on a terminal; "
                                                                    "give --yes to erase without one"));
        // Counted first, so the prompt names how many rows would go and a number with none stops
        // with Exit::kPartly before asking.
        const std::size_t rows = db.rows(number).size();
        if (rows == 0) {
            print(stderr, QStringLiteral("no registration with number %1; nothing erased").arg(masked));
            return Exit::kPartly;
        }
        std::fputs(qPrintable(QStringLiteral("Erase %1 of %2 for good? Type yes to erase: ")
                                  .arg(plural(qint64(rows), QStringLiteral("row")), masked)),
                   stderr);
        std::fflush(stderr);
        char answer[16] = {};
        // Only the word yes, in any case and with blanks around it, erases; anything else or the
        // end of input declines with Exit::kPartly. At most 15 bytes are read.
        if (!std::fgets(answer, sizeof answer, stdin)
            || QString::fromLatin1(answer).trimmed().compare(QLatin1String("yes"), Qt::CaseInsensitive) != 0) {
            print(stderr, QStringLiteral("nothing erased"));
            return Exit::kPartly;
        }
    }
    // Serialised with a station's save of the same number, as saves are with each other.
    // The number's earlier audit entries are masked in the same transaction.
    const int rows = db.eraseRegistration(number);
    // Also when nothing was found: an erase that could not rewrite the file is finished so.
    try {
        db.clearTraces();
    } catch (const dao::DaoError &failure) {
        // The erase itself already happened, so its count is still reported on the standard output
        // before the error, which ends the command with Exit::kPartly.
        if (rows > 0)
            print(stdout, QStringLiteral("erased %1 of %2").arg(plural(rows, QStringLiteral("row")), masked));
        return Cli::error(QStringLiteral("the file could not be rewritten to clear the traces of erased rows (%1): run "
                                         "the erase again when the stations are idle")
                              .arg(printable(failure.text())),
                          Exit::kPartly);
    }
    // With --yes a missing number is found out only here, after the erase ran.
    if (rows == 0) {
        print(stderr, QStringLiteral("no registration with number %1; nothing erased").arg(masked));
        return Exit::kPartly;
    }
    print(stdout, QStringLiteral("erased %1 of %2").arg(plural(rows, QStringLiteral("row")), masked));
    // A file is rewritten without them. A server keeps the old row versions in its table files
    // until VACUUM reclaims them, and in its write-ahead log, standbys and backups: no such
    // promise can be made there.
    if (!db.capabilities().erasesSecurely)
        print(stderr,
              QStringLiteral("candidate-db: note: the rows are gone from the table, but this is not a secure delete "
                             "on a server: their old versions stay in the table's files until VACUUM reclaims the "
                             "space (the table's owner can run VACUUM %1), and in the server's log, standbys and "
                             "backups")
                  .arg(CandidateSchema::kTable));
    return Exit::kDone;
}

// --- log ---------------------------------------------------------------------------------------

int auditLog(dao::Database &db, const dao::AuditFilter &filter, const QCommandLineParser &options)
{
    // The format was checked by the log command before the store was opened; anything other than
    // table and csv is taken as json here.
    const QString format = options.isSet(kFormat) ? options.value(kFormat) : QStringLiteral("table");
    const bool reveal = options.isSet(kReveal);
    QByteArray out;
    // Header widths match the rows: 20, 12, 11, 24, 12 and 15 characters, each plus two blanks.
    if (format == QLatin1String("table"))
        out += (padded(QStringLiteral("When (UTC)"), 20) + padded(QStringLiteral("What"), 12)
                + padded(QStringLiteral("Number"), 11) + padded(QStringLiteral("Station"), 24)
                + padded(QStringLiteral("Role"), 12) + padded(QStringLiteral("Address"), 15)
                + QStringLiteral("Columns changed\n"))
                   .toUtf8();
    else if (format == QLatin1String("csv"))
        out += "at_utc,what,ss_no,station,role,address,columns_changed\r\n";
    else
        out += "[";
    qint64 entries = 0;
    db.forEachAuditEntry(filter, [&](const dao::AuditEntry &entry) {
        // Masked unless --reveal, as in list.
        const QString number = shownNumber(entry.number, reveal);
        if (format == QLatin1String("table")) {
            out += (padded(entry.at, 20) + padded(printable(entry.what), 12) + padded(printable(number), 11)
                    + padded(printable(entry.station), 24) + padded(printable(entry.role), 12)
                    + padded(printable(entry.address), 15) + printable(entry.columns))
                       .toUtf8();
            // Trailing blanks left by empty last columns are cut, as in list.
            while (out.endsWith(' '))
                out.chop(1);
            out += '\n';
        } else if (format == QLatin1String("csv")) {
            // Read in a spreadsheet too: no cell may run as a formula.
            Csv::appendRecord(out,
                              {Csv::Field::of(entry.at), Csv::Field::of(printable(entry.what)),
                               Csv::Field::of(printable(number)), Csv::Field::of(printable(entry.station)),
                               Csv::Field::of(printable(entry.role)), Csv::Field::of(printable(entry.address)),
                               Csv::Field::of(printable(entry.columns))},
                              true);
        } else {
            // The values go into JSON without printable; terminalSafeJson below escapes what a
            // terminal would act on instead.
            QJsonObject object{{QStringLiteral("at_utc"), entry.at},
                               {QStringLiteral("what"), entry.what},
                               {QStringLiteral("ss_no"), number},
                               {QStringLiteral("station"), entry.station},
                               {QStringLiteral("role"), entry.role},
                               {QStringLiteral("address"), entry.address},
                               {QStringLiteral("columns_changed"), entry.columns}};
            // The same array layout as list: "[", then one compact object per line, commas
            // between.
            out += entries == 0 ? "\n" : ",\n";
            out += terminalSafeJson(QJsonDocument(object).toJson(QJsonDocument::Compact));
        }
        ++entries;
        // Flushed in 64 KiB batches, as in list.
        if (out.size() > 64 * 1024) {
            std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
            out.clear();
        }
        return true;
    });
    if (format == QLatin1String("json"))
        out += entries == 0 ? "]\n" : "\n]\n";
    // The rest, then stdio's buffer, before the exit status is returned.
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::fflush(stdout);
    return Exit::kDone;
}

// Opens the store the options name and runs `body` on it.
int onStore(const QCommandLineParser &options, const std::function<int(dao::Database &)> &body)
{
    QString fault;
    int status = Exit::kFailed;
    // status is kNoStore when no store is set, kFailed for every other refusal.
    const std::optional<StoreLocation> location = storeLocation(options, fault, status);
    if (!location)
        return Cli::error(fault, status);
    try {
        // A failure to open and any DaoError the body lets through both end in the catch below,
        // named with the store's description; the database is destroyed when the try block is
        // left.
        const std::unique_ptr<dao::Database> db = OfficerStore::open(*location);
        return body(*db);
    } catch (const dao::DaoError &failure) {
        return Cli::error(QStringLiteral("%1: %2").arg(where(*location), printable(failure.text())));
    }
}

}  // namespace

QString storeHelp()
{
    return QStringLiteral(
        "STORE: --folder DIR (the file dbLocal.mdb in DIR) or --server CONNINFO (no password in it: use\n"
        "  ~/.pgpass); without either, the store of this user's setting.\n"
        "Exit status: 0 done; 1 partly done (rows refused or skipped, a number not found, an erase declined);\n"
        "  2 a usage error, or a file or store that cannot be used (nothing done); 3 no store set.");
}

std::vector<Command> commands()
{
    // One option object reused by list, show and log.
    const QCommandLineOption reveal(kReveal, QStringLiteral("show whole numbers (masked by default: ***-**-6789)"));
    std::vector<Command> table;
    table.push_back(
        {QStringLiteral("list"), QStringLiteral("[--format table|csv|json] [--reveal] [STORE]"),
         QStringLiteral("  One line per registration: number, name, city, organisation. Control characters are\n"
                        "  shown escaped; the CSV, meant for reading, has no cell that a spreadsheet would run."),
         storeOptions() << QCommandLineOption(kFormat, QStringLiteral("table (the default), csv or json"),
                                              QStringLiteral("FORMAT"))
                        << reveal,
         0, 0, QStringLiteral("list takes no FILE or NUMBER"),
         [](const QCommandLineParser &options, const QStringList &) {
             // The command's work runs only once the store has opened; onStore holds the database
             // for its duration.
             return onStore(options, [&](dao::Database &db) { return list(db, options); });
         }});
    table.push_back(
        {QStringLiteral("show"), QStringLiteral("NUMBER|- [--reveal] [STORE]"),
         QStringLiteral("  Every column of the registration (of each row, when the number has several). With -\n"
                        "  the number is read from the standard input, out of sight of other users."),
         storeOptions() << reveal, 1, 1, QStringLiteral("give one NUMBER, or - to read it from the standard input"),
         [](const QCommandLineParser &options, const QStringList &args) {
             QString number;
             QString fault;
             // The number is read and checked before the store is opened, so with - the prompt
             // comes first and a malformed number never reaches the store.
             if (!takeNumber(args.first(), number, fault))
                 return Cli::usageError(QStringLiteral("show"), fault);
             return onStore(options, [&](dao::Database &db) { return show(db, number, options); });
         }});
    table.push_back(
        {QStringLiteral("export"), QStringLiteral("FILE|- [--format csv|xlsx] [STORE]"),
         QStringLiteral("  CSV with a header row, exact for moving a store (the standard output with -), or an\n"
                        "  xlsx workbook for a spreadsheet, every cell text. A new FILE gets mode 0600, appears\n"
                        "  only once complete, and an existing one is never overwritten."),
         storeOptions() << QCommandLineOption(kFormat, QStringLiteral("csv (the default) or xlsx"),
                                              QStringLiteral("FORMAT")),
         1, 1, QStringLiteral("export needs one FILE, or - for the standard output"),
         [](const QCommandLineParser &options, const QStringList &args) {
             // The store is opened before the target file is created, so a store that cannot be
             // opened leaves no file.
             return onStore(options, [&](dao::Database &db) { return exportStore(db, args.first(), options); });
         }});
    table.push_back(
        {QStringLiteral("import"),
         QStringLiteral("FILE|- [--dry-run] [--on-conflict skip|replace|fail] [--report FILE]\n"
                        "       [--encoding utf-8|windows-1252|latin1] [--delimiter ','|';'|tab] [STORE]"),
         QStringLiteral("  One transaction: a file error (exit 2) imports nothing, and so does a refused row under\n"
                        "  --on-conflict fail (the default). Every row is reported once the outcome is known."),
         storeOptions()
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
             << QCommandLineOption(QStringLiteral("delimiter"),
                                   QStringLiteral("',' (the default), ';' (Excel in much of Europe) or tab"),
                                   QStringLiteral("CHAR"), QStringLiteral(",")),
         1, 1, QStringLiteral("import needs one FILE, or - for the standard input"),
         [](const QCommandLineParser &options, const QStringList &args) {
             // The store opens first; the options, the input and the report file are checked only
             // after.
             return onStore(options, [&](dao::Database &db) { return import(db, args.first(), options); });
         }});
    table.push_back(
        {QStringLiteral("erase"), QStringLiteral("NUMBER|- [--yes] [STORE]"),
         QStringLiteral("  Removes every row of the number, after a confirmation on a terminal unless --yes. The\n"
                        "  SQLite file keeps no trace of them; a server keeps their old versions until VACUUM (see\n"
                        "  the README). With - the number is read from the standard input."),
         storeOptions() << QCommandLineOption(QStringLiteral("yes"), QStringLiteral("erase without asking")), 1, 1,
         QStringLiteral("give one NUMBER, or - to read it from the standard input"),
         [](const QCommandLineParser &options, const QStringList &args) {
             QString number;
             QString fault;
             // As for show; whether the number came from the standard input is passed on, so erase
             // can tell a pipe from a missing terminal.
             if (!takeNumber(args.first(), number, fault))
                 return Cli::usageError(QStringLiteral("erase"), fault);
             return onStore(options, [&](dao::Database &db) {
                 return erase(db, number, args.first() == QLatin1String("-"), options);
             });
         }});
    table.push_back(
        {QStringLiteral("log"),
         QStringLiteral("[--number NUMBER] [--since DATE] [--format table|csv|json] [--reveal] [STORE]"),
         QStringLiteral("  The audit trail, oldest first: each look-up that found a registration, each\n"
                        "  registration, change (the columns it altered, never their values), erase and import;\n"
                        "  when (UTC), which number, which station (user@host), and on a server the role and the\n"
                        "  client's address. An erased number shows only its last four digits."),
         storeOptions() << QCommandLineOption(QStringLiteral("number"), QStringLiteral("only this number's entries"),
                                              QStringLiteral("NUMBER"))
                        << QCommandLineOption(QStringLiteral("since"),
                                              QStringLiteral("only entries on or after this UTC date, yyyy-mm-dd"),
                                              QStringLiteral("DATE"))
                        << QCommandLineOption(kFormat, QStringLiteral("table (the default), csv or json"),
                                              QStringLiteral("FORMAT"))
                        << reveal,
         0, 0, QStringLiteral("log takes no FILE or NUMBER: give --number NUMBER"),
         [](const QCommandLineParser &options, const QStringList &) {
             dao::AuditFilter filter;
             // Format, number and date are all checked here, before any store is opened.
             const QString format = options.isSet(kFormat) ? options.value(kFormat) : QStringLiteral("table");
             if (format != QLatin1String("table") && format != QLatin1String("csv") && format != QLatin1String("json"))
                 return Cli::usageError(QStringLiteral("log"), QStringLiteral("--format is table, csv or json"));
             if (options.isSet(QStringLiteral("number"))) {
                 filter.number = options.value(QStringLiteral("number"));
                 if (!StoredForms::isStoredNumber(filter.number))
                     return Cli::usageError(QStringLiteral("log"),
                                            QStringLiteral("--number must be of the form ###-##-####"));
             }
             if (options.isSet(QStringLiteral("since"))) {
                 const QString since = options.value(QStringLiteral("since"));
                 // The length check keeps only the exact ten-character form, and the date is then
                 // written back in that same form for the filter.
                 const QDate date = QDate::fromString(since, QStringLiteral("yyyy-MM-dd"));
                 if (!date.isValid() || since.size() != 10)
                     return Cli::usageError(QStringLiteral("log"), QStringLiteral("--since is a date, yyyy-mm-dd"));
                 filter.since = date.toString(QStringLiteral("yyyy-MM-dd"));
             }
             return onStore(options, [&](dao::Database &db) { return auditLog(db, filter, options); });
         }});
    return table;
}

}  // namespace OfficerCommands
