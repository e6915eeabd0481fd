#include "record/RegistrationRule.h"

#include "entry/PickLists.h"
#include "record/Registration.h"
#include "record/StoredForms.h"
#include "validation/FormCheck.h"
#include "validation/mdlDataValid.h"

#include <QHash>
#include <QRegularExpression>

#include <array>

using Col = CandidateSchema::Column;

namespace RegistrationRule {

namespace {

QString textOf(const QVariant &value)
{
    return value.isNull() ? QString() : value.toString();
}

// The entry a stored list position shows (the list's entry, or nothing for -1, an empty text or
// a text that is no position: the stored form's own fault says that).
QString entryAt(const QVariant &value, PickListId list)
{
    const QString text = textOf(value);
    bool ok = false;
    const int position = text.toInt(&ok);
    const QStringList &entries = pickListEntries(list);
    if (!ok || position < 0 || position >= entries.size() || QString::number(position) != text)
        return {};
    return entries.at(position);
}

// The position list's entry that a stored code opens ("173" -> "173 FIRE CAPTAIN").
QString positionEntry(const QVariant &value)
{
    static const QHash<QString, QString> entries = [] {
        QHash<QString, QString> byCode;
        for (const QString &entry : pickListEntries(PickListId::CurPos)) {
            if (entry.size() > 3 && entry.at(3) == u' ')
                byCode.insert(entry.left(3), entry);
        }
        return byCode;
    }();
    const QString code = textOf(value);
    return entries.value(code, code);
}

// The stored row as the form's fields would hold it once loaded: the texts as stored, the
// masked fields' blanks as their masks, ZIP codes laid out for the mask, list positions and
// codes as their entries. Unlike the load, the organisation is read even without a name: what
// the row holds is judged, not only what the form would show.
FormTexts formTexts(const CandidateRow &row)
{
    FormTexts texts;
    const auto masked = [&](Col column, const QString &blank) {
        const QString text = textOf(row[column]);
        return text.isEmpty() ? blank : text;
    };
    at(texts, Field::first_name) = textOf(row[Col::first_name]);
    at(texts, Field::last_name) = textOf(row[Col::last_name]);
    at(texts, Field::birth_date) = masked(Col::birth_date, mdlDataValid::kBlankDate);
    at(texts, Field::sex) = textOf(row[Col::sex]);
    at(texts, Field::race) = entryAt(row[Col::race], PickListId::Race);
    at(texts, Field::h_addr1) = textOf(row[Col::h_addr1]);
    at(texts, Field::h_city) = textOf(row[Col::h_city]);
    at(texts, Field::h_st) = textOf(row[Col::h_st]);
    at(texts, Field::h_zip) = textOf(row[Col::h_zip]).isEmpty() ? mdlDataValid::kBlankZip : zipForMask(row[Col::h_zip]);
    at(texts, Field::h_phone) = masked(Col::h_phone, mdlDataValid::kBlankPhone);
    // The load leaves these blank for a text of one character or less ("-").
    for (const auto &[field, column] :
         {std::pair{Field::f_phone, Col::f_phone}, std::pair{Field::o_phone, Col::o_phone}})
        at(texts, field) = textOf(row[column]).trimmed().size() > 1 ? textOf(row[column]) : mdlDataValid::kBlankPhone;
    at(texts, Field::email) = textOf(row[Col::email]);
    at(texts, Field::o_name) = textOf(row[Col::o_name]);
    at(texts, Field::o_addr1) = textOf(row[Col::o_addr1]);
    at(texts, Field::o_city) = textOf(row[Col::o_city]);
    at(texts, Field::o_st) = textOf(row[Col::o_st]);
    at(texts, Field::o_zip) = textOf(row[Col::o_zip]).isEmpty() ? mdlDataValid::kBlankZip : zipForMask(row[Col::o_zip]);
    at(texts, Field::cur_pos) = positionEntry(row[Col::cur_pos]);
    at(texts, Field::cur_years) = textOf(row[Col::cur_years]);
    at(texts, Field::stat) = entryAt(row[Col::stat], PickListId::Stat);
    at(texts, Field::ty_org) = entryAt(row[Col::ty_org], PickListId::TyOrg);
    at(texts, Field::juris) = entryAt(row[Col::juris], PickListId::Juris);
    return texts;
}

Col columnOf(Field field)
{
    // Every field is named after the column it feeds: txtfirst_name feeds first_name.
    static const std::array<int, kFieldCount> columns = [] {
        std::array<int, kFieldCount> found{};
        for (const FieldSpec &spec : fieldSpecs())
            found[static_cast<int>(spec.field)] = CandidateSchema::columnIndex(QLatin1String(spec.objectName).mid(3));
        return found;
    }();
    return Col(columns[static_cast<int>(field)]);
}

// A stored form's fault, "column: what", split.
Fault storedFault(const QString &text)
{
    const qsizetype colon = text.indexOf(QLatin1String(": "));
    return {Col(CandidateSchema::columnIndex(text.left(colon))), text.mid(colon + 2)};
}

}  // namespace

QString Fault::text() const
{
    return CandidateSchema::name(column) + QStringLiteral(": ") + message;
}

QString oneLine(const QString &message)
{
    QString first = message.left(message.indexOf(QLatin1String("\n\n")));
    if (const qsizetype question = first.indexOf(QLatin1String("\nWould you like")); question >= 0)
        first.truncate(question);
    first.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (first.endsWith(QLatin1Char(',')))
        first.back() = QLatin1Char('.');
    return first;
}

QList<Fault> faults(const CandidateRow &row, const QDate &today)
{
    std::array<QString, CandidateSchema::kColumnCount> found;
    const QStringList stored = StoredForms::rowFaults(row);
    QList<Fault> all;
    for (const QString &text : stored)
        all.push_back(storedFault(text));
    // Too long: nothing else is read of a text that may be of megabytes.
    if (!all.isEmpty() && all.first().message.startsWith(QLatin1String("longer than")))
        return all;
    for (const FormCheck::FieldFault &fault : FormCheck::fieldFaults(formTexts(row), today))
        found[columnOf(fault.field)] = oneLine(fault.message);
    // The form's message where it has one; else the stored form the column lacks.
    for (const Fault &fault : std::as_const(all)) {
        if (found[fault.column].isEmpty())
            found[fault.column] = fault.message;
    }
    all.clear();
    for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
        if (!found[c].isEmpty())
            all.push_back({Col(c), found[c]});
    }
    return all;
}

QList<Fault> faults(const CandidateRow &row)
{
    return faults(row, FormCheck::today());
}

QStringList faultTexts(const CandidateRow &row, const QDate &today)
{
    QStringList texts;
    for (const Fault &fault : faults(row, today))
        texts << fault.text();
    return texts;
}

QStringList faultTexts(const CandidateRow &row)
{
    return faultTexts(row, FormCheck::today());
}

WholeDate wholeBirthDate(const QString &text, int century)
{
    // Digits are ASCII digits only; a zero time as programs write a date's midnight.
    static const QString zeroTime
        = QStringLiteral("(?:[ T]+(?:0?0:00(?::00(?:\\.0+)?)?|12:00(?::00)? ?[Aa][Mm])(?:Z|[+-]00(?::?00)?)?)?");
    static const QRegularExpression monthFirst(QStringLiteral("^ *([0-9]{1,2})/([0-9]{1,2})/([0-9]{4}|[0-9]{2})")
                                               + zeroTime + QStringLiteral(" *$"));
    static const QRegularExpression yearFirst(QStringLiteral("^ *([0-9]{4})-([0-9]{1,2})-([0-9]{1,2})") + zeroTime
                                              + QStringLiteral(" *$"));
    QString month;
    QString day;
    QString year;
    if (const QRegularExpressionMatch us = monthFirst.match(text); us.hasMatch()) {
        month = us.captured(1);
        day = us.captured(2);
        year = us.captured(3);
    } else if (const QRegularExpressionMatch iso = yearFirst.match(text); iso.hasMatch()) {
        year = iso.captured(1);
        month = iso.captured(2);
        day = iso.captured(3);
    } else {
        return {text, {}};
    }
    if (year.size() == 2) {
        if (century <= 0)
            return {text,
                    QStringLiteral("birth_date: \"%1\" has a two-digit year; keep the four digits (a spreadsheet's "
                                   "date format MM/DD/YYYY, mdb-export's -D '%m/%d/%Y'), or give --century 19 when "
                                   "every two-digit year of the file is of the 1900s")
                        .arg(text)};
        year = QString::number(century) + year;
    }
    const auto two = [](const QString &piece) { return piece.size() == 1 ? QLatin1Char('0') + piece : piece; };
    return {two(month) + QLatin1Char('/') + two(day) + QLatin1Char('/') + year, {}};
}

}  // namespace RegistrationRule
