// The forms in which values may stand in the store: every row the save can write passes, and
// each column refuses what the load would show differently from what is stored.

#include "entry/PickLists.h"
#include "record/StoredForms.h"
#include "support/TestSupport.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

using Col = CandidateSchema::Column;

// Starts from the sample row for number 123-45-6789 and changes only the named column. The other
// columns keep the sample's values, so a fault the checks report can be traced to the column under
// test.
CandidateRow rowWith(const QString &column, const QVariant &value)
{
    const QMap<QString, QVariant> values = sampleRow(QStringLiteral("123-45-6789"));
    CandidateRow row;
    // Columns are looked up by name. A column the sample map lacks gets an empty text, not a NULL,
    // so it is never mistaken for a stored NULL.
    for (int c = 0; c < CandidateSchema::kColumnCount; ++c)
        row[c] = values.value(CandidateSchema::columns()[c], QStringLiteral(""));
    // If `column` matches no column name, nothing is replaced and the row stays the plain sample.
    for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
        if (CandidateSchema::columns()[c] == column)
            row[c] = value;
    }
    return row;
}

// A null QVariant of string type: `isNull()` is true and `toString()` gives an empty text. The
// cases use it for a stored NULL, which is distinct from the empty text "".
const QVariant kNull = QVariant(QMetaType::fromType<QString>());

// A row as the import hands it to the checks: each text's UTF-8, a null view for NULL.
class Utf8Values
{
public:
    explicit Utf8Values(const CandidateRow &row)
    {
        // `m_bytes` holds each column's encoded text so that the views below point into storage
        // owned by this object, not into a temporary.
        for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
            m_bytes[c] = row[c].toString().toUtf8();
            // A NULL becomes a default view with no data pointer. An empty text becomes a view of
            // zero length over the empty array's data. The byte check can therefore tell NULL from
            // "", as the cases for ss_no and birth_date require.
            m_views[c] = row[c].isNull() ? QByteArrayView() : QByteArrayView(m_bytes[c].constData(), m_bytes[c].size());
        }
    }
    // The views are valid only while this object lives. In compareByteCheck the temporary lasts to
    // the end of the full expression, which covers the call to rowFaults.
    const std::array<QByteArrayView, CandidateSchema::kColumnCount> &views() const { return m_views; }

private:
    std::array<QByteArray, CandidateSchema::kColumnCount> m_bytes;
    // Each view refers to the element of `m_bytes` at the same index in this same object.
    std::array<QByteArrayView, CandidateSchema::kColumnCount> m_views;
};

// The faults of `row` through the import's check of bytes, which must be those of its texts.
void compareByteCheck(const CandidateRow &row, const QString &what)
{
    // Both overloads of rowFaults are called on one row. The lists must match in count, order and
    // wording, not merely in being empty or not.
    const QStringList texts = StoredForms::rowFaults(row);
    const QStringList bytes = StoredForms::rowFaults(Utf8Values(row).views());
    if (bytes != texts)
        QFAIL(qPrintable(QStringLiteral("%1: bytes give \"%2\", texts \"%3\"")
                             .arg(what, bytes.join(QStringLiteral("; ")), texts.join(QStringLiteral("; ")))));
}

}  // namespace

class StoredFormsTest : public QObject
{
    Q_OBJECT

private slots:
    // Each case gives a column, a value and whether the checks take it. The tag reads, for
    // example, `ss_no "987-65-4321"` or `birth_date NULL`.
    void columns_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("taken");
        auto row = [](const char *column, const QVariant &value, bool taken) {
            QTest::addRow("%s %s", column, value.isNull() ? "NULL" : qPrintable("\"" + value.toString() + "\""))
                << QString::fromLatin1(column) << value << taken;
        };
        // The number takes only its exact dashed form. Other separators, a trailing blank, a stray
        // character, the empty text and NULL are all refused.
        row("ss_no", QStringLiteral("987-65-4321"), true);
        row("ss_no", QStringLiteral("987 65 4321"), false);
        row("ss_no", QStringLiteral("987-65-4321 "), false);
        row("ss_no", QStringLiteral("987-65-432#"), false);
        row("ss_no", QStringLiteral(""), false);
        row("ss_no", kNull, false);
        // Dates take the full and short slashed forms, the all-'#' mask and NULL. They refuse a
        // day the month lacks, a year such as 1864, dashes, and the unseparated form.
        row("birth_date", QStringLiteral("01/05/1964"), true);
        row("birth_date", QStringLiteral("1/5/64"), true);  // the load lays it out as 01/05/1964
        row("birth_date", QStringLiteral("##/##/####"), true);
        row("birth_date", kNull, true);
        row("birth_date", QStringLiteral("02/30/1964"), false);
        row("birth_date", QStringLiteral("01/05/1864"), false);
        row("birth_date", QStringLiteral("01-05-1964"), false);
        row("birth_date", QStringLiteral("19640105"), false);
        // The home phone takes "703 555-0100" and its all-'#' mask. It refuses the all-dash form,
        // a partly masked number and a lone "-", although f_phone takes "-" and the empty text.
        row("h_phone", QStringLiteral("703 555-0100"), true);
        row("h_phone", QStringLiteral("### ###-####"), true);
        row("h_phone", QStringLiteral("703-555-0100"), false);
        row("h_phone", QStringLiteral("703 555-01##"), false);
        row("h_phone", QStringLiteral("-"), false);
        row("f_phone", QStringLiteral("-"), true);
        row("f_phone", QStringLiteral(""), true);
        row("o_phone", QStringLiteral("(703) 555-0100"), false);
        // A ZIP takes five digits, alone, with "-", with four digits or with "-####". It refuses
        // four digits, a partly masked extension and letters.
        row("h_zip", QStringLiteral("22150-####"), true);
        row("h_zip", QStringLiteral("22150-1234"), true);
        row("h_zip", QStringLiteral("22150"), true);  // the load adds "-####"
        row("h_zip", QStringLiteral("22150-"), true);
        row("h_zip", QStringLiteral("2215"), false);
        row("h_zip", QStringLiteral("22150-12##"), false);
        row("o_zip", QStringLiteral("#####-####"), true);
        row("o_zip", QStringLiteral("ABCDE-####"), false);
        // Coded columns take values in their range, and race also takes -1. Padding, a leading
        // zero, a name, 6, -2 and juris 10 are refused.
        row("race", QStringLiteral("5"), true);
        row("race", QStringLiteral("6"), false);
        row("race", QStringLiteral("-1"), true);
        row("race", QStringLiteral("-2"), false);
        row("race", QStringLiteral(" 1"), false);
        row("race", QStringLiteral("01"), false);
        row("race", QStringLiteral("White"), false);
        row("juris", QStringLiteral("9"), true);
        row("juris", QStringLiteral("10"), false);
        row("stat", QStringLiteral("4"), true);
        row("ty_org", kNull, true);
        // The position code takes three digits such as 173 or 000. It refuses two digits, and 999
        // is refused too.
        row("cur_pos", QStringLiteral("173"), true);
        row("cur_pos", QStringLiteral("000"), true);
        row("cur_pos", QStringLiteral("17"), false);
        row("cur_pos", QStringLiteral("999"), false);
        // Free-text columns take any text, blanks and semicolons included, and NULL where the
        // cases show it.
        row("first_name", QStringLiteral(" any text; at all "), true);
        row("email", kNull, true);
    }
    // A refused value must give exactly one fault, and that fault must be prefixed by the column's
    // name and a colon. Values of three characters or fewer are exempt from the no-quoting check,
    // since so short a text may occur in a reason's own wording.
    void columns()
    {
        QFETCH(QString, column);
        QFETCH(QVariant, value);
        QFETCH(bool, taken);
        const QStringList faults = StoredForms::rowFaults(rowWith(column, value));
        QVERIFY2(faults.isEmpty() == taken, qPrintable(faults.join(QStringLiteral("; "))));
        // Every case also goes through the byte check, which must report the same faults as the
        // text check.
        compareByteCheck(rowWith(column, value), column);
        if (!taken) {
            QCOMPARE(faults.size(), 1);
            QVERIFY(faults.first().startsWith(column + QLatin1Char(':')));
            if (value.toString().size() > 3)
                QVERIFY(!faults.first().contains(value.toString()));  // reasons never quote a value
        }
    }

    // The import checks a row's UTF-8 bytes, reading only the plain forms itself and leaving
    // everything else to the checks of texts: the same faults, whatever the text holds.
    void bytesAsTexts_data()
    {
        // These cases carry no expected verdict. Only agreement between the byte check and the
        // text check is tested.
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("value");
        const QString e = QStringLiteral("\u00E9");  // two bytes in UTF-8, one character
        const QString clef = QStringLiteral("\U0001D11E");  // four bytes, two UTF-16 units
        auto row = [](const char *name, const char *column, const QVariant &value) {
            QTest::newRow(name) << QString::fromLatin1(column) << value;
        };
        // Non-ASCII digits, a byte-order mark and surrounding blanks all look like the plain
        // number at a glance. They differ in bytes.
        row("number, a full-width digit", "ss_no", QStringLiteral("987-65-432\uFF11"));
        row("number, Arabic-Indic digits", "ss_no", QStringLiteral("\u0669\u0668\u0667-65-4321"));
        row("number, a byte-order mark first", "ss_no", QStringLiteral("\uFEFF987-65-4321"));
        row("number, blanks around", "ss_no", QStringLiteral(" 987-65-4321 "));
        row("date, a non-ASCII digit", "birth_date", QStringLiteral("01/05/196\u0664"));
        row("date, short forms", "birth_date", QStringLiteral("1/5/64"));
        row("date, blanks inside", "birth_date", QStringLiteral(" 1 / 5 / 1964 "));
        // 1964 and 2000 have a 29 February, and 1900 does not, being divisible by 100 but not by
        // 400. The next rows sit on either side of the year 2099.
        row("date, 29 February of a leap year", "birth_date", QStringLiteral("02/29/1964"));
        row("date, 29 February of another", "birth_date", QStringLiteral("02/29/1900"));
        row("date, 29 February 2000", "birth_date", QStringLiteral("02/29/2000"));
        row("date, the last year", "birth_date", QStringLiteral("12/31/2099"));
        row("date, after the last year", "birth_date", QStringLiteral("01/01/2100"));
        row("date, month 13", "birth_date", QStringLiteral("13/01/1964"));
        row("date, day 00", "birth_date", QStringLiteral("01/00/1964"));
        row("date, a partly blank mask", "birth_date", QStringLiteral("01/##/1964"));
        row("phone, a non-breaking space", "h_phone", QStringLiteral("703\u00A0555-0100"));
        row("phone, blanks around", "h_phone", QStringLiteral(" 703 555-0100 "));
        row("fax, a dash with blanks", "f_phone", QStringLiteral(" - "));
        row("fax, an en dash", "f_phone", QStringLiteral("\u2013"));
        row("ZIP, a non-ASCII digit", "h_zip", QStringLiteral("2215\u0660"));
        row("ZIP, a tab after five digits", "h_zip", QStringLiteral("22150\t"));
        row("ZIP, blanks around", "o_zip", QStringLiteral(" 22150-1234 "));
        row("ZIP, six characters without a dash", "o_zip", QStringLiteral("221501"));
        row("ZIP, a blank mask's extension", "h_zip", QStringLiteral("22150-####"));
        // Coded columns are fed a non-ASCII digit, a plus sign, minus zero and a number of eleven
        // digits. That last one is too long for a 32-bit int.
        row("position, a non-ASCII digit", "race", QStringLiteral("\u0661"));
        row("position, plus", "juris", QStringLiteral("+1"));
        row("position, minus zero", "stat", QStringLiteral("-0"));
        row("position, a long number", "ty_org", QStringLiteral("99999999999"));
        row("position code, accented", "cur_pos", QStringLiteral("17") + e);
        row("position code, with its title", "cur_pos", QStringLiteral("173 FIRE CAPTAIN"));
        // Lengths count UTF-16 units, however many bytes a character takes.
        row("name, 20 two-byte characters", "first_name", QString(20, e.front()));
        row("name, 21 two-byte characters", "first_name", QString(21, e.front()));
        row("name, 10 characters of two units", "first_name", clef.repeated(10));
        row("name, 11 characters of two units", "first_name", clef.repeated(11));
        row("name, 19 two-byte characters and one of two units", "first_name", QString(19, e.front()) + clef);
        // 35 characters of two bytes each: 35 units, 70 bytes.
        row("e-mail, 35 characters, 70 bytes", "email", QString(35, e.front()));
        row("e-mail, a byte-order mark inside", "email", QStringLiteral("a\uFEFFb@example.org"));
        // 256 units, 512 bytes, in a short state column.
        row("state, a long text of accents", "h_st", QString(256, e.front()));
    }
    void bytesAsTexts()
    {
        QFETCH(QString, column);
        QFETCH(QVariant, value);
        // The data tag labels any failure, so the message names the case rather than the raw
        // value.
        compareByteCheck(rowWith(column, value), QString::fromUtf8(QTest::currentDataTag()));
    }

    // Many values a character or two away from a plain form, in every checked column.
    void bytesAsTextsNearMisses()
    {
        // The starting points, one per checked column. The edits below push them a character or
        // two off, where byte and text readings are most likely to part.
        const QList<QPair<QString, QString>> plain = {
            {QStringLiteral("ss_no"), QStringLiteral("987-65-4321")},
            {QStringLiteral("birth_date"), QStringLiteral("02/28/1964")},
            {QStringLiteral("h_phone"), QStringLiteral("703 555-0100")},
            {QStringLiteral("f_phone"), QStringLiteral("### ###-####")},
            {QStringLiteral("o_phone"), QStringLiteral("-")},
            {QStringLiteral("h_zip"), QStringLiteral("22150-1234")},
            {QStringLiteral("o_zip"), QStringLiteral("22150")},
            {QStringLiteral("race"), QStringLiteral("5")},
            {QStringLiteral("juris"), QStringLiteral("-1")},
            {QStringLiteral("ty_org"), QStringLiteral("10")},
            {QStringLiteral("stat"), QStringLiteral("0")},
            {QStringLiteral("cur_pos"), QStringLiteral("173")},
            {QStringLiteral("first_name"), QStringLiteral("Zoe Ann Smith-Jones")},
        };
        // '#' appears twice, so it is drawn twice as often as the other characters. The clef is
        // two UTF-16 units, and `at()` draws one of them, so a lone surrogate can be inserted.
        const QString alphabet = QStringLiteral("0123456789-/# #\t\u00E9\uFEFF\u0661\U0001D11E");
        // A fixed seed makes the 20000 rounds the same on every run, so a failing value comes back
        // when the test is rerun.
        QRandomGenerator random(21);
        for (int round = 0; round < 20000; ++round) {
            const auto &[column, base] = plain[random.bounded(int(plain.size()))];
            QString value = base;
            // One or two edits per round, each an insertion, a replacement or a removal at a
            // random position.
            for (int edits = 1 + random.bounded(2); edits > 0; --edits) {
                const QChar c = alphabet.at(random.bounded(int(alphabet.size())));
                // `at` may equal the length. Insertion then appends, while replacement and removal
                // change nothing.
                const int at = random.bounded(int(value.size()) + 1);
                switch (random.bounded(3)) {
                case 0:
                    value.insert(at, c);
                    break;
                case 1:
                    if (at < value.size())
                        value[at] = c;
                    break;
                default:
                    value.remove(at, 1);
                    break;
                }
            }
            // Encoding replaces a lone surrogate, so the round trip differs from `value` exactly
            // when the edits split a pair.
            if (QString::fromUtf8(value.toUtf8()) != value)
                continue;  // half of a surrogate pair: no file's UTF-8 holds one
            compareByteCheck(rowWith(column, value), column + QStringLiteral(" \"") + value + QLatin1Char('"'));
            // QFAIL inside compareByteCheck returns only from that helper. This stops the loop at
            // the first disagreement instead of running the remaining rounds.
            if (QTest::currentTestFailed())
                return;
        }
    }

    // Whatever the save writes from a form, blank or filled, is a stored form.
    void savedRowsPass()
    {
        FormValues blank;
        // An untouched form must save to a row with no faults.
        QCOMPARE(StoredForms::rowFaults(rowFromForm(QStringLiteral("123-45-6789"), blank)), QStringList());

        FormValues filled;
        filled.setText(Field::birth_date, QStringLiteral("01/05/1964"));
        filled.setText(Field::h_zip, QStringLiteral("22150-1234"));
        filled.setText(Field::h_phone, QStringLiteral("703 555-0100"));
        filled.setText(Field::o_zip, QStringLiteral("22150-####"));
        // Each pick list is set to its last entry, the far end of its range.
        for (Field list : {Field::race, Field::juris, Field::ty_org, Field::stat}) {
            const QStringList entries = pickListEntries(*fieldSpec(list).list);
            filled.list(list).setListIndex(int(entries.size()) - 1);
        }
        // The position as typed with its title. The save must turn it into a row that passes.
        filled.setText(Field::cur_pos, QStringLiteral("173 FIRE CAPTAIN"));
        QCOMPARE(StoredForms::rowFaults(rowFromForm(QStringLiteral("123-45-6789"), filled)), QStringList());
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(StoredFormsTest)
#include "StoredForms_test.moc"
