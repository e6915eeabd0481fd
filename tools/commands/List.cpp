// candidate-db list: one line per registration.

#include "Commands.h"

#include "Errors.h"
#include "Output.h"
#include "StoreOptions.h"
#include "Terminal.h"
#include "format/Csv.h"
#include "record/CandidateSchema.h"
#include "record/RegistrationRule.h"
#include "validation/FormCheck.h"
#include "validation/mdlDataValid.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

using Terminal::printable;

namespace Commands {

namespace {

// Builds the list command, which streams the store's registrations to standard output as a table,
// CSV or JSON, or, with --invalid, only the rows that RegistrationRule::faults rejects.
// StoreOptions::withStore opens the store and hands it to listRows. listRows checks --format and
// writes a header. It then visits each row with db.forEachRow, drops rows that fail the folded
// --name words, and appends a line, a CSV record or a JSON object to a buffer. The buffer goes to
// stdout whenever it passes 64 KiB and once more at the end, so memory stays near one buffer
// whatever the row count. Stored texts go through printable, and the number through
// Output::shownNumber, according to --reveal.
const QString kFormat = QStringLiteral("format");
const QString kName = QStringLiteral("name");

// A cell of list's CSV, which is meant to be opened and read: escaped like every listing, then
// neutralised as OWASP's "CSV Injection" advises (a leading apostrophe for a cell that a
// spreadsheet would run as a formula), and quoted whole.
QByteArray readableCsvCell(const QVariant &value)
{
    // A null cell is written as nothing at all, without the quotes every other cell gets, so a
    // reader can tell it from an empty text.
    if (value.isNull())
        return {};
    QString text = printable(value.toString());
    if (Csv::mayRunAsFormula(text))
        text.prepend(QLatin1Char('\''));
    // The apostrophe is added before quoting, so it lies inside the quotes; inner quotes are
    // doubled, so O"Neil becomes "O""Neil".
    return '"' + text.toUtf8().replace('"', "\"\"") + '"';
}

const QString kInvalid = QStringLiteral("invalid");

// The stored rows that break the rule for a valid registration, as older releases and other
// programs let them in: one line a row, the number (masked unless --reveal), then each fault's
// column and the form's message. They still load; this is how a centre finds them to correct.
int listInvalid(dao::Database &db, const QCommandLineParser &options)
{
    const bool reveal = Output::revealed(options);
    const QDate today = FormCheck::today();  // once: the clock's date reads the time zone's file
    qint64 rows = 0;
    // The callback returns true on every path; rows without a fault are passed over with no output
    // and are not counted.
    db.forEachRow([&](const CandidateRow &row) {
        const QList<RegistrationRule::Fault> faults = RegistrationRule::faults(row, today);
        if (faults.isEmpty())
            return true;
        ++rows;
        const QString number = Output::shownNumber(row[CandidateSchema::ss_no].toString(), reveal);
        QStringList said;
        for (const RegistrationRule::Fault &fault : faults)
            said << printable(fault.text());
        // The number is padded to 11 columns, the length of ###-##-####, and the faults follow
        // joined by "; ", so a row with two faults gives one line with two messages.
        const QByteArray out
            = (Output::padded(printable(number), 11) + said.join(QStringLiteral("; ")) + QLatin1Char('\n')).toUtf8();
        // Written to stdout one row at a time, unlike listRows, which buffers.
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
        return true;
    });
    // stdout is flushed before the count goes to stderr, so on a shared terminal the count comes
    // after the rows; keeping it off stdout leaves the listing with rows only.
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n",
                 qPrintable(QStringLiteral("%1 the rule refuses").arg(Output::plural(rows, QStringLiteral("row")))));
    return Exit::kDone;
}

QCommandLineOption invalidOption()
{
    return QCommandLineOption(kInvalid,
                              QStringLiteral("only the rows that break the form's rule, a line a fault: "
                                             "number, column, the form's message"));
}

// --invalid takes over before --format is read, so with it --format is neither checked nor used.
int listRows(dao::Database &db, const QCommandLineParser &options)
{
    if (options.isSet(kInvalid))
        return listInvalid(db, options);
    using Col = CandidateSchema::Column;
    const QString format = options.isSet(kFormat) ? options.value(kFormat) : QStringLiteral("table");
    if (format != QLatin1String("table") && format != QLatin1String("csv") && format != QLatin1String("json"))
        return Errors::usage(QStringLiteral("list"), QStringLiteral("--format is table, csv or json"));
    const bool reveal = Output::revealed(options);
    // This one order gives the CSV header, every CSV record and the keys of each JSON object.
    const Col columns[] = {Col::ss_no, Col::first_name, Col::last_name, Col::h_city, Col::o_name};
    QByteArray out;
    // flush(false) writes only once the buffer is past 65536 bytes; flush(true) writes whatever is
    // left, even nothing.
    auto flush = [&](bool always) {
        if (always || out.size() > 64 * 1024) {
            std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
            out.clear();
        }
    };
    qint64 rows = 0;
    if (format == QLatin1String("table")) {
        out += (Output::padded(QStringLiteral("Number"), 11) + Output::padded(QStringLiteral("Name"), 30)
                + Output::padded(QStringLiteral("City"), 20) + QStringLiteral("Organisation\n"))
                   .toUtf8();
    } else if (format == QLatin1String("csv")) {
        QStringList names;
        for (Col c : columns)
            names << CandidateSchema::name(c);
        out += names.join(QLatin1Char(',')).toUtf8() + "\r\n";
    } else {
        // The closing text depends on the row count: "]\n" for no rows, which makes "[]\n", or
        // "\n]\n" after the last object.
        out += "[";
    }
    // Every word of --name somewhere in the name, without regard to case or accents.
    const QStringList wanted = Output::searchFolded(options.value(kName)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    db.forEachRow([&](const CandidateRow &row) {
        // An empty or all-space --name splits into no words, so every row is kept. Matching is by
        // substring: --name "ann lee" keeps a folded name such as "leeann smith", since it holds
        // both words.
        if (!wanted.isEmpty()) {
            const QString name = Output::searchFolded(
                Output::personName(row[Col::first_name].toString(), row[Col::last_name].toString()));
            for (const QString &word : wanted) {
                if (!name.contains(word))
                    return true;
            }
        }
        // Computed once for all three formats; CSV and JSON use it only when the stored number is
        // not null, so a missing number stays null rather than becoming whatever shownNumber gives
        // for an empty text.
        const QString number = Output::shownNumber(row[Col::ss_no].toString(), reveal);
        if (format == QLatin1String("table")) {
            const QString name = Output::personName(row[Col::first_name].toString(), row[Col::last_name].toString());
            // Built by concatenation: a stored text must not be read as a placeholder.
            out += (Output::padded(printable(number), 11) + Output::padded(printable(name), 30)
                    + Output::padded(printable(row[Col::h_city].toString()), 20)
                    + printable(row[Col::o_name].toString()))
                       .toUtf8();
            // Strips the padding left when the last columns are empty, and with it any trailing
            // spaces of the organisation text itself.
            while (out.endsWith(' '))
                out.chop(1);
            out += '\n';
        } else if (format == QLatin1String("csv")) {
            bool first = true;
            for (Col c : columns) {
                if (!first)
                    out += ',';
                first = false;
                out += readableCsvCell(c == Col::ss_no && !row[c].isNull() ? QVariant(number) : row[c]);
            }
            out += "\r\n";
        } else {
            QJsonObject object;
            for (Col c : columns) {
                const QVariant &value = c == Col::ss_no && !row[c].isNull() ? QVariant(number) : row[c];
                object.insert(CandidateSchema::name(c),
                              value.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(value.toString()));
            }
            // rows counts only the rows kept so far, so the first kept row, not the first stored
            // one, gets no leading comma.
            out += rows == 0 ? "\n" : ",\n";
            out += Output::terminalSafeJson(QJsonDocument(object).toJson(QJsonDocument::Compact));
        }
        ++rows;
        flush(false);
        return true;
    });
    if (format == QLatin1String("json"))
        out += rows == 0 ? "]\n" : "\n]\n";
    flush(true);
    std::fflush(stdout);
    return Exit::kDone;
}

}  // namespace

Command list()
{
    return {QStringLiteral("list"),
            QStringLiteral("[--name TEXT] [--format table|csv|json] [--invalid] [--reveal] [STORE]"),
            QStringLiteral("  One line per registration: number, name, city, organisation. Control characters are\n"
                           "  shown escaped; the CSV, meant for reading, has no cell that a spreadsheet would run.\n"
                           "  --name keeps the trainees whose name holds every word of TEXT, without regard to case\n"
                           "  or accents (Muller finds M\u00fcller)."),
            StoreOptions::options() << QCommandLineOption(kFormat, QStringLiteral("table (the default), csv or json"),
                                                          QStringLiteral("FORMAT"))
                                    << QCommandLineOption(kName,
                                                          QStringLiteral("only trainees whose first and last name "
                                                                         "hold every word of TEXT"),
                                                          QStringLiteral("TEXT"))
                                    << Output::revealOption() << invalidOption(),
            0,
            0,
            QStringLiteral("list takes no FILE or NUMBER"),
            [](const QCommandLineParser &options, const QStringList &) {
                // listRows runs inside StoreOptions::withStore, which hands it the opened
                // database.
                return StoreOptions::withStore(options, [&](dao::Database &db) { return listRows(db, options); });
            }};
}

}  // namespace Commands
