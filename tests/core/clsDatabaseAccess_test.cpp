// The candidate store: the look-up, the removal of a trainee's rows, the display name, and what
// it refuses to open, on both engines; on a file, a look-up that writes nothing and answers
// whether or not the file can be written.

#include "db/Database.h"
#include "platform/Settings.h"
#include "record/clsDatabaseAccess.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <optional>

namespace {

// Most rows are planted under and looked up by this number; kOther is a second, distinct number,
// so a look-up or removal can be shown to leave another trainee's row alone.
const QString kNumber = QStringLiteral("123-45-6789");
const QString kOther = QStringLiteral("987-65-4321");

using Rows = QList<QPair<QString, QString>>;  // number, first name; planted in this order

}  // namespace

// Each slot ending in _data feeds QTest rows to the slot of the same name. Most of the data slots
// repeat their rows once for every entry of engines(), so one case runs on each engine. The two
// file-only pairs build a default station instead.
class clsDatabaseAccessTest : public QObject
{
    Q_OBJECT

private slots:
    void found_data();
    void found();
    void lookUpWritesNothing_data();
    void lookUpWritesNothing();
    void lookUpOnAFileItCannotWrite_data();
    void lookUpOnAFileItCannotWrite();
    void deletePreExist_data();
    void deletePreExist();
    void studentName_data();
    void studentName();
    void hostileNumber_data();
    void hostileNumber();
    void refusesForeignDatabase_data();
    void refusesForeignDatabase();
    void defaultConstructorUsesFolderSetting();
    void defaultConstructorUsesServerSetting();
    void missingFileIsNotCreated();
};

// The expected names all end in Doe, the last name the planted rows carry unless a test sets
// another. The engine travels as an int column and is cast back to StoreLocation::Engine when the
// row runs.
void clsDatabaseAccessTest::found_data()
{
    QTest::addColumn<int>("engine");
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<QString>("name");

    for (const auto &[e, engine] : engines()) {
        QTest::addRow("%s, empty table", e) << int(engine) << Rows{} << kNumber << false << "";
        QTest::addRow("%s, unknown number", e) << int(engine) << Rows{{kOther, "Other"}} << kNumber << false << "";
        // The wanted row is planted after a row of another number, so the look-up must go past a
        // non-matching row to find it.
        QTest::addRow("%s, one row", e) << int(engine) << Rows{{kOther, "Other"}, {kNumber, "Jane"}} << kNumber << true
                                        << "Jane Doe";
        // Two rows share the number; the name must come from the one planted first.
        QTest::addRow("%s, two rows: the first", e)
            << int(engine) << Rows{{kNumber, "First"}, {kOther, "Other"}, {kNumber, "Second"}} << kNumber << true
            << "First Doe";
        // The stored number itself holds quotes and SQL-like text, and it is found only by an
        // exact match on that stored value.
        QTest::addRow("%s, quotes in the stored number", e)
            << int(engine) << Rows{{kOther, "Other"}, {"1\" OR \"1\"=\"1", "Quote"}} << "1\" OR \"1\"=\"1" << true
            << "Quote Doe";
        // A prefix of a stored number is no match. The comparison is on the whole value.
        QTest::addRow("%s, number only in part", e)
            << int(engine) << Rows{{kNumber, "Jane"}} << "123-45-678" << false << "";
    }
}

void clsDatabaseAccessTest::found()
{
    QFETCH(int, engine);
    QFETCH(Rows, rows);
    QFETCH(QString, number);
    QFETCH(bool, expected);
    QFETCH(QString, name);

    TempStation station{StoreLocation::Engine(engine)};
    for (const auto &[n, first] : rows)
        station.insertRow(sampleRow(n, first));
    clsDatabaseAccess store(station.location());
    store.setSocialNumber(number);
    QCOMPARE(store.found(), expected);
    // The name is read only on a hit, since rows that miss carry an empty expected name.
    if (expected)
        QCOMPARE(store.StudentName(), name);
    // Asking again gives the same answer.
    QCOMPARE(store.found(), expected);
}

// On a file the look-up is a plain read, found or not: the file keeps every byte and its time,
// and no journal is left beside it.
void clsDatabaseAccessTest::lookUpWritesNothing_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("expected");
    QTest::newRow("found") << kNumber << true;
    QTest::newRow("not found") << kOther << false;
}

void clsDatabaseAccessTest::lookUpWritesNothing()
{
    QFETCH(QString, number);
    QFETCH(bool, expected);

    TempStation station;
    station.insertRow(sampleRow(kNumber, QStringLiteral("Jane")));
    // The station lets go of the file before the store opens it. The bytes and time taken below
    // then belong to a file that no other connection holds.
    station.disconnect();
    const QString path = station.databasePath();
    // A time long past, so that any write would move it.
    const QDateTime longAgo(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC);
    {
        QFile file(path);
        // QFile::setFileTime needs an open file. Opening it read-only sets the time without
        // touching the content.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.setFileTime(longAgo, QFileDevice::FileModificationTime));
    }
    // The snapshot is taken after the time was set, so only the store's work can change what is
    // compared later.
    const QByteArray before = station.fileBytes();
    {
        // This scope ends the store before the checks, so anything it writes while closing is
        // caught as well.
        clsDatabaseAccess store(station.location());
        store.setSocialNumber(number);
        QCOMPARE(store.found(), expected);
        if (expected)
            QCOMPARE(store.StudentName(), QStringLiteral("Jane Doe"));
        QCOMPARE(store.found(), expected);
    }
    QCOMPARE(station.fileBytes(), before);
    QCOMPARE(QFileInfo(path).lastModified(), longAgo);
    // Only the database file may remain. A journal or lock file left by the look-up would add a
    // second name to the list.
    QCOMPARE(QDir(station.folder()).entryList(QDir::Files), QStringList{QStringLiteral("dbLocal.mdb")});
}

// A file the station cannot write now still answers its look-up; the fault is real: the same
// file refuses a save, as a fault that may pass or not.
void clsDatabaseAccessTest::lookUpOnAFileItCannotWrite_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("saveCode");
    QTest::addColumn<bool>("saveMayPass");
    QTest::newRow("full disk") << "full disk" << int(dao::ErrWrite) << true;
    QTest::newRow("mode 0444") << "mode 0444" << int(dao::ErrWrite) << false;
    // More rows than SQLite's page cache holds: the import's changes outgrow it.
    QTest::newRow("import under way") << "import under way" << int(dao::ErrLocked) << true;
}

void clsDatabaseAccessTest::lookUpOnAFileItCannotWrite()
{
    QFETCH(QString, fault);
    QFETCH(int, saveCode);
    QFETCH(bool, saveMayPass);

    TempStation station;
    station.insertRow(sampleRow(kNumber, QStringLiteral("Jane")));
    station.disconnect();
    // Each fault helper sits in an optional, so only the chosen one is built, and it stays in
    // force until the test returns.
    std::optional<SmallFilesystem> disk;
    std::optional<FileModesBind> modes;
    std::optional<ImportUnderWay> import;
    if (fault == "full disk") {
        disk.emplace(station.folder());
        // error() is checked before fill() or the look-up, so a helper that could not be set up
        // fails the row with its own message.
        QVERIFY2(disk->error().isEmpty(), qPrintable(disk->error()));
        QVERIFY2(disk->fill(), qPrintable(disk->error()));
    } else if (fault == "mode 0444") {
        // The file is made readable and nothing more for every class of user before the mode
        // helper is created.
        QVERIFY(QFile::setPermissions(station.databasePath(),
                                      QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup | QFile::ReadOther));
        modes.emplace();
        QVERIFY2(modes->error().isEmpty(), qPrintable(modes->error()));
    } else {
        import.emplace(station.location(), 20000);
        QVERIFY2(import->error().isEmpty(), qPrintable(import->error()));
    }

    clsDatabaseAccess store(station.location());
    store.setSocialNumber(kNumber);
    QVERIFY(store.found());
    QCOMPARE(store.StudentName(), QStringLiteral("Jane Doe"));

    // The found row is copied and given the other number, so the save aims at a number not yet in
    // the file.
    CandidateRow row = *store.foundRow();
    row[CandidateSchema::ss_no] = kOther;
    try {
        store.database().saveRow(kOther, row, std::nullopt);
        // Reaching this line means the save went through, which each fault row says it must not.
        QFAIL("saved");
    } catch (const dao::DaoError &error) {
        // The code and the transient flag must both match the fault. A full disk and a running
        // import may pass on retry; a read-only mode may not.
        QCOMPARE(error.code(), saveCode);
        QCOMPARE(error.transient(), saveMayPass);
    }
    // The failed save leaves the store still able to answer its look-up.
    QVERIFY(store.found());
}

void clsDatabaseAccessTest::deletePreExist_data()
{
    QTest::addColumn<int>("engine");
    QTest::addColumn<QString>("number");
    QTest::addColumn<int>("rowsLeft");

    for (const auto &[e, engine] : engines()) {
        // Three rows are planted and both kNumber rows go, leaving the kOther row: one left.
        QTest::addRow("%s, two rows of the number", e) << int(engine) << kNumber << 1;
        // A number with no rows removes nothing, so all three remain.
        QTest::addRow("%s, number with no row", e) << int(engine) << "111-11-1111" << 3;
    }
}

void clsDatabaseAccessTest::deletePreExist()
{
    QFETCH(int, engine);
    QFETCH(QString, number);
    QFETCH(int, rowsLeft);

    TempStation station{StoreLocation::Engine(engine)};
    station.insertRow(sampleRow(kNumber, QStringLiteral("First")));
    station.insertRow(sampleRow(kOther, QStringLiteral("Other")));
    station.insertRow(sampleRow(kNumber, QStringLiteral("Second")));
    clsDatabaseAccess store(station.location());
    store.setSocialNumber(number);

    // The result of the removal must be invalid in both rows.
    QVERIFY(!store.DeletePreExist().isValid());
    QCOMPARE(station.rowCount(), rowsLeft);
    QVERIFY(station.rows(number).isEmpty());
    QCOMPARE(station.rows(kOther).size(), 1);
    // The same store's look-up agrees with the table after the removal.
    QVERIFY(!store.found());
}

void clsDatabaseAccessTest::studentName_data()
{
    QTest::addColumn<int>("engine");
    QTest::addColumn<QVariant>("first");
    QTest::addColumn<QVariant>("last");
    QTest::addColumn<QString>("name");

    for (const auto &[e, engine] : engines()) {
        // Outer blanks of each part are trimmed and inner ones kept. The two parts are joined by
        // one space.
        QTest::addRow("%s, blanks trimmed", e)
            << int(engine) << QVariant(QStringLiteral("  Jane  ")) << QVariant(QStringLiteral(" Doe")) << "Jane Doe";
        QTest::addRow("%s, inner blanks kept", e) << int(engine) << QVariant(QStringLiteral("Mary Ann"))
                                                  << QVariant(QStringLiteral("Doe  Roe")) << "Mary Ann Doe  Roe";
        // A null part reads as empty, but the joining space stays, giving a leading or trailing
        // space.
        QTest::addRow("%s, first null", e) << int(engine) << QVariant() << QVariant(QStringLiteral("Doe")) << " Doe";
        QTest::addRow("%s, last null", e) << int(engine) << QVariant(QStringLiteral("Jane")) << QVariant() << "Jane ";
        // Both parts null or blank still give one space: the join happens whatever the parts hold.
        QTest::addRow("%s, both null", e) << int(engine) << QVariant() << QVariant() << " ";
        QTest::addRow("%s, both blank", e)
            << int(engine) << QVariant(QStringLiteral("   ")) << QVariant(QStringLiteral("")) << " ";
    }
}

void clsDatabaseAccessTest::studentName()
{
    QFETCH(int, engine);
    QFETCH(QVariant, first);
    QFETCH(QVariant, last);
    QFETCH(QString, name);

    TempStation station{StoreLocation::Engine(engine)};
    QMap<QString, QVariant> row = sampleRow(kNumber);
    row.insert(QStringLiteral("first_name"), first);
    row.insert(QStringLiteral("last_name"), last);
    station.insertRow(row);
    // This confirms the station stored a real null, not an empty string, so the null rows test
    // what they claim.
    QCOMPARE(station.rows(kNumber).first().value(QStringLiteral("first_name")).isNull(), first.isNull());

    clsDatabaseAccess store(station.location());
    store.setSocialNumber(kNumber);
    QVERIFY(store.found());
    QCOMPARE(store.StudentName(), name);
}

// A number is data: whatever it holds, it neither finds nor removes another trainee's row.
void clsDatabaseAccessTest::hostileNumber_data()
{
    QTest::addColumn<int>("engine");
    QTest::addColumn<QString>("number");

    for (const auto &[e, engine] : engines()) {
        QTest::addRow("%s, always true", e) << int(engine) << "123\" OR \"1\"=\"1";
        QTest::addRow("%s, drop table", e) << int(engine) << "x\"; DROP TABLE tblCandidate; --";
        QTest::addRow("%s, quote", e) << int(engine) << "\"";
        QTest::addRow("%s, semicolon", e) << int(engine) << ";";
        QTest::addRow("%s, wildcard", e) << int(engine) << "%";
    }
}

void clsDatabaseAccessTest::hostileNumber()
{
    QFETCH(int, engine);
    QFETCH(QString, number);

    TempStation station{StoreLocation::Engine(engine)};
    station.insertRow(sampleRow(kNumber));
    station.insertRow(sampleRow(kOther));
    clsDatabaseAccess store(station.location());
    store.setSocialNumber(number);

    // None of these numbers matches either planted row.
    QVERIFY(!store.found());
    // The result is not checked here. What matters is that both rows survive.
    store.DeletePreExist();
    QCOMPARE(station.rowCount(), 2);
    QCOMPARE(station.rows(kNumber).size(), 1);
    // The surviving row still has every schema column, so the table's shape is unchanged.
    QCOMPARE(station.rows(kNumber).first().size(), CandidateSchema::kColumnCount);
    // Switching back to a real number shows the store and the table still work after the odd
    // numbers.
    store.setSocialNumber(kNumber);
    QVERIFY(store.found());
}

void clsDatabaseAccessTest::refusesForeignDatabase_data()
{
    QTest::addColumn<int>("engine");
    QTest::addColumn<QString>("schema");
    QTest::addColumn<int>("code");

    // This builds a tblCandidate with every schema column but email, so the table exists yet one
    // field is missing.
    QStringList withoutEmail;
    for (const QString &column : CandidateSchema::columns()) {
        if (column != QLatin1String("email"))
            withoutEmail << column + QStringLiteral(" TEXT");
    }
    for (const auto &[e, engine] : engines()) {
        // A database with no tblCandidate at all must be refused with ErrNoTable. A table lacking
        // a column must be refused with ErrUnknownField.
        QTest::addRow("%s, no tblCandidate", e)
            << int(engine) << "CREATE TABLE tblOther (ss_no TEXT)" << int(dao::ErrNoTable);
        QTest::addRow("%s, column missing", e)
            << int(engine) << "CREATE TABLE tblCandidate (" + withoutEmail.join(", ") + ")"
            << int(dao::ErrUnknownField);
    }
}

void clsDatabaseAccessTest::refusesForeignDatabase()
{
    QFETCH(int, engine);
    QFETCH(QString, schema);
    QFETCH(int, code);

    TempStation station{StoreLocation::Engine(engine)};
    // The server's station functions are built on the table and go with it.
    station.execute(station.engine() == StoreLocation::Engine::PostgreSQL
                        ? QStringLiteral("DROP TABLE tblCandidate CASCADE")
                        : QStringLiteral("DROP TABLE tblCandidate"));
    station.execute(schema);
    try {
        // The refusal comes from the constructor itself; no look-up is needed for it to throw.
        clsDatabaseAccess store(station.location());
        QFAIL("opened");
    } catch (const dao::DaoError &error) {
        QCOMPARE(error.code(), code);
    }
}

void clsDatabaseAccessTest::defaultConstructorUsesServerSetting()
{
    // With a server named, the folder is not read: it names no database at all.
    TempStation station{StoreLocation::Engine::PostgreSQL};
    // A folder that cannot hold the row: finding Jane Roe below shows the data came from the
    // server.
    Settings::setDatabaseFolder(QStringLiteral("/nonexistent"));
    station.insertRow(sampleRow(kNumber, QStringLiteral("Jane"), QStringLiteral("Roe")));
    // configuredLocation() is checked on its own, apart from any store, and must name a server.
    QVERIFY(clsDatabaseAccess::configuredLocation().has_value());
    QVERIFY(clsDatabaseAccess::configuredLocation()->isServer());
    clsDatabaseAccess store;
    QVERIFY(store.database().location().isServer());
    store.setSocialNumber(kNumber);
    QVERIFY(store.found());
    QCOMPARE(store.StudentName(), QStringLiteral("Jane Roe"));

    // A blank server setting leaves the folder in charge.
    Settings::setDatabaseServer(QStringLiteral("  "));
    QVERIFY(!clsDatabaseAccess::configuredLocation().has_value());
    // A password in the setting is refused before anything is tried.
    Settings::setDatabaseServer(station.location().target + QStringLiteral(" password=secret"));
    try {
        clsDatabaseAccess refused;
        QFAIL("opened");
    } catch (const dao::DaoError &error) {
        QCOMPARE(error.code(), int(dao::ErrRefused));
    }
}

void clsDatabaseAccessTest::defaultConstructorUsesFolderSetting()
{
    TempStation station;
    station.insertRow(sampleRow(kNumber, QStringLiteral("Jane"), QStringLiteral("Roe")));
    clsDatabaseAccess store;
    // Paths are compared in canonical form, so links or relative parts in the temporary folder
    // cannot make one file look like two.
    QCOMPARE(QFileInfo(store.database().path()).canonicalFilePath(),
             QFileInfo(station.databasePath()).canonicalFilePath());
    store.setSocialNumber(kNumber);
    QVERIFY(store.found());
    QCOMPARE(store.StudentName(), QStringLiteral("Jane Roe"));
}

void clsDatabaseAccessTest::missingFileIsNotCreated()
{
    TempStation station(false);
    // With no database file present, the default constructor throws instead of opening one.
    QVERIFY_THROWS_EXCEPTION(dao::DaoError, clsDatabaseAccess());
    // The station's folder is expected to start empty, and it must stay empty after the failed
    // open.
    QVERIFY(QDir(station.folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    // The configured path must still name no file afterwards.
    QVERIFY(!QFileInfo::exists(clsDatabaseAccess::configuredPath()));
}

QTEST_GUILESS_MAIN(clsDatabaseAccessTest)
#include "clsDatabaseAccess_test.moc"
