/*
 * Reads and writes comma-separated records. Reader pulls the device in 64 KiB chunks and runs a
 * byte-level state machine over them, gathering each field's raw bytes in m_field and checking
 * them as UTF-8 before decoding, while it counts lines so that each FileError names where the
 * fault lies. The first next() call also drops a leading byte-order mark; after that each call
 * yields one record, or false once the device gives no more bytes. appendRecord and appendField
 * write records, quoting so that NULL and empty text stay apart.
 */
#include "store/Csv.h"

#include <QIODevice>
#include <QStringDecoder>

namespace Csv {

namespace {

// The size of each read; a record may span chunks, since the state and m_field carry over from one
// fill() to the next.
constexpr qint64 kChunk = 64 * 1024;

// The bytes that end a run of unquoted text; '\0' is among them so that it reaches the single-byte
// path, which rejects it.
bool special(char c)
{
    return c == ',' || c == '"' || c == '\n' || c == '\r' || c == '\0';
}

}  // namespace

FileError::FileError(qint64 line, const QString &message)
    : std::runtime_error(QStringLiteral("line %1: %2").arg(line).arg(message).toStdString()), m_line(line),
      m_message(message)
{
}

QString decodeUtf8(QByteArrayView bytes)
{
    // QString::fromUtf8 drops a U+FEFF at the start of its input; here it is part of the value.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

// Walks the bytes one sequence at a time: the lead byte sets how many continuation bytes follow
// and the least code point that length may encode.
bool isValidUtf8(const char *bytes, qsizetype size)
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
        // For example C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, above its least of 0x80 and so valid,
        // while C0 80 decodes to 0 and is refused as overlong.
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
        // The sequence's last byte sits at i + extra and must lie below size; a lead byte whose
        // continuation bytes are cut off by the end fails here.
        if (i + extra >= size)
            return false;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char next = s[i + k];
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, values past U+10FFFF (possible from an F4 to F7 lead) and the UTF-16
        // surrogate range are all refused.
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

Reader::Reader(QIODevice &device) : m_device(device) { }

// Once the end was seen, later calls return false without reading the device again; m_pos restarts
// at 0 for each new chunk.
bool Reader::fill()
{
    if (m_eof)
        return false;
    m_buffer.resize(kChunk);
    const qint64 got = m_device.read(m_buffer.data(), kChunk);
    if (got < 0) {
        m_buffer.clear();
        m_pos = 0;
        fail(QStringLiteral("cannot read the file: %1").arg(m_device.errorString()));
    }
    // The buffer shrinks to what was read, so m_buffer.size() marks the end of the valid bytes for
    // the scan.
    m_buffer.resize(got);
    m_pos = 0;
    if (got == 0) {
        m_eof = true;
        return false;
    }
    return true;
}

void Reader::fail(const QString &message) const
{
    throw FileError(m_line, message);
}

// The whole field's bytes are checked after all its chunks are joined, so a multi-byte character
// split between two reads is whole here; the error names the line the field began on.
void Reader::finishField(Record &record, bool quoted)
{
    if (!isValidUtf8(m_field.constData(), m_field.size()))
        throw FileError(m_fieldLine, QStringLiteral("a field is not valid UTF-8"));
    // Only an empty field that was never quoted is NULL: ",," and ",""," read back differently.
    if (!quoted && m_field.isEmpty())
        record.push_back(Field::nullField());
    else
        record.push_back(Field::of(m_field.isEmpty() ? QStringLiteral("") : decodeUtf8(m_field)));
    m_field.resize(0);  // keeps its capacity for the next field
}

bool Reader::next(Record &record)
{
    // The record is cleared so that a caller can reuse one Record for every call.
    record.clear();
    m_field.resize(0);  // keeps its capacity for the next field
    // Only the first call looks for the byte-order mark, so the same three bytes later in the
    // input are kept as data.
    if (!m_started) {
        m_started = true;
        static const QByteArray bom("\xEF\xBB\xBF");
        if (fill()) {
            // A pipe may hand out the mark in pieces.
            while (m_buffer.size() < bom.size() && bom.startsWith(m_buffer)) {
                // Each extra read asks only for the mark's missing bytes, and the loop goes on
                // only while what is held is still a prefix of the mark.
                const QByteArray more = m_device.read(bom.size() - m_buffer.size());
                if (more.isEmpty())
                    break;
                m_buffer += more;
            }
            // m_consumed counts the skipped mark too, so bytesRead() matches the bytes taken from
            // the device.
            if (m_buffer.startsWith(bom)) {
                m_pos = bom.size();
                m_consumed = bom.size();
            }
        }
    }
    enum class State { Start, Unquoted, Quoted, QuoteSeen, CarriageReturn };
    State state = State::Start;
    bool quoted = false;  // the current field began with a quote
    bool any = false;
    // m_fieldLine later moves to each field's first line, so an unclosed quote is reported where
    // its field opened, not at the end of the file.
    m_recordLine = m_line;
    m_fieldLine = m_line;
    m_recordBytes = 0;
    for (;;) {
        // The input is exhausted here; any is false only when no byte was taken for this record,
        // so "a\n" gives one record and then false, with no empty record after the last line feed.
        if (m_pos >= m_buffer.size() && !fill()) {
            if (!any)
                return false;
            switch (state) {
            case State::Quoted:
                throw FileError(m_fieldLine, QStringLiteral("a quoted field is not closed"));
            case State::CarriageReturn:
                fail(QStringLiteral("a carriage return is not followed by a line feed"));
            // Ending in Start with bytes taken means the last byte was a comma, so "a,b," at the
            // end of input gives a, b and a NULL third field.
            case State::Start:
            case State::Unquoted:
            case State::QuoteSeen:
                finishField(record, quoted);
                return true;
            }
        }
        // A run of ordinary bytes is taken at once.
        if (state == State::Unquoted || state == State::Quoted) {
            // A quoted run stops at a quote, at a line feed so that the line is counted, or at NUL
            // so that it is rejected; a carriage return stays in the run as text.
            const char *data = m_buffer.constData();
            qsizetype end = m_pos;
            const qsizetype size = m_buffer.size();
            if (state == State::Unquoted) {
                while (end < size && !special(data[end]))
                    ++end;
            } else {
                while (end < size && data[end] != '"' && data[end] != '\n' && data[end] != '\0')
                    ++end;
            }
            if (end > m_pos) {
                m_recordBytes += end - m_pos;
                if (m_recordBytes > kMaxRecordBytes)
                    fail(QStringLiteral("a record is longer than %1 MiB").arg(kMaxRecordBytes >> 20));
                m_field.append(data + m_pos, end - m_pos);
                m_consumed += end - m_pos;
                m_pos = end;
                continue;
            }
        }
        const char c = m_buffer.at(m_pos++);
        ++m_consumed;
        any = true;
        if (++m_recordBytes > kMaxRecordBytes)
            fail(QStringLiteral("a record is longer than %1 MiB").arg(kMaxRecordBytes >> 20));
        // A NUL is rejected in every state, inside quotes included.
        if (c == '\0')
            fail(QStringLiteral("a NUL byte"));
        switch (state) {
        case State::Start:
            m_fieldLine = m_line;
            quoted = false;
            if (c == '"') {
                quoted = true;
                state = State::Quoted;
            } else if (c == ',') {
                finishField(record, false);
            } else if (c == '\n') {
                finishField(record, false);
                ++m_line;
                return true;
            } else if (c == '\r') {
                state = State::CarriageReturn;
            } else {
                m_field.append(c);
                state = State::Unquoted;
            }
            break;
        case State::Unquoted:
            if (c == ',') {
                finishField(record, false);
                state = State::Start;
            } else if (c == '\n') {
                finishField(record, false);
                ++m_line;
                return true;
            } else if (c == '\r') {
                state = State::CarriageReturn;
            } else {  // a quote: the only other byte that ends a run
                fail(QStringLiteral("a quote inside an unquoted field"));
            }
            break;
        case State::Quoted:
            if (c == '"') {
                state = State::QuoteSeen;
            } else {  // a line feed, kept as part of the text
                m_field.append(c);
                // Line breaks inside quotes raise the count too, so the line numbers of later
                // records stay right.
                ++m_line;
            }
            break;
        case State::QuoteSeen:
            // Two quotes in a row stand for one quote in the text: "a""b" reads as a"b.
            if (c == '"') {
                m_field.append('"');
                state = State::Quoted;
            } else if (c == ',') {
                finishField(record, true);
                state = State::Start;
            } else if (c == '\n') {
                finishField(record, true);
                ++m_line;
                return true;
            } else if (c == '\r') {
                state = State::CarriageReturn;
            } else {
                fail(QStringLiteral("text after a closing quote"));
            }
            break;
        case State::CarriageReturn:
            if (c != '\n')
                fail(QStringLiteral("a carriage return is not followed by a line feed"));
            finishField(record, quoted);
            ++m_line;
            return true;
        }
    }
}

void appendField(QByteArray &out, const Field &field)
{
    // A NULL writes no bytes, so with its neighbours' commas it becomes ",," again.
    if (field.null)
        return;
    const QByteArray bytes = field.text.toUtf8();
    // An empty text is always quoted so that it reads back as empty text rather than NULL.
    bool quote = bytes.isEmpty();
    for (const char c : bytes) {
        if (c == ',' || c == '"' || c == '\n' || c == '\r') {
            quote = true;
            break;
        }
    }
    if (!quote) {
        out += bytes;
        return;
    }
    out += '"';
    // Each quote is doubled inside the quotes: say "x" is written as "say ""x""".
    for (const char c : bytes) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

void appendRecord(QByteArray &out, const Record &record, bool crlf)
{
    // Commas go only between fields, so a record of n fields holds n - 1 of them; the line end is
    // written even for a record with no fields.
    for (std::size_t i = 0; i < record.size(); ++i) {
        if (i > 0)
            out += ',';
        appendField(out, record[i]);
    }
    out += crlf ? "\r\n" : "\n";
}

}  // namespace Csv
