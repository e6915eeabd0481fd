// candidate-db report: counts of registrations by the pick lists, the states and the month,
// with their totals and shares, small counts hidden; as a table, CSV, JSON, HTML or xlsx.

#include "Commands.h"

#include "Errors.h"
#include "NewFile.h"
#include "ReportFormats.h"
#include "StoreOptions.h"
#include "Terminal.h"
#include "db/Counts.h"
#include "officer/Report.h"

#include <QDate>
#include <QDateTime>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unistd.h>

using Terminal::print;
using Terminal::printable;

namespace Commands {

namespace {

const QString kBy = QStringLiteral("by");
const QString kSince = QStringLiteral("since");
const QString kUntil = QStringLiteral("until");
const QString kFormat = QStringLiteral("format");
const QString kOut = QStringLiteral("out");
const QString kMinCell = QStringLiteral("min-cell");
const QString kReveal = QStringLiteral("reveal");
const QString kName = QStringLiteral("report");

struct Request
{
    std::vector<QStringList> tables;
    QString since;
    QString until;
    QString format;
    QString out;
    int minCell = Report::kDefaultMinCell;
};

// What is wrong with the arguments; empty when nothing is.
QString parse(const QCommandLineParser &options, Request &request)
{
    // Each --by value becomes one table. "cur_pos,juris" crosses two columns, "a,b,c" is refused,
    // and "sex,sex" is refused further down. Order counts: "juris,cur_pos" and "cur_pos,juris" are
    // different lists, so both are kept.
    const QStringList known = Report::dimensions();
    for (const QString &value : options.values(kBy)) {
        const QStringList by = value.split(QLatin1Char(','));
        if (by.size() > 2)
            return QStringLiteral("--by crosses at most two columns (COLUMN,COLUMN)");
        for (const QString &dimension : by) {
            if (!known.contains(dimension))
                return QStringLiteral("--by takes %1, not \"%2\"")
                    .arg(known.join(QStringLiteral(", ")), printable(dimension, true));
        }
        if (by.size() == 2 && by.first() == by.last())
            return QStringLiteral("--by crosses two different columns");
        // std::find compares whole lists, so a repeated "--by sex" adds its table once, in the
        // place it was first given.
        if (std::find(request.tables.begin(), request.tables.end(), by) == request.tables.end())
            request.tables.push_back(by);
    }
    // Without any --by there is one single-column table for each dimension, in the order
    // Report::dimensions returns them.
    if (request.tables.empty()) {
        for (const QString &dimension : known)
            request.tables.push_back({dimension});
    }
    for (const QString &option : {kSince, kUntil}) {
        if (!options.isSet(option))
            continue;
        const QString given = options.value(option);
        const QDate date = QDate::fromString(given, QStringLiteral("yyyy-MM-dd"));
        // The length check keeps every accepted date in the fixed ten-character yyyy-mm-dd shape.
        // That is what lets the plain string comparison below order since and until as dates.
        if (!date.isValid() || given.size() != 10)
            return QStringLiteral("--%1 is a date, yyyy-mm-dd").arg(option);
        (option == kSince ? request.since : request.until) = given;
    }
    // Either bound alone is accepted. Equal bounds pass because the comparison is strict.
    if (!request.since.isEmpty() && !request.until.isEmpty() && request.since > request.until)
        return QStringLiteral("--since is after --until");
    request.format = options.isSet(kFormat) ? options.value(kFormat) : QStringLiteral("table");
    static const QStringList formats = {QStringLiteral("table"), QStringLiteral("csv"), QStringLiteral("json"),
                                        QStringLiteral("xlsx"), QStringLiteral("html")};
    if (!formats.contains(request.format))
        return QStringLiteral("--format is table, csv, json, xlsx or html");
    // An empty or "-" --out means the standard output, as writeOut reads it. An --out given with
    // an empty value is refused instead of falling back to the standard output.
    request.out = options.value(kOut);
    if (options.isSet(kOut) && request.out.isEmpty())
        return QStringLiteral("--out names a file");
    // The xlsx writer is handed a file name, so it cannot go to the standard output.
    if (request.format == QLatin1String("xlsx") && (request.out.isEmpty() || request.out == QLatin1String("-")))
        return QStringLiteral("an xlsx workbook is written to a file: give --out FILE");
    const bool reveal = options.isSet(kReveal);
    // Exact counts are the officer's explicit choice: --reveal alone shows every count.
    request.minCell = reveal ? 1 : Report::kDefaultMinCell;
    if (options.isSet(kMinCell)) {
        bool ok = false;
        const int minCell = options.value(kMinCell).toInt(&ok);
        // ok is false for text that is not a whole number, so "5x" is refused along with 0 and
        // anything above a million.
        if (!ok || minCell < 1 || minCell > 1000000)
            return QStringLiteral("--min-cell is a whole number from 1");
        // A floor below the default needs --reveal, but one at or above it does not. "--min-cell
        // 2" alone is refused, "--min-cell 2 --reveal" is accepted, and "--min-cell 10" needs
        // nothing more.
        if (minCell < Report::kDefaultMinCell && !reveal)
            return QStringLiteral("--min-cell below %1 shows counts that can identify a trainee: it needs --reveal")
                .arg(Report::kDefaultMinCell);
        request.minCell = minCell;
    }
    return {};
}

// Returns the exit status. A named target is created through NewFile and published only after
// every byte is written, so a failed write returns before publish is called.
int writeOut(const QByteArray &bytes, const QString &target)
{
    if (target.isEmpty() || target == QLatin1String("-")) {
        if (!writeAll(STDOUT_FILENO, bytes.constData(), bytes.size()))
            return Errors::say(QStringLiteral("cannot write the standard output: %1")
                                   .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return Exit::kDone;
    }
    NewFile file(target);
    QString fault;
    if (!file.open(fault))
        return Errors::say(fault);
    if (!writeAll(file.fd(), bytes.constData(), bytes.size()))
        return Errors::say(
            QStringLiteral("cannot write %1: %2").arg(printable(target), QString::fromLocal8Bit(std::strerror(errno))));
    if (!file.publish(fault))
        return Errors::say(fault);
    return Exit::kDone;
}

// Each requested table is counted and built on its own with the same date bounds and floor.
// Report::reconcile then runs once over the whole set, so it runs only after every table exists.
int runReport(dao::Database &db, const Request &request)
{
    std::vector<Report::Table> tables;
    for (const QStringList &by : request.tables) {
        // One GROUP BY each, counted where the store is: a server sends back only the groups.
        const std::vector<dao::GroupCount> counts = dao::countGroups(db, {by, request.since, request.until});
        tables.push_back(Report::build(by, counts, {request.minCell}));
    }
    Report::reconcile(tables, request.minCell);
    ReportFormats::Heading heading;
    // The heading's date is today's date in UTC, in ISO form, matching the UTC dates that --since
    // and --until take.
    heading.generated = QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate);
    heading.since = request.since;
    heading.until = request.until;
    heading.minCell = request.minCell;
    // The note goes out through Errors::say with Exit::kDone, and its return value is ignored, so
    // the report is still produced.
    if (request.minCell < Report::kDefaultMinCell)
        Errors::say(QStringLiteral("note: counts below %1 are shown (--reveal): small groups can identify trainees; "
                                   "keep this report inside the centre")
                        .arg(Report::kDefaultMinCell),
                    Exit::kDone);
    // xlsx takes the same open-then-publish path as writeOut, but the workbook is written by name
    // to NewFile's open file. On a writer fault it returns before publish.
    if (request.format == QLatin1String("xlsx")) {
        NewFile file(request.out);
        QString fault;
        if (!file.open(fault))
            return Errors::say(fault);
        if (!ReportFormats::xlsx(tables, heading, file.openFileName(), fault))
            return Errors::say(QStringLiteral("%1: %2; nothing was written").arg(printable(request.out), fault));
        if (!file.publish(fault))
            return Errors::say(fault);
        return Exit::kDone;
    }
    QByteArray bytes;
    if (request.format == QLatin1String("csv"))
        bytes = ReportFormats::csv(tables, heading);
    else if (request.format == QLatin1String("json"))
        bytes = ReportFormats::json(tables, heading);
    else if (request.format == QLatin1String("html"))
        bytes = ReportFormats::html(tables, heading);
    else
        bytes = ReportFormats::text(tables, heading);
    return writeOut(bytes, request.out);
}

}  // namespace

// The two zeros and the message after them bound the positional arguments, as in the other
// commands here, so any FILE is refused with that hint.
Command report()
{
    return {
        kName,
        QStringLiteral("[--by COLUMN[,COLUMN]]... [--since DATE] [--until DATE] [--format table|csv|json|xlsx|html] "
                       "[--out FILE] [--min-cell N] [--reveal] [STORE]"),
        QStringLiteral("  Counts of registrations with totals and shares, by one column or two crossed (position\n"
                       "  by jurisdiction: --by cur_pos,juris); each --by is a table, and without --by there is a\n"
                       "  table for each of juris, ty_org, cur_pos, stat, race, sex, h_st, o_st and month (the\n"
                       "  month a number first entered the store, by the audit trail). Codes read as their meaning\n"
                       "  (candidate-db codes). Never a number, a name or an address: a count from 1 to 4 reads\n"
                       "  \"fewer than 5\", and a count or total that would reveal one by subtraction \"withheld\".\n"
                       "  xlsx puts a chart beside each table; html is one page with its charts, nothing fetched.\n"
                       "  On a server the server does the counting: only the counts leave it."),
        StoreOptions::options()
            << QCommandLineOption(kBy,
                                  QStringLiteral("a table by this column, or by two crossed (juris, ty_org, cur_pos, "
                                                 "stat, race, sex, h_st, o_st, month); repeatable"),
                                  QStringLiteral("COLUMN[,COLUMN]"))
            << QCommandLineOption(kSince, QStringLiteral("only trainees registered on or after this UTC date"),
                                  QStringLiteral("DATE"))
            << QCommandLineOption(kUntil, QStringLiteral("only trainees registered on or before this UTC date"),
                                  QStringLiteral("DATE"))
            << QCommandLineOption(kFormat, QStringLiteral("table (the default), csv, json, xlsx or html"),
                                  QStringLiteral("FORMAT"))
            << QCommandLineOption(kOut,
                                  QStringLiteral("write to this new file (mode 0600; never overwritten); xlsx "
                                                 "needs one"),
                                  QStringLiteral("FILE"))
            << QCommandLineOption(kMinCell,
                                  QStringLiteral("hide counts below N (5 by default; below 5 only with --reveal)"),
                                  QStringLiteral("N"))
            << QCommandLineOption(kReveal, QStringLiteral("show every count exactly (or down to --min-cell)")),
        0,
        0,
        QStringLiteral("report takes no FILE: give --out FILE"),
        [](const QCommandLineParser &options, const QStringList &) {
            Request request;
            // Arguments are checked before the store is opened, so a usage fault never touches the
            // store.
            if (const QString fault = parse(options, request); !fault.isEmpty())
                return Errors::usage(kName, fault);
            return StoreOptions::withStore(options, [&](dao::Database &db) { return runReport(db, request); });
        }};
}

}  // namespace Commands
