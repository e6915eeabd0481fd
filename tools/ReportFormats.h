#pragma once

#include "officer/Report.h"

#include <QByteArray>
#include <QString>

#include <vector>

// The officer's report written out: a table for the terminal, CSV, JSON, one self-contained
// HTML page with its charts, and an xlsx workbook with a chart beside each table. Every text
// comes from the report (the lists' meanings, months): nothing of a registration.
namespace ReportFormats {

struct Heading
{
    QString generated;  // UTC date, yyyy-MM-dd
    QString since;  // the registrations' dates, when limited
    QString until;
    int minCell = Report::kDefaultMinCell;
};

// What the report is of and how its small counts read, in a line or two.
QString summary(const Heading &heading);

QByteArray text(const std::vector<Report::Table> &tables, const Heading &heading);
QByteArray csv(const std::vector<Report::Table> &tables, const Heading &heading);
QByteArray json(const std::vector<Report::Table> &tables, const Heading &heading);
QByteArray html(const std::vector<Report::Table> &tables, const Heading &heading);
// Writes the workbook to `fileName`; false with `fault` set when it cannot.
bool xlsx(const std::vector<Report::Table> &tables, const Heading &heading, const QString &fileName, QString &fault);

}  // namespace ReportFormats
