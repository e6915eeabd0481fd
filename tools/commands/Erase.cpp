// candidate-db erase: every row of a number, for good.

#include "Commands.h"

#include "Errors.h"
#include "NumberArgument.h"
#include "Output.h"
#include "StoreOptions.h"
#include "Terminal.h"
#include "platform/Settings.h"
#include "record/CandidateSchema.h"

#include <cstdio>
#include <unistd.h>

using Terminal::print;
using Terminal::printable;

namespace Commands {

namespace {

int eraseNumber(dao::Database &db, const QString &number, bool numberFromStdin, const QCommandLineParser &options)
{
    const QString masked = Privacy::maskNumber(number);
    if (!options.isSet(QStringLiteral("yes"))) {
        if (::isatty(STDIN_FILENO) != 1 || ::isatty(STDERR_FILENO) != 1)
            return Errors::usage(QStringLiteral("erase"),
                                 numberFromStdin ? QStringLiteral("with the number on a pipe, give --yes")
                                                 : QStringLiteral("erase asks for a confirmation on a terminal; "
                                                                  "give --yes to erase without one"));
        const std::vector<CandidateRow> found = db.rows(number);
        const std::size_t rows = found.size();
        if (rows == 0) {
            print(stderr, QStringLiteral("no registration with number %1; nothing erased").arg(masked));
            return Exit::kPartly;
        }
        // The number is masked, so the name is what tells the officer whose rows these are.
        QStringList names;
        for (const CandidateRow &row : found) {
            using Col = CandidateSchema::Column;
            const QString name
                = printable(Output::personName(row[Col::first_name].toString(), row[Col::last_name].toString()));
            const QString shown = name.isEmpty() ? QStringLiteral("no name") : name;
            if (!names.contains(shown))
                names << shown;
        }
        // Built by concatenation: a stored name must not be read as a placeholder.
        const QString question = QStringLiteral("Erase ") + Output::plural(qint64(rows), QStringLiteral("row"))
            + QStringLiteral(" of ") + masked + QStringLiteral(" (") + names.join(QStringLiteral(", "))
            + QStringLiteral(") for good? Type yes to erase: ");
        std::fputs(question.toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
        char answer[16] = {};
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
        if (rows > 0)
            print(stdout, QStringLiteral("erased %1 of %2").arg(Output::plural(rows, QStringLiteral("row")), masked));
        return Errors::say(
            QStringLiteral("the file could not be rewritten to clear the traces of erased rows (%1): run "
                           "the erase again when the stations are idle")
                .arg(printable(failure.text())),
            Exit::kPartly);
    }
    if (rows == 0) {
        print(stderr, QStringLiteral("no registration with number %1; nothing erased").arg(masked));
        return Exit::kPartly;
    }
    print(stdout, QStringLiteral("erased %1 of %2").arg(Output::plural(rows, QStringLiteral("row")), masked));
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

}  // namespace

Command erase()
{
    return {
        QStringLiteral("erase"),
        QStringLiteral("NUMBER|- [--yes] [STORE]"),
        QStringLiteral("  Removes every row of the number, after a confirmation on a terminal unless --yes. The\n"
                       "  SQLite file keeps no trace of them; a server keeps their old versions until VACUUM (see\n"
                       "  the README). With - the number is read from the standard input."),
        StoreOptions::options() << QCommandLineOption(QStringLiteral("yes"), QStringLiteral("erase without asking")),
        1,
        1,
        QStringLiteral("give one NUMBER, or - to read it from the standard input"),
        [](const QCommandLineParser &options, const QStringList &args) {
            QString number;
            QString fault;
            if (!NumberArgument::take(args.first(), number, fault))
                return Errors::usage(QStringLiteral("erase"), fault);
            return StoreOptions::withStore(options, [&](dao::Database &db) {
                return eraseNumber(db, number, args.first() == QLatin1String("-"), options);
            });
        }};
}

}  // namespace Commands
