// The data-access layer over Qt SQL: the driver, the two texts it accepts, how it opens a
// file, the transaction and the row set.

#include "store/DataAccess.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

QVariant pragma(const dao::Database &db, const QString &name)
{
    QSqlQuery query(db.connection());
    if (!query.exec(QStringLiteral("PRAGMA ") + name) || !query.next())
        return {};
    return query.value(0);
}

}  // namespace

class DataAccessTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void sqliteDriverAvailable();
    void acceptedTexts_data();
    void acceptedTexts();
    void openFails_data();
    void openFails();
    void connectionPragmas_data();
    void connectionPragmas();
    void transactionRollsBackUnlessCommitted_data();
    void transactionRollsBackUnlessCommitted();
    void addNewInserts();
    void unknownColumns();
};

void DataAccessTest::init()
{
    // A connection removed while a handle to it lives on leaves queries that silently fail.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("still in use")));
}

void DataAccessTest::sqliteDriverAvailable()
{
    // The plugin is loaded at run time; a build without it still links.
    QVERIFY2(QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")),
             qPrintable(QSqlDatabase::drivers().join(QLatin1Char(' '))));
}

// The layer takes the search and delete texts of the candidate store and nothing else; the
// number between the quotes is bound, never spliced into SQL.
void DataAccessTest::acceptedTexts_data()
{
    QTest::addColumn<bool>("isDelete");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("number");

    const QString del = QStringLiteral("DELETE CD.* FROM tblCandidate as CD WHERE CD.ss_no = ");
    QTest::newRow("criteria") << false << "ss_no = \"123-45-6789\"" << true << "123-45-6789";
    QTest::newRow("criteria, empty number") << false << "ss_no = \"\"" << true << "";
    QTest::newRow("criteria, quotes go into the number")
        << false << "ss_no = \"1\" OR \"1\"=\"1\"" << true << "1\" OR \"1\"=\"1";
    QTest::newRow("criteria, extra spaces") << false << "ss_no  = \"1\"" << false << "";
    QTest::newRow("criteria, trailing blank") << false << "ss_no = \"1\" " << false << "";
    QTest::newRow("criteria, other column") << false << "first_name = \"1\"" << false << "";
    QTest::newRow("criteria, upper-case column") << false << "SS_NO = \"1\"" << false << "";
    QTest::newRow("criteria, SQL appended") << false << "ss_no = \"1\" OR 1=1" << false << "";
    QTest::newRow("criteria, statement appended") << false << "ss_no = \"1\"; DELETE FROM tblCandidate" << false << "";
    QTest::newRow("criteria, unterminated") << false << "ss_no = \"1" << false << "";
    QTest::newRow("criteria, lone quote") << false << "ss_no = \"" << false << "";
    QTest::newRow("criteria, empty") << false << "" << false << "";

    QTest::newRow("delete") << true << del + "\"123-45-6789\";" << true << "123-45-6789";
    QTest::newRow("delete, quotes go into the number")
        << true << del + "\"1\" OR \"a\"=\"a\";" << true << "1\" OR \"a\"=\"a";
    QTest::newRow("delete, extra spaces")
        << true << "DELETE  CD.* FROM tblCandidate as CD WHERE CD.ss_no = \"1\";" << false << "";
    QTest::newRow("delete, other column")
        << true << "DELETE CD.* FROM tblCandidate as CD WHERE CD.first_name = \"1\";" << false << "";
    QTest::newRow("delete, other table")
        << true << "DELETE CD.* FROM tblOther as CD WHERE CD.ss_no = \"1\";" << false << "";
    QTest::newRow("delete, lower-case keywords")
        << true << "delete CD.* from tblCandidate as CD where CD.ss_no = \"1\";" << false << "";
    QTest::newRow("delete, missing semicolon") << true << del + "\"1\"" << false << "";
    QTest::newRow("delete, SQL appended") << true << del + "\"1\"; DROP TABLE tblCandidate;" << false << "";
    QTest::newRow("delete, quote and semicolon only") << true << del + "\";" << false << "";
    QTest::newRow("delete, empty") << true << "" << false << "";
}

void DataAccessTest::acceptedTexts()
{
    QFETCH(bool, isDelete);
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(QString, number);

    const std::optional<QString> parsed = isDelete ? dao::parseDeleteStatement(text) : dao::parseCriteria(text);
    QCOMPARE(parsed.has_value(), accepted);
    if (accepted)
        QCOMPARE(*parsed, number);

    // The engine refuses what the parser refuses, and a refused text changes nothing.
    TempStation station;
    station.insertRow(sampleRow(QStringLiteral("1")));
    dao::Database db(station.databasePath());
    auto rows = db.OpenRecordset(QStringLiteral("tblCandidate"));
    auto run = [&] { isDelete ? db.Execute(text) : rows->FindFirst(text); };
    if (accepted) {
        run();
    } else {
        try {
            run();
            QFAIL("text accepted");
        } catch (const dao::DaoError &error) {
            QCOMPARE(error.code(), int(dao::ErrRefused));
        }
    }
    QCOMPARE(station.rowCount(), 1);
}

void DataAccessTest::openFails_data()
{
    QTest::addColumn<QByteArray>("content");  // empty: no file at all
    QTest::addColumn<int>("code");

    QTest::newRow("missing file") << QByteArray() << int(dao::ErrOpen);
    QTest::newRow("not a database") << QByteArray(4096, 'x') << int(dao::ErrNotDatabase);
}

void DataAccessTest::openFails()
{
    QFETCH(QByteArray, content);
    QFETCH(int, code);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dbLocal.mdb"));
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    try {
        dao::Database db(path);
        QFAIL("opened");
    } catch (const dao::DaoError &error) {
        QCOMPARE(error.code(), code);
    }
    // Never created, never changed.
    QCOMPARE(QFile::exists(path), !content.isEmpty());
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), content.isEmpty() ? 0 : 1);
}

void DataAccessTest::connectionPragmas_data()
{
    QTest::addColumn<bool>("leftInWal");
    QTest::newRow("new file") << false;
    QTest::newRow("file left in WAL mode") << true;
}

void DataAccessTest::connectionPragmas()
{
    QFETCH(bool, leftInWal);

    TempStation station;
    if (leftInWal) {
        const QString name = QStringLiteral("wal-setup");
        {
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            other.setDatabaseName(station.databasePath());
            QVERIFY(other.open());
            QSqlQuery query(other);
            QVERIFY(query.exec(QStringLiteral("PRAGMA journal_mode=WAL")) && query.next());
            QCOMPARE(query.value(0).toString(), QStringLiteral("wal"));
            query.finish();
            other.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    dao::Database db(station.databasePath());
    QCOMPARE(pragma(db, QStringLiteral("journal_mode")).toString(), QStringLiteral("delete"));
    QCOMPARE(pragma(db, QStringLiteral("synchronous")).toInt(), 2);
    QCOMPARE(pragma(db, QStringLiteral("secure_delete")).toInt(), 1);
    QCOMPARE(pragma(db, QStringLiteral("busy_timeout")).toInt(), dao::busyTimeoutMs());
    bool fromEnv = false;
    const int configured = qEnvironmentVariableIntValue("PRJDARO_BUSY_TIMEOUT_MS", &fromEnv);
    QCOMPARE(dao::busyTimeoutMs(), fromEnv ? configured : 5000);
}

void DataAccessTest::transactionRollsBackUnlessCommitted_data()
{
    QTest::addColumn<bool>("commit");
    QTest::addColumn<int>("rowsAfter");
    QTest::newRow("committed") << true << 2;
    QTest::newRow("not committed") << false << 1;
}

void DataAccessTest::transactionRollsBackUnlessCommitted()
{
    QFETCH(bool, commit);
    QFETCH(int, rowsAfter);

    TempStation station;
    station.insertRow(sampleRow(QStringLiteral("111-11-1111")));
    dao::Database db(station.databasePath());
    {
        dao::Transaction transaction(db);
        QVERIFY(db.inTransaction());
        db.exec(QStringLiteral("INSERT INTO tblCandidate (ss_no) VALUES (?)"), {QStringLiteral("222-22-2222")});
        if (commit)
            transaction.commit();
    }
    QVERIFY(!db.inTransaction());
    QCOMPARE(station.rowCount(), rowsAfter);
    QCOMPARE(station.rows(QStringLiteral("111-11-1111")).size(), 1);
}

void DataAccessTest::addNewInserts()
{
    TempStation station;
    dao::Database db(station.databasePath());
    auto rows = db.OpenRecordset(QStringLiteral("tblCandidate"));
    QVERIFY(rows->BOF() && rows->atEOF());

    rows->AddNew();
    rows->Collect(QStringLiteral("ss_no"), QStringLiteral("123-45-6789"));
    rows->Collect(QStringLiteral("FIRST_NAME"), QStringLiteral("Jane "));  // column names ignore case
    rows->Collect(QStringLiteral("last_name"), QStringLiteral("Roe"));
    rows->Collect(QStringLiteral("last_name"), QStringLiteral("Doe"));  // the last value counts
    rows->Update();
    QVERIFY(!rows->BOF() && !rows->atEOF());

    const auto stored = station.rows(QStringLiteral("123-45-6789"));
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.first().value(QStringLiteral("first_name")).toString(), QStringLiteral("Jane "));
    QCOMPARE(stored.first().value(QStringLiteral("last_name")).toString(), QStringLiteral("Doe"));
    QVERIFY(stored.first().value(QStringLiteral("email")).isNull());

    rows->FindFirst(QStringLiteral("ss_no = \"123-45-6789\""));
    QVERIFY(!rows->NoMatch());
    QCOMPARE(rows->Fields(QStringLiteral("last_name")).toString(), QStringLiteral("Doe"));

    // Update without AddNew stores nothing more.
    QVERIFY_THROWS_EXCEPTION(dao::DaoError, rows->Update());
    QCOMPARE(station.rowCount(), 1);
}

void DataAccessTest::unknownColumns()
{
    TempStation station;
    dao::Database db(station.databasePath());
    auto rows = db.OpenRecordset(QStringLiteral("tblCandidate"));
    try {
        rows->Fields(QStringLiteral("first_name"));
        QFAIL("read without a current row");
    } catch (const dao::DaoError &error) {
        QCOMPARE(error.code(), int(dao::ErrNoCurrentRow));
    }

    station.insertRow(sampleRow(QStringLiteral("123-45-6789")));
    rows->MoveFirst();
    QCOMPARE(rows->Fields(QStringLiteral("ss_no")).toString(), QStringLiteral("123-45-6789"));
    for (const QString &column : {QStringLiteral("middle_name"), QStringLiteral(""), QStringLiteral("rowid")}) {
        try {
            rows->Fields(column);
            QFAIL(qPrintable(QStringLiteral("read column '%1'").arg(column)));
        } catch (const dao::DaoError &error) {
            QCOMPARE(error.code(), int(dao::ErrUnknownField));
        }
    }

    rows->AddNew();
    QVERIFY_THROWS_EXCEPTION(dao::DaoError, rows->Collect(QStringLiteral("middle_name"), QStringLiteral("x")));
}

QTEST_GUILESS_MAIN(DataAccessTest)
#include "DataAccess_test.moc"
