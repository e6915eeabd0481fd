// The candidate store: the texts it hands to the engine, the look-up, the removal of a
// trainee's rows, the display name, and what it refuses to open.

#include "store/clsDatabaseAccess.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

namespace {

const QString kNumber = QStringLiteral("123-45-6789");
const QString kOther = QStringLiteral("987-65-4321");

using Rows = QList<QPair<QString, QString>>;  // number, first name; planted in this order

}  // namespace

class clsDatabaseAccessTest : public QObject
{
    Q_OBJECT

private slots:
    void engineTexts_data();
    void engineTexts();
    void found_data();
    void found();
    void deletePreExist_data();
    void deletePreExist();
    void studentName_data();
    void studentName();
    void hostileNumber_data();
    void hostileNumber();
    void refusesForeignDatabase_data();
    void refusesForeignDatabase();
    void defaultConstructorUsesFolderSetting();
    void missingFileIsNotCreated();
};

void clsDatabaseAccessTest::engineTexts_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("criteria");
    QTest::addColumn<QString>("statement");

    QTest::newRow("number") << kNumber << "ss_no = \"123-45-6789\""
                            << "DELETE CD.* FROM tblCandidate as CD WHERE CD.ss_no = \"123-45-6789\";";
    QTest::newRow("blank mask") << "###-##-####" << "ss_no = \"###-##-####\""
                                << "DELETE CD.* FROM tblCandidate as CD WHERE CD.ss_no = \"###-##-####\";";
    // Not escaped: the engine binds whatever stands between the outer quotes.
    QTest::newRow("quote kept") << "1\"2" << "ss_no = \"1\"2\""
                                << "DELETE CD.* FROM tblCandidate as CD WHERE CD.ss_no = \"1\"2\";";
}

void clsDatabaseAccessTest::engineTexts()
{
    QFETCH(QString, number);
    QFETCH(QString, criteria);
    QFETCH(QString, statement);

    QCOMPARE(clsDatabaseAccess::criteriaFor(number), criteria);
    QCOMPARE(clsDatabaseAccess::deleteStatementFor(number), statement);
    // And the engine reads the same number back out of them.
    QCOMPARE(dao::parseCriteria(criteria), std::optional<QString>(number));
    QCOMPARE(dao::parseDeleteStatement(statement), std::optional<QString>(number));
}

void clsDatabaseAccessTest::found_data()
{
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<QString>("name");

    QTest::newRow("empty table") << Rows{} << kNumber << false << "";
    QTest::newRow("unknown number") << Rows{{kOther, "Other"}} << kNumber << false << "";
    QTest::newRow("one row") << Rows{{kOther, "Other"}, {kNumber, "Jane"}} << kNumber << true << "Jane Doe";
    QTest::newRow("two rows: the first") << Rows{{kNumber, "First"}, {kOther, "Other"}, {kNumber, "Second"}}
                                         << kNumber << true << "First Doe";
    QTest::newRow("number only in part") << Rows{{kNumber, "Jane"}} << "123-45-678" << false << "";
}

void clsDatabaseAccessTest::found()
{
    QFETCH(Rows, rows);
    QFETCH(QString, number);
    QFETCH(bool, expected);
    QFETCH(QString, name);

    TempStation station;
    for (const auto &[n, first] : rows)
        station.insertRow(sampleRow(n, first));
    clsDatabaseAccess store(station.databasePath());
    store.setSocialNumber(number);
    QCOMPARE(store.found(), expected);
    if (expected)
        QCOMPARE(store.StudentName(), name);
    // Asking again gives the same answer.
    QCOMPARE(store.found(), expected);
}

void clsDatabaseAccessTest::deletePreExist_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<int>("rowsLeft");

    QTest::newRow("two rows of the number") << kNumber << 1;
    QTest::newRow("number with no row") << "111-11-1111" << 3;
}

void clsDatabaseAccessTest::deletePreExist()
{
    QFETCH(QString, number);
    QFETCH(int, rowsLeft);

    TempStation station;
    station.insertRow(sampleRow(kNumber, QStringLiteral("First")));
    station.insertRow(sampleRow(kOther, QStringLiteral("Other")));
    station.insertRow(sampleRow(kNumber, QStringLiteral("Second")));
    clsDatabaseAccess store(station.databasePath());
    store.setSocialNumber(number);

    QVERIFY(!store.DeletePreExist().isValid());
    QCOMPARE(station.rowCount(), rowsLeft);
    QVERIFY(station.rows(number).isEmpty());
    QCOMPARE(station.rows(kOther).size(), 1);
    QVERIFY(!store.found());
}

void clsDatabaseAccessTest::studentName_data()
{
    QTest::addColumn<QVariant>("first");
    QTest::addColumn<QVariant>("last");
    QTest::addColumn<QString>("name");

    QTest::newRow("blanks trimmed") << QVariant(QStringLiteral("  Jane  ")) << QVariant(QStringLiteral(" Doe"))
                                    << "Jane Doe";
    QTest::newRow("inner blanks kept") << QVariant(QStringLiteral("Mary Ann")) << QVariant(QStringLiteral("Doe  Roe"))
                                       << "Mary Ann Doe  Roe";
    QTest::newRow("first null") << QVariant() << QVariant(QStringLiteral("Doe")) << " Doe";
    QTest::newRow("last null") << QVariant(QStringLiteral("Jane")) << QVariant() << "Jane ";
    QTest::newRow("both null") << QVariant() << QVariant() << " ";
    QTest::newRow("both blank") << QVariant(QStringLiteral("   ")) << QVariant(QStringLiteral("")) << " ";
}

void clsDatabaseAccessTest::studentName()
{
    QFETCH(QVariant, first);
    QFETCH(QVariant, last);
    QFETCH(QString, name);

    TempStation station;
    QMap<QString, QVariant> row = sampleRow(kNumber);
    row.insert(QStringLiteral("first_name"), first);
    row.insert(QStringLiteral("last_name"), last);
    station.insertRow(row);
    QCOMPARE(station.rows(kNumber).first().value(QStringLiteral("first_name")).isNull(), first.isNull());

    clsDatabaseAccess store(station.databasePath());
    store.setSocialNumber(kNumber);
    QVERIFY(store.found());
    QCOMPARE(store.StudentName(), name);
}

// A number is data: whatever it holds, it neither finds nor removes another trainee's row.
void clsDatabaseAccessTest::hostileNumber_data()
{
    QTest::addColumn<QString>("number");

    QTest::newRow("always true") << "123\" OR \"1\"=\"1";
    QTest::newRow("drop table") << "x\"; DROP TABLE tblCandidate; --";
    QTest::newRow("quote") << "\"";
    QTest::newRow("semicolon") << ";";
    QTest::newRow("wildcard") << "%";
}

void clsDatabaseAccessTest::hostileNumber()
{
    QFETCH(QString, number);

    TempStation station;
    station.insertRow(sampleRow(kNumber));
    station.insertRow(sampleRow(kOther));
    clsDatabaseAccess store(station.databasePath());
    store.setSocialNumber(number);

    QVERIFY(!store.found());
    store.DeletePreExist();
    QCOMPARE(station.rowCount(), 2);
    QCOMPARE(station.rows(kNumber).size(), 1);
    QCOMPARE(station.rows(kNumber).first().size(), CandidateSchema::kColumnCount);
    store.setSocialNumber(kNumber);
    QVERIFY(store.found());
}

void clsDatabaseAccessTest::refusesForeignDatabase_data()
{
    QTest::addColumn<QString>("schema");
    QTest::addColumn<int>("code");

    QStringList withoutEmail;
    for (const QString &column : CandidateSchema::columns()) {
        if (column != QLatin1String("email"))
            withoutEmail << column + QStringLiteral(" TEXT");
    }
    QTest::newRow("no tblCandidate") << "CREATE TABLE tblOther (ss_no TEXT)" << int(dao::ErrNoTable);
    QTest::newRow("column missing") << "CREATE TABLE tblCandidate (" + withoutEmail.join(", ") + ")"
                                    << int(dao::ErrUnknownField);
}

void clsDatabaseAccessTest::refusesForeignDatabase()
{
    QFETCH(QString, schema);
    QFETCH(int, code);

    TempStation station(false);
    station.execute(schema);
    try {
        clsDatabaseAccess store(station.databasePath());
        QFAIL("opened");
    } catch (const dao::DaoError &error) {
        QCOMPARE(error.code(), code);
    }
}

void clsDatabaseAccessTest::defaultConstructorUsesFolderSetting()
{
    TempStation station;
    station.insertRow(sampleRow(kNumber, QStringLiteral("Jane"), QStringLiteral("Roe")));
    clsDatabaseAccess store;
    QCOMPARE(QFileInfo(store.database().path()).canonicalFilePath(),
             QFileInfo(station.databasePath()).canonicalFilePath());
    store.setSocialNumber(kNumber);
    QVERIFY(store.found());
    QCOMPARE(store.StudentName(), QStringLiteral("Jane Roe"));
}

void clsDatabaseAccessTest::missingFileIsNotCreated()
{
    TempStation station(false);
    QVERIFY_THROWS_EXCEPTION(dao::DaoError, clsDatabaseAccess());
    QVERIFY(QDir(station.folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    QVERIFY(!QFileInfo::exists(clsDatabaseAccess::configuredPath()));
}

QTEST_GUILESS_MAIN(clsDatabaseAccessTest)
#include "clsDatabaseAccess_test.moc"
