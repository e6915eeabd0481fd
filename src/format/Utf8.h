#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Texts as UTF-8 bytes, the form every store and file of ours holds them in: checked, decoded
// and encoded the one way, so that a value read as bytes and one read as a text agree.
namespace Utf8 {

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or code points beyond
// U+10FFFF).
bool isValid(const char *bytes, qsizetype size);
inline bool isValid(QByteArrayView bytes)
{
    return isValid(bytes.data(), bytes.size());
}

// True when every byte is ASCII (nearly every value of a registration).
bool isAscii(QByteArrayView bytes);

// Decodes UTF-8 that is already known to be valid (a bad sequence becomes U+FFFD), keeping a
// U+FEFF at its start as a character of the text: QString::fromUtf8 drops it, taking it for a
// byte-order mark, which counts only at the very start of a file.
QString decode(QByteArrayView bytes);

// Appends `text` as UTF-8 without a copy of its own: ASCII byte by byte, the rest through the
// encoder.
void append(QByteArray &out, QStringView text);

}  // namespace Utf8
