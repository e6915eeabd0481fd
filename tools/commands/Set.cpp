// candidate-db set: changes fields of one registration, held to the form's rule and recorded as a
// station's change is.

#include "Commands.h"

#include "Errors.h"
#include "NumberArgument.h"
#include "Output.h"
#include "StoreOptions.h"
#include "Terminal.h"
#include "platform/Settings.h"
#include "record/CandidateSchema.h"
#include "record/RegistrationRule.h"

#include <QStringList>

using Terminal::print;
using Terminal::printable;

namespace Commands {

namespace {

const QString kName = QStringLiteral("set");

// The columns and values to set, in the order given.
using Changes = QList<QPair<CandidateSchema::Column, QString>>;

// Reads the stored row, applies every change to a copy and checks the form's rule on the result.
// It then lists the altered columns and saves on the condition that the row still matches what was
// read. Every refusal returns Exit::kPartly with nothing saved.
int setFields(dao::Database &db, const QString &number, const Changes &changes)
{
    // Every message below names the registration only by this masked form.
    const QString masked = Privacy::maskNumber(number);
    // As a station reads it: on a server the look-up is asked and recorded (the officer's is never
    // limited), and the save below follows it.
    const std::optional<CandidateRow> stored = db.lookup(number);
    if (!stored) {
        print(stderr, QStringLiteral("no registration with number %1; nothing changed").arg(masked));
        return Exit::kPartly;
    }
    // The copy leaves stored untouched: it is the base for finding altered columns and for the
    // save's check.
    CandidateRow row = *stored;
    for (const auto &[column, value] : changes) {
        QString taken = value;
        // The forms the import takes, stored as the form stores them.
        if (column == CandidateSchema::birth_date) {
            // A birth-date fault stops the whole command before any later pair is applied or
            // anything is saved.
            const RegistrationRule::WholeDate date = RegistrationRule::wholeBirthDate(value, 0);
            if (!date.fault.isEmpty())
                return Errors::say(QStringLiteral("%1; nothing changed").arg(printable(date.fault)), Exit::kPartly);
            taken = date.value;
        } else if (column == CandidateSchema::sex) {
            taken = value.toUpper();
        }
        row[column] = taken;
    }
    // The rule is checked once, after all pairs are applied. Two columns that only pass together
    // can therefore be changed in one command, which is what the message suggests.
    const QList<RegistrationRule::Fault> faults = RegistrationRule::faults(row);
    if (!faults.isEmpty()) {
        QStringList said;
        for (const RegistrationRule::Fault &fault : faults)
            said << printable(fault.text());
        return Errors::say(
            QStringLiteral("the registration of %1 would break the form's rule: %2; nothing changed (a fault of "
                           "another column is set in the same command: set NUMBER COLUMN VALUE COLUMN VALUE ...)")
                .arg(masked, said.join(QStringLiteral("; "))),
            Exit::kPartly);
    }
    QStringList altered;
    for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
        // The null check catches a change between NULL and an empty string, which the value
        // comparison alone may treat as equal.
        if (row[c] != (*stored)[c] || row[c].isNull() != (*stored)[c].isNull())
            altered << CandidateSchema::columns()[c];
    }
    // Values that match the stored ones give a success with no save and no trail entry.
    if (altered.isEmpty()) {
        print(stdout, QStringLiteral("%1 holds these values already; nothing changed").arg(masked));
        return Exit::kDone;
    }
    // The number's one row, if it still holds what was read: as a station's change, and recorded
    // in the trail with the columns it altered.
    if (db.saveRow(number, row, stored) != dao::Database::SaveResult::Saved)
        return Errors::say(QStringLiteral("the registration of %1 was changed meanwhile; nothing changed: run the "
                                          "command again")
                               .arg(masked),
                           Exit::kPartly);
    print(stdout, QStringLiteral("changed %1 of %2").arg(altered.join(QStringLiteral(", ")), masked));
    return Exit::kDone;
}

}  // namespace

Command set()
{
    return {
        kName,
        QStringLiteral("NUMBER|- COLUMN VALUE [COLUMN VALUE ...] [STORE]"),
        QStringLiteral("  Changes fields of one registration, as a station's change does: the registration is\n"
                       "  held to the form's rule (a birth date may be written as the import takes it) and the\n"
                       "  trail records the change with its columns. With - the number is read from the\n"
                       "  standard input."),
        StoreOptions::options(),
        3,
        3 + 2 * (CandidateSchema::kColumnCount - 2),
        QStringLiteral("give a NUMBER, then a COLUMN and its VALUE (or several pairs)"),
        [](const QCommandLineParser &options, const QStringList &args) {
            // Number and pairs make an odd count, so an even count means a column without its
            // value. "NUMBER sex F race" has four arguments and is refused.
            if (args.size() % 2 == 0)
                return Errors::usage(kName, QStringLiteral("every COLUMN needs its VALUE"));
            QString number;
            QString fault;
            // With "-" the number is read from the standard input, as the help says.
            if (!NumberArgument::take(args.first(), number, fault))
                return Errors::usage(kName, fault);
            Changes changes;
            // i steps over the pairs: column at i, value at i + 1.
            for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
                const int column = CandidateSchema::columnIndex(args.at(i));
                if (column < 0)
                    return Errors::usage(
                        kName,
                        QStringLiteral("no column \"%1\"; the columns are %2")
                            .arg(printable(args.at(i)),
                                 QStringList(CandidateSchema::columns().begin() + 1, CandidateSchema::columns().end())
                                     .join(QStringLiteral(", "))));
                // ss_no is refused as a column because the number identifies the registration
                // being changed.
                if (column == CandidateSchema::ss_no)
                    return Errors::usage(kName,
                                         QStringLiteral("the number is not a field to set: it names the "
                                                        "registration (erase it and import it anew)"));
                // "sex F sex M" is refused here rather than letting the last value win.
                for (const auto &[earlier, value] : std::as_const(changes)) {
                    if (earlier == column)
                        return Errors::usage(kName, QStringLiteral("%1 is given twice").arg(args.at(i)));
                }
                changes.push_back({CandidateSchema::Column(column), args.at(i + 1)});
            }
            return StoreOptions::withStore(options, [&](dao::Database &db) { return setFields(db, number, changes); });
        }};
}

}  // namespace Commands
