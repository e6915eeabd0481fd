/*
 * Builds the fixtures the store tests stand on. TempStation gives each test a candidate store,
 * either as a SQLite file in a temporary folder or as a fresh database on the shared TestServer,
 * and it reads and plants rows through a Qt SQL connection of its own. SmallFilesystem mounts a
 * small tmpfs over a folder so a test can run the disk out of space. FileModesBind takes from the
 * current thread the capabilities that let root ignore file modes. ImportUnderWay runs the
 * officer's CSV import on a second thread and holds it mid-transaction until it is destroyed; the
 * two threads meet through a mutex and a condition variable.
 */
#include "support/TestSupport.h"
#include "officer/StoreFiles.h"

#include "db/Database.h"
#include "officer/OfficerStore.h"
#include "platform/Settings.h"
#include "support/TestServer.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Numbers the Qt connection names, so each TempStation registers its own named QSqlDatabase and
// closing or removing one never touches another's.
int nextConnection = 0;

}  // namespace

TempStation::TempStation(bool createDatabase)
{
    Q_ASSERT(m_dir.isValid());
    if (createDatabase)
        StoreFiles::createDatabase(m_dir.path(), {});
    Settings::setDatabaseFolder(m_dir.path());
    Settings::setDatabaseServer(QString());
    // For example, the first station gets "test-station-0" and the next "test-station-1"; only the
    // name is recorded here, and connectionFor() adds and opens the connection on first use.
    m_connection = QStringLiteral("test-station-%1").arg(nextConnection++);
}

// Delegates with true only for SQLite, so a server station makes no dbLocal.mdb yet still gets the
// folder setting; the server setting, which the delegated constructor cleared, is then set to the
// new database's connection string.
TempStation::TempStation(StoreLocation::Engine engine) : TempStation(engine == StoreLocation::Engine::SQLite)
{
    m_engine = engine;
    if (engine == StoreLocation::Engine::PostgreSQL) {
        m_conninfo = TestServer::shared().createCandidateDatabase();
        Settings::setDatabaseServer(m_conninfo);
    }
}

StoreLocation TempStation::location() const
{
    // m_conninfo is filled only by the engine constructor, so a station made with the bool
    // constructor always reports its file.
    return m_engine == StoreLocation::Engine::PostgreSQL ? StoreLocation::server(m_conninfo)
                                                         : StoreLocation::file(databasePath());
}

QList<std::pair<const char *, StoreLocation::Engine>> engines()
{
    return {{"SQLite", StoreLocation::Engine::SQLite}, {"server", StoreLocation::Engine::PostgreSQL}};
}

void TempStation::disconnect()
{
    // Passing false looks the connection up without opening it; the next query through
    // connectionFor() opens it again.
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (db.isValid())
        db.close();
}

TempStation::~TempStation()
{
    {
        // Scoped so this handle is gone before removeDatabase(), which Qt warns about while any
        // QSqlDatabase copy of the connection still exists.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

QString TempStation::databasePath() const
{
    return m_dir.filePath(QStringLiteral("dbLocal.mdb"));
}

static QSqlDatabase connectionFor(const QString &name, const StoreLocation &location)
{
    // Reuses the connection registered under `name`. Only the first call adds it, passing the
    // PostgreSQL connection string as connect options or the SQLite file as the database name.
    QSqlDatabase db = QSqlDatabase::database(name, false);
    if (!db.isValid()) {
        if (location.isServer()) {
            db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            db.setConnectOptions(location.target);
        } else {
            db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(location.target);
        }
    }
    // Opened lazily and then kept open across calls; any failure to open ends the test program
    // instead of returning an unusable handle.
    if (!db.isOpen() && !db.open())
        qFatal("cannot open %s: %s", qPrintable(location.target), qPrintable(db.lastError().text()));
    return db;
}

void TempStation::execute(const QString &sql) const
{
    QSqlQuery query(connectionFor(m_connection, location()));
    if (!query.exec(sql))
        qFatal("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
}

void TempStation::insertRow(const QMap<QString, QVariant> &values)
{
    QStringList names;
    QStringList marks;
    QVariantList binds;
    // Every column of the schema is bound in schema order, so the positional marks and the values
    // line up; a column missing from `values` gets an empty text, not NULL.
    for (const QString &column : CandidateSchema::columns()) {
        names << column;
        marks << QStringLiteral("?");
        binds << values.value(column, QStringLiteral(""));
    }
    QSqlQuery query(connectionFor(m_connection, location()));
    query.prepare(QStringLiteral("INSERT INTO tblCandidate (%1) VALUES (%2)")
                      .arg(names.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
    for (const QVariant &value : binds)
        query.addBindValue(value);
    if (!query.exec())
        qFatal("insert: %s", qPrintable(query.lastError().text()));
}

QList<QMap<QString, QVariant>> TempStation::rows(const QString &number) const
{
    QSqlQuery query(connectionFor(m_connection, location()));
    // The server table carries a row_order column for insertion order, and SQLite's implicit rowid
    // gives the same; either way the first inserted row comes first.
    const QString order
        = m_engine == StoreLocation::Engine::PostgreSQL ? QStringLiteral("row_order") : QStringLiteral("rowid");
    query.prepare(QStringLiteral("SELECT * FROM tblCandidate WHERE ss_no = ? ORDER BY %1").arg(order));
    query.addBindValue(number);
    if (!query.exec())
        qFatal("select: %s", qPrintable(query.lastError().text()));
    QList<QMap<QString, QVariant>> result;
    while (query.next()) {
        QMap<QString, QVariant> row;
        const QSqlRecord record = query.record();
        for (int i = 0; i < record.count(); ++i) {
            // row_order is left out so a row has the same keys on both engines.
            if (record.fieldName(i) != QLatin1String("row_order"))
                row.insert(record.fieldName(i), record.value(i));
        }
        result << row;
    }
    return result;
}

int TempStation::rowCount() const
{
    QSqlQuery query(connectionFor(m_connection, location()));
    // Fatal both when the query fails and when it returns no row.
    if (!query.exec(QStringLiteral("SELECT count(*) FROM tblCandidate")) || !query.next())
        qFatal("count: %s", qPrintable(query.lastError().text()));
    return query.value(0).toInt();
}

QByteArray TempStation::fileBytes() const
{
    QFile file(databasePath());
    // Returns an empty array when the file cannot be opened, as on a server station that never
    // made one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QMap<QString, QVariant> sampleRow(const QString &number, const QString &first, const QString &last)
{
    // Only the number and the names vary; every other column is fixed, so rows planted from this
    // differ in those three alone.
    return {
        {QStringLiteral("ss_no"), number},
        {QStringLiteral("first_name"), first},
        {QStringLiteral("last_name"), last},
        {QStringLiteral("birth_date"), QStringLiteral("01/05/1964")},
        {QStringLiteral("sex"), QStringLiteral("F")},
        {QStringLiteral("h_addr1"), QStringLiteral("1 Main Street")},
        {QStringLiteral("h_city"), QStringLiteral("Springfield")},
        {QStringLiteral("h_st"), QStringLiteral("VA")},
        {QStringLiteral("h_zip"), QStringLiteral("22150-####")},
        {QStringLiteral("h_phone"), QStringLiteral("703 555-0100")},
        {QStringLiteral("f_phone"), QStringLiteral("### ###-####")},
        {QStringLiteral("o_phone"), QStringLiteral("### ###-####")},
        {QStringLiteral("race"), QStringLiteral("0")},
        {QStringLiteral("o_zip"), QStringLiteral("#####-####")},
        {QStringLiteral("cur_pos"), QStringLiteral("000")},
        {QStringLiteral("juris"), QStringLiteral("0")},
        {QStringLiteral("ty_org"), QStringLiteral("0")},
        {QStringLiteral("stat"), QStringLiteral("0")},
    };
}

// --- A small file system ----------------------------------------------------------------------

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

const char *const kFiller = "filler";

}  // namespace

SmallFilesystem::SmallFilesystem(const QString &folder, const QByteArray &options) : m_folder(folder)
{
    struct Held
    {
        QString name;
        QByteArray bytes;
        QFile::Permissions permissions;
    };
    QList<Held> held;
    // The mount hides whatever the folder held, so every regular file, hidden ones included, is
    // first read into memory with its permissions; subfolders are not carried over.
    for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly)) {
            m_error = QStringLiteral("cannot read %1: %2").arg(info.filePath(), file.errorString());
            return;
        }
        held.push_back({info.fileName(), file.readAll(), file.permissions()});
    }
    const QByteArray path = QFile::encodeName(folder);
    // `options` goes to tmpfs as its mount data ("size=512k" by default); mount(2) needs
    // privilege, hence the root requirement in the message.
    if (::mount("tmpfs", path.constData(), "tmpfs", 0, options.constData()) != 0) {
        m_error = QStringLiteral("cannot mount a tmpfs (%1) over %2: %3; the tests must run as root, allowed to "
                                 "mount")
                      .arg(QString::fromLatin1(options), folder, systemError(errno));
        return;
    }
    // Set before the files are copied, so a failure while copying still leaves the destructor to
    // unmount.
    m_mounted = true;
    for (const Held &file : std::as_const(held)) {
        QFile copy(QDir(folder).filePath(file.name));
        if (!copy.open(QIODevice::WriteOnly) || copy.write(file.bytes) != file.bytes.size()
            || !copy.setPermissions(file.permissions)) {
            m_error = QStringLiteral("cannot carry %1 over into the tmpfs: %2").arg(file.name, copy.errorString());
            return;
        }
    }
}

SmallFilesystem::~SmallFilesystem()
{
    if (!m_mounted)
        return;
    const QByteArray path = QFile::encodeName(m_folder);
    // A connection still open on a file in it (closed later by its owner) keeps it busy: then it
    // is detached now and goes with the last of them.
    if (::umount2(path.constData(), 0) != 0 && ::umount2(path.constData(), MNT_DETACH) != 0)
        qWarning("cannot unmount the tmpfs over %s: %s", path.constData(), std::strerror(errno));
}

bool SmallFilesystem::fill()
{
    if (!m_mounted)
        return false;
    // Each call appends to the same filler file, so a second fill() without empty() adds only the
    // space that is left.
    const QByteArray path = QFile::encodeName(QDir(m_folder).filePath(QLatin1String(kFiller)));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_error = QStringLiteral("cannot make the filler: %1").arg(systemError(errno));
        return false;
    }
    static const char zeros[65536] = {};
    int error = 0;
    // Writes 64 KiB of zeros at a time until a write fails. With the default 512 KiB that is at
    // most eight whole chunks, fewer after the files carried over; a short last write is followed
    // by one that fails.
    for (;;) {
        if (::write(fd, zeros, sizeof zeros) < 0) {
            error = errno;
            break;
        }
    }
    ::close(fd);
    // Only running out of space counts as full; any other errno is a failure and leaves the tmpfs
    // as full as the writes made it.
    if (error != ENOSPC) {
        m_error = QStringLiteral("filling the tmpfs failed otherwise: %1").arg(systemError(error));
        return false;
    }
    return true;
}

void SmallFilesystem::empty()
{
    // Removing the filler gives back all the space fill() took; nothing is reported when there is
    // no filler.
    QFile::remove(QDir(m_folder).filePath(QLatin1String(kFiller)));
}

// --- File modes that bind -----------------------------------------------------------------------

namespace {

// The capabilities that let root read or write a file whatever its mode.
constexpr quint32 kOverrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

}  // namespace

FileModesBind::FileModesBind()
{
    // Version 3 takes two data words, with capabilities 0 to 31 in the first and 32 to 63 in the
    // second; pid 0 means the calling thread only, so other threads keep their capabilities.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0) {
        m_error = QStringLiteral("cannot read the thread's capabilities: %1").arg(systemError(errno));
        return;
    }
    // Both effective words are saved for the destructor; only the first is cleared, since both
    // override capabilities are numbered below 32.
    m_effective[0] = data[0].effective;
    m_effective[1] = data[1].effective;
    data[0].effective &= ~kOverrides;
    // Only the effective set is lowered and the permitted set is unchanged, which is why the
    // destructor can raise the bits again.
    if (::syscall(SYS_capset, &header, data) != 0) {
        m_error = QStringLiteral("cannot drop the thread's capabilities: %1").arg(systemError(errno));
        return;
    }
    m_dropped = true;
}

FileModesBind::~FileModesBind()
{
    if (!m_dropped)
        return;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    // Reads the current sets again so that only the effective words are put back, with the
    // permitted and inheritable sets left as they now are.
    if (::syscall(SYS_capget, &header, data) == 0) {
        data[0].effective = m_effective[0];
        data[1].effective = m_effective[1];
        if (::syscall(SYS_capset, &header, data) == 0)
            return;
    }
    qWarning("cannot give the thread its capabilities back: %s", std::strerror(errno));
}

// --- An import under way ------------------------------------------------------------------------

struct ImportUnderWay::Shared
{
    std::mutex mutex;
    std::condition_variable changed;
    bool waiting = false;  // the import holds its rows and waits
    bool release = false;  // it may go on
    // Set by the import thread once it returns, with `error` saying how it ended.
    bool ended = false;
    QString error;
    // Joined by the destructor; both threads hold Shared through a shared_ptr, so it outlives
    // whichever side finishes first.
    std::thread thread;
};

namespace {

class PausingObserver : public OfficerStore::ImportObserver
{
public:
    PausingObserver(const std::function<void()> &pause, qint64 rows) : m_pause(pause), m_rows(rows) { }
    void row(const OfficerStore::RowOutcome &) override { }
    void progress(qint64 rows, qint64) override
    {
        // Every row read so far is stored (the batches are inserted as they fill).
        if (!m_paused && rows >= m_rows) {
            m_paused = true;
            m_pause();
        }
    }

private:
    std::function<void()> m_pause;
    qint64 m_rows;
    bool m_paused = false;
};

// `rows` valid rows, none with a number the tests give their trainees, every value quoted.
QByteArray importFile(int rows)
{
    QStringList header;
    for (const QString &column : CandidateSchema::columns())
        header << column;
    QByteArray csv = header.join(QLatin1Char(',')).toUtf8() + "\r\n";
    for (int i = 0; i < rows; ++i) {
        // Builds distinct numbers from the row index. For example, i = 12345 gives 502-24-0046:
        // 501 plus i/10000, then i/100 mod 100 plus one, then i mod 100 plus one.
        const QString number = QStringLiteral("%1-%2-%3")
                                   .arg(501 + i / 10000)
                                   .arg(i / 100 % 100 + 1, 2, 10, QLatin1Char('0'))
                                   .arg(i % 100 + 1, 4, 10, QLatin1Char('0'));
        const QMap<QString, QVariant> values = sampleRow(number, QStringLiteral("Imported"));
        QStringList fields;
        for (const QString &column : CandidateSchema::columns())
            fields << QLatin1Char('"') + values.value(column, QStringLiteral("")).toString() + QLatin1Char('"');
        csv += fields.join(QLatin1Char(',')).toUtf8() + "\r\n";
    }
    return csv;
}

}  // namespace

ImportUnderWay::ImportUnderWay(const StoreLocation &location, int rows) : m_shared(std::make_shared<Shared>())
{
    const std::shared_ptr<Shared> shared = m_shared;
    // Runs on the import thread: it announces the wait, wakes the constructor, then blocks until
    // the destructor sets release, with the mutex unlocked while it waits.
    const auto pause = [shared] {
        std::unique_lock lock(shared->mutex);
        shared->waiting = true;
        shared->changed.notify_all();
        shared->changed.wait(lock, [&] { return shared->release; });
        shared->waiting = false;
    };
    // The thread captures everything by value or through the shared_ptr, so it never touches this
    // object, which may be destroyed before the thread ends.
    shared->thread = std::thread([shared, pause, location, rows] {
        QString error;
        try {
            QByteArray csv = importFile(rows);
            QBuffer in(&csv);
            in.open(QIODevice::ReadOnly);
            // A connection of this thread's own, as the officer's tool has it.
            const std::unique_ptr<dao::Database> db = OfficerStore::open(location);
            PausingObserver observer(pause, rows);
            OfficerStore::ImportOptions options;
            options.dryRun = true;
            OfficerStore::importCsv(*db, in, options, observer);
        } catch (const std::exception &failure) {
            error = QString::fromUtf8(failure.what());
        }
        std::lock_guard lock(shared->mutex);
        shared->ended = true;
        // An import that ends without an exception still leaves a text here, so error() is never
        // empty once the thread has finished.
        shared->error
            = error.isEmpty() ? QStringLiteral("the import ended") : QStringLiteral("the import failed: ") + error;
        shared->changed.notify_all();
    });
    std::unique_lock lock(shared->mutex);
    // Returns only once the import is waiting at its pause or has ended, so the test either sees
    // the rows held or can read the reason from error().
    shared->changed.wait(lock, [&] { return shared->waiting || shared->ended; });
}

ImportUnderWay::~ImportUnderWay()
{
    {
        std::lock_guard lock(m_shared->mutex);
        // Release is set even when the thread has already ended, and join then returns at once. If
        // the thread is paused, it wakes, finishes and is joined here, so the destructor blocks
        // until the import is over.
        m_shared->release = true;
        m_shared->changed.notify_all();
    }
    m_shared->thread.join();
}

QString ImportUnderWay::error() const
{
    std::lock_guard lock(m_shared->mutex);
    // Empty only while the import is paused; after the constructor returns, the shared state is
    // either paused or ended.
    return m_shared->waiting ? QString() : m_shared->error;
}
