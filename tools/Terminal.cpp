/*
 * Escapes characters that could act on a terminal or turn a line around, and writes whole lines as
 * UTF-8 to a stream.
 */
#include "Terminal.h"

#include <QByteArray>

namespace Terminal {

bool escaped(char16_t u)
{
    // C0 controls, DEL and C1 controls; tab and newline are among them, so a text of several lines
    // prints as one.
    if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0))
        return true;
    switch (u) {
    case 0x061C:  // Arabic letter mark
    case 0x200E:  // left-to-right and right-to-left marks
    case 0x200F:
    case 0x2028:  // line and paragraph separators
    case 0x2029:
        return true;
    default:
        // Embeddings and overrides (U+202A..U+202E), isolates (U+2066..U+2069).
        return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
    }
}

QString printable(const QString &text, bool quoting)
{
    QString out;
    out.reserve(text.size());
    // Works per UTF-16 unit; no escaped character is a surrogate, so a pair passes through
    // unchanged.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (escaped(u))
            out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
        else if (u == u'\\' || (quoting && u == u'"'))
            out += QLatin1Char('\\') + c;
        else
            out += c;
    }
    return out;
}

void print(FILE *stream, const QString &text)
{
    const QByteArray bytes = (text + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

}  // namespace Terminal
