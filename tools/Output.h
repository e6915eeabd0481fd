#pragma once

#include <QByteArray>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>

// What the officer's listings and messages share: numbers masked unless --reveal, the columns
// of a table, counted nouns, JSON that a terminal cannot act on.
namespace Output {

// --reveal, for the commands that show numbers.
QCommandLineOption revealOption();
// Whether --reveal was given.
bool revealed(const QCommandLineParser &options);
// `number` whole with `reveal`, else masked (***-**-6789).
QString shownNumber(const QString &number, bool reveal);
// The text followed by blanks to `width` characters and two more.
QString padded(const QString &text, int width);
// "1 row", "2 rows".
QString plural(qint64 count, const QString &noun);
// JSON keeps every value exact; what a terminal would act on goes as JSON's own \uXXXX escape,
// which any JSON reader turns back into the character.
QByteArray terminalSafeJson(const QByteArray &json);
// A text as a search compares it: letters without their accents, in one case ("Müller" and
// "MULLER" both give "muller").
QString searchFolded(const QString &text);
// A registration's name for a person to recognise: first and last name, blanks trimmed.
QString personName(const QString &first, const QString &last);

}  // namespace Output
