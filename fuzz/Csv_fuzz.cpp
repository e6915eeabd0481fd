// The CSV reader on arbitrary bytes, with each of its delimiters and encodings. It either reads
// the whole input or refuses it with a line inside the input and a field no further than the
// record's next; it reads the same however the input arrives in pieces; no field holds a NUL
// and a NULL field is empty; only the last record may lack its line end; an 8-bit encoding
// never finds invalid UTF-8 (latin1 refuses no byte at all); and what it read, written by the
// writer (commas, UTF-8) and read again with the default options, gives the same records; the
// writer of UTF-8 bytes (the export's) writes each text exactly as the writer of texts; and the
// records read as UTF-8 bytes (the import's) are the texts' UTF-8, NULL where they are NULL, with
// the same faults; a Latin-1 file reads as the same file converted to UTF-8 by Qt.
//
// Input: the first byte's low five bits set the size of the pieces in which the input arrives
// (bits + 1), its top three bits the options (0: comma, UTF-8; see kOptions); the rest is the
// CSV text.

#include "FuzzSupport.h"

#include "format/Csv.h"
#include "format/Utf8.h"

#include <QBuffer>

#include <algorithm>

namespace {

// Hands out at most `piece` bytes per read, as a pipe may.
class Trickle : public QIODevice
{
public:
    Trickle(QByteArray data, qint64 piece) : m_data(std::move(data)), m_piece(piece) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *out, qint64 max) override
    {
        const qint64 n = std::min({max, m_piece, qint64(m_data.size()) - m_at});
        std::memcpy(out, m_data.constData() + m_at, size_t(n));
        m_at += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_piece;
    qint64 m_at = 0;
};

const Csv::Options kOptions[8] = {
    {',', Csv::Encoding::Utf8},         {';', Csv::Encoding::Utf8},   {'\t', Csv::Encoding::Utf8},
    {',', Csv::Encoding::Windows1252},  {';', Csv::Encoding::Latin1}, {',', Csv::Encoding::Latin1},
    {'\t', Csv::Encoding::Windows1252}, {',', Csv::Encoding::Utf8},
};

struct Result
{
    std::vector<Csv::Record> records;
    qint64 errorLine = 0;  // 0: read to the end
    Csv::Fault fault = Csv::Fault::Other;
    int errorColumn = 0;
};

// The records read as bytes, each field written out as its bytes or NULL.
Result readBytes(QIODevice &device, const Csv::Options &options)
{
    Result result;
    Csv::Reader reader(device, options);
    Csv::ByteRecord record;
    try {
        while (reader.next(record)) {
            Csv::Record texts;
            for (qsizetype i = 0; i < record.size(); ++i) {
                const QByteArrayView bytes = record.field(i);
                FUZZ_CHECK(bytes.isNull() == record.isNull(i), "a NULL field's view is not null, or the reverse");
                FUZZ_CHECK(Utf8::isValid(bytes.data(), bytes.size()), "a field's bytes are not UTF-8");
                texts.push_back(bytes.isNull() ? Csv::Field::nullField() : Csv::Field::of(Utf8::decode(bytes)));
            }
            result.records.push_back(texts);
        }
    } catch (const Csv::FileError &failure) {
        result.errorLine = failure.line();
        result.fault = failure.fault();
        result.errorColumn = failure.column();
    }
    return result;
}

Result readAll(QIODevice &device, const Csv::Options &options = {})
{
    Result result;
    Csv::Reader reader(device, options);
    Csv::Record record;
    qint64 lastLine = 0;
    bool ended = true;
    try {
        while (reader.next(record)) {
            FUZZ_CHECK(ended, "a record after one without a line end");
            ended = reader.recordEnded();
            FUZZ_CHECK(reader.recordLine() > lastLine, "record lines do not grow");
            lastLine = reader.recordLine();
            result.records.push_back(record);
        }
    } catch (const Csv::FileError &failure) {
        result.errorLine = failure.line();
        result.fault = failure.fault();
        result.errorColumn = failure.column();
        FUZZ_CHECK(failure.line() >= 1, "an error on line " + QByteArray::number(failure.line()));
        FUZZ_CHECK(failure.column() >= 0 && std::size_t(failure.column()) <= record.size() + 1,
                   "an error in field " + QByteArray::number(failure.column()) + " of a record of "
                       + QByteArray::number(qint64(record.size())));
    }
    return result;
}

QByteArray describe(const std::vector<Csv::Record> &records)
{
    QByteArray out;
    for (const Csv::Record &record : records) {
        out += '[';
        for (const Csv::Field &field : record)
            out += field.null ? QByteArray("NULL") : FuzzSupport::show(field.text);
        out += "]";
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const qint64 piece = qint64(data[0] & 0x1F) + 1;
    const Csv::Options &options = kOptions[data[0] >> 5];
    const QByteArray input(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    QBuffer whole;
    whole.setData(input);
    whole.open(QIODevice::ReadOnly);
    const Result result = readAll(whole, options);
    const qint64 lines = input.count('\n') + 1;
    FUZZ_CHECK(result.errorLine <= lines,
               "error line " + QByteArray::number(result.errorLine) + " of " + QByteArray::number(lines));

    if (options.encoding != Csv::Encoding::Utf8)
        FUZZ_CHECK(result.fault != Csv::Fault::NotUtf8, "an 8-bit encoding found invalid UTF-8");
    if (options.encoding == Csv::Encoding::Latin1)
        FUZZ_CHECK(result.fault != Csv::Fault::NotInEncoding, "latin1 refused a byte");

    Trickle trickle(input, piece);
    const Result pieces = readAll(trickle, options);
    FUZZ_CHECK(pieces.errorLine == result.errorLine && describe(pieces.records) == describe(result.records),
               "read in pieces of " + QByteArray::number(piece) + ": " + describe(pieces.records) + " vs "
                   + describe(result.records));
    QBuffer wholeAgain;
    wholeAgain.setData(input);
    wholeAgain.open(QIODevice::ReadOnly);
    const Result bytes = readBytes(wholeAgain, options);
    FUZZ_CHECK(bytes.errorLine == result.errorLine && bytes.fault == result.fault
                   && bytes.errorColumn == result.errorColumn,
               "read as bytes: a fault on line " + QByteArray::number(bytes.errorLine) + " column "
                   + QByteArray::number(bytes.errorColumn) + " against line " + QByteArray::number(result.errorLine)
                   + " column " + QByteArray::number(result.errorColumn));
    FUZZ_CHECK(describe(bytes.records) == describe(result.records),
               "read as bytes: " + describe(bytes.records) + " vs " + describe(result.records));
    Trickle bytesTrickle(input, piece);
    const Result bytePieces = readBytes(bytesTrickle, options);
    FUZZ_CHECK(bytePieces.errorLine == result.errorLine && describe(bytePieces.records) == describe(result.records),
               "read as bytes in pieces of " + QByteArray::number(piece) + ": " + describe(bytePieces.records) + " vs "
                   + describe(result.records));
    if (result.errorLine != 0)
        return 0;

    // Latin-1 read as Qt converts it: the file made UTF-8 first reads as the same records.
    if (options.encoding == Csv::Encoding::Latin1) {
        QBuffer converted;
        converted.setData(QString::fromLatin1(input).toUtf8());
        converted.open(QIODevice::ReadOnly);
        const Result utf8 = readAll(converted, {options.delimiter, Csv::Encoding::Utf8});
        FUZZ_CHECK(utf8.errorLine == 0 && describe(utf8.records) == describe(result.records),
                   "latin1 read as " + describe(result.records) + ", converted to UTF-8 as " + describe(utf8.records));
    }

    qint64 textUnits = 0;
    for (const Csv::Record &record : result.records) {
        FUZZ_CHECK(!record.empty(), "an empty record");
        for (const Csv::Field &field : record) {
            FUZZ_CHECK(!field.null || field.text.isEmpty(), "a NULL with text");
            FUZZ_CHECK(!field.text.contains(QChar(0)), "a NUL in " + FuzzSupport::show(field.text));
            textUnits += field.text.size();
            if (!field.null) {
                QByteArray asText;
                Csv::appendField(asText, field);
                QByteArray asBytes;
                const QByteArray utf8 = field.text.toUtf8();
                Csv::appendUtf8Field(asBytes, QByteArrayView(utf8.constData(), utf8.size()));
                FUZZ_CHECK(asBytes == asText, "the UTF-8 writer wrote " + asBytes + " for " + asText);
                FUZZ_CHECK(Csv::mayRunAsFormula(QByteArrayView(utf8)) == Csv::mayRunAsFormula(field.text),
                           "formula cells differ for " + asText);
            }
        }
    }
    // One UTF-16 unit per byte at most, in every encoding.
    FUZZ_CHECK(textUnits <= input.size(), "more text than input");

    for (const bool crlf : {false, true}) {
        QByteArray written;
        for (const Csv::Record &record : result.records)
            Csv::appendRecord(written, record, crlf);
        QBuffer again;
        again.setData(written);
        again.open(QIODevice::ReadOnly);
        const Result back = readAll(again);
        FUZZ_CHECK(back.errorLine == 0, "the writer's output refused on line " + QByteArray::number(back.errorLine));
        FUZZ_CHECK(describe(back.records) == describe(result.records),
                   "round trip: " + describe(result.records) + " became " + describe(back.records));
    }
    return 0;
}
