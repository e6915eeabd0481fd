#pragma once

#include "db/StoreLocation.h"

#include <QString>

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

// Candidate databases of a given size for the benchmarks, built once and kept under the build
// folder, and a bare SQLite connection set up like the store's.
namespace BenchData {

// The folder that keeps the generated databases: $PRJDARO_BENCH_DATA, else bench/data in the
// build folder.
QString dataFolder();

// The number of row `index` ("###-##-####"); distinct for every index below 10^9.
std::string numberOf(std::int64_t index);

// A folder holding dbLocal.mdb with `rows` trainees, made by the store's own schema code and
// filled in one transaction with a prepared insert. Built on first use, then reused.
QString databaseFolder(std::int64_t rows);
QString databasePath(std::int64_t rows);

// A fresh copy of the database of `rows` trainees in its own folder, for benchmarks that write.
QString workingCopy(std::int64_t rows, const QString &name);

// `count` numbers of stored rows, drawn at random (fixed seed) from a table of `rows` trainees.
std::vector<std::string> storedNumbers(std::int64_t rows, int count);

// The 24 column values of row `index`, in column order.
std::vector<std::string> rowValues(std::int64_t index);

// A bare SQLite connection with the store's settings: rollback journal (DELETE), synchronous
// FULL, the store's busy timeout and secure_delete ON.
class BareConnection
{
public:
    explicit BareConnection(const QString &path);
    ~BareConnection();
    BareConnection(const BareConnection &) = delete;
    BareConnection &operator=(const BareConnection &) = delete;

    sqlite3 *handle() const { return m_db; }
    sqlite3_stmt *prepare(const char *sql) const;
    void exec(const char *sql) const;

private:
    sqlite3 *m_db = nullptr;
};

// Finalizes a statement when it goes out of scope.
class Statement
{
public:
    Statement(const BareConnection &db, const char *sql) : m_stmt(db.prepare(sql)) { }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    operator sqlite3_stmt *() const { return m_stmt; }

private:
    sqlite3_stmt *m_stmt;
};

// Throws std::runtime_error with SQLite's message unless `rc` is one of the accepted codes.
void check(sqlite3 *db, int rc, const char *what);

// Peak resident size of this process in kB (VmHWM), 0 when unknown.
long peakResidentKb();

// A field of /proc/self/status in kB ("VmRSS:", "VmHWM:"), 0 when unknown.
long statusKb(const char *field);

// Seconds on the monotonic clock.
double wallSeconds();

// One export of the whole store at `location` to /dev/null, through the officer's export: its
// wall time, the resident size before it and the peak during it (the peak is reset first).
struct ExportRun
{
    double seconds = 0;
    long residentBeforeKb = 0;
    long peakKb = 0;
    std::int64_t rows = 0;
};
ExportRun exportToNull(const StoreLocation &location);

}  // namespace BenchData
