/*
 * Cuts a SQL script into statements in one pass over its characters. Characters are copied into
 * the statement being built, and each ';' outside a comment, a quoted text or name, or a
 * dollar-quoted body ends that statement. Quoted parts and dollar bodies are copied whole.
 * Comments are dropped, and a block comment leaves a single blank. psql variables are replaced by
 * their quoted value. An unclosed construct or an unknown variable sets the error and empties the
 * statement list. quoteLiteral and quoteIdentifier only double their own quote character.
 */
#include "db/SqlScript.h"

namespace SqlScript {

namespace {

bool isIdentifierChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// The tag of a dollar quote that begins at `at` ("$body$", "$$"), or an empty text when none
// does (a positional parameter $1, or a name that holds a $).
QString dollarTag(const QString &s, qsizetype at)
{
    // A '$' right after a letter, digit or '_' belongs to a name such as a$b, not a quote.
    if (at > 0 && isIdentifierChar(s.at(at - 1)))
        return {};
    qsizetype end = at + 1;
    while (end < s.size() && isIdentifierChar(s.at(end)))
        ++end;
    if (end >= s.size() || s.at(end) != QLatin1Char('$'))
        return {};
    const QString tag = s.mid(at, end - at + 1);
    // A tag does not begin with a digit ($1 is a parameter).
    if (tag.size() > 2 && tag.at(1).isDigit())
        return {};
    return tag;
}

}  // namespace

QString quoteLiteral(const QString &text)
{
    QString quoted = text;
    // Example: it's becomes 'it''s'. Backslashes are left as they are.
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString quoteIdentifier(const QString &name)
{
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

Result split(const QString &s, const QHash<QString, QString> &variables)
{
    Result result;
    QString statement;
    bool meaningful = false;  // the statement holds more than blanks and comments
    // finish() pushes the trimmed text only when something other than blanks was seen, so ";;" or
    // a statement made only of comments adds nothing.
    const auto finish = [&] {
        if (meaningful)
            result.statements << statement.trimmed();
        statement.clear();
        meaningful = false;
    };
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n) {
        const QChar c = s.at(i);
        // Comments: kept out of the statement.
        if (c == QLatin1Char('-') && i + 1 < n && s.at(i + 1) == QLatin1Char('-')) {
            // The loop stops on the '\n' without consuming it, so the newline is then copied like
            // any other blank.
            while (i < n && s.at(i) != QLatin1Char('\n'))
                ++i;
            continue;
        }
        if (c == QLatin1Char('/') && i + 1 < n && s.at(i + 1) == QLatin1Char('*')) {
            int depth = 0;
            do {
                if (s.at(i) == QLatin1Char('/') && i + 1 < n && s.at(i + 1) == QLatin1Char('*')) {
                    ++depth;
                    i += 2;
                } else if (s.at(i) == QLatin1Char('*') && i + 1 < n && s.at(i + 1) == QLatin1Char('/')) {
                    --depth;
                    i += 2;
                } else {
                    ++i;
                }
            } while (i < n && depth > 0);
            if (depth > 0) {
                result.error = QStringLiteral("a comment /* is not closed");
                result.statements.clear();
                return result;
            }
            statement += QLatin1Char(' ');
            continue;
        }
        if (c == QLatin1Char(';')) {
            finish();
            ++i;
            continue;
        }
        if (!c.isSpace())
            meaningful = true;
        // Quoted texts and names, whole.
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // Example: "E'a\'b'" is read as an escape string, where a backslash skips the next
            // character. In "type'x'" the 'e' follows a letter, so backslashes are ordinary
            // characters.
            const bool escapes = c == QLatin1Char('\'') && i > 0
                && (s.at(i - 1) == QLatin1Char('E') || s.at(i - 1) == QLatin1Char('e'))
                && (i < 2 || !isIdentifierChar(s.at(i - 2)));
            qsizetype j = i + 1;
            for (;;) {
                if (j >= n) {
                    result.error = QStringLiteral("a quote %1 is not closed").arg(c);
                    result.statements.clear();
                    return result;
                }
                if (escapes && s.at(j) == QLatin1Char('\\')) {
                    j += 2;
                    continue;
                }
                if (s.at(j) == c) {
                    // A doubled quote ('' or "") stands for one quote character and does not end
                    // the quoted part.
                    if (j + 1 < n && s.at(j + 1) == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            statement += s.mid(i, j + 1 - i);
            i = j + 1;
            continue;
        }
        if (c == QLatin1Char('$')) {
            const QString tag = dollarTag(s, i);
            if (!tag.isEmpty()) {
                // The body runs to the next occurrence of the same tag. Everything between,
                // including ';' and quotes, is copied unread.
                const qsizetype end = s.indexOf(tag, i + tag.size());
                if (end < 0) {
                    result.error = QStringLiteral("a body %1 is not closed").arg(tag);
                    result.statements.clear();
                    return result;
                }
                statement += s.mid(i, end + tag.size() - i);
                i = end + tag.size();
                continue;
            }
        }
        // psql's variables, :'name' and :"name" (a cast :: is not one).
        if (c == QLatin1Char(':') && i + 1 < n && (s.at(i + 1) == QLatin1Char('\'') || s.at(i + 1) == QLatin1Char('"'))
            && (i == 0 || s.at(i - 1) != QLatin1Char(':'))) {
            const QChar quote = s.at(i + 1);
            const qsizetype end = s.indexOf(quote, i + 2);
            if (end < 0) {
                result.error = QStringLiteral("a variable :%1 is not closed").arg(quote);
                result.statements.clear();
                return result;
            }
            // The name is everything up to the next matching quote, with no escapes: :'role' gives
            // the name "role".
            const QString name = s.mid(i + 2, end - i - 2);
            if (!variables.contains(name)) {
                result.error = QStringLiteral("the script needs the variable %1").arg(name);
                result.statements.clear();
                return result;
            }
            const QString value = variables.value(name);
            // Example: role = o'k gives 'o''k' for :'role' and "o'k" for :"role".
            statement += quote == QLatin1Char('\'') ? quoteLiteral(value) : quoteIdentifier(value);
            i = end + 1;
            continue;
        }
        // Everything else is copied one character at a time, including a '$' that starts no tag.
        statement += c;
        ++i;
    }
    // A last statement that has no closing ';' is still kept.
    finish();
    return result;
}

}  // namespace SqlScript
