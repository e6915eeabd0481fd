// candidate-db show: every column of a number's registration.

#include "Commands.h"

#include "Errors.h"
#include "NumberArgument.h"
#include "Output.h"
#include "StoreOptions.h"
#include "Terminal.h"
#include "record/CandidateSchema.h"

#include <cstdio>

using Terminal::print;
using Terminal::printable;

namespace Commands {

namespace {

// NULL is printed bare and every value is quoted, so a null stays distinct from the text "NULL",
// which prints as "\"NULL\"".
QString quotedValue(const QVariant &value)
{
    if (value.isNull())
        return QStringLiteral("NULL");
    return QLatin1Char('"') + printable(value.toString(), true) + QLatin1Char('"');
}

// A number may have several rows. The header line appears only then, with a blank line before each
// later row and the first row marked.
int showRows(dao::Database &db, const QString &number, const QCommandLineParser &options)
{
    const bool reveal = Output::revealed(options);
    const std::vector<CandidateRow> rows = db.rows(number);
    if (rows.empty()) {
        print(stderr, QStringLiteral("no registration with number %1").arg(Output::shownNumber(number, reveal)));
        return Exit::kPartly;
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (rows.size() > 1)
            print(stdout,
                  QStringLiteral("%1row %2 of %3%4")
                      .arg(r > 0 ? QStringLiteral("\n") : QString())
                      .arg(r + 1)
                      .arg(rows.size())
                      .arg(r == 0 ? QStringLiteral(" (the one the control shows)") : QString()));
        for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
            QVariant value = rows[r][c];
            // The number column passes through Output::shownNumber, so --reveal decides whether it
            // is printed in full.
            if (c == CandidateSchema::ss_no && !value.isNull())
                value = Output::shownNumber(value.toString(), reveal);
            // A field width of -10 left-aligns the column name in ten characters, so the values
            // line up.
            print(stdout, QStringLiteral("%1  %2").arg(CandidateSchema::columns()[c], -10).arg(quotedValue(value)));
        }
    }
    return Exit::kDone;
}

}  // namespace

Command show()
{
    return {QStringLiteral("show"),
            QStringLiteral("NUMBER|- [--reveal] [STORE]"),
            QStringLiteral("  Every column of the registration (of each row, when the number has several). With -\n"
                           "  the number is read from the standard input, out of sight of other users."),
            StoreOptions::options() << Output::revealOption(),
            1,
            1,
            QStringLiteral("give one NUMBER, or - to read it from the standard input"),
            [](const QCommandLineParser &options, const QStringList &args) {
                QString number;
                QString fault;
                if (!NumberArgument::take(args.first(), number, fault))
                    return Errors::usage(QStringLiteral("show"), fault);
                return StoreOptions::withStore(options,
                                               [&](dao::Database &db) { return showRows(db, number, options); });
            }};
}

}  // namespace Commands
