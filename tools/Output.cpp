/*
 * Formatting helpers shared by the command-line listings: a --reveal switch that decides whether
 * numbers pass through whole or go to Privacy::maskNumber, padded columns, counted nouns,
 * terminal-neutralised JSON, accent- and case-free search keys, and display names. Each function
 * is stateless; revealOption and revealed share kReveal, so the option must be added to the parser
 * before revealed is asked.
 */
#include "Output.h"

#include "Terminal.h"
#include "platform/Settings.h"
#include "validation/mdlDataValid.h"

#include <QStringList>

namespace Output {

namespace {

const QString kReveal = QStringLiteral("reveal");

}  // namespace

QCommandLineOption revealOption()
{
    return QCommandLineOption(kReveal, QStringLiteral("show whole numbers (masked by default: ***-**-6789)"));
}

bool revealed(const QCommandLineParser &options)
{
    return options.isSet(kReveal);
}

QString shownNumber(const QString &number, bool reveal)
{
    return reveal ? number : Privacy::maskNumber(number);
}

QString padded(const QString &text, int width)
{
    // leftJustified never truncates, so a text longer than width widens its own line and the two
    // blanks still follow.
    return text.leftJustified(width) + QStringLiteral("  ");
}

QString plural(qint64 count, const QString &noun)
{
    // Only a count of exactly 1 drops the "s": 0 gives "0 rows".
    return QStringLiteral("%1 %2%3").arg(count).arg(noun, count == 1 ? QString() : QStringLiteral("s"));
}

QByteArray terminalSafeJson(const QByteArray &json)
{
    const QString text = QString::fromUtf8(json);
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (Terminal::escaped(c.unicode()))
            out += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out.toUtf8();
}

}  // namespace Output

QString Output::searchFolded(const QString &text)
{
    // NFKD splits "é" into "e" plus a combining accent (a non-spacing mark), which the loop drops.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            folded += c;
    }
    return folded.toCaseFolded();
}

QString Output::personName(const QString &first, const QString &last)
{
    // Joining then trimming leaves no stray blank when one part is empty: "" and "Smith" give
    // "Smith"; both empty give "".
    return QStringList{mdlDataValid::trimSpaces(first), mdlDataValid::trimSpaces(last)}
        .join(QLatin1Char(' '))
        .trimmed();
}
