// The forms in which values may stand in the store: every row the save can write passes, and
// each column refuses what the load would show differently from what is stored.

#include "entry/PickLists.h"
#include "store/StoredForms.h"
#include "support/TestSupport.h"

#include <QTest>

namespace {

using Col = CandidateSchema::Column;

CandidateRow rowWith(const QString &column, const QVariant &value)
{
    const QMap<QString, QVariant> values = sampleRow(QStringLiteral("123-45-6789"));
    CandidateRow row;
    for (int c = 0; c < CandidateSchema::kColumnCount; ++c)
        row[c] = values.value(CandidateSchema::columns()[c], QStringLiteral(""));
    for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
        if (CandidateSchema::columns()[c] == column)
            row[c] = value;
    }
    return row;
}

const QVariant kNull = QVariant(QMetaType::fromType<QString>());

}  // namespace

class StoredFormsTest : public QObject
{
    Q_OBJECT

private slots:
    void columns_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("taken");
        auto row = [](const char *column, const QVariant &value, bool taken) {
            QTest::addRow("%s %s", column, value.isNull() ? "NULL" : qPrintable("\"" + value.toString() + "\""))
                << QString::fromLatin1(column) << value << taken;
        };
        row("ss_no", QStringLiteral("987-65-4321"), true);
        row("ss_no", QStringLiteral("987 65 4321"), false);
        row("ss_no", QStringLiteral("987-65-4321 "), false);
        row("ss_no", QStringLiteral("987-65-432#"), false);
        row("ss_no", QStringLiteral(""), false);
        row("ss_no", kNull, false);
        row("birth_date", QStringLiteral("01/05/1964"), true);
        row("birth_date", QStringLiteral("1/5/64"), true);  // the load lays it out as 01/05/1964
        row("birth_date", QStringLiteral("##/##/####"), true);
        row("birth_date", kNull, true);
        row("birth_date", QStringLiteral("02/30/1964"), false);
        row("birth_date", QStringLiteral("01/05/1864"), false);
        row("birth_date", QStringLiteral("01-05-1964"), false);
        row("birth_date", QStringLiteral("19640105"), false);
        row("h_phone", QStringLiteral("703 555-0100"), true);
        row("h_phone", QStringLiteral("### ###-####"), true);
        row("h_phone", QStringLiteral("703-555-0100"), false);
        row("h_phone", QStringLiteral("703 555-01##"), false);
        row("h_phone", QStringLiteral("-"), false);
        row("f_phone", QStringLiteral("-"), true);
        row("f_phone", QStringLiteral(""), true);
        row("o_phone", QStringLiteral("(703) 555-0100"), false);
        row("h_zip", QStringLiteral("22150-####"), true);
        row("h_zip", QStringLiteral("22150-1234"), true);
        row("h_zip", QStringLiteral("22150"), true);  // the load adds "-####"
        row("h_zip", QStringLiteral("22150-"), true);
        row("h_zip", QStringLiteral("2215"), false);
        row("h_zip", QStringLiteral("22150-12##"), false);
        row("o_zip", QStringLiteral("#####-####"), true);
        row("o_zip", QStringLiteral("ABCDE-####"), false);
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
        row("cur_pos", QStringLiteral("173"), true);
        row("cur_pos", QStringLiteral("000"), true);
        row("cur_pos", QStringLiteral("17"), false);
        row("cur_pos", QStringLiteral("999"), false);
        row("first_name", QStringLiteral(" any text; at all "), true);
        row("email", kNull, true);
    }
    void columns()
    {
        QFETCH(QString, column);
        QFETCH(QVariant, value);
        QFETCH(bool, taken);
        const QStringList faults = StoredForms::rowFaults(rowWith(column, value));
        QVERIFY2(faults.isEmpty() == taken, qPrintable(faults.join(QStringLiteral("; "))));
        if (!taken) {
            QCOMPARE(faults.size(), 1);
            QVERIFY(faults.first().startsWith(column + QLatin1Char(':')));
            if (value.toString().size() > 3)
                QVERIFY(!faults.first().contains(value.toString()));  // reasons never quote a value
        }
    }

    // Whatever the save writes from a form, blank or filled, is a stored form.
    void savedRowsPass()
    {
        FormValues blank;
        QCOMPARE(StoredForms::rowFaults(rowFromForm(QStringLiteral("123-45-6789"), blank)), QStringList());

        FormValues filled;
        filled.setText(Field::birth_date, QStringLiteral("01/05/1964"));
        filled.setText(Field::h_zip, QStringLiteral("22150-1234"));
        filled.setText(Field::h_phone, QStringLiteral("703 555-0100"));
        filled.setText(Field::o_zip, QStringLiteral("22150-####"));
        for (Field list : {Field::race, Field::juris, Field::ty_org, Field::stat}) {
            const QStringList entries = pickListEntries(*fieldSpec(list).list);
            filled.list(list).setListIndex(int(entries.size()) - 1);
        }
        filled.setText(Field::cur_pos, QStringLiteral("173 FIRE CAPTAIN"));
        QCOMPARE(StoredForms::rowFaults(rowFromForm(QStringLiteral("123-45-6789"), filled)), QStringList());
    }
};

QTEST_GUILESS_MAIN(StoredFormsTest)
#include "StoredForms_test.moc"
