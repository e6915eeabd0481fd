// The CSV reader on arbitrary bytes. It either reads the whole input or refuses it with a line
// inside the input; it reads the same however the input arrives in pieces; no field holds a NUL
// and a NULL field is empty; and what it read, written by the writer and read again, gives the
// same records.
//
// Input: the first byte sets the size of the pieces in which the input arrives (byte + 1), the
// rest is the CSV text.

#include "FuzzSupport.h"

#include "store/Csv.h"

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

struct Result
{
    std::vector<Csv::Record> records;
    qint64 errorLine = 0;  // 0: read to the end
};

Result readAll(QIODevice &device)
{
    Result result;
    Csv::Reader reader(device);
    Csv::Record record;
    qint64 lastLine = 0;
    try {
        while (reader.next(record)) {
            FUZZ_CHECK(reader.recordLine() > lastLine, "record lines do not grow");
            lastLine = reader.recordLine();
            result.records.push_back(record);
        }
    } catch (const Csv::FileError &failure) {
        result.errorLine = failure.line();
        FUZZ_CHECK(failure.line() >= 1, "an error on line " + QByteArray::number(failure.line()));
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
    const qint64 piece = qint64(data[0]) + 1;
    const QByteArray input(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    QBuffer whole;
    whole.setData(input);
    whole.open(QIODevice::ReadOnly);
    const Result result = readAll(whole);
    const qint64 lines = input.count('\n') + 1;
    FUZZ_CHECK(result.errorLine <= lines,
               "error line " + QByteArray::number(result.errorLine) + " of " + QByteArray::number(lines));

    Trickle trickle(input, piece);
    const Result pieces = readAll(trickle);
    FUZZ_CHECK(pieces.errorLine == result.errorLine && describe(pieces.records) == describe(result.records),
               "read in pieces of " + QByteArray::number(piece) + ": " + describe(pieces.records) + " vs "
                   + describe(result.records));
    if (result.errorLine != 0)
        return 0;

    qint64 textBytes = 0;
    for (const Csv::Record &record : result.records) {
        FUZZ_CHECK(!record.empty(), "an empty record");
        for (const Csv::Field &field : record) {
            FUZZ_CHECK(!field.null || field.text.isEmpty(), "a NULL with text");
            FUZZ_CHECK(!field.text.contains(QChar(0)), "a NUL in " + FuzzSupport::show(field.text));
            textBytes += field.text.toUtf8().size();
        }
    }
    FUZZ_CHECK(textBytes <= input.size(), "more text than input");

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
