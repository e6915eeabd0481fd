// The candidate store against bare SQLite on the same files: the look-up by number at three
// table sizes, an unindexed scan, and the durable save of a changed registration.
//
// Every figure and its reference run in the same process; bench.sh interleaves their
// repetitions at random so that a noisy machine slows both alike.

#include "BenchData.h"

#include "store/CandidateSchema.h"
#include "store/Registration.h"
#include "store/clsDatabaseAccess.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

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
    BareConnection db;
    Statement select;
    std::vector<std::string> numbers;
};

template<typename T>
T &kept(std::int64_t rows)
{
    static std::map<std::int64_t, std::unique_ptr<T>> open;
    auto &slot = open[rows];
    if (!slot)
        slot = std::make_unique<T>(rows);
    return *slot;
}

void found(benchmark::State &state)
{
    OpenStore &store = kept<OpenStore>(state.range(0));
    std::size_t i = 0;
    for (auto _ : state) {
        store.access->setSocialNumber(store.texts[int(i++ & (kNumbers - 1))]);
        if (!store.access->found()) {
            state.SkipWithError("a stored number was not found");
            break;
        }
    }
}
BENCHMARK(found)->ArgName("rows")->Arg(1000)->Arg(100000)->Arg(1000000)->MinTime(0.3);

void bare_select(benchmark::State &state)
{
    OpenBare &bare = kept<OpenBare>(state.range(0));
    std::size_t i = 0;
    for (auto _ : state) {
        if (!bare.lookUp(bare.numbers[i++ & (kNumbers - 1)])) {
            state.SkipWithError("a stored number was not found");
            break;
        }
    }
}
BENCHMARK(bare_select)->ArgName("rows")->Arg(1000000)->MinTime(0.3);

// What a search without an index costs: every row is read and its ss_no compared.
void sequential_scan(benchmark::State &state)
{
    const std::int64_t rows = state.range(0);
    static BareConnection db(databasePath(rows));
    static Statement scan(db, "SELECT * FROM \"tblCandidate\" NOT INDEXED WHERE ss_no = ?");
    static const std::vector<std::string> numbers = storedNumbers(rows, kNumbers);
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
BENCHMARK(sequential_scan)->ArgName("rows")->Arg(1000000)->Iterations(2);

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

void durable_save(benchmark::State &state)
{
    static clsDatabaseAccess store(workingCopy(kSaveRows, QStringLiteral("save-store")));
    store.setSocialNumber(savedNumber());
    store.setEditExisting(-1);
    for (auto _ : state) {
        if (!SaveRegistration(store, savedNumber(), changedForm())) {
            state.SkipWithError("the save failed");
            break;
        }
    }
}
BENCHMARK(durable_save)->MinTime(0.5)->UseRealTime();

// The same delete and insert in one transaction, on a bare connection with prepared statements.
void bare_save(benchmark::State &state)
{
    static BareConnection db(workingCopy(kSaveRows, QStringLiteral("save-bare")));
    static Statement begin(db, "BEGIN IMMEDIATE");
    static Statement commit(db, "COMMIT");
    static Statement remove(db, "DELETE FROM tblCandidate WHERE ss_no = ?");
    static Statement insert(db, "INSERT INTO \"tblCandidate\" (\"ss_no\",\"first_name\",\"last_name\",\"birth_date\","
                                "\"sex\",\"h_addr1\",\"h_city\",\"h_st\",\"h_zip\",\"h_phone\",\"f_phone\",\"o_phone\","
                                "\"race\",\"o_name\",\"o_addr1\",\"o_city\",\"o_st\",\"o_zip\",\"cur_pos\",\"juris\","
                                "\"ty_org\",\"stat\",\"cur_years\",\"email\") VALUES "
                                "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    static const std::vector<std::string> row = [] {
        std::vector<std::string> values;
        for (const QVariant &value : rowFromForm(savedNumber(), changedForm()))
            values.push_back(value.toString().toStdString());
        return values;
    }();
    const std::string number = savedNumber().toStdString();
    const auto run = [](sqlite3_stmt *statement) {
        const int rc = sqlite3_step(statement);
        sqlite3_reset(statement);
        return rc == SQLITE_DONE;
    };
    for (auto _ : state) {
        bool ok = run(begin);
        sqlite3_bind_text(remove, 1, number.data(), int(number.size()), SQLITE_STATIC);
        ok = ok && run(remove);
        for (int c = 0; c < int(row.size()); ++c)
            sqlite3_bind_text(insert, c + 1, row[c].data(), int(row[c].size()), SQLITE_STATIC);
        ok = ok && run(insert) && run(commit);
        if (!ok) {
            state.SkipWithError(sqlite3_errmsg(db.handle()));
            break;
        }
    }
}
BENCHMARK(bare_save)->MinTime(0.5)->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The databases are built before anything is timed.
    for (const std::int64_t rows : {1000LL, 100000LL, 1000000LL})
        databaseFolder(rows);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
