#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Shared by the fuzzers: how input bytes become texts, and how a broken invariant is reported.
//
// Input layout: the first byte holds flags (bit 0 set: the texts are raw UTF-16 code units,
// lone surrogates included; clear: every byte is one Latin-1 character, so that digits, "/", "#"
// and blanks are one mutation away). The texts follow, separated by the unit separator 0x1F
// (one byte, or one code unit in UTF-16). A seed file is therefore mostly readable text.
namespace FuzzSupport {

constexpr char16_t kSeparator = 0x1F;

struct Input
{
    std::uint8_t flags = 0;
    QString rest;  // everything after the flags byte, decoded
};

inline Input decode(const std::uint8_t *data, std::size_t size)
{
    Input input;
    if (size == 0)
        return input;
    input.flags = data[0];
    const char *bytes = reinterpret_cast<const char *>(data + 1);
    const std::size_t length = size - 1;
    if (input.flags & 1) {
        // memcpy, not a cast: the fuzzer's buffer need not be aligned for char16_t.
        input.rest.resize(qsizetype(length / 2));
        std::memcpy(input.rest.data(), bytes, (length / 2) * sizeof(char16_t));
    } else {
        input.rest = QString::fromLatin1(bytes, qsizetype(length));
    }
    return input;
}

// Splits into exactly `count` texts: missing ones are empty, the last keeps any further separators.
inline QStringList texts(const QString &rest, int count)
{
    QStringList parts;
    qsizetype from = 0;
    while (parts.size() < count - 1) {
        const qsizetype at = rest.indexOf(QChar(kSeparator), from);
        if (at < 0)
            break;
        parts.append(rest.mid(from, at - from));
        from = at + 1;
    }
    parts.append(rest.mid(from));
    while (parts.size() < count)
        parts.append(QString());
    return parts;
}

// Printable form of a text for failure reports: non-ASCII and control characters as \uXXXX.
inline QByteArray show(const QString &text)
{
    QByteArray out = "\"";
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c >= 0x20 && c < 0x7F && c != u'\\' && c != u'"')
            out += char(c);
        else
            out += QByteArray("\\u") + QByteArray::number(c, 16).rightJustified(4, '0');
    }
    return out + "\"";
}

[[noreturn]] inline void fail(const char *file, int line, const char *condition, const QByteArray &detail)
{
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n%s\n", file, line, condition, detail.constData());
    std::fflush(stderr);
    std::abort();  // libFuzzer saves the input as a crash
}

}  // namespace FuzzSupport

// Checks an invariant; `detail` (a QByteArray expression) is only built when it fails.
#define FUZZ_CHECK(condition, detail)                                                                                  \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            FuzzSupport::fail(__FILE__, __LINE__, #condition, QByteArray(detail));                                     \
    } while (false)
