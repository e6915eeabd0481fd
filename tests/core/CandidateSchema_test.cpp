// Creating the candidate database: file mode, table layout, refusal to overwrite, the sample
// trainee, the candidate-db tool, and the mode of SQLite's journal beside the file.

#include "db/Database.h"
#include "db/Transaction.h"
#include "officer/StoreFiles.h"
#include "platform/Settings.h"
#include "record/CandidateSchema.h"
#include "record/clsDatabaseAccess.h"
#include "support/RawSql.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// Permission bits of a file, the mask 07777 dropping the file-type bits; -1 when stat fails, for
// instance for a missing file, which matches no expected mode.
int modeOf(const QString &path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

// The whole content, or an empty array when the file cannot be opened.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The process umask for one scope.
class Umask
{
public:
    // umask returns the previous mask, which is kept so the destructor can restore it when the
    // scope ends.
    explicit Umask(mode_t mask) : m_old(::umask(mask)) { }
    ~Umask() { ::umask(m_old); }

private:
    mode_t m_old;
};

// Runs sql on a separate raw connection to the database file and returns each row's values in
// column order; a statement that fails gives no rows.
QList<QVariantList> query(const dao::Database &db, const QString &sql)
{
    RawSql raw(db.location());
    QSqlQuery q(raw.connection());
    QList<QVariantList> rows;
    if (!q.exec(sql))
        return rows;
    while (q.next()) {
        QVariantList row;
        for (int i = 0; i < q.record().count(); ++i)
            row << q.value(i);
        rows << row;
    }
    return rows;
}

QString toolPath()
{
    return qEnvironmentVariable("PRJDARO_TEST_BIN_DIR") + QStringLiteral("/tools/candidate-db");
}

// Returns -1 on a failed start, a timeout or a crash, so callers that test for a positive code do
// not mistake a dead tool for a refusal.
int runTool(const QStringList &arguments,
            const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess tool;
    tool.setProcessEnvironment(environment);
    tool.start(toolPath(), arguments);
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit)
        return -1;
    return tool.exitCode();
}

}  // namespace

class CandidateSchemaTest : public QObject
{
    Q_OBJECT

private slots:
    void createsEmptyDatabase_data();
    void createsEmptyDatabase();
    void refusesExistingFile_data();
    void refusesExistingFile();
    void refusesMissingFolder();
    void sampleTrainee();
    void toolInitConfiguresAndRefusesSecondInit();
    void toolReportsUnwritableSetting();
    void journalTakesDatabaseMode_data();
    void journalTakesDatabaseMode();
    void columnLengths_data();
    void columnLengths();
};

void CandidateSchemaTest::createsEmptyDatabase_data()
{
    QTest::addColumn<bool>("shared");
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("mode");

    // The expected mode follows only the shared flag: an umask of 0 must not widen 0600, and 077
    // must not strip the group bits of 0660.
    QTest::newRow("private, open umask") << false << 0 << 0600;
    QTest::newRow("private, usual umask") << false << 022 << 0600;
    QTest::newRow("shared, usual umask") << true << 022 << 0660;
    QTest::newRow("shared, strict umask") << true << 077 << 0660;
}

void CandidateSchemaTest::createsEmptyDatabase()
{
    QFETCH(bool, shared);
    QFETCH(int, mask);
    QFETCH(int, mode);

    QTemporaryDir dir;
    QString path;
    {
        // The umask holds only inside this block, while the file is created, and is restored
        // before the checks.
        const Umask scope(static_cast<mode_t>(mask));
        // The second flag is false, so no sample row is added and the table is left empty, as the
        // last check shows.
        path = StoreFiles::createDatabase(dir.path(), {shared, false});
    }
    QCOMPARE(path, dir.filePath(QStringLiteral("dbLocal.mdb")));
    QCOMPARE(modeOf(path), mode);

    dao::Database db(path);
    const auto columns = query(db, QStringLiteral("SELECT name, type FROM pragma_table_info('tblCandidate')"));
    QCOMPARE(columns.size(), CandidateSchema::kColumnCount);
    for (int i = 0; i < CandidateSchema::kColumnCount; ++i) {
        QCOMPARE(columns[i][0].toString(), CandidateSchema::columns()[i]);
        QCOMPARE(columns[i][1].toString(), QStringLiteral("TEXT"));
    }
    // Two rows of one number must be possible: the index speeds the look-up, it is no key.
    const auto indexes = query(db, QStringLiteral("SELECT name, \"unique\" FROM pragma_index_list('tblCandidate')"));
    // Exactly one index, not unique, covering ss_no alone.
    QCOMPARE(indexes.size(), 1);
    QCOMPARE(indexes[0][1].toInt(), 0);
    const auto indexed
        = query(db, QStringLiteral("SELECT name FROM pragma_index_info('%1')").arg(indexes[0][0].toString()));
    QCOMPARE(indexed, (QList<QVariantList>{{QStringLiteral("ss_no")}}));
    QCOMPARE(query(db, QStringLiteral("SELECT count(*) FROM tblCandidate")).value(0).value(0).toInt(), 0);
}

void CandidateSchemaTest::refusesExistingFile_data()
{
    QTest::addColumn<QString>("name");
    // File names that differ from dbLocal.mdb only in letter case also block creation.
    QTest::newRow("same name") << "dbLocal.mdb";
    QTest::newRow("upper case") << "DBLOCAL.mdb";
    QTest::newRow("lower case") << "dblocal.MDB";
}

void CandidateSchemaTest::refusesExistingFile()
{
    QFETCH(QString, name);

    QTemporaryDir dir;
    const QByteArray content("somebody's data");
    {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // After the throw the existing bytes are untouched and the folder still holds only that file,
    // so no partial database or journal is left beside it.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, StoreFiles::createDatabase(dir.path(), {}));
    QCOMPARE(bytesOf(dir.filePath(name)), content);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{name});
}

void CandidateSchemaTest::refusesMissingFolder()
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("nowhere"));
    // Besides throwing, the call must not create the missing folder on the way.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, StoreFiles::createDatabase(missing, {}));
    QVERIFY(!QFileInfo::exists(missing));
}

void CandidateSchemaTest::sampleTrainee()
{
    QTemporaryDir dir;
    // The second flag true adds the sample trainee, which is then found by its number, carries the
    // name "Jane Sample" and is the only row.
    const QString path = StoreFiles::createDatabase(dir.path(), {false, true});
    clsDatabaseAccess store(path);
    store.setSocialNumber(CandidateSchema::kSampleNumber);
    QVERIFY(store.found());
    QCOMPARE(store.StudentName(), QStringLiteral("Jane Sample"));
    QCOMPARE(query(store.database(), QStringLiteral("SELECT count(*) FROM tblCandidate")).value(0).value(0).toInt(), 1);
}

void CandidateSchemaTest::toolInitConfiguresAndRefusesSecondInit()
{
    if (qEnvironmentVariable("PRJDARO_TEST_BIN_DIR").isEmpty() || qEnvironmentVariable("XDG_CONFIG_HOME").isEmpty())
        QSKIP("runs only through ctest, which names the build folder and a settings folder of the test's own");
    QVERIFY2(QFileInfo(toolPath()).isExecutable(), qPrintable(toolPath()));

    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("station"));
    QVERIFY(QDir().mkdir(folder));
    // Preset so the check after the run shows that --configure wrote the folder.
    QVERIFY(Settings::setDatabaseFolder(QStringLiteral("c:")));

    // Without a shared option the created file is private, hence the expected mode 0600.
    QCOMPARE(runTool({QStringLiteral("init"), folder, QStringLiteral("--configure"), QStringLiteral("--sample")}), 0);
    QCOMPARE(Settings::databaseFolder(), folder);
    const QString path = QDir(folder).filePath(QStringLiteral("dbLocal.mdb"));
    QCOMPARE(modeOf(path), 0600);
    {
        clsDatabaseAccess store;  // through the setting the tool wrote
        store.setSocialNumber(CandidateSchema::kSampleNumber);
        QVERIFY(store.found());
    }

    // A second init on the same folder must fail with a positive code, leave the file byte for
    // byte as before, and add nothing else to the folder.
    const QByteArray before = bytesOf(path);
    QVERIFY(!before.isEmpty());
    const int second = runTool({QStringLiteral("init"), folder, QStringLiteral("--sample")});
    QVERIFY2(second > 0, qPrintable(QString::number(second)));
    QCOMPARE(bytesOf(path), before);
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("dbLocal.mdb")});
}

void CandidateSchemaTest::toolReportsUnwritableSetting()
{
    if (qEnvironmentVariable("PRJDARO_TEST_BIN_DIR").isEmpty())
        QSKIP("runs only through ctest, which names the build folder");

    QTemporaryDir home;
    QTemporaryDir station;
    // A file where the settings folder belongs: the setting cannot be written.
    QFile blocker(home.filePath(QStringLiteral("ziv_ede")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());

    // Both commands that write the setting must end with a positive code rather than report
    // success.
    QVERIFY(runTool({QStringLiteral("configure"), station.path()}, environment) > 0);
    QVERIFY(runTool({QStringLiteral("init"), station.path(), QStringLiteral("--configure")}, environment) > 0);
}

// Between the first write of a transaction and its end, the journal holds the old pages: it
// must be no more readable than the database itself.
void CandidateSchemaTest::journalTakesDatabaseMode_data()
{
    QTest::addColumn<bool>("shared");
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("mode");

    QTest::newRow("private, open umask") << false << 0 << 0600;
    QTest::newRow("shared, strict umask") << true << 077 << 0660;
}

void CandidateSchemaTest::journalTakesDatabaseMode()
{
    QFETCH(bool, shared);
    QFETCH(int, mask);
    QFETCH(int, mode);

    QTemporaryDir dir;
    // The sample row is added so eraseRows has one row to delete; that first write inside the
    // transaction makes SQLite create its rollback journal.
    const QString path = StoreFiles::createDatabase(dir.path(), {shared, true});
    // The umask is set only after the database exists, so it acts on the journal alone.
    const Umask scope(static_cast<mode_t>(mask));
    dao::Database db(path);
    // The open transaction keeps the journal on disk while its mode is checked.
    dao::Transaction transaction(db);
    QCOMPARE(db.eraseRows(CandidateSchema::kSampleNumber), 1);
    // SQLite names the rollback journal after the database with "-journal" appended.
    const QString journal = path + QStringLiteral("-journal");
    QVERIFY2(QFileInfo::exists(journal), qPrintable(journal));
    QCOMPARE(modeOf(journal), mode);
}

// What a column may hold is what its form field takes: the text box's length or the mask's, as
// the design's screen tables give them; the pick lists' columns a documented maximum.
void CandidateSchemaTest::columnLengths_data()
{
    // The column travels as its int value and is turned back into the enum in columnLengths.
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("length");
    using C = CandidateSchema::Column;
    // The pick-list columns, from h_st on, each take 255.
    const QList<std::pair<C, int>> lengths{
        {C::ss_no, 11},    {C::first_name, 20}, {C::last_name, 20}, {C::birth_date, 10}, {C::sex, 1},
        {C::h_addr1, 25},  {C::h_city, 21},     {C::h_zip, 10},     {C::h_phone, 12},    {C::f_phone, 12},
        {C::o_phone, 12},  {C::email, 35},      {C::o_name, 35},    {C::o_addr1, 25},    {C::o_city, 21},
        {C::o_zip, 10},    {C::cur_years, 2},   {C::h_st, 255},     {C::o_st, 255},      {C::race, 255},
        {C::cur_pos, 255}, {C::juris, 255},     {C::ty_org, 255},   {C::stat, 255},
    };
    for (const auto &[column, length] : lengths)
        QTest::newRow(qPrintable(CandidateSchema::name(column))) << int(column) << length;
}

void CandidateSchemaTest::columnLengths()
{
    QFETCH(int, column);
    QFETCH(int, length);
    QCOMPARE(CandidateSchema::maxLength(CandidateSchema::Column(column)), length);
}

QTEST_GUILESS_MAIN(CandidateSchemaTest)
#include "CandidateSchema_test.moc"
