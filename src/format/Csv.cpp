/*
 * Reads delimited text from a QIODevice into records and writes records back as comma-separated
 * UTF-8. Reader::fill pulls 64 KiB chunks, and next(ByteRecord&) walks them with a byte state
 * machine. It appends each field's bytes to one record buffer with their offsets and a null flag,
 * and 8-bit input passes through m_field and toUtf8 first. next(Record&) wraps it and turns the
 * bytes into text. Each fault leaves as a FileError with line, 1-based column and column name. The
 * free functions sniff a file's head, test text for spreadsheet formulas and quote fields for
 * output.
 */
#include "format/Csv.h"

#include "format/Utf8.h"

#include <QIODevice>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>

namespace Csv {

namespace {

// The number of bytes asked of the device per fill. The buffer is sized to this before the read
// and cut back to what arrived.
constexpr qint64 kChunk = 64 * 1024;

// windows-1252 in 0x80..0x9F; 0 marks the five bytes it leaves undefined.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

}  // namespace

FileError::FileError(qint64 line, const QString &message, Fault fault, int column, const QString &columnName)
    : std::runtime_error(QStringLiteral("line %1: %2").arg(line).arg(message).toStdString()), m_line(line),
      m_message(message), m_fault(fault), m_column(column), m_columnName(columnName)
{
}

// Looks at the first character alone, so "-5" and "+1" count as well as "=SUM(A1)". An empty text
// never does. spreadsheetWouldRun below is the narrower test that lets plain signed numbers pass.
bool mayRunAsFormula(const QString &text)
{
    if (text.isEmpty())
        return false;
    const char16_t c = text.front().unicode();
    return c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r';
}

// The same test on raw UTF-8. All six characters are single ASCII bytes, and every byte of a
// multi-byte character is 0x80 or above, so the first byte decides as the first character did.
bool mayRunAsFormula(QByteArrayView utf8)
{
    if (utf8.isEmpty())
        return false;
    const char c = utf8.front();
    return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

namespace {

// A plain number as a spreadsheet reads one: digits with at most one decimal point, an
// optional exponent.
bool isPlainNumber(QByteArrayView text)
{
    // Digits and points are taken in one loop. So "1.2.3" stops at the second point and fails the
    // end check, while ".5" and "5." pass. A point alone fails for want of a digit.
    qsizetype i = 0;
    bool digits = false;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!digits)
        return false;
    // An exponent needs at least one digit after its optional sign: "2e-3" passes, while "2e" and
    // "2e+" fail.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        const qsizetype exponentStart = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        if (i == exponentStart)
            return false;
    }
    return i == text.size();
}

}  // namespace

// Leading tabs and carriage returns are skipped first, so a tab before "=1" is still caught. "="
// always counts. "+", "-" and "@" count only when something follows that is not a plain number.
// "-12" and "+1.5e3" pass as data, "+A1" and "@SUM(x)" are caught, and a lone "-" is not.
bool spreadsheetWouldRun(QByteArrayView utf8)
{
    qsizetype i = 0;
    while (i < utf8.size() && (utf8[i] == '\t' || utf8[i] == '\r'))
        ++i;
    // Only tabs and carriage returns, or nothing at all, means no formula.
    if (i == utf8.size())
        return false;
    const char c = utf8[i];
    if (c == '=')
        return true;
    if (c != '+' && c != '-' && c != '@')
        return false;
    const QByteArrayView rest = utf8.sliced(i + 1);
    return !rest.isEmpty() && !isPlainNumber(rest);
}

Reader::Reader(QIODevice &device, const Options &options) : m_device(device), m_options(options) { }

bool Reader::fill()
{
    // Once the device has reported end of input, later calls return false at once and never read
    // again.
    if (m_eof)
        return false;
    m_buffer.resize(kChunk);
    const qint64 got = m_device.read(m_buffer.data(), kChunk);
    // fail always throws, so the resize below only sees a count of zero or more. The buffer is
    // emptied first, so a later call finds no bytes left from the failed read.
    if (got < 0) {
        m_buffer.clear();
        m_pos = 0;
        fail(Fault::Read, QStringLiteral("cannot read the file: %1").arg(m_device.errorString()), 0);
    }
    m_buffer.resize(got);
    m_pos = 0;
    // Zero bytes means the end of input, and m_eof makes it final.
    if (got == 0) {
        m_eof = true;
        return false;
    }
    return true;
}

void Reader::fail(Fault fault, const QString &message, int column) const
{
    const QString name = column > 0 && column <= m_names.size() ? m_names.at(column - 1) : QString();
    throw FileError(m_line, message, fault, column, name);
}

void Reader::failField(Fault fault, const QString &message, int column) const
{
    const QString name = column <= m_names.size() ? m_names.at(column - 1) : QString();
    throw FileError(m_fieldLine, message, fault, column, name);
}

namespace {

// Whether every byte is ASCII, eight at a time (nearly every field of a file is).
bool allAscii(const char *data, qsizetype size)
{
    // memcpy takes eight bytes without any alignment demand on data, and the mask tests the top
    // bit of all eight at once. The loop after it checks the up to seven bytes left. An empty
    // range counts as all ASCII.
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 word;
        std::memcpy(&word, data + i, 8);
        if (word & 0x8080808080808080ULL)
            return false;
    }
    for (; i < size; ++i) {
        if (data[i] & 0x80)
            return false;
    }
    return true;
}

}  // namespace

Field ByteRecord::text(qsizetype i) const
{
    const QByteArrayView bytes = field(i);
    // An unquoted empty field is null and comes back as the null Field, while a quoted empty one
    // comes back as an empty string. ASCII bytes mean the same in Latin-1 and UTF-8, so fromLatin1
    // serves them and Utf8::decode serves only the rest.
    if (bytes.isNull())
        return Field::nullField();
    if (bytes.isEmpty())
        return Field::of(QStringLiteral(""));
    if (allAscii(bytes.data(), bytes.size()))
        return Field::of(QString::fromLatin1(bytes));
    return Field::of(Utf8::decode(bytes));
}

// UTF-8 bytes go straight into the record. Other encodings collect the field in m_field, which
// toUtf8 converts once the field ends.
void Reader::append(ByteRecord &record, const char *data, qsizetype size)
{
    if (m_options.encoding == Encoding::Utf8)
        record.append(data, size);
    else
        m_field.append(data, size);
}

void Reader::append(ByteRecord &record, char c)
{
    append(record, &c, 1);
}

// The current field of an 8-bit file, converted to UTF-8 at the end of the record's buffer.
void Reader::toUtf8(ByteRecord &record, int column)
{
    // Three bytes at most for a character of either encoding (U+20AC and the like).
    char *const start = record.reserve(3 * m_field.size());
    // Writes go into the reserved room, and m_size grows at the end by what was actually written.
    // A 10-byte field reserves 30 bytes and, if it is all ASCII, adds 10.
    char *to = start;
    for (const char byte : std::as_const(m_field)) {
        const auto b = static_cast<unsigned char>(byte);
        if (b < 0x80) {
            *to++ = byte;
            continue;
        }
        char16_t c = b;
        // In windows-1252 only bytes 0x80 to 0x9F go through the table. In either 8-bit encoding,
        // every other byte from 0x80 up stands for the code point of its own value.
        if (m_options.encoding == Encoding::Windows1252 && b < 0xA0) {
            c = kWindows1252High[b - 0x80];
            // A zero entry is a byte the encoding leaves undefined. The field fails with that byte
            // written as two hex digits.
            if (c == 0) {
                failField(Fault::NotInEncoding,
                          QStringLiteral("the byte 0x%1 is not a character in windows-1252")
                              .arg(int(b), 2, 16, QLatin1Char('0')),
                          column);
            }
        }
        // Code points below 0x800 take two bytes and the rest take three. Byte 0xE9 gives 0xC0 |
        // (0xE9 >> 6) = 0xC3, then 0x80 | (0xE9 & 0x3F) = 0xA9. A char16_t never passes 0xFFFF, so
        // four-byte forms never arise.
        if (c < 0x800) {
            *to++ = char(0xC0 | (c >> 6));
        } else {
            *to++ = char(0xE0 | (c >> 12));
            *to++ = char(0x80 | ((c >> 6) & 0x3F));
        }
        *to++ = char(0x80 | (c & 0x3F));
    }
    record.m_size += to - start;
}

void Reader::finishField(ByteRecord &record, bool quoted)
{
    // 1-based: the fields already finished, plus one.
    const int column = int(record.m_fields.size()) + 1;
    if (m_options.encoding != Encoding::Utf8) {
        // In an 8-bit file, a field whose non-ASCII bytes also form valid UTF-8 is counted in
        // m_utf8Fields, and the line of the first such field is kept in m_firstUtf8Line. The
        // conversion below goes ahead either way.
        if (!allAscii(m_field.constData(), m_field.size()) && Utf8::isValid(m_field.constData(), m_field.size())) {
            if (m_utf8Fields++ == 0)
                m_firstUtf8Line = m_fieldLine;
        }
        toUtf8(record, column);
        m_field.resize(0);  // keeps its capacity for the next field
    }
    const qsizetype end = record.m_size;
    // Null only for an unquoted field with no bytes. In a,,b the middle field is null; in a,"",b
    // it is an empty text.
    const bool null = !quoted && end == m_fieldStart;
    // Only UTF-8 input is checked here, since toUtf8 has just written an 8-bit field from code
    // points. ASCII-only fields skip the full check.
    if (m_options.encoding == Encoding::Utf8 && !null) {
        const char *data = record.m_bytes.constData() + m_fieldStart;
        const qsizetype size = end - m_fieldStart;
        if (!allAscii(data, size) && !Utf8::isValid(data, size))
            failField(Fault::NotUtf8, QStringLiteral("a field is not valid UTF-8"), column);
    }
    // A field is a pair of offsets into the record's byte buffer plus the null flag. The next
    // field starts where this one ends.
    record.m_fields.push_back({m_fieldStart, end, null});
    m_fieldStart = end;
}

// Parses into the reused byte record m_scratch, then turns each field into text through
// ByteRecord::text. A false return means no further record, with record left empty.
bool Reader::next(Record &record)
{
    record.clear();
    // What was read of the record before a fault stays in `record`, as the fault's column says.
    const auto take = [&] {
        record.reserve(std::size_t(m_scratch.size()));
        for (qsizetype i = 0; i < m_scratch.size(); ++i)
            record.push_back(m_scratch.text(i));
    };
    try {
        if (!next(m_scratch))
            return false;
    } catch (const FileError &) {
        // Fields finished before the fault are handed over, then the same FileError goes on to the
        // caller.
        take();
        throw;
    }
    take();
    return true;
}

bool Reader::next(ByteRecord &record)
{
    record.clear();
    m_field.resize(0);  // keeps its capacity for the next field
    m_fieldStart = 0;
    // Only the first call looks for a byte-order mark at the start of the input.
    if (!m_started) {
        m_started = true;
        static const QByteArray bom("\xEF\xBB\xBF");
        if (fill()) {
            // A pipe may hand out the mark in pieces.
            while (m_buffer.size() < bom.size() && bom.startsWith(m_buffer)) {
                // Asks only for the bytes still missing from the mark: 2 when one byte of it has
                // arrived. So no data after the mark is read here.
                const QByteArray more = m_device.read(bom.size() - m_buffer.size());
                if (more.isEmpty())
                    break;
                m_buffer += more;
            }
            if (m_buffer.startsWith(bom)) {
                // A marked file read as an 8-bit encoding fails at once, with column 0.
                if (m_options.encoding != Encoding::Utf8)
                    fail(Fault::MarkOfUtf8, QStringLiteral("the file begins with the byte-order mark of UTF-8"), 0);
                // The mark is skipped before parsing, and m_consumed counts it among the bytes
                // used.
                m_pos = bom.size();
                m_consumed = bom.size();
            }
        }
    }
    enum class State { Start, Unquoted, Quoted, QuoteSeen, CarriageReturn };
    State state = State::Start;
    const char delimiter = m_options.delimiter;
    const auto special
        = [delimiter](char c) { return c == delimiter || c == '"' || c == '\n' || c == '\r' || c == '\0'; };
    const auto column = [&record] { return int(record.size()) + 1; };
    bool quoted = false;  // the current field began with a quote
    // Set by the record's first byte. At end of input without one, next returns false, so input
    // ending in a line feed gives no empty last record.
    bool any = false;
    m_recordLine = m_line;
    m_fieldLine = m_line;
    m_recordBytes = 0;
    for (;;) {
        if (m_pos >= m_buffer.size() && !fill()) {
            if (!any)
                return false;
            switch (state) {
            // An open quote at end of input is reported at m_fieldLine, the line on which the
            // field began, not the last line.
            case State::Quoted: {
                const int c = column();
                throw FileError(m_fieldLine, QStringLiteral("a quoted field is not closed"), Fault::Unclosed, c,
                                c <= m_names.size() ? m_names.at(c - 1) : QString());
            }
            // fail throws, so this case never falls through into the cases below.
            case State::CarriageReturn:
                fail(Fault::LoneCarriageReturn, QStringLiteral("a carriage return is not followed by a line feed"),
                     column());
            // The last record had no line feed after it. m_recordEnded is left false for it, while
            // records ended by a line feed set it true.
            case State::Start:
            case State::Unquoted:
            case State::QuoteSeen:
                finishField(record, quoted);
                m_recordEnded = false;
                return true;
            }
        }
        // A run of ordinary bytes is taken at once.
        if (state == State::Unquoted || state == State::Quoted) {
            const char *data = m_buffer.constData();
            qsizetype end = m_pos;
            const qsizetype size = m_buffer.size();
            if (state == State::Unquoted) {
                while (end < size && !special(data[end]))
                    ++end;
            } else {
                // In a quoted field the delimiter and the carriage return are plain text. The run
                // stops only at a quote, a line feed (so it can be counted as a line) or NUL
                // (refused below).
                while (end < size && data[end] != '"' && data[end] != '\n' && data[end] != '\0')
                    ++end;
            }
            // An empty run means the next byte is special, and it is handled one at a time below.
            if (end > m_pos) {
                m_recordBytes += end - m_pos;
                // The limit is checked per run as well as per byte, so a long run cannot slip past
                // it. Shifting by 20 gives the limit in MiB for the message.
                if (m_recordBytes > kMaxRecordBytes)
                    fail(Fault::TooLong, QStringLiteral("a record is longer than %1 MiB").arg(kMaxRecordBytes >> 20),
                         column());
                append(record, data + m_pos, end - m_pos);
                m_consumed += end - m_pos;
                m_pos = end;
                continue;
            }
        }
        const char c = m_buffer.at(m_pos++);
        ++m_consumed;
        any = true;
        if (++m_recordBytes > kMaxRecordBytes)
            fail(Fault::TooLong, QStringLiteral("a record is longer than %1 MiB").arg(kMaxRecordBytes >> 20), column());
        // NUL is refused in every state, quoted fields included.
        if (c == '\0')
            fail(Fault::Nul, QStringLiteral("a NUL byte"), column());
        switch (state) {
        case State::Start:
            // Where the field's first byte lies; failField reports this line.
            m_fieldLine = m_line;
            quoted = false;
            if (c == '"') {
                quoted = true;
                state = State::Quoted;
            } else if (c == delimiter) {
                finishField(record, false);
            } else if (c == '\n') {
                finishField(record, false);
                ++m_line;
                m_recordEnded = true;
                return true;
            } else if (c == '\r') {
                // quoted was just reset, so a record "a," ended by CR LF ends with a null last
                // field.
                state = State::CarriageReturn;
            } else {
                append(record, c);
                state = State::Unquoted;
            }
            break;
        case State::Unquoted:
            if (c == delimiter) {
                finishField(record, false);
                state = State::Start;
            } else if (c == '\n') {
                finishField(record, false);
                ++m_line;
                m_recordEnded = true;
                return true;
            } else if (c == '\r') {
                state = State::CarriageReturn;
            } else {  // a quote: the only other byte that ends a run
                fail(Fault::QuoteInUnquoted, QStringLiteral("a quote inside an unquoted field"), column());
            }
            break;
        // Only a quote or a line feed reaches here: the quoted run takes every other byte, and NUL
        // fails above.
        case State::Quoted:
            if (c == '"') {
                state = State::QuoteSeen;
            } else {  // a line feed, kept as part of the text
                append(record, c);
                ++m_line;
            }
            break;
        case State::QuoteSeen:
            // A doubled quote inside a quoted field stands for one quote, so "a""b" reads as a"b.
            if (c == '"') {
                append(record, '"');
                state = State::Quoted;
            } else if (c == delimiter) {
                finishField(record, true);
                state = State::Start;
            } else if (c == '\n') {
                finishField(record, true);
                ++m_line;
                m_recordEnded = true;
                return true;
            } else if (c == '\r') {
                state = State::CarriageReturn;
            } else {
                fail(Fault::TextAfterQuote, QStringLiteral("text after a closing quote"), column());
            }
            break;
        // Outside quotes, a carriage return must be followed by a line feed. The field it ends is
        // finished with that field's own quoted flag.
        case State::CarriageReturn:
            if (c != '\n')
                fail(Fault::LoneCarriageReturn, QStringLiteral("a carriage return is not followed by a line feed"),
                     column());
            finishField(record, quoted);
            ++m_line;
            m_recordEnded = true;
            return true;
        }
    }
}

Kind recognise(QByteArrayView head)
{
    // A zip archive is told apart only by the media type strings the head may contain. Anything
    // else with this start counts as a workbook too.
    if (head.startsWith("PK\x03\x04")) {
        // A zip archive: an OpenDocument file names its type first, uncompressed.
        if (head.indexOf("application/vnd.oasis.opendocument.spreadsheet") >= 0)
            return {Fault::Workbook, QStringLiteral("an OpenDocument spreadsheet (ods)")};
        if (head.indexOf("application/vnd.oasis.opendocument") >= 0)
            return {Fault::Workbook, QStringLiteral("an OpenDocument file")};
        return {Fault::Workbook, QStringLiteral("an Excel workbook (xlsx) or another zip archive")};
    }
    if (head.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
        return {Fault::Workbook, QStringLiteral("an Excel 97-2003 workbook (xls)")};
    if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF"))
        return {Fault::Utf16, QStringLiteral("UTF-16 text (\"Unicode text\")")};
    // Without its mark: ASCII text in UTF-16 has a NUL beside every other byte.
    qsizetype pairs = 0;
    qsizetype lowFirst = 0;
    qsizetype highFirst = 0;
    // Looks at whole byte pairs within the first 512 bytes. It counts pairs with a NUL in only the
    // second half, or only the first.
    for (qsizetype i = 0; i + 1 < std::min<qsizetype>(head.size(), 512); i += 2) {
        ++pairs;
        if (head[i] != 0 && head[i + 1] == 0)
            ++lowFirst;
        else if (head[i] == 0 && head[i + 1] != 0)
            ++highFirst;
    }
    // Needs at least 4 pairs, three quarters of them one way. a, NUL, b, NUL, c, NUL, d, NUL gives
    // 4 pairs, all with NUL second: 4 × 4 = 16 ≥ 4 × 3 = 12. A head under 8 bytes never counts as
    // UTF-16 here.
    if (pairs >= 4 && (lowFirst * 4 >= pairs * 3 || highFirst * 4 >= pairs * 3))
        return {Fault::Utf16, QStringLiteral("UTF-16 text (\"Unicode text\")")};
    return {};
}

// A null field writes nothing, so in a record it leaves two commas side by side, while an empty
// text is written as two quotes; a comma-delimited Reader reads them back apart. A comma triggers
// quoting whatever delimiter a reader was set to.
void appendField(QByteArray &out, const Field &field)
{
    if (field.null)
        return;
    const QString &text = field.text;
    // A value that begins with U+FEFF is quoted: at the start of a file its bytes would read as
    // the file's byte-order mark.
    bool quote = text.isEmpty() || text.front() == QChar(0xFEFF);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u',' || u == u'"' || u == u'\n' || u == u'\r') {
            quote = true;
            break;
        }
    }
    if (!quote) {
        Utf8::append(out, text);
        return;
    }
    out += '"';
    qsizetype from = 0;
    // Quotes inside are doubled: ab"c becomes "ab""c".
    for (;;) {
        const qsizetype at = text.indexOf(u'"', from);
        Utf8::append(out, QStringView(text).mid(from, at < 0 ? text.size() - from : at - from));
        if (at < 0)
            break;
        out += "\"\"";
        from = at + 1;
    }
    out += '"';
}

void appendUtf8Field(QByteArray &out, QByteArrayView utf8)
{
    const char *data = utf8.data();
    const qsizetype size = utf8.size();
    // Quoted as appendField quotes: empty, a byte-order mark first, or a comma, quote or line
    // break anywhere (in UTF-8 these bytes stand only for themselves).
    bool quote = size == 0 || utf8.startsWith("\xEF\xBB\xBF");
    // A quote in the text settles both questions, so the scan stops at the first one.
    bool anyQuote = false;
    for (qsizetype i = 0; i < size && !anyQuote; ++i) {
        const char c = data[i];
        if (c == ',' || c == '\n' || c == '\r')
            quote = true;
        else if (c == '"')
            quote = anyQuote = true;
    }
    if (!quote) {
        out.append(data, size);
        return;
    }
    out += '"';
    // With no quote to double, the bytes go out in one piece.
    if (!anyQuote) {
        out.append(data, size);
    } else {
        qsizetype from = 0;
        for (;;) {
            // memchr finds each quote. The bytes before it go out as they are, then the quote
            // twice.
            const char *at = static_cast<const char *>(std::memchr(data + from, '"', size_t(size - from)));
            if (!at) {
                out.append(data + from, size - from);
                break;
            }
            out.append(data + from, at - (data + from));
            out += "\"\"";
            from = at - data + 1;
        }
    }
    out += '"';
}

// Fields are joined by commas. The record ends with CR LF when crlf is set and with a line feed
// otherwise. A record of one null field is just the line end, which Reader reads back as one null
// field.
void appendRecord(QByteArray &out, const Record &record, bool crlf)
{
    for (std::size_t i = 0; i < record.size(); ++i) {
        if (i > 0)
            out += ',';
        appendField(out, record[i]);
    }
    out += crlf ? "\r\n" : "\n";
}

}  // namespace Csv
