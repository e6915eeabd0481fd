// The candidate store against bare SQLite on the same files: the look-up by number at three
// table sizes, against the bare SELECT and an unindexed scan, and the durable save of a changed
// registration.
//
// The pair_* benchmarks give the figures: each measures a figure and its reference in short
// alternating batches within one loop, so that whatever else the machine does in a moment
// slows both alike, and reports both and their ratio as counters. The single benchmarks after
// them time one side alone, for profiling.

#include "BenchData.h"

#include "record/CandidateSchema.h"
#include "record/Registration.h"
#include "record/clsDatabaseAccess.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <optional>

using namespace BenchData;

namespace {

constexpr int kNumbers = 4096;  // a power of two: the loops pick with a mask
constexpr std::int64_t kSaveRows = 100000;
// What the store runs for one look-up, on the bare connection.
constexpr const char *kSelect = "SELECT * FROM \"tblCandidate\" WHERE ss_no = ? ORDER BY rowid LIMIT 1";

// One open store per table size, kept for the whole run so that every repetition finds its
// caches as the previous one left them; warmed before the first timed look-up.
struct OpenStore
{
    explicit OpenStore(std::int64_t rows)
        : access(std::make_unique<clsDatabaseAccess>(databasePath(rows))), numbers(storedNumbers(rows, kNumbers))
    {
        for (const std::string &n : numbers)
            texts << QString::fromStdString(n);
        for (const QString &n : std::as_const(texts)) {
            access->setSocialNumber(n);
            access->found();
        }
    }
    // The store's look-up of the i-th number of the drawn sequence.
    bool lookUp(std::size_t i)
    {
        access->setSocialNumber(texts[int(i & (kNumbers - 1))]);
        return access->found();
    }
    std::unique_ptr<clsDatabaseAccess> access;
    std::vector<std::string> numbers;
    QStringList texts;
};

struct OpenBare
{
    explicit OpenBare(std::int64_t rows)
        : db(databasePath(rows)), select(db, kSelect), numbers(storedNumbers(rows, kNumbers))
    {
        for (const std::string &n : numbers)
            lookUp(n);
    }
    // The first row of the number, all 24 columns read as text.
    bool lookUp(const std::string &number)
    {
        sqlite3_bind_text(select, 1, number.data(), int(number.size()), SQLITE_STATIC);
        const bool found = sqlite3_step(select) == SQLITE_ROW;
        if (found) {
            for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
                benchmark::DoNotOptimize(sqlite3_column_text(select, c));
                benchmark::DoNotOptimize(sqlite3_column_bytes(select, c));
            }
        }
        sqlite3_reset(select);
        return found;
    }
    bool lookUp(std::size_t i) { return lookUp(numbers[i & (kNumbers - 1)]); }
    BareConnection db;
    Statement select;
    std::vector<std::string> numbers;
};

struct StoreSave;
struct BareSave;

// Everything kept open between repetitions; released before the application object goes.
struct Kept
{
    std::map<std::int64_t, std::unique_ptr<OpenStore>> stores;
    std::map<std::int64_t, std::unique_ptr<OpenBare>> bares;
    std::unique_ptr<BareConnection> scanDb;
    std::unique_ptr<StoreSave> storeSave;
    std::unique_ptr<BareSave> bareSave;
};
std::unique_ptr<Kept> g_kept = std::make_unique<Kept>();

template<typename T> T &kept(std::map<std::int64_t, std::unique_ptr<T>> &open, std::int64_t rows)
{
    auto &slot = open[rows];
    if (!slot)
        slot = std::make_unique<T>(rows);
    return *slot;
}

double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Look-ups per batch: about a millisecond or two of work.
constexpr int kBatch = 32;

// Runs `count` look-ups from position `next` on and returns their CPU seconds; nullopt when a
// stored number was not found.
template<typename Side> std::optional<double> timedLookUps(Side &side, std::size_t &next, int count)
{
    const double start = cpuSeconds();
    for (int j = 0; j < count; ++j) {
        if (!side.lookUp(next++))
            return std::nullopt;
    }
    return cpuSeconds() - start;
}

// `found` at 1,000, 100,000 and 1,000,000 rows, batches taken in turn (and in reverse order every
// other round, so that none always follows the same one).
void pair_found_sizes(benchmark::State &state)
{
    constexpr std::array<std::int64_t, 3> kSizes{1000, 100000, 1000000};
    std::array<OpenStore *, 3> stores{};
    for (std::size_t s = 0; s < kSizes.size(); ++s)
        stores[s] = &kept(g_kept->stores, kSizes[s]);
    std::array<double, 3> cpu{};
    std::array<std::size_t, 3> next{};
    std::int64_t batches = 0;
    for (auto _ : state) {
        for (std::size_t k = 0; k < kSizes.size(); ++k) {
            const std::size_t s = batches % 2 ? kSizes.size() - 1 - k : k;
            const auto seconds = timedLookUps(*stores[s], next[s], kBatch);
            if (!seconds) {
                state.SkipWithError("a stored number was not found");
                return;
            }
            cpu[s] += *seconds;
        }
        ++batches;
    }
    const double lookUps = double(batches) * kBatch;
    state.counters["found_1k_us"] = cpu[0] / lookUps * 1e6;
    state.counters["found_100k_us"] = cpu[1] / lookUps * 1e6;
    state.counters["found_1M_us"] = cpu[2] / lookUps * 1e6;
    state.counters["ratio_100k_to_1k"] = cpu[1] / cpu[0];
    state.counters["ratio_1M_to_1k"] = cpu[2] / cpu[0];
}
BENCHMARK(pair_found_sizes)->Unit(benchmark::kMillisecond);

// `found` at 1,000,000 rows against the bare prepared SELECT on the same file, same numbers.
void pair_found_bare(benchmark::State &state)
{
    OpenStore &store = kept(g_kept->stores, 1000000);
    OpenBare &bare = kept(g_kept->bares, 1000000);
    double storeCpu = 0;
    double bareCpu = 0;
    std::size_t storeNext = 0;
    std::size_t bareNext = 0;
    std::int64_t batches = 0;
    for (auto _ : state) {
        const bool storeFirst = batches % 2 == 0;
        for (int k = 0; k < 2; ++k) {
            const bool storeTurn = (k == 0) == storeFirst;
            const auto seconds
                = storeTurn ? timedLookUps(store, storeNext, kBatch) : timedLookUps(bare, bareNext, kBatch);
            if (!seconds) {
                state.SkipWithError("a stored number was not found");
                return;
            }
            (storeTurn ? storeCpu : bareCpu) += *seconds;
        }
        ++batches;
    }
    const double lookUps = double(batches) * kBatch;
    state.counters["found_us"] = storeCpu / lookUps * 1e6;
    state.counters["bare_us"] = bareCpu / lookUps * 1e6;
    state.counters["ratio"] = storeCpu / bareCpu;
}
BENCHMARK(pair_found_bare)->Unit(benchmark::kMillisecond);

// `found` at 1,000,000 rows against a scan of all rows: one scan, then as many look-ups as take
// about as long.
void pair_found_scan(benchmark::State &state)
{
    constexpr std::int64_t kRows = 1000000;
    constexpr int kLookUps = 2048;
    OpenStore &store = kept(g_kept->stores, kRows);
    if (!g_kept->scanDb)
        g_kept->scanDb = std::make_unique<BareConnection>(databasePath(kRows));
    const Statement scan(*g_kept->scanDb, "SELECT * FROM \"tblCandidate\" NOT INDEXED WHERE ss_no = ?");
    double scanCpu = 0;
    double storeCpu = 0;
    std::size_t next = 0;
    std::int64_t scans = 0;
    for (auto _ : state) {
        const std::string &number = store.numbers[next & (kNumbers - 1)];
        const double start = cpuSeconds();
        sqlite3_bind_text(scan, 1, number.data(), int(number.size()), SQLITE_STATIC);
        int matches = 0;
        while (sqlite3_step(scan) == SQLITE_ROW)
            ++matches;
        sqlite3_reset(scan);
        scanCpu += cpuSeconds() - start;
        const auto seconds = timedLookUps(store, next, kLookUps);
        if (matches == 0 || !seconds) {
            state.SkipWithError("a stored number was not found");
            return;
        }
        storeCpu += *seconds;
        ++scans;
    }
    const double found = storeCpu / (double(scans) * kLookUps);
    const double scanned = scanCpu / double(scans);
    state.counters["found_us"] = found * 1e6;
    state.counters["scan_ms"] = scanned * 1e3;
    state.counters["times_faster"] = scanned / found;
}
BENCHMARK(pair_found_scan)->Unit(benchmark::kMillisecond);

// The file's look-up as a station makes it (`found`, a plain read since a look-up on a file writes
// nothing) against the bare prepared SELECT of the same rows, and a scan of the whole table
// against both, in one loop on one file: each round one scan, then batches of look-ups through
// the store and bare in turns (either first).
void pair_file_lookup(benchmark::State &state)
{
    const std::int64_t rows = state.range(0);
    constexpr int kBatches = 32;  // of each side per round
    OpenStore &store = kept(g_kept->stores, rows);
    OpenBare &bare = kept(g_kept->bares, rows);
    BareConnection scanDb(databasePath(rows));
    const Statement scan(scanDb, "SELECT * FROM \"tblCandidate\" NOT INDEXED WHERE ss_no = ?");
    double storeCpu = 0;
    double bareCpu = 0;
    double scanCpu = 0;
    std::size_t storeNext = 0;
    std::size_t bareNext = 0;
    std::int64_t rounds = 0;
    for (auto _ : state) {
        const std::string &number = store.numbers[std::size_t(rounds) & (kNumbers - 1)];
        const double start = cpuSeconds();
        sqlite3_bind_text(scan, 1, number.data(), int(number.size()), SQLITE_STATIC);
        int matches = 0;
        while (sqlite3_step(scan) == SQLITE_ROW)
            ++matches;
        sqlite3_reset(scan);
        scanCpu += cpuSeconds() - start;
        if (matches == 0) {
            state.SkipWithError("a stored number was not found");
            return;
        }
        for (int b = 0; b < kBatches; ++b) {
            const bool storeFirst = (rounds + b) % 2 == 0;
            for (int k = 0; k < 2; ++k) {
                const bool storeTurn = (k == 0) == storeFirst;
                const auto seconds
                    = storeTurn ? timedLookUps(store, storeNext, kBatch) : timedLookUps(bare, bareNext, kBatch);
                if (!seconds) {
                    state.SkipWithError("a stored number was not found");
                    return;
                }
                (storeTurn ? storeCpu : bareCpu) += *seconds;
            }
        }
        ++rounds;
    }
    const double lookUps = double(rounds) * kBatches * kBatch;
    const double found = storeCpu / lookUps;
    const double scanned = scanCpu / double(rounds);
    state.counters["found_us"] = found * 1e6;
    state.counters["bare_us"] = bareCpu / lookUps * 1e6;
    state.counters["scan_ms"] = scanned * 1e3;
    state.counters["ratio_to_bare"] = storeCpu / bareCpu;
    state.counters["scan_times_found"] = scanned / found;
}
BENCHMARK(pair_file_lookup)->ArgName("rows")->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// --- Single sides, for profiling ---------------------------------------------------------------

void found(benchmark::State &state)
{
    OpenStore &store = kept(g_kept->stores, state.range(0));
    std::size_t i = 0;
    for (auto _ : state) {
        if (!store.lookUp(i++)) {
            state.SkipWithError("a stored number was not found");
            break;
        }
    }
}
BENCHMARK(found)->ArgName("rows")->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void bare_select(benchmark::State &state)
{
    OpenBare &bare = kept(g_kept->bares, state.range(0));
    std::size_t i = 0;
    for (auto _ : state) {
        if (!bare.lookUp(bare.numbers[i++ & (kNumbers - 1)])) {
            state.SkipWithError("a stored number was not found");
            break;
        }
    }
}
BENCHMARK(bare_select)->ArgName("rows")->Arg(1000000)->Unit(benchmark::kMicrosecond);

// What a search without an index costs: every row is read and its ss_no compared.
void sequential_scan(benchmark::State &state)
{
    const std::int64_t rows = state.range(0);
    if (!g_kept->scanDb)
        g_kept->scanDb = std::make_unique<BareConnection>(databasePath(rows));
    const Statement scan(*g_kept->scanDb, "SELECT * FROM \"tblCandidate\" NOT INDEXED WHERE ss_no = ?");
    const std::vector<std::string> numbers = storedNumbers(rows, kNumbers);
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string &number = numbers[i++ & (kNumbers - 1)];
        sqlite3_bind_text(scan, 1, number.data(), int(number.size()), SQLITE_STATIC);
        int matches = 0;
        while (sqlite3_step(scan) == SQLITE_ROW)
            ++matches;
        sqlite3_reset(scan);
        if (matches == 0) {
            state.SkipWithError("a stored number was not found");
            break;
        }
    }
}
BENCHMARK(sequential_scan)->ArgName("rows")->Arg(1000000)->Iterations(2)->Unit(benchmark::kMillisecond);

// --- Durable save ----------------------------------------------------------------------------

// A complete registration of a stored trainee, changed and saved again.
FormValues &changedForm()
{
    static FormValues form = [] {
        FormValues f;
        f.setText(Field::first_name, QStringLiteral("Jane"));
        f.setText(Field::last_name, QStringLiteral("Changed"));
        f.setText(Field::birth_date, QStringLiteral("01/05/1964"));
        f.setText(Field::sex, QStringLiteral("F"));
        f.setText(Field::race, QStringLiteral("2 WHITE"));
        f.setText(Field::h_addr1, QStringLiteral("1 Main Street"));
        f.setText(Field::h_city, QStringLiteral("Springfield"));
        f.setText(Field::h_st, QStringLiteral("VA"));
        f.setText(Field::h_zip, QStringLiteral("22150-1234"));
        f.setText(Field::h_phone, QStringLiteral("703 555-0100"));
        f.setText(Field::email, QStringLiteral("jane.changed@example.org"));
        f.setText(Field::o_name, QStringLiteral("County Fire and Rescue"));
        f.setText(Field::o_addr1, QStringLiteral("4100 Chain Bridge Road"));
        f.setText(Field::o_city, QStringLiteral("Fairfax"));
        f.setText(Field::o_st, QStringLiteral("VA"));
        f.setText(Field::o_zip, QStringLiteral("22030-0000"));
        f.setText(Field::o_phone, QStringLiteral("703 555-0199"));
        f.setText(Field::cur_pos, QStringLiteral("173 FIRE CAPTAIN"));
        f.setText(Field::cur_years, QStringLiteral("12"));
        return f;
    }();
    return form;
}

const QString &savedNumber()
{
    static const QString number = QString::fromStdString(numberOf(kSaveRows / 2));
    return number;
}

// The store's save of a changed registration: the number's rows removed and the new row
// written in one transaction, after the look-up that shows the station what it changes
// (untimed).
struct StoreSave
{
    StoreSave() : store(workingCopy(kSaveRows, QStringLiteral("save-store")))
    {
        store.setSocialNumber(savedNumber());
        store.setEditExisting(-1);
    }
    // What the station shows before its save: the stored registration, which the save expects
    // to find still stored.
    bool lookUp() { return store.found(); }
    bool save() { return SaveRegistration(store, savedNumber(), changedForm()); }
    clsDatabaseAccess store;
};

// The same delete and insert in one transaction, on a bare connection with prepared statements.
struct BareSave
{
    BareSave()
        : db(workingCopy(kSaveRows, QStringLiteral("save-bare"))), begin(db, "BEGIN IMMEDIATE"), commit(db, "COMMIT"),
          remove(db, "DELETE FROM tblCandidate WHERE ss_no = ?"),
          insert(db,
                 "INSERT INTO \"tblCandidate\" (\"ss_no\",\"first_name\",\"last_name\",\"birth_date\",\"sex\","
                 "\"h_addr1\",\"h_city\",\"h_st\",\"h_zip\",\"h_phone\",\"f_phone\",\"o_phone\",\"race\",\"o_name\","
                 "\"o_addr1\",\"o_city\",\"o_st\",\"o_zip\",\"cur_pos\",\"juris\",\"ty_org\",\"stat\",\"cur_years\","
                 "\"email\") VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
          number(savedNumber().toStdString())
    {
        for (const QVariant &value : rowFromForm(savedNumber(), changedForm()))
            row.push_back(value.toString().toStdString());
    }
    bool save()
    {
        const auto run = [](sqlite3_stmt *statement) {
            const int rc = sqlite3_step(statement);
            sqlite3_reset(statement);
            return rc == SQLITE_DONE;
        };
        if (!run(begin))
            return false;
        sqlite3_bind_text(remove, 1, number.data(), int(number.size()), SQLITE_STATIC);
        for (int c = 0; c < int(row.size()); ++c)
            sqlite3_bind_text(insert, c + 1, row[c].data(), int(row[c].size()), SQLITE_STATIC);
        if (run(remove) && run(insert) && run(commit))
            return true;
        run(rollback);
        return false;
    }
    BareConnection db;
    Statement begin;
    Statement commit;
    Statement remove;
    Statement insert;
    Statement rollback{db, "ROLLBACK"};
    std::string number;
    std::vector<std::string> row;
};

// Keeps one instance of a side for the whole run.
template<typename T> T &keptSide(std::unique_ptr<T> &slot)
{
    if (!slot)
        slot = std::make_unique<T>();
    return *slot;
}

// The store's save against the bare one, one after the other (in turns, either first), wall
// time: both wait for the same disk.
void pair_save(benchmark::State &state)
{
    StoreSave &store = keptSide(g_kept->storeSave);
    BareSave &bare = keptSide(g_kept->bareSave);
    double storeWall = 0;
    double bareWall = 0;
    std::int64_t rounds = 0;
    for (auto _ : state) {
        const bool storeFirst = rounds % 2 == 0;
        for (int k = 0; k < 2; ++k) {
            const bool storeTurn = (k == 0) == storeFirst;
            if (storeTurn && !store.lookUp()) {
                state.SkipWithError("the saved number was not found");
                return;
            }
            const double start = wallSeconds();
            if (!(storeTurn ? store.save() : bare.save())) {
                state.SkipWithError("a save failed");
                return;
            }
            (storeTurn ? storeWall : bareWall) += wallSeconds() - start;
        }
        ++rounds;
    }
    state.counters["save_ms"] = storeWall / double(rounds) * 1e3;
    state.counters["bare_ms"] = bareWall / double(rounds) * 1e3;
    state.counters["ratio"] = storeWall / bareWall;
}
BENCHMARK(pair_save)->Unit(benchmark::kMillisecond);

void durable_save(benchmark::State &state)
{
    StoreSave &store = keptSide(g_kept->storeSave);
    for (auto _ : state) {
        if (!store.save()) {
            state.SkipWithError("the save failed");
            break;
        }
    }
}
BENCHMARK(durable_save)->UseRealTime()->Unit(benchmark::kMillisecond);

void bare_save(benchmark::State &state)
{
    BareSave &bare = keptSide(g_kept->bareSave);
    for (auto _ : state) {
        if (!bare.save()) {
            state.SkipWithError("the save failed");
            break;
        }
    }
}
BENCHMARK(bare_save)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext("Qt", qVersion());
    benchmark::AddCustomContext("SQLite", sqlite3_libversion());
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The databases are built before anything is timed.
    for (const std::int64_t rows : {1000LL, 100000LL, 1000000LL})
        databaseFolder(rows);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_kept.reset();
    return 0;
}
