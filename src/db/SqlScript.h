#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// A file of SQL as psql and sqlite3 read it, cut into the statements a driver runs one at a time.
namespace SqlScript {

// The statements of `script`, each without its closing ';', in order; comments and blank
// statements left out. A ';' inside a quoted text ('...', E'...'), a quoted name ("..."), a
// dollar-quoted body ($tag$...$tag$) or a comment (-- to the line's end, /* ... */, nested)
// ends nothing.
//
// psql's variables are put in as psql puts them in, outside those places: :'name' as a quoted
// text, :"name" as a quoted name, each from `variables`. A variable the script names and
// `variables` lacks is an error: the text says which, and no statement is given back.
struct Result
{
    QStringList statements;
    QString error;  // empty when the script was read whole
};
Result split(const QString &script, const QHash<QString, QString> &variables = {});

// A text as SQL quotes it ('it''s'), and a name as SQL quotes it ("a""b").
QString quoteLiteral(const QString &text);
QString quoteIdentifier(const QString &name);

}  // namespace SqlScript
