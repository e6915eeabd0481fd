#pragma once

#include "record/CandidateSchema.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

// The one rule for a valid registration, whatever brings it: the form's own content rules
// (FormCheck::fieldFaults: required fields, names and cities as the form takes them, the pick
// lists' entries, sex, years, no semicolons, no future birthday) on the row as the form would
// show it, plus the forms and lengths the store keeps (StoredForms). The form's check shares its
// rules; the officer's import, set and check ask it, and the server's candidate_save holds a
// station's save to it (candidate_row_faults, held to this by a test). A row stored by an older
// release that breaks it still loads.
//
// A stored birth date is MM/DD/YYYY: "1/5/64" shows as 01/05/1964 on the form but breaks the rule.
namespace RegistrationRule {

struct Fault
{
    CandidateSchema::Column column;
    QString message;  // the form's message, on one line; or the stored form the column lacks

    QString text() const;  // "column: message"
};

// Every fault of `row`, one a column at most, in the column order; empty when the row may be
// stored. A value longer than its column is the only fault said then (nothing else is read).
QList<Fault> faults(const CandidateRow &row, const QDate &today);
QList<Fault> faults(const CandidateRow &row);
// The same as "column: message" texts.
QStringList faultTexts(const CandidateRow &row, const QDate &today);
QStringList faultTexts(const CandidateRow &row);

// A form message on one line, as a report or a listing shows it: its first part (up to a blank
// line, without the Yes/No prompt's question), its line breaks as spaces.
QString oneLine(const QString &message);

// A birth date as people and programs write it, brought to the stored form MM/DD/YYYY:
// "1/5/1964", "01/05/1964", "1964-01-05", each with or without a zero time ("00:00:00",
// "12:00:00 AM"). A two-digit year takes `century` (19: 1900-1999) when one is given, and is
// refused otherwise: a spreadsheet or mdb-export dropped the century. Any other text is left as it
// stands, for the rule to judge.
struct WholeDate
{
    QString value;  // the date to store (the text unchanged when it is no date of these forms)
    QString fault;  // set when refused: the whole "birth_date: ..." text
};
WholeDate wholeBirthDate(const QString &text, int century);

}  // namespace RegistrationRule
