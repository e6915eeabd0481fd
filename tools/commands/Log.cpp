// candidate-db log: the audit trail.

#include "Commands.h"

#include "Errors.h"
#include "Output.h"
#include "StoreOptions.h"
#include "Terminal.h"
#include "format/Csv.h"
#include "record/StoredForms.h"

#include <QDate>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

using Terminal::printable;

namespace Commands {

namespace {

const QString kFormat = QStringLiteral("format");

int auditLog(dao::Database &db, const dao::AuditFilter &filter, const QCommandLineParser &options)
{
    const QString format = options.isSet(kFormat) ? options.value(kFormat) : QStringLiteral("table");
    const bool reveal = Output::revealed(options);
    QByteArray out;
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
        const QString number = Output::shownNumber(entry.number, reveal);
        if (format == QLatin1String("table")) {
            out += (Output::padded(entry.at, 20) + Output::padded(printable(entry.what), 12)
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
                              {Csv::Field::of(entry.at), Csv::Field::of(printable(entry.what)),
                               Csv::Field::of(printable(number)), Csv::Field::of(printable(entry.station)),
                               Csv::Field::of(printable(entry.role)), Csv::Field::of(printable(entry.address)),
                               Csv::Field::of(printable(entry.columns))},
                              true);
        } else {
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
        if (out.size() > 64 * 1024) {
            std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
            out.clear();
        }
        return true;
    });
    if (format == QLatin1String("json"))
        out += entries == 0 ? "]\n" : "\n]\n";
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::fflush(stdout);
    return Exit::kDone;
}

}  // namespace

Command log()
{
    return {
        QStringLiteral("log"),
        QStringLiteral("[--number NUMBER] [--since DATE] [--format table|csv|json] [--reveal] [STORE]"),
        QStringLiteral("  The audit trail, oldest first: each look-up that found a registration, each\n"
                       "  registration, change (the columns it altered, never their values), erase and import;\n"
                       "  when (UTC), which number, which station (user@host), and on a server the role and the\n"
                       "  client's address. An erased number shows only its last four digits."),
        StoreOptions::options()
            << QCommandLineOption(QStringLiteral("number"), QStringLiteral("only this number's entries"),
                                  QStringLiteral("NUMBER"))
            << QCommandLineOption(QStringLiteral("since"),
                                  QStringLiteral("only entries on or after this UTC date, yyyy-mm-dd"),
                                  QStringLiteral("DATE"))
            << QCommandLineOption(kFormat, QStringLiteral("table (the default), csv or json"), QStringLiteral("FORMAT"))
            << Output::revealOption(),
        0,
        0,
        QStringLiteral("log takes no FILE or NUMBER: give --number NUMBER"),
        [](const QCommandLineParser &options, const QStringList &) {
            dao::AuditFilter filter;
            const QString format = options.isSet(kFormat) ? options.value(kFormat) : QStringLiteral("table");
            if (format != QLatin1String("table") && format != QLatin1String("csv") && format != QLatin1String("json"))
                return Errors::usage(QStringLiteral("log"), QStringLiteral("--format is table, csv or json"));
            if (options.isSet(QStringLiteral("number"))) {
                filter.number = options.value(QStringLiteral("number"));
                if (!StoredForms::isStoredNumber(filter.number))
                    return Errors::usage(QStringLiteral("log"),
                                         QStringLiteral("--number must be of the form ###-##-####"));
            }
            if (options.isSet(QStringLiteral("since"))) {
                const QString since = options.value(QStringLiteral("since"));
                const QDate date = QDate::fromString(since, QStringLiteral("yyyy-MM-dd"));
                if (!date.isValid() || since.size() != 10)
                    return Errors::usage(QStringLiteral("log"), QStringLiteral("--since is a date, yyyy-mm-dd"));
                filter.since = date.toString(QStringLiteral("yyyy-MM-dd"));
            }
            return StoreOptions::withStore(options, [&](dao::Database &db) { return auditLog(db, filter, options); });
        }};
}

}  // namespace Commands
