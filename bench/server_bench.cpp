// The candidate store on a PostgreSQL server (a throwaway one of the benchmark's own, on
// loopback, durable: fsync on) against bare libpq on the same table: the look-up by number and
// the save of a changed registration, each paired with its reference in alternating batches.
// Then many stations at once: 50 threads, each with its own connection, changing
// registrations (20 of them on the same three numbers), beside 8 threads on one shared SQLite
// file; saves per second and the save times' percentiles.
//
// The officer's tool on the server: pair_server_import imports 100,000 rows of CSV held in
// memory (OfficerStore::importCsv: parse, checks, look-ups, inserts, one transaction) into a
// new empty store, against COPY ... FROM STDIN (FORMAT csv) of the same bytes into another,
// in turns. server_export_1M exports 1,000,000 rows to /dev/null: rows per second and the
// process's peak resident memory during the export (the peak is reset just before it).

#include "BenchData.h"
#include "BenchServer.h"
#include "officer/StoreFiles.h"

#include "officer/OfficerStore.h"
#include "record/CandidateSchema.h"
#include "record/Registration.h"
#include "record/clsDatabaseAccess.h"
#include "support/TestServer.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace BenchData;

namespace {

using BenchServer::columnList;
using BenchServer::kRows;
constexpr int kNumbers = 4096;
constexpr int kBatch = 16;

BenchServer::Server &server()
{
    return BenchServer::plain();
}

struct StoreLookUp
{
    StoreLookUp() : access(StoreLocation::server(server().conninfo))
    {
        for (const std::string &n : storedNumbers(kRows, kNumbers))
            texts << QString::fromStdString(n);
        for (int i = 0; i < 512; ++i)
            lookUp(std::size_t(i));
    }
    bool lookUp(std::size_t i)
    {
        access.setSocialNumber(texts[int(i & (kNumbers - 1))]);
        return access.found();
    }
    clsDatabaseAccess access;
    QStringList texts;
};

// One prepared SELECT of the store's own statement, all 24 columns read as text.
struct BareLookUp
{
    BareLookUp() : db(server().connect()), numbers(storedNumbers(kRows, kNumbers))
    {
        const QByteArray sql = QStringLiteral("SELECT %1 FROM tblCandidate WHERE ss_no = $1 ORDER BY row_order LIMIT 1")
                                   .arg(columnList())
                                   .toUtf8();
        PQclear(PQprepare(db, "lookup", sql.constData(), 1, nullptr));
        for (int i = 0; i < 512; ++i)
            lookUp(std::size_t(i));
    }
    ~BareLookUp() { PQfinish(db); }
    bool lookUp(std::size_t i)
    {
        const char *value = numbers[i & (kNumbers - 1)].c_str();
        PGresult *result = PQexecPrepared(db, "lookup", 1, &value, nullptr, nullptr, 0);
        const bool found = PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1;
        if (found) {
            for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
                benchmark::DoNotOptimize(PQgetvalue(result, 0, c));
                benchmark::DoNotOptimize(PQgetlength(result, 0, c));
            }
        }
        PQclear(result);
        return found;
    }
    PGconn *db;
    std::vector<std::string> numbers;
};

// Wall time: a look-up on the server is mostly its round trip.
void pair_server_found_bare(benchmark::State &state)
{
    static StoreLookUp store;
    static BareLookUp bare;
    double storeWall = 0;
    double bareWall = 0;
    std::size_t next = 0;
    std::int64_t batches = 0;
    for (auto _ : state) {
        const bool storeFirst = batches % 2 == 0;
        for (int k = 0; k < 2; ++k) {
            const bool storeTurn = (k == 0) == storeFirst;
            const double start = BenchData::wallSeconds();
            for (int j = 0; j < kBatch; ++j) {
                if (!(storeTurn ? store.lookUp(next + j) : bare.lookUp(next + j))) {
                    state.SkipWithError("a stored number was not found");
                    return;
                }
            }
            (storeTurn ? storeWall : bareWall) += BenchData::wallSeconds() - start;
        }
        next += kBatch;
        ++batches;
    }
    const double lookUps = double(batches) * kBatch;
    state.counters["found_us"] = storeWall / lookUps * 1e6;
    state.counters["bare_us"] = bareWall / lookUps * 1e6;
    state.counters["ratio"] = storeWall / bareWall;
}
BENCHMARK(pair_server_found_bare)->Unit(benchmark::kMillisecond);

FormValues changedForm(const QString &last)
{
    FormValues f;
    f.setText(Field::first_name, QStringLiteral("Jane"));
    f.setText(Field::last_name, last);
    f.setText(Field::birth_date, QStringLiteral("01/05/1964"));
    f.setText(Field::sex, QStringLiteral("F"));
    f.setText(Field::h_addr1, QStringLiteral("1 Main Street"));
    f.setText(Field::h_city, QStringLiteral("Springfield"));
    f.setText(Field::h_st, QStringLiteral("VA"));
    f.setText(Field::h_zip, QStringLiteral("22150-1234"));
    f.setText(Field::h_phone, QStringLiteral("703 555-0100"));
    f.setText(Field::email, QStringLiteral("jane.changed@example.org"));
    return f;
}

const QString &savedNumber()
{
    static const QString number = QString::fromStdString(numberOf(kRows / 2));
    return number;
}

struct StoreSave
{
    StoreSave() : store(StoreLocation::server(server().conninfo)), form(changedForm(QStringLiteral("Changed")))
    {
        store.setSocialNumber(savedNumber());
        store.setEditExisting(-1);
    }
    // What the station shows before its save: the stored registration, which the save expects
    // to find still stored (the other side of the pair changes it every round).
    bool lookUp() { return store.found(); }
    bool save() { return SaveRegistration(store, savedNumber(), form); }
    clsDatabaseAccess store;
    FormValues form;
};

// The statements the store's save runs, prepared, in one bare transaction: the lock on the
// number, the removal of its rows, the new row.
struct BareSave
{
    BareSave() : db(server().connect())
    {
        const QString marks = [] {
            QStringList m;
            for (int c = 1; c <= CandidateSchema::kColumnCount; ++c)
                m << QStringLiteral("$%1").arg(c);
            return m.join(QLatin1Char(','));
        }();
        PQclear(PQprepare(db, "lock", "SELECT pg_advisory_xact_lock(hashtextextended($1, 0))", 1, nullptr));
        PQclear(PQprepare(db, "remove", "DELETE FROM tblCandidate WHERE ss_no = $1", 1, nullptr));
        const QByteArray insert
            = QStringLiteral("INSERT INTO tblCandidate (%1) VALUES (%2)").arg(columnList(), marks).toUtf8();
        PQclear(PQprepare(db, "insert", insert.constData(), CandidateSchema::kColumnCount, nullptr));
        for (const QVariant &value : rowFromForm(savedNumber(), changedForm(QStringLiteral("Bare"))))
            row.push_back(value.toString().toStdString());
        number = savedNumber().toStdString();
    }
    ~BareSave() { PQfinish(db); }
    bool ok(PGresult *result)
    {
        const ExecStatusType status = PQresultStatus(result);
        PQclear(result);
        return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    }
    bool save()
    {
        const char *key = number.c_str();
        std::vector<const char *> values;
        for (const std::string &v : row)
            values.push_back(v.c_str());
        if (ok(PQexec(db, "BEGIN")) && ok(PQexecPrepared(db, "lock", 1, &key, nullptr, nullptr, 0))
            && ok(PQexecPrepared(db, "remove", 1, &key, nullptr, nullptr, 0))
            && ok(PQexecPrepared(db, "insert", int(values.size()), values.data(), nullptr, nullptr, 0))
            && ok(PQexec(db, "COMMIT")))
            return true;
        PQclear(PQexec(db, "ROLLBACK"));
        return false;
    }
    PGconn *db;
    std::vector<std::string> row;
    std::string number;
};

void pair_server_save(benchmark::State &state)
{
    static StoreSave store;
    static BareSave bare;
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
            const double start = BenchData::wallSeconds();
            if (!(storeTurn ? store.save() : bare.save())) {
                state.SkipWithError("a save failed");
                return;
            }
            (storeTurn ? storeWall : bareWall) += BenchData::wallSeconds() - start;
        }
        ++rounds;
    }
    state.counters["save_ms"] = storeWall / double(rounds) * 1e3;
    state.counters["bare_ms"] = bareWall / double(rounds) * 1e3;
    state.counters["ratio"] = storeWall / bareWall;
}
BENCHMARK(pair_server_save)->Unit(benchmark::kMillisecond);

// The station's look-up in 300,000 rows loaded at once, with no statistics at all (as right
// after a bulk load, or after a crash reset them; autovacuum kept off the table so that none are
// gathered meanwhile): the station's look-up through the store, and the first-row read alone,
// wall time of each.
void server_lookup_300k_no_statistics(benchmark::State &state)
{
    constexpr int kLoaded = 300000;
    static const QString conninfo = [] {
        const QString info = server().server->createCandidateDatabase();
        PGconn *db = PQconnectdb(info.toUtf8().constData());
        for (const char *sql :
             {"ALTER TABLE tblCandidate SET (autovacuum_enabled = false)",
              "INSERT INTO tblCandidate (ss_no, first_name) SELECT to_char(i, 'FM000-00-0000'), 'Trainee' FROM "
              "generate_series(1, 300000) AS i",
              "DELETE FROM pg_statistic WHERE starelid = 'tblcandidate'::regclass"}) {
            PGresult *result = PQexec(db, sql);
            const bool done = PQresultStatus(result) == PGRES_COMMAND_OK;
            PQclear(result);
            if (!done)
                throw std::runtime_error(PQerrorMessage(db));
        }
        PQfinish(db);
        return info;
    }();
    clsDatabaseAccess access{StoreLocation::server(conninfo)};
    std::size_t i = 0;
    bool found = true;
    double lookUps = 0;
    double reads = 0;
    for (auto _ : state) {
        const QString number = QString::asprintf("000-%02d-%04d", int(i % 30), 1 + int((i * 7919) % 9999));
        access.setSocialNumber(number);
        double start = BenchData::wallSeconds();
        found = access.found() && found;
        lookUps += BenchData::wallSeconds() - start;
        start = BenchData::wallSeconds();
        found = access.database().firstRow(number).has_value() && found;
        reads += BenchData::wallSeconds() - start;
        ++i;
    }
    if (!found)
        state.SkipWithError("a stored number was not found");
    state.counters["rows"] = kLoaded;
    // The station's look-up (its count and audit entry committed), and the number's first row
    // read alone: the statement whose plan the statistics could change.
    state.counters["found_us"] = lookUps / double(i) * 1e6;
    state.counters["first_row_us"] = reads / double(i) * 1e6;
}
BENCHMARK(server_lookup_300k_no_statistics)->UseRealTime()->Unit(benchmark::kMicrosecond);

// What the station's functions cost on their own, bare libpq on both sides and the table's
// owner connected to both: the look-up as candidate_lookup() against the same statements run
// directly in one transaction (the limit read, the per-role count, the SELECT, the audit entry
// of a look-up that finds, committed as the function commits); the save as candidate_save()
// (lock, check, removal, new row, audit entry) against the same lock, removal and new row run
// directly; and the audit entry alone: the direct save with and without one INSERT into the
// trail. Beside them the bare SELECT, which writes nothing: what the limit and the trail cost
// a look-up.
struct FunctionPair
{
    FunctionPair() : db(server().connect()), numbers(storedNumbers(kRows, kNumbers))
    {
        const auto marks = [](int first) {
            QStringList m;
            for (int c = first; c < first + CandidateSchema::kColumnCount; ++c)
                m << QStringLiteral("$%1").arg(c);
            return m.join(QLatin1Char(','));
        };
        prepare(
            "direct_lookup",
            QStringLiteral("SELECT %1 FROM tblCandidate WHERE ss_no = $1 ORDER BY row_order LIMIT 1").arg(columnList()),
            1);
        prepare("function_lookup", QStringLiteral("SELECT %1 FROM candidate_lookup($1)").arg(columnList()), 1);
        prepare("limit", QStringLiteral("SELECT coalesce(clock, now()), lookups_per_minute FROM tblStationLimit"), 0);
        prepare(
            "count",
            QStringLiteral("INSERT INTO tblLookupCount AS c (role_name, window_start, lookups) VALUES (session_user, "
                           "date_trunc('minute', now()), 1) ON CONFLICT (role_name) DO UPDATE SET lookups = CASE "
                           "WHEN c.window_start = excluded.window_start THEN c.lookups + 1 ELSE 1 END, "
                           "window_start = excluded.window_start RETURNING lookups"),
            0);
        prepare("lookup_entry",
                QStringLiteral("INSERT INTO tblCandidateAudit (at_utc, what, ss_no, station, role_name, "
                               "client_address) VALUES (now(), 'look-up', $1, current_setting('application_name'), "
                               "session_user, host(inet_client_addr()))"),
                1);
        prepare("lock", QStringLiteral("SELECT pg_advisory_xact_lock(hashtextextended($1, 0))"), 1);
        prepare("remove", QStringLiteral("DELETE FROM tblCandidate WHERE ss_no = $1"), 1);
        prepare("insert", QStringLiteral("INSERT INTO tblCandidate (%1) VALUES (%2)").arg(columnList(), marks(1)),
                CandidateSchema::kColumnCount);
        prepare("audit",
                QStringLiteral("INSERT INTO tblCandidateAudit (at_utc, what, ss_no, station, role_name, "
                               "client_address, columns_changed) VALUES (now(), 'change', $1, "
                               "current_setting('application_name'), session_user, host(inet_client_addr()), "
                               "'last_name')"),
                1);
        prepare("function_save",
                QStringLiteral("SELECT candidate_save($1, ARRAY[%1]::text[], NULL, NULL)").arg(marks(2)),
                CandidateSchema::kColumnCount + 1);
        for (const QVariant &value : rowFromForm(savedNumber(), changedForm(QStringLiteral("Bare"))))
            row.push_back(value.toString().toStdString());
        number = savedNumber().toStdString();
    }
    ~FunctionPair() { PQfinish(db); }
    void prepare(const char *name, const QString &sql, int params)
    {
        PGresult *result = PQprepare(db, name, sql.toUtf8().constData(), params, nullptr);
        if (PQresultStatus(result) != PGRES_COMMAND_OK)
            throw std::runtime_error(PQerrorMessage(db));
        PQclear(result);
    }
    bool ok(PGresult *result)
    {
        const ExecStatusType status = PQresultStatus(result);
        PQclear(result);
        return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    }
    enum class LookUp { Function, Direct, Bare };
    bool lookUp(LookUp how, std::size_t i)
    {
        const char *value = numbers[i & (kNumbers - 1)].c_str();
        const bool direct = how == LookUp::Direct;
        if (direct
            && !(ok(PQexec(db, "BEGIN")) && ok(PQexec(db, "SET LOCAL synchronous_commit = local"))
                 && ok(PQexecPrepared(db, "limit", 0, nullptr, nullptr, nullptr, 0))
                 && ok(PQexecPrepared(db, "count", 0, nullptr, nullptr, nullptr, 0)))) {
            PQclear(PQexec(db, "ROLLBACK"));
            return false;
        }
        PGresult *result = PQexecPrepared(db, how == LookUp::Function ? "function_lookup" : "direct_lookup", 1, &value,
                                          nullptr, nullptr, 0);
        const bool found = PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1;
        PQclear(result);
        if (direct
            && !(found && ok(PQexecPrepared(db, "lookup_entry", 1, &value, nullptr, nullptr, 0))
                 && ok(PQexec(db, "COMMIT")))) {
            PQclear(PQexec(db, "ROLLBACK"));
            return false;
        }
        return found;
    }
    // The save as the function runs it, or its statements directly, with or without the entry.
    bool save(int how)
    {
        const char *key = number.c_str();
        std::vector<const char *> values{key};
        for (const std::string &v : row)
            values.push_back(v.c_str());
        if (how == 0)
            return ok(PQexecPrepared(db, "function_save", int(values.size()), values.data(), nullptr, nullptr, 0));
        if (ok(PQexec(db, "BEGIN")) && ok(PQexecPrepared(db, "lock", 1, &key, nullptr, nullptr, 0))
            && ok(PQexecPrepared(db, "remove", 1, &key, nullptr, nullptr, 0))
            && ok(PQexecPrepared(db, "insert", int(values.size()) - 1, values.data() + 1, nullptr, nullptr, 0))
            && (how == 1 || ok(PQexecPrepared(db, "audit", 1, &key, nullptr, nullptr, 0))) && ok(PQexec(db, "COMMIT")))
            return true;
        PQclear(PQexec(db, "ROLLBACK"));
        return false;
    }
    PGconn *db;
    std::vector<std::string> numbers;
    std::vector<std::string> row;
    std::string number;
};

// Wall time of each way, in turns that change order every round.
void pair_server_functions(benchmark::State &state)
{
    static FunctionPair pair;
    // Function look-up, direct look-up; function save, direct save, direct save with its entry;
    // bare SELECT.
    constexpr int kWays = 6;
    double wall[kWays] = {};
    std::size_t next = 0;
    std::int64_t rounds = 0;
    for (auto _ : state) {
        for (int k = 0; k < kWays; ++k) {
            const int way = int((k + rounds) % kWays);
            const double start = BenchData::wallSeconds();
            bool done = true;
            if (way < 2 || way == 5) {
                const auto how = way == 0 ? FunctionPair::LookUp::Function
                    : way == 1            ? FunctionPair::LookUp::Direct
                                          : FunctionPair::LookUp::Bare;
                for (int j = 0; j < kBatch; ++j)
                    done = pair.lookUp(how, next + std::size_t(j)) && done;
            } else {
                done = pair.save(way - 2);
            }
            if (!done) {
                state.SkipWithError("a look-up or save failed");
                return;
            }
            wall[way] += BenchData::wallSeconds() - start;
        }
        next += kBatch;
        ++rounds;
    }
    const double lookUps = double(rounds) * kBatch;
    state.counters["lookup_fn_us"] = wall[0] / lookUps * 1e6;
    state.counters["lookup_direct_us"] = wall[1] / lookUps * 1e6;
    state.counters["lookup_ratio"] = wall[0] / wall[1];
    state.counters["lookup_bare_us"] = wall[5] / lookUps * 1e6;
    state.counters["save_fn_ms"] = wall[2] / double(rounds) * 1e3;
    state.counters["save_direct_ms"] = wall[3] / double(rounds) * 1e3;
    state.counters["save_ratio"] = wall[2] / wall[3];
    state.counters["save_audited_ms"] = wall[4] / double(rounds) * 1e3;
    state.counters["audit_entry_ratio"] = wall[4] / wall[3];
}
BENCHMARK(pair_server_functions)->Unit(benchmark::kMillisecond);

// Stations at work at once, each a thread with its own store: look-up, load, change, save, as
// the control does; stations 1..20 take turns between their own numbers and three shared ones.
// A save refused because another station saved the number since the look-up counts as overtaken.
void stations(benchmark::State &state, const StoreLocation &location, int count)
{
    constexpr int kSavesEach = 20;
    std::vector<double> times;
    std::vector<double> ownTimes;  // saves of a station's own numbers, never waiting for another
    std::mutex timesLock;
    std::atomic<int> failures{0};
    std::atomic<int> overtaken{0};
    double elapsed = 0;
    for (auto _ : state) {
        times.clear();
        ownTimes.clear();
        const double start = BenchData::wallSeconds();
        std::vector<std::thread> threads;
        for (int s = 1; s <= count; ++s) {
            threads.emplace_back([&, s] {
                std::vector<double> mine;
                std::vector<double> own;
                try {
                    clsDatabaseAccess store(location);
                    for (int k = 0; k < kSavesEach; ++k) {
                        const bool shared = s <= 20 && k % 2 == 1;
                        const QString number = shared
                            ? QStringLiteral("598-98-990%1").arg(k % 3)
                            : QStringLiteral("6%1-00-%2").arg(s, 2, 10, QLatin1Char('0')).arg(4000 + k % 5);
                        store.setSocialNumber(number);
                        const bool found = store.found();
                        FormValues form = changedForm(QStringLiteral("S%1K%2").arg(s).arg(k));
                        if (found)
                            LoadRegistration(store, form);
                        form.setText(Field::last_name, QStringLiteral("S%1K%2").arg(s).arg(k));
                        store.setEditExisting(found ? -1 : 0);
                        const double t0 = BenchData::wallSeconds();
                        const SaveOutcome outcome = saveRegistration(store, number, form);
                        // Another station saved the shared number since this one looked it
                        // up: refused as the station would be told, not a failure.
                        if (outcome == SaveOutcome::Changed)
                            ++overtaken;
                        else if (outcome != SaveOutcome::Saved)
                            ++failures;
                        mine.push_back(BenchData::wallSeconds() - t0);
                        if (!shared)
                            own.push_back(mine.back());
                    }
                } catch (const std::exception &) {
                    ++failures;
                }
                std::lock_guard guard(timesLock);
                times.insert(times.end(), mine.begin(), mine.end());
                ownTimes.insert(ownTimes.end(), own.begin(), own.end());
            });
        }
        for (auto &t : threads)
            t.join();
        elapsed = BenchData::wallSeconds() - start;
    }
    if (failures > 0) {
        state.SkipWithError("a save failed");
        return;
    }
    std::sort(times.begin(), times.end());
    std::sort(ownTimes.begin(), ownTimes.end());
    const auto at = [](const std::vector<double> &v, double p) {
        return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
    };
    state.counters["saves_per_s"] = double(times.size()) / elapsed;
    state.counters["p50_ms"] = at(times, 0.5) * 1e3;
    state.counters["p99_ms"] = at(times, 0.99) * 1e3;
    state.counters["own_p99_ms"] = at(ownTimes, 0.99) * 1e3;
    state.counters["overtaken"] = double(overtaken.load());
}

void server_50_stations(benchmark::State &state)
{
    stations(state, StoreLocation::server(server().conninfo), 50);
}
BENCHMARK(server_50_stations)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void sqlite_8_stations(benchmark::State &state)
{
    static QTemporaryDir folder;
    static const QString path = StoreFiles::createDatabase(folder.path(), {});
    stations(state, StoreLocation::file(path), 8);
}
BENCHMARK(sqlite_8_stations)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// --- The officer's import and export ---------------------------------------------------------

constexpr std::int64_t kImportRows = 100000;
constexpr std::int64_t kImportFirst = 5000000;  // numbers of their own
constexpr std::int64_t kExportRows = 1000000;

const QByteArray &importCsv()
{
    static const QByteArray csv = [] {
        QByteArray out = columnList().toUtf8() + "\r\n";
        for (std::int64_t i = 0; i < kImportRows; ++i) {
            std::vector<std::string> values = rowValues(kImportFirst + i);
            values[CandidateSchema::stat] = std::to_string(i % 5);  // inside its list: every row taken
            for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
                out += c ? ",\"" : "\"";
                out += QByteArray::fromStdString(values[std::size_t(c)]);
                out += '"';
            }
            out += "\r\n";
        }
        return out;
    }();
    return csv;
}

// COPY of CSV (a header row first) into the store `conninfo` names; `next` gives the text in
// pieces until it gives an empty one.
void copyInto(const QString &conninfo, const std::function<QByteArray()> &next)
{
    PGconn *db = PQconnectdb(conninfo.toUtf8().constData());
    if (PQstatus(db) != CONNECTION_OK)
        throw std::runtime_error(PQerrorMessage(db));
    const QByteArray copy
        = QStringLiteral("COPY tblCandidate (%1) FROM STDIN (FORMAT csv, HEADER true)").arg(columnList()).toUtf8();
    PGresult *result = PQexec(db, copy.constData());
    if (PQresultStatus(result) != PGRES_COPY_IN)
        throw std::runtime_error(PQerrorMessage(db));
    PQclear(result);
    for (QByteArray piece = next(); !piece.isEmpty(); piece = next())
        PQputCopyData(db, piece.constData(), int(piece.size()));
    PQputCopyEnd(db, nullptr);
    result = PQgetResult(db);
    if (PQresultStatus(result) != PGRES_COMMAND_OK)
        throw std::runtime_error(PQerrorMessage(db));
    PQclear(result);
    PQfinish(db);
}

void copyInto(const QString &conninfo, const QByteArray &csv)
{
    constexpr qsizetype kPiece = 1 << 16;
    qsizetype at = 0;
    copyInto(conninfo, [&] {
        const QByteArray piece = csv.mid(at, kPiece);
        at += piece.size();
        return piece;
    });
}

// A store made for one measurement goes once it is measured: the server's disk stays small.
void dropStore(const QString &conninfo)
{
    PGconn *db = PQconnectdb(conninfo.toUtf8().constData());
    if (PQstatus(db) != CONNECTION_OK)
        throw std::runtime_error(PQerrorMessage(db));
    PQclear(PQexec(db, "DROP TABLE tblCandidate"));
    PQfinish(db);
}

class Discard : public OfficerStore::ImportObserver
{
public:
    void row(const OfficerStore::RowOutcome &) override { }
};

double storeImport()
{
    const QString conninfo = server().server->createCandidateDatabase();
    QBuffer in;
    in.setData(importCsv());
    in.open(QIODevice::ReadOnly);
    const double start = BenchData::wallSeconds();
    OfficerStore::ImportTotals totals;
    {
        const auto db = OfficerStore::open(StoreLocation::server(conninfo));
        Discard discard;
        totals = OfficerStore::importCsv(*db, in, {}, discard);
    }
    const double seconds = BenchData::wallSeconds() - start;
    if (totals.added != kImportRows || !totals.committed)
        throw std::runtime_error("the import did not take every row");
    dropStore(conninfo);
    return seconds;
}

double bareCopy()
{
    const QString conninfo = server().server->createCandidateDatabase();
    const double start = BenchData::wallSeconds();
    copyInto(conninfo, importCsv());
    const double seconds = BenchData::wallSeconds() - start;
    dropStore(conninfo);
    return seconds;
}

void pair_server_import(benchmark::State &state)
{
    importCsv();
    double store = 0;
    double copy = 0;
    std::int64_t rounds = 0;
    for (auto _ : state) {
        const bool storeFirst = rounds % 2 == 0;
        for (int k = 0; k < 2; ++k) {
            if ((k == 0) == storeFirst)
                store += storeImport();
            else
                copy += bareCopy();
        }
        ++rounds;
    }
    state.counters["import_s"] = store / double(rounds);
    state.counters["copy_s"] = copy / double(rounds);
    state.counters["ratio"] = store / copy;
    state.counters["import_rows_per_s"] = double(kImportRows) * double(rounds) / store;
}
BENCHMARK(pair_server_import)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void server_export_1M(benchmark::State &state)
{
    static const QString conninfo = [] {
        const QString info = server().server->createCandidateDatabase();
        // Made in pieces, so that no copy of the table stays in this process's memory.
        std::int64_t i = -1;
        copyInto(info, [&] {
            QByteArray piece;
            if (i < 0)
                piece = columnList().toUtf8() + "\n";
            for (i = std::max<std::int64_t>(i, 0); i < kExportRows && piece.size() < (1 << 16); ++i) {
                const std::vector<std::string> values = rowValues(i);
                for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
                    piece += c ? ",\"" : "\"";
                    piece += QByteArray::fromStdString(values[std::size_t(c)]);
                    piece += '"';
                }
                piece += '\n';
            }
            return piece;
        });
        return info;
    }();
    double seconds = 0;
    long peakKb = 0;
    long beforeKb = 0;
    for (auto _ : state) {
        const BenchData::ExportRun run = BenchData::exportToNull(StoreLocation::server(conninfo));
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
BENCHMARK(server_export_1M)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext("Qt", qVersion());
    benchmark::AddCustomContext("libpq", std::to_string(PQlibVersion()));
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    server();  // made before anything is timed
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
