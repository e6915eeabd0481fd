/*
 * Builds and caches SQLite candidate databases of a chosen size for benchmarks, and offers the
 * probes they measure with. databaseFolder makes the file through the store's own schema code,
 * then fill loads rows from rowValues, whose first column comes from numberOf, so storedNumbers
 * can pick numbers that are known to be present. BareConnection and Statement wrap the raw handles
 * used by fill. workingCopy gives each writing benchmark its own copy of the cached file.
 * exportToNull times one officer export and reads its memory from /proc through statusKb.
 */
#include "BenchData.h"
#include "officer/StoreFiles.h"

#include "db/Database.h"
#include "db/Station.h"
#include "officer/OfficerStore.h"
#include "record/CandidateSchema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <malloc.h>
#include <random>
#include <stdexcept>
#include <unistd.h>

namespace BenchData {

namespace {

// Bump when the generated rows change, so that an old cache is not reused.
constexpr const char *kVersion = "v1";

// The name tables are indexed by pick in rowValues, each with its own divisor: for index 10, kLast
// with salt 7 gives 10/7 = 1, which is "Smith".
constexpr std::array kFirst{"Jane", "John", "Maria", "David", "Linda", "Robert", "Susan", "Michael"};
constexpr std::array kLast{"Doe", "Smith", "Garcia", "Johnson", "Brown", "Miller", "Davis", "Wilson"};
constexpr std::array kCity{"Springfield", "Fairfax", "Arlington", "Richmond", "Norfolk", "Roanoke"};
constexpr std::array kState{"VA", "MD", "DC", "PA", "NC", "WV"};

// For example, 1000 rows with kVersion "v1" gives dataFolder()/candidates-v1-1000.
QString folderFor(std::int64_t rows)
{
    return QDir(dataFolder()).filePath(QStringLiteral("candidates-%1-%2").arg(QLatin1String(kVersion)).arg(rows));
}

void fill(const QString &path, std::int64_t rows)
{
    BareConnection db(path);
    // Building only: no journal and no syncing; the file is closed and reopened afterwards.
    db.exec("PRAGMA journal_mode=OFF");
    db.exec("PRAGMA synchronous=OFF");
    // A negative cache_size is counted in KiB, so this is 256 MiB of page cache for the bulk load.
    db.exec("PRAGMA cache_size=-262144");
    // The index drop, every insert and the index rebuild all commit together at the end.
    db.exec("BEGIN");
    // The index is dropped and made again after the rows, which is much faster than keeping it
    // up to date row by row; the schema ends as the store made it.
    std::vector<std::string> names;
    std::vector<std::string> indexes;
    {
        // Only indexes with SQL text are listed; SQLite keeps a NULL sql for the indexes it makes
        // itself from constraints, and those cannot be dropped.
        Statement list(db, "SELECT name, sql FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL");
        while (sqlite3_step(list) == SQLITE_ROW) {
            names.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(list, 0)));
            indexes.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(list, 1)));
        }
    }
    for (const std::string &name : names)
        db.exec(("DROP INDEX \"" + name + "\"").c_str());
    {
        // There are 24 placeholders, one for each value rowValues returns, in column order, and
        // every value is bound as text.
        Statement insert(db, "INSERT INTO tblCandidate VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
        for (std::int64_t i = 0; i < rows; ++i) {
            const std::vector<std::string> values = rowValues(i);
            for (int c = 0; c < int(values.size()); ++c)
                sqlite3_bind_text(insert, c + 1, values[c].data(), int(values[c].size()), SQLITE_TRANSIENT);
            check(db.handle(), sqlite3_step(insert), "insert");
            // Reset lets the same prepared statement run again; every parameter is bound afresh on
            // the next row.
            sqlite3_reset(insert);
        }
    }
    // The indexes are recreated from their stored SQL, so names and definitions match what the
    // store created.
    for (const std::string &sql : indexes)
        db.exec(sql.c_str());
    db.exec("COMMIT");
}

}  // namespace

QString dataFolder()
{
    const QString fromEnv = qEnvironmentVariable("PRJDARO_BENCH_DATA");
    // PRJDARO_BENCH_DATA_DIR is a build-time macro; a non-empty environment variable takes
    // precedence over it.
    return fromEnv.isEmpty() ? QStringLiteral(PRJDARO_BENCH_DATA_DIR) : fromEnv;
}

std::string numberOf(std::int64_t index)
{
    // An affine map modulo 10^9 with a multiplier prime to 10 is a permutation: every index has
    // its own number, and consecutive rows get unrelated ones.
    const std::uint64_t n = (std::uint64_t(index) * 738560093ULL + 12345678ULL) % 1000000000ULL;
    // Worked example: index 0 gives n = 12345678, printed "012-34-5678"; index 1 gives 750905771,
    // printed "750-90-5771".
    char text[16];
    std::snprintf(text, sizeof text, "%03u-%02u-%04u", unsigned(n / 1000000), unsigned(n / 10000 % 100),
                  unsigned(n % 10000));
    return text;
}

std::vector<std::string> rowValues(std::int64_t index)
{
    const auto pick = [index](const auto &list, int salt) { return std::string(list[(index / salt) % list.size()]); };
    const std::string first = pick(kFirst, 1);
    const std::string last = pick(kLast, 7);
    char birth[16];
    // For index 13 the birth date is month 2, day 14 and year 1963, so "02/14/1963"; the modulus
    // of each part keeps it a valid date.
    std::snprintf(birth, sizeof birth, "%02d/%02d/%04d", int(index % 12 + 1), int(index % 28 + 1),
                  int(1950 + index % 50));
    char zip[16];
    std::snprintf(zip, sizeof zip, "%05d-%04d", int(20000 + index % 9000), int(index % 10000));
    char phone[16];
    std::snprintf(phone, sizeof phone, "703 %03d-%04d", int(index % 1000), int(index / 1000 % 10000));
    return {
        numberOf(index),
        first,
        last,
        birth,
        index % 2 ? "M" : "F",
        std::to_string(index % 9000 + 1) + " Main Street",
        pick(kCity, 3),
        pick(kState, 5),
        zip,
        phone,
        "### ###-####",
        phone,
        std::to_string(index % 6),
        "County Fire and Rescue",
        "4100 Chain Bridge Road",
        pick(kCity, 11),
        pick(kState, 13),
        zip,
        "173",
        std::to_string(index % 4),
        std::to_string(index % 5),
        std::to_string(index % 7),
        std::to_string(index % 30),
        first + "." + last + "@example.org",
    };
}

// The presence of dbLocal.mdb in the final folder marks a finished build, and that is the only
// check made before the cache is reused.
QString databaseFolder(std::int64_t rows)
{
    const QString folder = folderFor(rows);
    if (QFileInfo::exists(QDir(folder).filePath(QStringLiteral("dbLocal.mdb"))))
        return folder;
    // Built aside and renamed when complete, so that an interrupted build is never reused.
    const QString building = folder + QStringLiteral(".building");
    // This clears a `.building` folder left behind by an earlier run that stopped partway.
    QDir(building).removeRecursively();
    if (!QDir().mkpath(building))
        throw std::runtime_error("cannot create " + building.toStdString());
    std::fprintf(stderr, "building a database of %lld rows in %s ...\n", static_cast<long long>(rows),
                 qPrintable(folder));
    const QString path = StoreFiles::createDatabase(building, {});
    fill(path, rows);
    // This clears whatever sits at the final name without a dbLocal.mdb before the build is moved
    // into place.
    QDir(folder).removeRecursively();
    if (!QDir().rename(building, folder))
        throw std::runtime_error("cannot rename " + building.toStdString());
    return folder;
}

QString databasePath(std::int64_t rows)
{
    return QDir(databaseFolder(rows)).filePath(QStringLiteral("dbLocal.mdb"));
}

QString workingCopy(std::int64_t rows, const QString &name)
{
    const QString source = databasePath(rows);
    // Each call deletes and recreates work-<name>, so two benchmarks sharing a name overwrite each
    // other's copy.
    const QString folder = QDir(dataFolder()).filePath(QStringLiteral("work-") + name);
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(QStringLiteral("dbLocal.mdb"));
    if (!QFile::copy(source, path))
        throw std::runtime_error("cannot copy " + source.toStdString());
    return path;
}

std::vector<std::string> storedNumbers(std::int64_t rows, int count)
{
    // The fixed seed makes the same numbers come out on every run. Indices run from 0 to rows-1,
    // so each number belongs to a row that fill inserted; repeats are possible.
    std::mt19937_64 random(20240601);
    std::uniform_int_distribution<std::int64_t> row(0, rows - 1);
    std::vector<std::string> numbers;
    numbers.reserve(count);
    for (int i = 0; i < count; ++i)
        numbers.push_back(numberOf(row(random)));
    return numbers;
}

void check(sqlite3 *db, int rc, const char *what)
{
    // SQLITE_DONE and SQLITE_ROW are accepted as well as SQLITE_OK, so the result of sqlite3_step
    // can be passed in directly.
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

BareConnection::BareConnection(const QString &path)
{
    // Without SQLITE_OPEN_CREATE the file must already exist. On failure SQLite may still hand
    // back a handle, so it is closed before the throw.
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        const std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        throw std::runtime_error("cannot open " + path.toStdString() + ": " + message);
    }
    sqlite3_busy_timeout(m_db, dao::busyTimeoutMs());
    // These settings hold for every connection, but fill overrides the journal and sync settings
    // afterwards for its bulk load.
    exec("PRAGMA journal_mode=DELETE");
    exec("PRAGMA synchronous=FULL");
    exec("PRAGMA secure_delete=ON");
}

BareConnection::~BareConnection()
{
    sqlite3_close(m_db);
}

sqlite3_stmt *BareConnection::prepare(const char *sql) const
{
    sqlite3_stmt *stmt = nullptr;
    check(m_db, sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr), sql);
    return stmt;
}

void BareConnection::exec(const char *sql) const
{
    // Pragmas answer with a row; step to the end.
    Statement statement(*this, sql);
    int rc;
    // The statement is stepped until it stops returning rows, and the final code is then checked.
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) { }
    check(m_db, rc, sql);
}

long peakResidentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return 0;
}

long statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').first().toLong();
    }
    return 0;
}

double wallSeconds()
{
    // The steady clock's epoch is arbitrary, so only differences between two calls mean anything.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

ExportRun exportToNull(const StoreLocation &location)
{
    ExportRun run;
    const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (sink < 0)
        throw std::runtime_error("cannot open /dev/null");
    // The store is opened before the baseline is taken, so the memory used by opening counts in
    // residentBeforeKb and not in the peak.
    const auto db = OfficerStore::open(location);
    ::malloc_trim(0);  // what earlier benchmarks freed goes back, not counted as the export's
    run.residentBeforeKb = statusKb("VmRSS:");
    // Writing 5 resets the peak resident size to the present one.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    clear.close();
    const double start = wallSeconds();
    run.rows = OfficerStore::exportCsv(*db, [&](const QByteArray &bytes) {
                   // A short write counts as a failure, just like an error return.
                   if (::write(sink, bytes.constData(), size_t(bytes.size())) != bytes.size())
                       throw std::runtime_error("write");
               }).rows;
    run.seconds = wallSeconds() - start;
    // The peak is read right after the export, so it covers the export and the connection that is
    // already open.
    run.peakKb = statusKb("VmHWM:");
    ::close(sink);
    return run;
}

}  // namespace BenchData
