// The CSV reader and writer: what a file reads as, which files are refused and on which line,
// and that whatever the writer writes reads back as the same fields.

#include "format/Csv.h"

#include <QBuffer>
#include <QTest>

#include <algorithm>
#include <cstring>

// Lets Csv::Record be held by Qt's meta-type system, which QTest uses for the values of data
// columns.
Q_DECLARE_METATYPE(Csv::Record)

namespace {

using Csv::Field;

// A non-null field holding the text of a UTF-8 literal.
Field T(const char *text)
{
    return Field::of(QString::fromUtf8(text));
}
// The null field, told apart from an empty text: describe writes it as NULL and an empty text as
// <>.
const Field N = Field::nullField();

// Reads every record from bytes held in memory; on a Csv::FileError it returns no records and
// hands back the line and message, and on success it sets the line to 0, so callers tell success
// by that 0.
std::vector<Csv::Record> readAll(const QByteArray &bytes, qint64 *errorLine = nullptr, QString *error = nullptr,
                                 const Csv::Options &options = {})
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    Csv::Reader reader(buffer, options);
    std::vector<Csv::Record> records;
    // One record object is refilled by each call to next; push_back stores a copy of each.
    Csv::Record record;
    try {
        while (reader.next(record))
            records.push_back(record);
    } catch (const Csv::FileError &failure) {
        if (errorLine)
            *errorLine = failure.line();
        if (error)
            *error = failure.message();
        return {};
    }
    if (errorLine)
        *errorLine = 0;
    return records;
}

// One line per record, each field as NULL or <text>, so QCOMPARE shows a readable difference; {N,
// T("")} gives "[NULL<>]".
QByteArray describe(const std::vector<Csv::Record> &records)
{
    QByteArray out;
    for (const Csv::Record &record : records) {
        out += '[';
        for (const Field &field : record)
            out += field.null ? QByteArray("NULL") : '<' + field.text.toUtf8() + '>';
        out += "]\n";
    }
    return out;
}

// Hands out at most `piece` bytes per read, as a pipe may.
class Trickle : public QIODevice
{
public:
    // Opens itself read-only, so it can be handed straight to a reader.
    Trickle(QByteArray data, qint64 piece) : m_data(std::move(data)), m_piece(piece) { open(QIODevice::ReadOnly); }
    // Sequential like a pipe: no size and no seeking.
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *out, qint64 max) override
    {
        // The least of the caller's room, the piece size and what remains; with 7 bytes, pieces of
        // 3 and room for 4096, the reads return 3, 3, 1, then 0 at the end.
        const qint64 n = std::min({max, m_piece, qint64(m_data.size()) - m_at});
        std::memcpy(out, m_data.constData() + m_at, size_t(n));
        m_at += n;
        return n;
    }
    // Writing is refused.
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_piece;
    // Offset of the next byte to hand out.
    qint64 m_at = 0;
};

}  // namespace

class CsvTest : public QObject
{
    Q_OBJECT

private slots:
    void reads_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<std::vector<Csv::Record>>("expected");
        using R = std::vector<Csv::Record>;
        QTest::newRow("plain, LF") << QByteArray("a,b\nc,d\n") << R{{T("a"), T("b")}, {T("c"), T("d")}};
        QTest::newRow("CRLF, no final line end") << QByteArray("a,b\r\nc,d") << R{{T("a"), T("b")}, {T("c"), T("d")}};
        QTest::newRow("BOM skipped") << QByteArray("\xEF\xBB\xBFss_no\n") << R{{T("ss_no")}};
        // An unquoted empty field is NULL and a quoted one an empty text, so ",\"\"," gives three
        // fields: NULL, empty, NULL.
        QTest::newRow("NULL and empty text") << QByteArray(",\"\",\n") << R{{N, T(""), N}};
        QTest::newRow("quotes doubled, comma, line breaks kept")
            << QByteArray("\"a \"\"b\"\", c\r\nd\ne\",x\n") << R{{T("a \"b\", c\r\nd\ne"), T("x")}};
        // Blanks around a value belong to the value.
        QTest::newRow("blanks kept") << QByteArray(" a , b \n") << R{{T(" a "), T(" b ")}};
        // An empty line is a record of one NULL field; it is not skipped.
        QTest::newRow("blank line is one NULL") << QByteArray("a\n\nb\n") << R{{T("a")}, {N}, {T("b")}};
        QTest::newRow("UTF-8") << QByteArray("Zo\xC3\xAB,\xF0\x9F\x98\x80\n")
                               << R{{Field::of(QStringLiteral("Zo\u00EB")), Field::of(QStringLiteral("\U0001F600"))}};
        // No bytes give no records and no error.
        QTest::newRow("empty input") << QByteArray() << R{};
        // Only the file's first three bytes can be a byte-order mark; anywhere else U+FEFF is
        // a character of the value, also where it begins a field or a record.
        const Field feffA = Field::of(QStringLiteral("\uFEFFa"));
        // Six bytes of marks: the first three are the file's mark and are dropped, the next three
        // stay as U+FEFF before "a".
        QTest::newRow("U+FEFF after the mark") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF"
                                                             "a\n")
                                               << R{{feffA}};
        QTest::newRow("U+FEFF begins a record")
            << QByteArray("e\n\xEF\xBB\xBF\xEF\xBB\xBF") << R{{T("e")}, {Field::of(QStringLiteral("\uFEFF\uFEFF"))}};
        QTest::newRow("U+FEFF begins a later field") << QByteArray("x,\xEF\xBB\xBF"
                                                                   "a\n")
                                                     << R{{T("x"), feffA}};
        QTest::newRow("U+FEFF begins a quoted field") << QByteArray("\"\xEF\xBB\xBF"
                                                                    "a\"\n")
                                                      << R{{feffA}};
        QTest::newRow("U+FEFF alone") << QByteArray("\"\xEF\xBB\xBF\"\n") << R{{Field::of(QStringLiteral("\uFEFF"))}};
    }
    void reads()
    {
        QFETCH(QByteArray, input);
        QFETCH(std::vector<Csv::Record>, expected);
        // Starts at -1, so a 0 afterwards proves that readAll reached its success path.
        qint64 line = -1;
        const auto records = readAll(input, &line);
        QCOMPARE(line, 0);
        QCOMPARE(describe(records), describe(expected));
    }

    void refuses_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<qint64>("line");
        QTest::addColumn<QString>("message");
        QTest::newRow("unclosed quote names its first line")
            << QByteArray("h\nok\n\"open\nmore\nstill\n") << qint64(3) << QStringLiteral("not closed");
        QTest::newRow("invalid UTF-8") << QByteArray("h\nok\nbad\xC3\x28\n") << qint64(3) << QStringLiteral("UTF-8");
        QTest::newRow("overlong UTF-8") << QByteArray("\xC0\xAF\n") << qint64(1) << QStringLiteral("UTF-8");
        QTest::newRow("surrogate in UTF-8") << QByteArray("a\n\xED\xA0\x80\n") << qint64(2) << QStringLiteral("UTF-8");
        QTest::newRow("truncated UTF-8 at the end")
            << QByteArray("a\n\xE2\x82") << qint64(2) << QStringLiteral("UTF-8");
        QTest::newRow("NUL byte") << QByteArray("a\nb\nc", 5) + QByteArray(1, '\0') << qint64(3)
                                  << QStringLiteral("NUL");
        QTest::newRow("NUL inside quotes") << QByteArray("\"a", 2) + QByteArray(1, '\0') + "\"\n"
                                           << qint64(1) << QStringLiteral("NUL");
        // A quote in the middle of an unquoted field.
        QTest::newRow("quote inside unquoted field")
            << QByteArray("a\nab\"c\n") << qint64(2) << QStringLiteral("quote");
        QTest::newRow("text after closing quote") << QByteArray("\"a\"b\n") << qint64(1) << QStringLiteral("after");
        // A carriage return that no line feed follows.
        QTest::newRow("lone carriage return") << QByteArray("a\rb\n") << qint64(1) << QStringLiteral("carriage");
    }
    void refuses()
    {
        QFETCH(QByteArray, input);
        QFETCH(qint64, line);
        QFETCH(QString, message);
        qint64 errorLine = 0;
        QString error;
        readAll(input, &errorLine, &error);
        QCOMPARE(errorLine, line);
        // The message only has to contain the given word.
        QVERIFY2(error.contains(message), qPrintable(error));
    }

    // A field of a megabyte spans many read buffers; the record after it is still read.
    void takesLongFields()
    {
        // The same run of more than a megabyte is written once quoted and once unquoted, and a
        // short record follows it.
        const QByteArray big(1024 * 1024 + 17, 'x');
        const auto records = readAll("\"" + big + "\"," + big + "\nnext\n");
        QCOMPARE(records.size(), std::size_t(2));
        QCOMPARE(records[0][0].text.size(), big.size());
        QCOMPARE(records[0][1].text.size(), big.size());
        QCOMPARE(records[1][0].text, QStringLiteral("next"));
    }

    // What the writer writes reads back as the same fields, whatever they hold.
    void writerRoundTrip()
    {
        const std::vector<Csv::Record> records{
            {N, T(""), T(" "), T("\""), T(","), T("\r\n"), T("\r"), T("a\"b\"\"c")},
            {T("line\nbreak"), Field::of(QStringLiteral("\u00E9\U0001F600")), T("#####-####"), N},
            {N},
        };
        // Each record is written once with LF and once with CRLF line ends, and must read back the
        // same both times.
        for (const bool crlf : {false, true}) {
            QByteArray out;
            for (const Csv::Record &record : records)
                Csv::appendRecord(out, record, crlf);
            QCOMPARE(describe(readAll(out)), describe(records));
        }
        QByteArray out;
        // The line end is LF by default; the null field writes nothing, the empty text writes "",
        // and a text holding a comma is quoted.
        Csv::appendRecord(out, {N, T(""), T("a,b")});
        QCOMPARE(out, QByteArray(",\"\",\"a,b\"\n"));
        // A file whose first value begins with U+FEFF does not begin with a byte-order mark.
        const std::vector<Csv::Record> marked{
            {Field::of(QStringLiteral("\uFEFF\uFEFF")), Field::of(QStringLiteral("\uFEFF"))}};
        // A field that starts with U+FEFF is quoted, so the output starts with a quote, and the
        // read keeps both U+FEFF of the first field.
        out.clear();
        Csv::appendRecord(out, marked.front());
        QCOMPARE(out, QByteArray("\"\xEF\xBB\xBF\xEF\xBB\xBF\",\"\xEF\xBB\xBF\"\n"));
        QCOMPARE(describe(readAll(out)), describe(marked));
    }

    // The file's own mark is skipped however a pipe hands it out; a U+FEFF after it is kept.
    void markInPieces_data()
    {
        QTest::addColumn<int>("piece");
        // With pieces of 1 to 4 bytes the file's mark arrives split over several reads, or
        // together with the bytes after it.
        for (int piece : {1, 2, 3, 4})
            QTest::addRow("%d byte(s) per read", piece) << piece;
    }
    void markInPieces()
    {
        QFETCH(int, piece);
        // The file's mark, then U+FEFF before "a", then a field of U+FEFF alone.
        Trickle device(QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF"
                                  "a,\xEF\xBB\xBF\n"),
                       piece);
        Csv::Reader reader(device);
        Csv::Record record;
        QVERIFY(reader.next(record));
        QCOMPARE(describe({record}),
                 describe({{Field::of(QStringLiteral("\uFEFFa")), Field::of(QStringLiteral("\uFEFF"))}}));
        // The input holds one record only.
        QVERIFY(!reader.next(record));
    }

    // Files of other programs: 8-bit encodings and other delimiters.
    void readsWithOptions_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<char>("delimiter");
        QTest::addColumn<int>("encoding");
        QTest::addColumn<std::vector<Csv::Record>>("expected");
        using R = std::vector<Csv::Record>;
        using E = Csv::Encoding;
        // Builds a field from UTF-16, so characters beyond ASCII can be written by code point.
        const auto U = [](const char16_t *text) { return Field::of(QString::fromUtf16(text)); };
        QTest::newRow("windows-1252: accents, euro, quotes")
            << QByteArray("Zo\xEB,\x80\x96\x93\x94\n") << ',' << int(E::Windows1252)
            << R{{U(u"Zo\u00EB"), U(u"\u20AC\u2013\u201C\u201D")}};
        QTest::newRow("latin1: every byte its code point")
            << QByteArray("\xEB\x80\xFF\n") << ',' << int(E::Latin1) << R{{U(u"\u00EB\u0080\u00FF")}};
        QTest::newRow("semicolons; a comma is text")
            << QByteArray("a,b;\"c;d\";\n") << ';' << int(E::Utf8) << R{{T("a,b"), T("c;d"), N}};
        QTest::newRow("tabs, CRLF") << QByteArray("a\t\"\"\tb c\r\n") << '\t' << int(E::Utf8)
                                    << R{{T("a"), T(""), T("b c")}};
    }
    void readsWithOptions()
    {
        QFETCH(QByteArray, input);
        QFETCH(char, delimiter);
        QFETCH(int, encoding);
        QFETCH(std::vector<Csv::Record>, expected);
        qint64 line = -1;
        QString error;
        // Options take the delimiter first, then the encoding.
        const auto records = readAll(input, &line, &error, {delimiter, Csv::Encoding(encoding)});
        // On failure the reader's message is shown.
        QVERIFY2(line == 0, qPrintable(error));
        QCOMPARE(describe(records), describe(expected));
    }

    // The import reads records as UTF-8 bytes: each field the UTF-8 of the text the reader of
    // texts gives, NULL told from an empty text, however the input arrives in pieces (a
    // character split across two reads) and in every encoding.
    void readsBytes_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<char>("delimiter");
        QTest::addColumn<int>("encoding");
        QTest::addColumn<QByteArray>("expected");  // each field <its UTF-8> or NULL
        using E = Csv::Encoding;
        QTest::newRow("NULL, empty, text")
            << QByteArray(",\"\",a\r\n") << ',' << int(E::Utf8) << QByteArray("[NULL<><a>]");
        QTest::newRow("two-, three- and four-byte characters")
            << QByteArray("Zo\xC3\xAB,\xE2\x82\xAC,\xF0\x9D\x84\x9E\n") << ',' << int(E::Utf8)
            << QByteArray("[<Zo\xC3\xAB><\xE2\x82\xAC><\xF0\x9D\x84\x9E>]");
        QTest::newRow("CRLF and a doubled quote inside quotes")
            << QByteArray("\"a\r\nb\"\"c\",\"\xC3\xA9\r\n\"\r\nx\r\n") << ',' << int(E::Utf8)
            << QByteArray("[<a\r\nb\"c><\xC3\xA9\r\n>][<x>]");
        QTest::newRow("the file's mark dropped, a field's kept") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF"
                                                                               "a,\"\xEF\xBB\xBF\"\n")
                                                                 << ',' << int(E::Utf8)
                                                                 << QByteArray("[<\xEF\xBB\xBF"
                                                                               "a><\xEF\xBB\xBF>]");
        QTest::newRow("U+FFFE and U+FFFF kept") << QByteArray("\xEF\xBF\xBE,\xEF\xBF\xBF\n") << ',' << int(E::Utf8)
                                                << QByteArray("[<\xEF\xBF\xBE><\xEF\xBF\xBF>]");
        QTest::newRow("windows-1252 made UTF-8")
            << QByteArray("Zo\xEB;\"\x80\x96\x93\x94\";\n") << ';' << int(E::Windows1252)
            << QByteArray("[<Zo\xC3\xAB><\xE2\x82\xAC\xE2\x80\x93\xE2\x80\x9C\xE2\x80\x9D>NULL]");
        QTest::newRow("latin1 made UTF-8") << QByteArray("\xEB\t\x80\xFF\r\n") << '\t' << int(E::Latin1)
                                           << QByteArray("[<\xC3\xAB><\xC2\x80\xC3\xBF>]");
    }
    void readsBytes()
    {
        QFETCH(QByteArray, input);
        QFETCH(char, delimiter);
        QFETCH(int, encoding);
        QFETCH(QByteArray, expected);
        const Csv::Options options{delimiter, Csv::Encoding(encoding)};
        // Piece sizes from 1 byte to 64 KiB; the small ones cut multi-byte characters and CRLF
        // pairs across reads, and the result must not change with them.
        for (int piece : {1, 2, 3, 5, 64 * 1024}) {
            Trickle device(input, piece);
            Csv::Reader reader(device, options);
            Csv::ByteRecord record;
            QByteArray got;
            while (reader.next(record)) {
                got += '[';
                for (qsizetype i = 0; i < record.size(); ++i) {
                    // A null view marks a NULL field and must agree with isNull.
                    const QByteArrayView bytes = record.field(i);
                    QCOMPARE(bytes.isNull(), record.isNull(i));
                    got += bytes.isNull() ? QByteArray("NULL") : '<' + bytes.toByteArray() + '>';
                    // The same text as the reader of texts makes.
                    QCOMPARE(record.text(i).text.toUtf8(), bytes.toByteArray());
                }
                got += ']';
            }
            QCOMPARE(got, expected);
        }
        // The same input read as texts through readAll must give the same description.
        QByteArray texts;
        for (const Csv::Record &record : readAll(input, nullptr, nullptr, options)) {
            texts += '[';
            for (const Field &field : record)
                texts += field.null ? QByteArray("NULL") : '<' + field.text.toUtf8() + '>';
            texts += ']';
        }
        QCOMPARE(texts, expected);
    }

    // The faults of a field's encoding are found when the field ends, on its line and column,
    // whether the record is read as texts or as bytes.
    void bytesRefused_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("encoding");
        QTest::addColumn<QString>("expected");  // line, column, fault
        using E = Csv::Encoding;
        using F = Csv::Fault;
        // Builds the expected string in the form the fault lambda writes; columns count from 1, so
        // the bad byte in "a,\xC3(" is in column 2.
        const auto at = [](int line, int column, F fault) {
            return QStringLiteral("line %1, column %2, fault %3").arg(line).arg(column).arg(int(fault));
        };
        QTest::newRow("invalid UTF-8 in the second field")
            << QByteArray("a,\xC3(\n") << int(E::Utf8) << at(1, 2, F::NotUtf8);
        QTest::newRow("a character cut short at the end")
            << QByteArray("a,b\n\"c\",\xE2\x82") << int(E::Utf8) << at(2, 2, F::NotUtf8);
        QTest::newRow("an overlong form") << QByteArray("\xC0\xAF\n") << int(E::Utf8) << at(1, 1, F::NotUtf8);
        QTest::newRow("a surrogate") << QByteArray("x,\"\xED\xA0\x80\"\n") << int(E::Utf8) << at(1, 2, F::NotUtf8);
        QTest::newRow("a quoted field over two lines")
            << QByteArray("x,\"a\n\xFF\"\n") << int(E::Utf8) << at(1, 2, F::NotUtf8);
        QTest::newRow("windows-1252's undefined byte")
            << QByteArray("a\nb,\x81\n") << int(E::Windows1252) << at(2, 2, F::NotInEncoding);
        QTest::newRow("a NUL") << QByteArray("a,b\x00\n", 5) << int(E::Latin1) << at(1, 2, F::Nul);
        // The first field's encoding is checked when that field ends, before the quote left open
        // later on the line is reached.
        QTest::newRow("invalid UTF-8 before a later fault")
            << QByteArray("\xFF,\"x\n") << int(E::Utf8) << at(1, 1, F::NotUtf8);
    }
    void bytesRefused()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, encoding);
        QFETCH(QString, expected);
        const Csv::Options options{',', Csv::Encoding(encoding)};
        // Takes the record by value through an auto parameter, so one lambda runs the reader with
        // a Record and with a ByteRecord; it returns "no fault" when the whole input reads.
        const auto fault = [&](auto record) {
            QBuffer buffer;
            buffer.setData(input);
            buffer.open(QIODevice::ReadOnly);
            Csv::Reader reader(buffer, options);
            try {
                while (reader.next(record)) { }
            } catch (const Csv::FileError &failure) {
                return QStringLiteral("line %1, column %2, fault %3")
                    .arg(failure.line())
                    .arg(failure.column())
                    .arg(int(failure.fault()));
            }
            return QStringLiteral("no fault");
        };
        QCOMPARE(fault(Csv::Record()), expected);
        QCOMPARE(fault(Csv::ByteRecord()), expected);
    }

    // An error names its field, and by name once the header is known; its kind says what to do.
    void errorsNameTheField_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("encoding");
        QTest::addColumn<qint64>("line");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("fault");
        using F = Csv::Fault;
        using E = Csv::Encoding;
        QTest::newRow("not UTF-8") << QByteArray("a,b,c\nx,Zo\xEB,z\n") << int(E::Utf8) << qint64(2) << 2
                                   << QStringLiteral("b") << int(F::NotUtf8);
        QTest::newRow("undefined in windows-1252") << QByteArray("a,b,c\nx,y,\x9D\n") << int(E::Windows1252)
                                                   << qint64(2) << 3 << QStringLiteral("c") << int(F::NotInEncoding);
        // Read as windows-1252, a UTF-8 mark at the start is refused before any field: column 0
        // and no name.
        QTest::newRow("UTF-8 mark, read as windows-1252")
            << QByteArray("\xEF\xBB\xBF"
                          "a\n")
            << int(E::Windows1252) << qint64(1) << 0 << QString() << int(F::MarkOfUtf8);
        QTest::newRow("NUL") << QByteArray("a,b,c\nx,", 8) + QByteArray(1, '\0') + "\n"
                             << int(E::Utf8) << qint64(2) << 2 << QStringLiteral("b") << int(F::Nul);
        QTest::newRow("quote inside") << QByteArray("a,b,c\nx,y,z\"\n") << int(E::Utf8) << qint64(2) << 3
                                      << QStringLiteral("c") << int(F::QuoteInUnquoted);
        QTest::newRow("unclosed, named by its first line") << QByteArray("a,b,c\nx,\"y\n\nz\n") << int(E::Utf8)
                                                           << qint64(2) << 2 << QStringLiteral("b") << int(F::Unclosed);
        QTest::newRow("lone CR") << QByteArray("a,b,c\rx\n") << int(E::Utf8) << qint64(1) << 3 << QString()
                                 << int(F::LoneCarriageReturn);
    }
    void errorsNameTheField()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, encoding);
        QFETCH(qint64, line);
        QFETCH(int, column);
        QFETCH(QString, name);
        QFETCH(int, fault);
        QBuffer buffer;
        buffer.setData(input);
        buffer.open(QIODevice::ReadOnly);
        Csv::Reader reader(buffer, {',', Csv::Encoding(encoding)});
        Csv::Record record;
        try {
            bool header = true;
            while (reader.next(record)) {
                // The names are given once the first record, the header, has been read.
                if (header)
                    reader.setColumnNames({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
                header = false;
            }
            // Every row holds a fault, so reading to the end without a throw fails the row.
            QFAIL("read without an error");
        } catch (const Csv::FileError &failure) {
            QCOMPARE(failure.line(), line);
            QCOMPARE(failure.column(), column);
            QCOMPARE(failure.columnName(), name);
            QCOMPARE(int(failure.fault()), fault);
        }
    }

    // Only the last record of a file without a final line end has none: a file cut short.
    void recordEnded()
    {
        // The second record's quoted field spans a line break, and the file has no final line end;
        // once with LF and once with CRLF.
        for (const QByteArray &input : {QByteArray("a,b\n\"c\nd\",e"), QByteArray("a,b\r\n\"c\nd\",e")}) {
            QBuffer buffer;
            buffer.setData(input);
            buffer.open(QIODevice::ReadOnly);
            Csv::Reader reader(buffer);
            Csv::Record record;
            QVERIFY(reader.next(record));
            QVERIFY(reader.recordEnded());
            QVERIFY(reader.next(record));
            QCOMPARE(record.size(), std::size_t(2));
            QVERIFY(!reader.recordEnded());
            QVERIFY(!reader.next(record));
        }
    }

    // The cells a spreadsheet would run (OWASP's list), whatever follows.
    void formulaCells()
    {
        // A leading =, +, -, @, tab or CR counts, whatever follows it.
        for (const char *text : {"=1", "+1", "-", "@A", "\t", "\r=1"})
            QVERIFY2(Csv::mayRunAsFormula(QString::fromLatin1(text)), text);
        // A leading blank, apostrophe or line feed does not count, nor do those characters later
        // in the text.
        for (const char *text : {"", " =1", "1-2", "'=1", "a@b", "\n="})
            QVERIFY2(!Csv::mayRunAsFormula(QString::fromLatin1(text)), text);
    }

    // What the export's note counts: only what a spreadsheet would run, not a "-" placeholder
    // or a negative number, though both are guarded.
    void cellsASpreadsheetRuns_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("runs");
        // Narrower than mayRunAsFormula: a lone "-" or "@", a lone tab and signed numbers such as
        // -1, +1, -1.5e3 and -.5 are not counted, while "-1e" and "-1.2.3", which are no numbers,
        // count, as does "+1 703 555 0100" with its blanks.
        const QList<std::pair<const char *, bool>> cases = {
            {"=1", true},       {"=", true},    {"-A1", true},     {"+1 703 555 0100", true},
            {"@SUM(A1)", true}, {"\t=1", true}, {"\r+x", true},    {"-", false},
            {"-1", false},      {"+1", false},  {"-1.5e3", false}, {"-.5", false},
            {"@", false},       {"\t", false},  {"", false},       {"1-2", false},
            {" =1", false},     {"a@b", false}, {"-1e", true},     {"-1.2.3", true},
        };
        for (const auto &[text, runs] : cases)
            QTest::newRow(text) << QByteArray(text) << runs;
    }

    void cellsASpreadsheetRuns()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, runs);
        QCOMPARE(Csv::spreadsheetWouldRun(QByteArrayView(text)), runs);
    }

    // The export writes a text's stored UTF-8 bytes as they stand: exactly what the writer
    // writes for the decoded text, quoting and the count of formula cells included.
    void utf8FieldsAsTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("plain") << QStringLiteral("Ann Smith");
        QTest::newRow("comma") << QStringLiteral("a,b");
        QTest::newRow("quotes") << QStringLiteral("\"a\"\"b\"");
        QTest::newRow("quote alone") << QStringLiteral("\"");
        QTest::newRow("LF") << QStringLiteral("a\nb");
        QTest::newRow("CR first") << QStringLiteral("\r=1");
        QTest::newRow("tab first") << QStringLiteral("\tx");
        QTest::newRow("formula") << QStringLiteral("=HYPERLINK(\"http://h/?a,b\")");
        QTest::newRow("U+FEFF first") << QStringLiteral("\uFEFFAnn");
        QTest::newRow("U+FEFF last") << QStringLiteral("Ann\uFEFF");
        QTest::newRow("U+FFFE and U+FFFF") << QStringLiteral("\uFFFEa\uFFFF");
        QTest::newRow("U+2028") << QStringLiteral("a\u2028b");
        QTest::newRow("outside the BMP, quoted") << QStringLiteral("\U0001F600,\"\U00010348\"");
        QTest::newRow("accents") << QStringLiteral("\u00C9lo\u00EFse");
    }

    void utf8FieldsAsTexts()
    {
        QFETCH(QString, text);
        // Both outputs start with the same "x", so any difference lies in the field bytes alone.
        QByteArray expected("x");
        Csv::appendField(expected, Field::of(text));
        QByteArray written("x");
        const QByteArray utf8 = text.toUtf8();
        Csv::appendUtf8Field(written, QByteArrayView(utf8.constData(), utf8.size()));
        QCOMPARE(written, expected);
        // The overload for UTF-8 bytes must judge them as the text overload judges the decoded
        // text.
        QCOMPARE(Csv::mayRunAsFormula(QByteArrayView(utf8)), Csv::mayRunAsFormula(text));
    }

    // Line numbers count the line breaks inside quoted fields.
    void recordLines()
    {
        QBuffer buffer;
        buffer.setData("h\n\"a\nb\",c\nd\n");
        buffer.open(QIODevice::ReadOnly);
        Csv::Reader reader(buffer);
        Csv::Record record;
        QList<qint64> lines;
        while (reader.next(record))
            lines << reader.recordLine();
        QCOMPARE(lines, (QList<qint64>{1, 2, 4}));
    }
};

QTEST_GUILESS_MAIN(CsvTest)
#include "Csv_test.moc"
