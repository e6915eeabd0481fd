/*
 * Checks, tests and converts texts as UTF-8 bytes. isValid walks the bytes one sequence at a time,
 * and decode and append convert between UTF-8 and QString. append copies a leading run of ASCII
 * straight into the output and hands only the rest to Qt's encoder.
 */
#include "format/Utf8.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>

namespace Utf8 {

// The lead byte gives the number of continuation bytes and the smallest code point that length may
// carry; for example, C0 80 decodes to 0, below 0x80, so that overlong form is refused.
bool isValid(const char *bytes, qsizetype size)
{
    const auto *s = reinterpret_cast<const unsigned char *>(bytes);
    qsizetype i = 0;
    while (i < size) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra = 0;
        char32_t code = 0;
        char32_t least = 0;
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            code = c & 0x1F;
            least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            code = c & 0x0F;
            least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            code = c & 0x07;
            least = 0x10000;
        } else {
            return false;
        }
        // The sequence's last byte sits at i + extra, so it must lie before size; a sequence cut
        // off at the end is invalid.
        if (i + extra >= size)
            return false;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char next = s[i + k];
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        // F4 90 80 80 decodes to 0x110000 and is refused, as is any value from D800 to DFFF.
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

bool isAscii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; });
}

QString decode(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

void append(QByteArray &out, QStringView text)
{
    const qsizetype start = out.size();
    out.resize(start + text.size());
    char *to = out.data() + start;
    const char16_t *from = text.utf16();
    qsizetype ascii = 0;
    while (ascii < text.size() && from[ascii] < 0x80) {
        to[ascii] = char(from[ascii]);
        ++ascii;
    }
    if (ascii == text.size())
        return;
    // Drops the bytes reserved for the non-ASCII tail before the encoder writes it.
    out.resize(start + ascii);
    text = text.mid(ascii);
    // Stateless keeps each call independent of earlier ones; thread_local gives each thread its
    // own encoder.
    static thread_local QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const qsizetype old = out.size();
    out.resize(old + encoder.requiredSpace(text.size()));
    // requiredSpace is an upper bound, so the buffer is cut back to the encoder's returned end
    // pointer.
    out.resize(encoder.appendToBuffer(out.data() + old, text) - out.constData());
}

}  // namespace Utf8
