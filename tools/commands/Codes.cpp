// candidate-db codes: what the stored values of the pick-list columns mean.

#include "Commands.h"

#include "Errors.h"
#include "Terminal.h"
#include "format/Csv.h"
#include "officer/Codes.h"

#include <QTextStream>

using Terminal::print;
using Terminal::printable;

namespace Commands {

namespace {

// The option's name, shared by its declaration and by the handler's lookups.
const QString kFormat = QStringLiteral("format");

// The names of all the lists, in Codes::lists() order, to go into the usage error for an unknown
// LIST.
QStringList listNames()
{
    QStringList names;
    for (const Codes::CodeList &list : Codes::lists())
        names << list.name;
    return names;
}

}  // namespace

Command codes()
{
    // A command with one option, at most one LIST argument, and its handler given inline.
    return {QStringLiteral("codes"),
            QStringLiteral("[LIST] [--format table|csv]"),
            QStringLiteral("  Each pick list's stored values with their meaning, as the form shows them: juris,\n"
                           "  ty_org, cur_pos, stat, race, sex and state (h_st and o_st); LIST shows one."),
            {QCommandLineOption(kFormat, QStringLiteral("table (the default) or csv"), QStringLiteral("FORMAT"))},
            0,
            1,
            QStringLiteral("codes takes at most one LIST"),
            [](const QCommandLineParser &options, const QStringList &args) {
                // Without --format the table layout is used. Any value other than table or csv is
                // a usage error, raised before anything is printed.
                const QString format = options.isSet(kFormat) ? options.value(kFormat) : QStringLiteral("table");
                if (format != QLatin1String("table") && format != QLatin1String("csv"))
                    return Errors::usage(QStringLiteral("codes"), QStringLiteral("--format is table or csv"));
                // The lists to print: every list when LIST is absent, otherwise the one
                // Codes::listFor finds by that name.
                std::vector<const Codes::CodeList *> shown;
                if (args.isEmpty()) {
                    for (const Codes::CodeList &list : Codes::lists())
                        shown.push_back(&list);
                } else if (const Codes::CodeList *list = Codes::listFor(args.first())) {
                    shown.push_back(list);
                } else {
                    // Codes::listFor gave null, so the name is unknown. The error names every list
                    // so that the officer can pick one.
                    return Errors::usage(
                        QStringLiteral("codes"),
                        QStringLiteral("no list \"%1\": the lists are %2")
                            .arg(printable(args.first(), true), listNames().join(QStringLiteral(", "))));
                }
                // The CSV layout puts every shown list in one table: a header row, then one record
                // per code, carrying its list's name and columns. A program can read that.
                if (format == QLatin1String("csv")) {
                    QByteArray out;
                    // Each field goes through Csv::Field::of and Csv::appendRecord, so quoting is
                    // left to the Csv writer and not done here.
                    const auto record = [&](const QStringList &fields) {
                        Csv::Record r;
                        for (const QString &field : fields)
                            r.push_back(Csv::Field::of(field));
                        Csv::appendRecord(out, r);
                    };
                    record({QStringLiteral("list"), QStringLiteral("columns"), QStringLiteral("value"),
                            QStringLiteral("meaning")});
                    for (const Codes::CodeList *list : shown) {
                        for (const Codes::Code &code : list->codes)
                            record({list->name, list->columns.join(QLatin1Char(' ')), code.value, code.meaning});
                    }
                    // Written as raw bytes with fwrite rather than through print, so the CSV
                    // reaches stdout as built. It is flushed before the exit status is returned.
                    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
                    std::fflush(stdout);
                    return Exit::kDone;
                }
                // The table layout gives each list a heading and then its codes, indented. An
                // empty line separates two lists, and none comes before the first.
                QStringList lines;
                for (const Codes::CodeList *list : shown) {
                    if (!lines.isEmpty())
                        lines << QString();
                    // Two stored columns read "h_st and o_st" in the heading.
                    lines << QStringLiteral("%1 (%2), stored in %3")
                                 .arg(list->name, list->title, list->columns.join(QStringLiteral(" and ")));
                    for (const Codes::Code &code : list->codes)
                        lines << QStringLiteral("  %1  %2").arg(code.value, -4).arg(code.meaning);
                }
                // All lines are printed in one call, joined by newlines.
                print(stdout, lines.join(QLatin1Char('\n')));
                return Exit::kDone;
            }};
}

}  // namespace Commands
