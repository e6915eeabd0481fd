#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>
#include <vector>

class QIODevice;

// Comma-separated values as RFC 4180 writes them, read and written as a stream.
//
// A field is either NULL (empty and unquoted: ",,") or a text (quoted or not; an empty text is
// `""`). Line breaks are LF or CRLF; inside quotes every character is kept as it stands,
// line breaks included. The reader is strict: input that cannot be read back to the same
// fields is an error of the whole file, naming its line.
namespace Csv {

struct Field
{
    QString text;
    bool null = false;

    static Field nullField() { return {QString(), true}; }
    static Field of(const QString &text) { return {text, false}; }
    bool operator==(const Field &other) const { return null == other.null && (null || text == other.text); }
};

using Record = std::vector<Field>;

// An error of the whole file: `line` is the 1-based line where the fault lies.
class FileError : public std::runtime_error
{
public:
    FileError(qint64 line, const QString &message);
    qint64 line() const { return m_line; }
    QString message() const { return m_message; }

private:
    qint64 m_line;
    QString m_message;
};

// The longest record taken, in bytes: a field of a megabyte is fine, a runaway quote that
// swallows the rest of a large file is not.
constexpr qint64 kMaxRecordBytes = 64 * 1024 * 1024;

class Reader
{
public:
    // Reads from `device`, which stays open and owned by the caller. A byte-order mark at the
    // very start is skipped.
    explicit Reader(QIODevice &device);

    // The next record, false at the end of the input. Throws FileError for invalid UTF-8, a
    // NUL byte, an unclosed quote, a quote inside an unquoted field, text after a closing
    // quote, a carriage return not followed by a line feed, a record beyond kMaxRecordBytes,
    // or a read failure.
    bool next(Record &record);

    // The line on which the last record returned began.
    qint64 recordLine() const { return m_recordLine; }
    // Bytes consumed so far (for progress).
    qint64 bytesRead() const { return m_consumed; }

private:
    bool fill();
    void finishField(Record &record, bool quoted);
    [[noreturn]] void fail(const QString &message) const;

    QIODevice &m_device;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    qint64 m_consumed = 0;
    qint64 m_line = 1;
    qint64 m_recordLine = 1;
    qint64 m_fieldLine = 1;
    qint64 m_recordBytes = 0;
    bool m_started = false;
    bool m_eof = false;
    QByteArray m_field;
};

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or code points beyond
// U+10FFFF).
bool isValidUtf8(const char *bytes, qsizetype size);

// Decodes UTF-8 that is already known to be valid, keeping a U+FEFF at its start as a
// character of the text (a byte-order mark counts only at the very start of a file).
QString decodeUtf8(QByteArrayView bytes);

// Appends one record, with its line end ("\r\n" as RFC 4180 has it, or "\n"). A text is
// quoted when it is empty or holds a comma, a quote or a line break; a NULL is left empty.
void appendRecord(QByteArray &out, const Record &record, bool crlf = false);
void appendField(QByteArray &out, const Field &field);

}  // namespace Csv
