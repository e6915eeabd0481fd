// The officer's import and export against bare SQLite.
//
// pair_import: 100,000 rows imported from CSV held in memory (parsed, checked, looked up and
// inserted in one transaction) against a bare prepared INSERT of the same rows, already split,
// in one transaction on a bare connection set up like the store's. Each side fills its own new
// empty database, in turns, either first; wall time, as both wait for the same disk.
//
// layer_insert: the same rows added one by one through the data-access layer (a kept prepared
// INSERT of one row), against the bare insert: what Qt SQL's binding costs before any import
// work.
//
// export_1M (run first, before any import data is made): the store of 1,000,000 rows exported
// as CSV to /dev/null: rows per second, and the process's peak resident memory during the
// export (the peak is reset just before it).

#include "BenchData.h"
#include "officer/StoreFiles.h"

#include "db/Transaction.h"
#include "format/Csv.h"
#include "officer/OfficerStore.h"
#include "record/CandidateSchema.h"
#include "record/StoredForms.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <fcntl.h>
#include <unistd.h>

using namespace BenchData;

namespace {

constexpr std::int64_t kImportRows = 100000;
constexpr std::int64_t kExportRows = 1000000;
constexpr std::int64_t kFirstIndex = 5000000;  // numbers of their own

void export_1M(benchmark::State &state)
{
    const QString path = databasePath(kExportRows);
    double seconds = 0;
    long peakKb = 0;
    long beforeKb = 0;
    for (auto _ : state) {
        const BenchData::ExportRun run = BenchData::exportToNull(StoreLocation::file(path));
        seconds += run.seconds;
        beforeKb = run.residentBeforeKb;
        peakKb = std::max(peakKb, run.peakKb);
        if (run.rows != kExportRows)
            throw std::runtime_error("the export missed rows");
    }
    state.counters["rows_per_s"] = double(kExportRows) * double(state.iterations()) / seconds;
    state.counters["rss_before_MB"] = double(beforeKb) / 1024.0;
    state.counters["peak_MB"] = double(peakKb) / 1024.0;
}
BENCHMARK(export_1M)->Iterations(1)->Unit(benchmark::kMillisecond);

// The rows to import; the status column kept inside its list, so that every row is taken.
const std::vector<std::vector<std::string>> &importRows()
{
    static const std::vector<std::vector<std::string>> rows = [] {
        std::vector<std::vector<std::string>> made;
        made.reserve(kImportRows);
        for (std::int64_t i = 0; i < kImportRows; ++i) {
            std::vector<std::string> values = rowValues(kFirstIndex + i);
            values[CandidateSchema::stat] = std::to_string(i % 5);
            made.push_back(std::move(values));
        }
        return made;
    }();
    return rows;
}

const QByteArray &importCsv()
{
    static const QByteArray csv = [] {
        QByteArray out;
        for (int c = 0; c < CandidateSchema::kColumnCount; ++c)
            out += (c ? "," : "") + CandidateSchema::columns()[c].toUtf8();
        out += "\r\n";
        for (const auto &row : importRows()) {
            for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
                if (c)
                    out += ',';
                out += '"';
                out += QByteArray::fromStdString(row[c]);
                out += '"';
            }
            out += "\r\n";
        }
        return out;
    }();
    return csv;
}

class Discard : public OfficerStore::ImportObserver
{
public:
    void row(const OfficerStore::RowOutcome &) override { }
};

double storeImport()
{
    QTemporaryDir dir(QDir(dataFolder()).filePath(QStringLiteral("import-XXXXXX")));
    StoreFiles::createDatabase(dir.path(), {});
    QBuffer in;
    in.setData(importCsv());
    in.open(QIODevice::ReadOnly);
    const double start = BenchData::wallSeconds();
    OfficerStore::ImportTotals totals;
    {
        const auto db = OfficerStore::open(StoreLocation::file(dir.filePath(QStringLiteral("dbLocal.mdb"))));
        Discard discard;
        totals = OfficerStore::importCsv(*db, in, {}, discard);
    }
    const double seconds = BenchData::wallSeconds() - start;
    if (totals.added != kImportRows || !totals.committed)
        throw std::runtime_error("the import did not take every row");
    return seconds;
}

double bareInsert()
{
    QTemporaryDir dir(QDir(dataFolder()).filePath(QStringLiteral("import-XXXXXX")));
    StoreFiles::createDatabase(dir.path(), {});
    const double start = BenchData::wallSeconds();
    {
        BareConnection db(dir.filePath(QStringLiteral("dbLocal.mdb")));
        Statement insert(db, "INSERT INTO tblCandidate VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
        db.exec("BEGIN IMMEDIATE");
        for (const auto &row : importRows()) {
            for (int c = 0; c < CandidateSchema::kColumnCount; ++c)
                sqlite3_bind_text(insert, c + 1, row[c].data(), int(row[c].size()), SQLITE_STATIC);
            check(db.handle(), sqlite3_step(insert), "insert");
            sqlite3_reset(insert);
        }
        db.exec("COMMIT");
    }
    return BenchData::wallSeconds() - start;
}

// The floor of any import through the data-access layer (Qt SQL): the same rows, already
// split, added one by one (one kept prepared INSERT with bound values) in one transaction.
double layerInsert()
{
    QTemporaryDir dir(QDir(dataFolder()).filePath(QStringLiteral("import-XXXXXX")));
    StoreFiles::createDatabase(dir.path(), {});
    std::vector<CandidateRow> rows;
    for (const auto &values : importRows()) {
        CandidateRow row;
        for (int c = 0; c < CandidateSchema::kColumnCount; ++c)
            row[c] = QString::fromStdString(values[std::size_t(c)]);
        rows.push_back(row);
    }
    const double start = BenchData::wallSeconds();
    {
        dao::Database db(StoreLocation::file(dir.filePath(QStringLiteral("dbLocal.mdb"))));
        dao::Transaction transaction(db);
        for (const CandidateRow &row : rows)
            db.addRow(row);
        transaction.commit();
    }
    return BenchData::wallSeconds() - start;
}

void layer_insert(benchmark::State &state)
{
    QDir().mkpath(dataFolder());
    double layer = 0;
    double bare = 0;
    for (auto _ : state) {
        layer += layerInsert();
        bare += bareInsert();
    }
    state.counters["layer_s"] = layer / double(state.iterations());
    state.counters["ratio_to_bare"] = layer / bare;
}
BENCHMARK(layer_insert)->Iterations(1)->Unit(benchmark::kMillisecond);

// What the import does before the store: the CSV read and every row's stored-form checks.
void parse_and_check(benchmark::State &state)
{
    for (auto _ : state) {
        QBuffer in;
        in.setData(importCsv());
        in.open(QIODevice::ReadOnly);
        Csv::Reader reader(in);
        Csv::Record record;
        CandidateRow row;
        std::int64_t refused = 0;
        reader.next(record);  // the header
        while (reader.next(record)) {
            for (int c = 0; c < CandidateSchema::kColumnCount; ++c)
                row[c] = QVariant(record[c].text);
            refused += StoredForms::rowFaults(row).isEmpty() ? 0 : 1;
        }
        if (refused != 0)
            throw std::runtime_error("rows refused");
    }
    state.counters["rows_per_s"]
        = benchmark::Counter(double(kImportRows), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(parse_and_check)->Unit(benchmark::kMillisecond);

void pair_import(benchmark::State &state)
{
    QDir().mkpath(dataFolder());
    importCsv();
    double store = 0;
    double bare = 0;
    std::int64_t rounds = 0;
    for (auto _ : state) {
        const bool storeFirst = rounds % 2 == 0;
        for (int k = 0; k < 2; ++k) {
            if ((k == 0) == storeFirst)
                store += storeImport();
            else
                bare += bareInsert();
        }
        ++rounds;
    }
    state.counters["import_s"] = store / double(rounds);
    state.counters["bare_s"] = bare / double(rounds);
    state.counters["ratio"] = store / bare;
    state.counters["import_rows_per_s"] = double(kImportRows) * double(rounds) / store;
}
BENCHMARK(pair_import)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
