// candidate-db log: the audit trail.

#include "Commands.h"

#include "Errors.h"
#include "NumberArgument.h"
#include "Output.h"
#include "StoreOptions.h"
#include "Terminal.h"
#include "format/Csv.h"
#include "record/StoredForms.h"

#include <QDate>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <optional>

using Terminal::printable;

namespace Commands {

namespace {

// Builds the log command, which prints the store's audit entries as a table, CSV or JSON. The
// action in log() checks --format, --number, --station and --since before any store is opened. It
// puts the number and the date into a dao::AuditFilter, which is passed to forEachAuditEntry. The
// station is kept apart and tested on each entry in auditLog by ofStation, since what it matches
// depends on whether the store is a server or a file. auditLog writes a header, appends one record
// per kept entry to a buffer emptied to stdout past 64 KiB, and writes the rest at the end.
const QString kFormat = QStringLiteral("format");
const QString kNumber = QStringLiteral("number");
const QString kSince = QStringLiteral("since");
const QString kStation = QStringLiteral("station");

// Whether `entry` is of the station `station` names: on a server the role it logged in as (the
// server's own record), on a file the station as it named itself.
bool ofStation(const dao::Database &db, const dao::AuditEntry &entry, const QString &station)
{
    // The comparison is exact and case-sensitive: on a server --station clerk keeps only entries
    // whose role is "clerk", and on a file the station's own text must match in full.
    return (db.location().isServer() ? entry.role : entry.station) == station;
}

int auditLog(dao::Database &db, const dao::AuditFilter &filter, const std::optional<QString> &station,
             const QCommandLineParser &options)
{
    // The caller has already refused any other value, so anything but table or csv here is JSON.
    const QString format = options.isSet(kFormat) ? options.value(kFormat) : QStringLiteral("table");
    const bool reveal = Output::revealed(options);
    QByteArray out;
    // The CSV header names the columns in the order of the fields appended for each entry below.
    if (format == QLatin1String("table"))
        out += (Output::padded(QStringLiteral("When (UTC)"), 20) + Output::padded(QStringLiteral("What"), 12)
                + Output::padded(QStringLiteral("Number"), 11) + Output::padded(QStringLiteral("Station"), 24)
                + Output::padded(QStringLiteral("Role"), 12) + Output::padded(QStringLiteral("Address"), 15)
                + QStringLiteral("Columns changed\n"))
                   .toUtf8();
    else if (format == QLatin1String("csv"))
        out += "at_utc,what,ss_no,station,role,address,columns_changed\r\n";
    else
        out += "[";
    qint64 entries = 0;
    db.forEachAuditEntry(filter, [&](const dao::AuditEntry &entry) {
        // Tested after the store's own filter and before the entry is counted, so entries counts
        // only written records, which the JSON comma below relies on.
        if (station && !ofStation(db, entry, *station))
            return true;
        // Every column is as stored, so any may hold what a terminal would act on.
        const QString number = Output::shownNumber(entry.number, reveal);
        if (format == QLatin1String("table")) {
            out += (Output::padded(printable(entry.at), 20) + Output::padded(printable(entry.what), 12)
                    + Output::padded(printable(number), 11) + Output::padded(printable(entry.station), 24)
                    + Output::padded(printable(entry.role), 12) + Output::padded(printable(entry.address), 15)
                    + printable(entry.columns))
                       .toUtf8();
            while (out.endsWith(' '))
                out.chop(1);
            out += '\n';
        } else if (format == QLatin1String("csv")) {
            // Read in a spreadsheet too: no cell may run as a formula.
            Csv::appendRecord(out,
                              {Csv::Field::of(printable(entry.at)), Csv::Field::of(printable(entry.what)),
                               Csv::Field::of(printable(number)), Csv::Field::of(printable(entry.station)),
                               Csv::Field::of(printable(entry.role)), Csv::Field::of(printable(entry.address)),
                               Csv::Field::of(printable(entry.columns))},
                              true);
        } else {
            // The JSON values are the stored texts, not passed through printable; only the number
            // goes through shownNumber, and terminalSafeJson is applied to the whole compact
            // object.
            QJsonObject object{{QStringLiteral("at_utc"), entry.at},
                               {QStringLiteral("what"), entry.what},
                               {QStringLiteral("ss_no"), number},
                               {QStringLiteral("station"), entry.station},
                               {QStringLiteral("role"), entry.role},
                               {QStringLiteral("address"), entry.address},
                               {QStringLiteral("columns_changed"), entry.columns}};
            out += entries == 0 ? "\n" : ",\n";
            out += Output::terminalSafeJson(QJsonDocument(object).toJson(QJsonDocument::Compact));
        }
        ++entries;
        // Same 64 KiB threshold as list, so the buffer never holds much more than one entry past
        // it.
        if (out.size() > 64 * 1024) {
            std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
            out.clear();
        }
        return true;
    });
    if (format == QLatin1String("json"))
        out += entries == 0 ? "]\n" : "\n]\n";
    // Written even when empty, so the header, or "[]" for JSON, always appears.
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::fflush(stdout);
    return Exit::kDone;
}

}  // namespace

Command log()
{
    return {
        QStringLiteral("log"),
        QStringLiteral("[--number NUMBER | --number -] [--station NAME] [--since DATE] [--format table|csv|json] "
                       "[--reveal] [STORE]"),
        QStringLiteral("  The audit trail, oldest first: each look-up that found a registration, each\n"
                       "  registration, change (the columns it altered, never their values), erase and import;\n"
                       "  when (UTC), which number, which station (user@host), and on a server the role and the\n"
                       "  client's address. An erased number shows only its last four digits. Every text is\n"
                       "  written escaped (\\uXXXX) where a terminal would act on it, in the table and csv alike;\n"
                       "  json escapes it as JSON does. --number - reads the number from the first line of the\n"
                       "  standard input, off the command line."),
        StoreOptions::options()
            << QCommandLineOption(kNumber,
                                  QStringLiteral("only this number's entries (- reads it from the standard input)"),
                                  QStringLiteral("NUMBER"))
            << QCommandLineOption(kStation,
                                  QStringLiteral("only this station's entries: on a server the role it logs in "
                                                 "as, on a file the station's user@host"),
                                  QStringLiteral("NAME"))
            << QCommandLineOption(kSince, QStringLiteral("only entries on or after this UTC date, yyyy-mm-dd"),
                                  QStringLiteral("DATE"))
            << QCommandLineOption(kFormat, QStringLiteral("table (the default), csv or json"), QStringLiteral("FORMAT"))
            << Output::revealOption(),
        0,
        0,
        QStringLiteral("log takes no FILE or NUMBER: give --number NUMBER"),
        [](const QCommandLineParser &options, const QStringList &) {
            // Every option is checked here, before withStore opens the store, so a bad option
            // fails without touching it.
            dao::AuditFilter filter;
            const QString format = options.isSet(kFormat) ? options.value(kFormat) : QStringLiteral("table");
            if (format != QLatin1String("table") && format != QLatin1String("csv") && format != QLatin1String("json"))
                return Errors::usage(QStringLiteral("log"), QStringLiteral("--format is table, csv or json"));
            if (options.isSet(kNumber)) {
                const QString given = options.value(kNumber);
                QString fault;
                // On failure, a "-" argument shows take's own fault text, since reading the number
                // from standard input can fail in ways other than its shape; any other argument
                // gets the fixed message naming the form.
                if (!NumberArgument::take(given, filter.number, fault))
                    return Errors::usage(QStringLiteral("log"),
                                         given == QLatin1String("-")
                                             ? fault
                                             : QStringLiteral("--number must be of the form ###-##-####"));
            }
            std::optional<QString> station;
            if (options.isSet(kStation)) {
                station = options.value(kStation);
                // An empty name is refused rather than used to match entries whose station or role
                // is empty.
                if (station->isEmpty())
                    return Errors::usage(QStringLiteral("log"), QStringLiteral("--station names a station"));
            }
            if (options.isSet(kSince)) {
                const QString since = options.value(kSince);
                const QDate date = QDate::fromString(since, QStringLiteral("yyyy-MM-dd"));
                // Besides QDate's own parse, the size test demands exactly ten characters, the
                // full yyyy-mm-dd form.
                if (!date.isValid() || since.size() != 10)
                    return Errors::usage(QStringLiteral("log"), QStringLiteral("--since is a date, yyyy-mm-dd"));
                // The store receives the date written back out by QDate in the same format, not
                // the user's text.
                filter.since = date.toString(QStringLiteral("yyyy-MM-dd"));
            }
            return StoreOptions::withStore(options,
                                           [&](dao::Database &db) { return auditLog(db, filter, station, options); });
        }};
}

}  // namespace Commands
