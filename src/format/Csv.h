#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstring>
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

// A record as UTF-8 bytes, for a reader that only checks and passes values on (the import): the
// fields' bytes one after the other in one buffer that the next record reuses, so that no text
// is made of any value. A field of a file in an 8-bit encoding is held converted to UTF-8.
class ByteRecord
{
public:
    qsizetype size() const { return qsizetype(m_fields.size()); }
    bool empty() const { return m_fields.empty(); }
    bool isNull(qsizetype i) const { return m_fields[std::size_t(i)].null; }
    // The field's bytes (valid until the next read into this record); a null view for NULL, an
    // empty view that is not null for an empty text.
    QByteArrayView field(qsizetype i) const
    {
        const Slot &slot = m_fields[std::size_t(i)];
        if (slot.null)
            return {};
        return QByteArrayView(m_bytes.constData() + slot.begin, slot.end - slot.begin);
    }
    // The field as Reader::next(Record &) reads it.
    Field text(qsizetype i) const;
    void clear()
    {
        m_size = 0;  // the buffer is kept for the next record
        m_fields.clear();
    }

private:
    friend class Reader;
    struct Slot
    {
        qsizetype begin = 0;
        qsizetype end = 0;
        bool null = false;
    };
    // Room for `more` bytes after the first m_size; the buffer's first m_size bytes are the record's.
    char *reserve(qsizetype more)
    {
        if (m_size + more > m_bytes.size())
            m_bytes.resize(std::max(m_size + more, 2 * m_bytes.size() + 1024));
        return m_bytes.data() + m_size;
    }
    void append(const char *data, qsizetype size)
    {
        std::memcpy(reserve(size), data, size_t(size));
        m_size += size;
    }
    QByteArray m_bytes;
    qsizetype m_size = 0;
    std::vector<Slot> m_fields;
};

// What kind of fault made a file unreadable, so that a caller can say what to do about it.
enum class Fault {
    Other,
    NotUtf8,  // a field is not valid UTF-8
    NotInEncoding,  // a byte that the chosen 8-bit encoding does not define
    MarkOfUtf8,  // an 8-bit encoding was chosen, but the file begins with UTF-8's byte-order mark
    Nul,  // a NUL byte
    Unclosed,  // a quoted field is not closed
    QuoteInUnquoted,
    TextAfterQuote,
    LoneCarriageReturn,
    TooLong,  // a record beyond kMaxRecordBytes
    CutShort,  // the file ends inside a record (found by the caller that knows the header)
    HeaderSemicolons,  // the header reads as one field that holds semicolons
    HeaderTabs,  // ... that holds tabs
    HeaderCommas,  // ... that holds commas (a comma file read with another delimiter)
    Workbook,  // a spreadsheet's own file (xlsx, ods, xls), not CSV
    Utf16,  // text in UTF-16, with or without its byte-order mark
    Read,  // the device failed
};

// An error of the whole file: `line` is the 1-based line where the fault lies, `column` the
// 1-based field of the record (0 when the fault is not in one field), `columnName` that
// field's name in the header when it is known.
class FileError : public std::runtime_error
{
public:
    FileError(qint64 line, const QString &message, Fault fault = Fault::Other, int column = 0,
              const QString &columnName = QString());
    qint64 line() const { return m_line; }
    QString message() const { return m_message; }
    Fault fault() const { return m_fault; }
    int column() const { return m_column; }
    QString columnName() const { return m_columnName; }

private:
    qint64 m_line;
    QString m_message;
    Fault m_fault;
    int m_column;
    QString m_columnName;
};

// How the bytes of a file are read as characters.
enum class Encoding { Utf8, Windows1252, Latin1 };

struct Options
{
    char delimiter = ',';  // ',', ';' or '\t'
    Encoding encoding = Encoding::Utf8;
};

// The longest record taken, in bytes: a field of a megabyte is fine, a runaway quote that
// swallows the rest of a large file is not.
constexpr qint64 kMaxRecordBytes = 64 * 1024 * 1024;

class Reader
{
public:
    // Reads from `device`, which stays open and owned by the caller. In UTF-8 a byte-order
    // mark at the very start is skipped; in an 8-bit encoding it is refused (the file is UTF-8).
    explicit Reader(QIODevice &device, const Options &options = {});

    // The next record, false at the end of the input. Throws FileError for text that is not
    // in the encoding (invalid UTF-8; in windows-1252 the five bytes it leaves undefined), a
    // NUL byte, an unclosed quote, a quote inside an unquoted field, text after a closing
    // quote, a carriage return not followed by a line feed, a record beyond kMaxRecordBytes,
    // or a read failure.
    bool next(Record &record);
    // The same, with the fields as UTF-8 bytes (the same checks, the same errors).
    bool next(ByteRecord &record);

    // Names the fields of the records to come (the header's), for the errors.
    void setColumnNames(const QStringList &names) { m_names = names; }

    // The line on which the last record returned began.
    qint64 recordLine() const { return m_recordLine; }
    // Whether the last record returned ended with a line end (false only for the last record
    // of a file without a final line end).
    bool recordEnded() const { return m_recordEnded; }
    // Bytes consumed so far (for progress).
    qint64 bytesRead() const { return m_consumed; }
    // In an 8-bit encoding: the fields whose bytes beyond ASCII are valid UTF-8 (a UTF-8 file
    // read in the wrong encoding reads as "ZoÃ«"), and the line of the first.
    qint64 utf8Fields() const { return m_utf8Fields; }
    qint64 firstUtf8Line() const { return m_firstUtf8Line; }

private:
    bool fill();
    void append(ByteRecord &record, const char *data, qsizetype size);
    void append(ByteRecord &record, char c);
    void finishField(ByteRecord &record, bool quoted);
    void toUtf8(ByteRecord &record, int column);
    [[noreturn]] void failField(Fault fault, const QString &message, int column) const;
    [[noreturn]] void fail(Fault fault, const QString &message, int column) const;

    QIODevice &m_device;
    Options m_options;
    QStringList m_names;
    bool m_recordEnded = true;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    qint64 m_consumed = 0;
    qint64 m_line = 1;
    qint64 m_recordLine = 1;
    qint64 m_fieldLine = 1;
    qint64 m_recordBytes = 0;
    bool m_started = false;
    bool m_eof = false;
    qsizetype m_fieldStart = 0;  // where the current field's bytes begin in the record's buffer
    QByteArray m_field;  // in an 8-bit encoding, the current field's bytes as the file has them
    ByteRecord m_scratch;  // for next(Record &)
    qint64 m_utf8Fields = 0;
    qint64 m_firstUtf8Line = 0;
};

// What a file's first bytes show it to be when it is no CSV text at all: Fault::Workbook or
// Fault::Utf16 with the kind's name ("an Excel workbook (xlsx)"), or Fault::Other for a file
// that may be CSV.
struct Kind
{
    Fault fault = Fault::Other;
    QString name;
};
Kind recognise(QByteArrayView head);

// True when a spreadsheet opening a CSV file would take the text for a formula: it begins with
// "=", "+", "-", "@", a tab or a carriage return, quoted or not.
bool mayRunAsFormula(const QString &text);
// The same test on a text's UTF-8 bytes.
bool mayRunAsFormula(QByteArrayView utf8);
// Narrower, for telling the officer how many cells a spreadsheet would actually run: a text
// beginning with "=", or with "+", "-" or "@" followed by something other than a plain number
// ("-" as a placeholder and "-1" are values, not formulas); tabs and carriage returns before
// it are skipped. mayRunAsFormula stays the test for what gets guarded.
bool spreadsheetWouldRun(QByteArrayView utf8);

// Appends one record, with its line end ("\r\n" as RFC 4180 has it, or "\n"). A text is
// quoted when it is empty, holds a comma, a quote or a line break, or begins with U+FEFF; a
// NULL is left empty.
void appendRecord(QByteArray &out, const Record &record, bool crlf = false);
void appendField(QByteArray &out, const Field &field);
// Appends a text (never NULL) given as valid UTF-8, quoted as appendField quotes it: the same
// bytes as appendField of the decoded text.
void appendUtf8Field(QByteArray &out, QByteArrayView utf8);

}  // namespace Csv
