// The candidate store on a PostgreSQL server (a throwaway one of the benchmark's own, on
// loopback, durable: fsync on) against bare libpq on the same table: the look-up by number and
// the save of a changed registration, each paired with its reference in alternating batches;
// the station's protocol (its look-up asked and answered, its save) against the same statements
// run directly. Then many stations at once: 50 threads, each with its own connection and login
// role, changing registrations (20 of them on the same three numbers), beside 8 threads on one
// shared SQLite file; saves per second, the save times' percentiles, and the saves that waited
// on another station's look-up.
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
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <latch>
#include <malloc.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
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

// The heart of the store's save, prepared, in one bare transaction: the number's row lock (as
// candidate_lock_number takes it), the removal of its rows, the new row; sent one by one.
// pair_server_protocol weighs the rest of the save (the checks, the audit entry).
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
        PQclear(PQprepare(db, "lock",
                          "SELECT 1 FROM tblNumberLock WHERE bucket = (hashtextextended($1::text, 0) & 1023)::integer "
                          "FOR UPDATE",
                          1, nullptr));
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

// --- The station's protocol against its statements run directly -----------------------------

// A bare libpq connection and its prepared statements, run one at a time or several in one
// round trip (pipeline mode), as a client that knows them all beforehand would send them.
class Bare
{
public:
    explicit Bare(const QString &conninfo) : m_db(PQconnectdb(conninfo.toUtf8().constData()))
    {
        if (PQstatus(m_db) != CONNECTION_OK) {
            const std::string message = PQerrorMessage(m_db);
            PQfinish(m_db);
            throw std::runtime_error(message);
        }
    }
    ~Bare() { PQfinish(m_db); }
    Bare(const Bare &) = delete;
    Bare &operator=(const Bare &) = delete;

    void prepare(const char *name, const QString &sql, int params)
    {
        PGresult *result = PQprepare(m_db, name, sql.toUtf8().constData(), params, nullptr);
        const bool done = PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
        if (!done)
            throw std::runtime_error(std::string(name) + ": " + PQerrorMessage(m_db));
    }
    // A prepared statement's result, for the caller to clear; null when it failed (its
    // SQLSTATE in lastState).
    PGresult *run(const char *name, const std::vector<const char *> &values)
    {
        PGresult *result = PQexecPrepared(m_db, name, int(values.size()), values.data(), nullptr, nullptr, 0);
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK)
            return result;
        const char *state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
        lastState = state ? state : "";
        PQclear(result);
        return nullptr;
    }
    bool exec(const char *sql)
    {
        PGresult *result = PQexec(m_db, sql);
        const ExecStatusType status = PQresultStatus(result);
        PQclear(result);
        return status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK;
    }
    struct Step
    {
        const char *name;
        std::vector<const char *> values;
    };
    // The steps sent at once and their results read after one synchronisation; when a step
    // fails, the server skips the rest and the transaction they opened is rolled back.
    bool pipeline(const std::vector<Step> &steps)
    {
        if (PQenterPipelineMode(m_db) != 1)
            throw std::runtime_error(PQerrorMessage(m_db));
        for (const Step &step : steps) {
            if (PQsendQueryPrepared(m_db, step.name, int(step.values.size()), step.values.data(), nullptr, nullptr, 0)
                != 1)
                throw std::runtime_error(PQerrorMessage(m_db));
        }
        if (PQpipelineSync(m_db) != 1)
            throw std::runtime_error(PQerrorMessage(m_db));
        bool done = true;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            // Each step's result, then a null.
            for (PGresult *result = PQgetResult(m_db); result; result = PQgetResult(m_db)) {
                const ExecStatusType status = PQresultStatus(result);
                done = done && (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK);
                PQclear(result);
            }
        }
        PGresult *sync = PQgetResult(m_db);
        done = done && PQresultStatus(sync) == PGRES_PIPELINE_SYNC;
        PQclear(sync);
        PQexitPipelineMode(m_db);
        if (!done)
            exec("ROLLBACK");
        return done;
    }

    std::string lastState;

private:
    PGconn *m_db;
};

// Reads the one row a look-up answers, all 24 columns as text; clears `rows`.
bool readRow(PGresult *rows)
{
    const bool found = rows && PQntuples(rows) == 1;
    if (found) {
        for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
            benchmark::DoNotOptimize(PQgetvalue(rows, 0, c));
            benchmark::DoNotOptimize(PQgetlength(rows, 0, c));
        }
    }
    PQclear(rows);
    return found;
}

// The look-up as the station's protocol makes it: the request asked (counted, recorded and
// committed by the server), then answered in a statement of its own.
bool askAndAnswer(Bare &db, const char *number)
{
    PGresult *asked = db.run("ask", {number});
    const std::string request = asked && PQntuples(asked) == 1 ? PQgetvalue(asked, 0, 0) : "";
    PQclear(asked);
    return !request.empty() && readRow(db.run("answer", {request.c_str()}));
}

void prepareLookUp(Bare &db)
{
    db.prepare("ask", QStringLiteral("SELECT candidate_ask($1::text)"), 1);
    db.prepare("answer", QStringLiteral("SELECT %1 FROM candidate_answer($1::bigint)").arg(columnList()), 1);
}

// A row's 24 values as libpq takes them (NULL as a null pointer).
struct RowTexts
{
    explicit RowTexts(const CandidateRow &row)
    {
        for (const QVariant &value : row) {
            null.push_back(value.isNull());
            text.push_back(value.toString().toStdString());
        }
    }
    void appendTo(std::vector<const char *> &values) const
    {
        for (std::size_t c = 0; c < text.size(); ++c)
            values.push_back(null[c] ? nullptr : text[c].c_str());
    }
    std::vector<std::string> text;
    std::vector<bool> null;
};

// "$first::text,..." for the 24 values of a row.
QString rowMarks(int first)
{
    QStringList m;
    for (int c = first; c < first + CandidateSchema::kColumnCount; ++c)
        m << QStringLiteral("$%1::text").arg(c);
    return m.join(QLatin1Char(','));
}

// What the station's protocol costs on its own: bare libpq on both sides, the table's owner
// connected to both, on a store of the pair's own holding the same 100,000 trainees.
//
// The look-up through the protocol: candidate_ask() (the request counted, recorded and committed
// with synchronous_commit = local), then candidate_answer() of its id in a second statement.
// Directly: the request's INSERT with its count query and the look-up's audit entry, one
// transaction committed with synchronous_commit = local and sent in one round trip (pipeline
// mode, as the function runs it in one), then the SELECT of the number's first row. The owner's
// own requests are not counted by candidate_ask(), so the direct side is also run without the
// count (what the function runs for the owner), and the protocol once more by a station's login
// role, whose requests it counts.
//
// The save through candidate_save() (the request's check, the row's check, the number's row
// lock, the stored row read and compared with the one shown, DELETE, INSERT, the audit entry
// with the columns changed), against its statements run directly in one transaction, one round
// trip: the bucket's row lock, DELETE, INSERT and the audit entry; and once more with the row's
// check (candidate_row_faults) and the read of the stored row included.
//
// The limit counts a station's requests of the last minute. At the benchmark's pace a minute
// would hold thousands of them where a station makes at most 145, so the store's clock is
// pinned and moved on by a minute every round: each count then sees what one round asked.
struct ProtocolPair
{
    enum Way { Protocol, Direct, DirectUncounted, Station, SaveProtocol, SaveDirect, SaveDirectChecked, kWays };

    ProtocolPair()
        : store(server().loadedStore()), owner(store),
          station(BenchServer::asRole(store, server().addStations({QStringLiteral("bench_pair_station")}, 2).front())),
          numbers(storedNumbers(kRows, kNumbers)), number(savedNumber().toStdString()),
          rows{RowTexts(rowFromForm(savedNumber(), changedForm(QStringLiteral("PairA")))),
               RowTexts(rowFromForm(savedNumber(), changedForm(QStringLiteral("PairB"))))}
    {
        prepareLookUp(owner);
        prepareLookUp(station);
        owner.prepare("begin", QStringLiteral("BEGIN"), 0);
        owner.prepare("commit", QStringLiteral("COMMIT"), 0);
        owner.prepare("commit_local", QStringLiteral("SET LOCAL synchronous_commit = local"), 0);
        owner.prepare(
            "first_row",
            QStringLiteral("SELECT %1 FROM tblCandidate WHERE ss_no = $1 ORDER BY row_order LIMIT 1").arg(columnList()),
            1);
        const QString request = QStringLiteral(
            "INSERT INTO tblLookupRequest (asked_at, asked_in, role_name, client_address, ss_no, found, refused) "
            "SELECT l.at, pg_current_xact_id(), session_user, l.address, $1::text, EXISTS (SELECT 1 FROM "
            "tblCandidate c WHERE c.ss_no = $1::text), %1 FROM (SELECT coalesce(s.clock, now()) AS at, "
            "coalesce(host(inet_client_addr()), '') AS address, s.found_per_minute, s.not_found_per_minute FROM "
            "tblStationLimit s) l %2 RETURNING request");
        owner.prepare(
            "request_counted",
            request.arg(QStringLiteral("n.found >= coalesce(b.found_per_minute, l.found_per_minute) OR n.missing >= "
                                       "coalesce(b.not_found_per_minute, l.not_found_per_minute)"),
                        QStringLiteral("LEFT JOIN tblStationBudget b ON b.role_name = session_user CROSS JOIN LATERAL "
                                       "(SELECT count(*) FILTER (WHERE r.found) AS found, count(*) FILTER (WHERE NOT "
                                       "r.found) AS missing FROM tblLookupRequest r WHERE r.role_name = session_user "
                                       "AND r.client_address = l.address AND NOT r.refused AND r.asked_at > l.at - "
                                       "interval '1 minute' AND r.asked_at <= l.at) n")),
            1);
        owner.prepare("request", request.arg(QStringLiteral("false"), QString()), 1);
        owner.prepare("lookup_entry",
                      QStringLiteral("INSERT INTO tblCandidateAudit (at_utc, what, ss_no, station, role_name, "
                                     "client_address) SELECT r.asked_at, CASE WHEN r.refused THEN 'look-up refused' "
                                     "WHEN r.found THEN 'look-up' ELSE 'look-up, none' END, r.ss_no, "
                                     "current_setting('application_name'), r.role_name, nullif(r.client_address, '') "
                                     "FROM tblLookupRequest r WHERE r.request = (SELECT lastval())"),
                      0);
        owner.prepare("save",
                      QStringLiteral("SELECT candidate_save($1::bigint, $2::text, ARRAY[%1]::text[], $27::boolean, "
                                     "ARRAY[%2]::text[])")
                          .arg(rowMarks(3), rowMarks(28)),
                      2 + 2 * CandidateSchema::kColumnCount + 1);
        owner.prepare("row_faults", QStringLiteral("SELECT candidate_row_faults(ARRAY[%1]::text[])").arg(rowMarks(1)),
                      CandidateSchema::kColumnCount);
        owner.prepare("lock",
                      QStringLiteral("SELECT 1 FROM tblNumberLock WHERE bucket = (hashtextextended($1::text, 0) & "
                                     "1023)::integer FOR UPDATE"),
                      1);
        owner.prepare("remove", QStringLiteral("DELETE FROM tblCandidate WHERE ss_no = $1"), 1);
        owner.prepare("insert",
                      QStringLiteral("INSERT INTO tblCandidate (%1) VALUES (%2)").arg(columnList(), rowMarks(1)),
                      CandidateSchema::kColumnCount);
        owner.prepare("change_entry",
                      QStringLiteral("INSERT INTO tblCandidateAudit (at_utc, what, ss_no, station, role_name, "
                                     "client_address, columns_changed) VALUES (coalesce((SELECT clock FROM "
                                     "tblStationLimit), now()), 'change', $1, current_setting('application_name'), "
                                     "session_user, host(inet_client_addr()), 'last_name')"),
                      1);
        if (!owner.exec("UPDATE tblStationLimit SET clock = '2026-01-05 08:00:00+00'"))
            throw std::runtime_error("cannot set the store's clock");
        // The number holds one of the two rows the saves write in turn; each way warmed up.
        if (!directSave(false))
            throw std::runtime_error("the first save failed");
        double select = 0;
        for (int i = 0; i < 64; ++i) {
            if (!askAndAnswer(owner, numbers[std::size_t(i)].c_str())
                || !askAndAnswer(station, numbers[std::size_t(i)].c_str())
                || !directLookUp(numbers[std::size_t(i)].c_str(), i % 2 == 0, select))
                throw std::runtime_error("a warming look-up failed");
        }
        for (int i = 0; i < 4; ++i) {
            if (!protocolSave(ask()) || !directSave(i % 2 == 0))
                throw std::runtime_error("a warming save failed");
        }
    }

    bool directLookUp(const char *key, bool counted, double &selectWall)
    {
        if (!owner.pipeline({{"begin", {}},
                             {"commit_local", {}},
                             {counted ? "request_counted" : "request", {key}},
                             {"lookup_entry", {}},
                             {"commit", {}}}))
            return false;
        const double start = BenchData::wallSeconds();
        const bool found = readRow(owner.run("first_row", {key}));
        selectWall += BenchData::wallSeconds() - start;
        return found;
    }
    // The request a station's save names: its look-up of the number, asked before the save.
    std::string ask()
    {
        PGresult *asked = owner.run("ask", {number.c_str()});
        const std::string request = asked && PQntuples(asked) == 1 ? PQgetvalue(asked, 0, 0) : "";
        PQclear(asked);
        return request;
    }
    // Each save writes the row that is not stored, expecting the one that is, as a station
    // saving its change of what it showed.
    bool protocolSave(const std::string &request)
    {
        std::vector<const char *> values{request.c_str(), number.c_str()};
        rows[1 - stored].appendTo(values);
        values.push_back("t");
        rows[stored].appendTo(values);
        PGresult *saved = owner.run("save", values);
        const bool changed = saved && PQntuples(saved) == 1 && std::strcmp(PQgetvalue(saved, 0, 0), "1") == 0;
        PQclear(saved);
        if (changed)
            stored = 1 - stored;
        return changed;
    }
    bool directSave(bool checked)
    {
        const char *key = number.c_str();
        std::vector<const char *> values;
        rows[1 - stored].appendTo(values);
        std::vector<Bare::Step> steps{{"begin", {}}};
        if (checked)
            steps.push_back({"row_faults", values});
        steps.push_back({"lock", {key}});
        if (checked)
            steps.push_back({"first_row", {key}});
        steps.push_back({"remove", {key}});
        steps.push_back({"insert", values});
        steps.push_back({"change_entry", {key}});
        steps.push_back({"commit", {}});
        if (!owner.pipeline(steps))
            return false;
        stored = 1 - stored;
        return true;
    }
    bool nextMinute() { return owner.exec("UPDATE tblStationLimit SET clock = clock + interval '1 minute'"); }

    QString store;
    Bare owner;
    Bare station;
    std::vector<std::string> numbers;
    std::string number;
    RowTexts rows[2];
    int stored = 0;
};

// Wall time of each way, one look-up or save at a time: each round makes 16 look-ups of every
// kind and 4 saves of every kind in turns, the order of the ways moving on at every turn, so
// that a slow moment of the disk falls on all of them alike. Each look-up takes a number of its
// own.
void pair_server_protocol(benchmark::State &state)
{
    static ProtocolPair pair;
    constexpr int kLookUpWays = ProtocolPair::Station + 1;
    constexpr int kSaveWays = ProtocolPair::kWays - kLookUpWays;
    constexpr int kSaves = 4;
    double wall[ProtocolPair::kWays] = {};
    double directSelect = 0;
    double uncountedSelect = 0;
    std::size_t next = 0;
    std::int64_t rounds = 0;
    for (auto _ : state) {
        if (!pair.nextMinute()) {
            state.SkipWithError("cannot move the store's clock on");
            return;
        }
        bool done = true;
        for (int j = 0; j < kBatch && done; ++j) {
            for (int k = 0; k < kLookUpWays && done; ++k) {
                const int way = int((k + j + rounds) % kLookUpWays);
                const char *key = pair.numbers[(next * kLookUpWays + std::size_t(way)) & (kNumbers - 1)].c_str();
                const double start = BenchData::wallSeconds();
                if (way == ProtocolPair::Protocol)
                    done = askAndAnswer(pair.owner, key);
                else if (way == ProtocolPair::Station)
                    done = askAndAnswer(pair.station, key);
                else
                    done = pair.directLookUp(key, way == ProtocolPair::Direct,
                                             way == ProtocolPair::Direct ? directSelect : uncountedSelect);
                wall[way] += BenchData::wallSeconds() - start;
            }
            ++next;
        }
        for (int j = 0; j < kSaves && done; ++j) {
            for (int k = 0; k < kSaveWays && done; ++k) {
                const int way = kLookUpWays + int((k + j + rounds) % kSaveWays);
                // The look-up a station makes before its save, untimed.
                const std::string request = way == ProtocolPair::SaveProtocol ? pair.ask() : std::string();
                const double start = BenchData::wallSeconds();
                done = way == ProtocolPair::SaveProtocol ? pair.protocolSave(request)
                                                         : pair.directSave(way == ProtocolPair::SaveDirectChecked);
                wall[way] += BenchData::wallSeconds() - start;
            }
        }
        if (!done) {
            state.SkipWithError("a look-up or save failed");
            return;
        }
        ++rounds;
    }
    const double lookUps = double(rounds) * kBatch;
    const double saves = double(rounds) * kSaves;
    state.counters["lookup_protocol_us"] = wall[ProtocolPair::Protocol] / lookUps * 1e6;
    state.counters["lookup_direct_us"] = wall[ProtocolPair::Direct] / lookUps * 1e6;
    state.counters["lookup_ratio"] = wall[ProtocolPair::Protocol] / wall[ProtocolPair::Direct];
    state.counters["lookup_direct_uncounted_us"] = wall[ProtocolPair::DirectUncounted] / lookUps * 1e6;
    state.counters["lookup_ratio_uncounted"] = wall[ProtocolPair::Protocol] / wall[ProtocolPair::DirectUncounted];
    state.counters["lookup_station_us"] = wall[ProtocolPair::Station] / lookUps * 1e6;
    state.counters["lookup_station_ratio"] = wall[ProtocolPair::Station] / wall[ProtocolPair::Direct];
    // The direct look-up's SELECT alone, which writes nothing.
    state.counters["lookup_select_us"] = directSelect / lookUps * 1e6;
    state.counters["save_protocol_ms"] = wall[ProtocolPair::SaveProtocol] / saves * 1e3;
    state.counters["save_direct_ms"] = wall[ProtocolPair::SaveDirect] / saves * 1e3;
    state.counters["save_ratio"] = wall[ProtocolPair::SaveProtocol] / wall[ProtocolPair::SaveDirect];
    state.counters["save_direct_checked_ms"] = wall[ProtocolPair::SaveDirectChecked] / saves * 1e3;
    state.counters["save_ratio_checked"] = wall[ProtocolPair::SaveProtocol] / wall[ProtocolPair::SaveDirectChecked];
}
BENCHMARK(pair_server_protocol)->Iterations(30)->Unit(benchmark::kMillisecond);

// --- Many stations at once -------------------------------------------------------------------

// Watches the stations' sessions from the owner's connection every 2 ms while they work: each
// save or look-up waiting on a lock, which lock, and who held it. All of it is read from one
// look at the lock table (pg_locks), where a session shows what it is doing by the locks it
// holds (its statement's text may be a later one by the time it is read): a look-up's ask holds
// the request table's RowExclusiveLock from its INSERT on, a save the RowShareLock on the
// number locks from its row lock on, and neither waits on anything before that; an answer
// holds nothing anyone waits for. The holders of a lock are the sessions granted the same lock.
// A wait counts once per transaction, however many samples see it. Beside that, what the
// running saves were waiting for, if anything.
class WaitWatch
{
public:
    explicit WaitWatch(const QString &conninfo) : m_db(conninfo)
    {
        m_db.prepare(
            "waits",
            QStringLiteral(
                "WITH l AS MATERIALIZED (SELECT * FROM pg_locks), k AS (SELECT pid, bool_or(granted AND relation = "
                "'tbllookuprequest'::regclass AND mode = 'RowExclusiveLock') AS asking, bool_or(granted AND relation "
                "= 'tblnumberlock'::regclass AND mode = 'RowShareLock') AS saving FROM l GROUP BY pid) SELECT "
                "w.pid::text || ' ' || w.virtualtransaction, k.saving, w.locktype || coalesce(' ' || "
                "w.relation::regclass::text, ''), (SELECT coalesce(string_agg(CASE WHEN h.asking THEN 'L' WHEN "
                "h.saving THEN 'S' ELSE 'O' END, ''), '') FROM l g JOIN k h ON h.pid = g.pid WHERE g.granted AND "
                "g.pid <> w.pid AND g.locktype = w.locktype AND g.database IS NOT DISTINCT FROM w.database AND "
                "g.relation IS NOT DISTINCT FROM w.relation AND g.page IS NOT DISTINCT FROM w.page AND g.tuple IS NOT "
                "DISTINCT FROM w.tuple AND g.transactionid IS NOT DISTINCT FROM w.transactionid AND g.virtualxid IS "
                "NOT DISTINCT FROM w.virtualxid AND g.classid IS NOT DISTINCT FROM w.classid AND g.objid IS NOT "
                "DISTINCT FROM w.objid AND g.objsubid IS NOT DISTINCT FROM w.objsubid) FROM l w JOIN k ON k.pid = "
                "w.pid WHERE NOT w.granted AND (k.saving OR k.asking) AND w.pid IN (SELECT pid FROM "
                "pg_stat_activity WHERE usename LIKE 'bench_station%')"),
            0);
        m_db.prepare("activity",
                     QStringLiteral("SELECT coalesce(wait_event_type, ''), coalesce(wait_event, '') FROM "
                                    "pg_stat_activity WHERE usename LIKE 'bench_station%' AND state = 'active' AND "
                                    "query LIKE 'SELECT candidate_save%'"),
                     0);
    }
    void start()
    {
        m_stop = false;
        m_thread = std::thread([this] { watch(); });
    }
    void stop()
    {
        m_stop = true;
        m_thread.join();
    }

    // Statements seen waiting on a lock, by what held it (one may wait on several), and of
    // those held by a look-up, the ones on a table's extension (a new page for rows both add).
    struct Waits
    {
        int onLookUp = 0;
        int onLookUpExtension = 0;
        int onSave = 0;
        int onOther = 0;
        int ended = 0;  // no holder in the lock table as read
    };
    Waits waits(bool saves) const
    {
        Waits w;
        for (const auto &[key, wait] : saves ? m_saveWaits : m_askWaits) {
            const bool onLookUp = wait.holders.find('L') != std::string::npos;
            w.onLookUp += onLookUp;
            w.onLookUpExtension += onLookUp && wait.locks.find("extend") != std::string::npos;
            w.onSave += wait.holders.find('S') != std::string::npos;
            w.onOther += wait.holders.find('O') != std::string::npos;
            w.ended += wait.holders.empty();
        }
        return w;
    }
    // Each kind of lock waited on ("extend tblcandidateaudit", "transactionid"), and by how many
    // statements, for the record.
    std::string locksWaitedOn(bool saves) const
    {
        std::map<std::string, int> kinds;
        for (const auto &[key, wait] : saves ? m_saveWaits : m_askWaits) {
            for (const std::string &lock : wait.lockList)
                ++kinds[lock];
        }
        std::string out;
        for (const auto &[lock, n] : kinds)
            out += (out.empty() ? "" : ", ") + lock + ": " + std::to_string(n);
        return out.empty() ? "none" : out;
    }
    bool failed = false;
    std::int64_t samples = 0;
    // Running saves seen in the samples: on the processor (no wait), waiting for the WAL (its
    // write or flush, or its lock), on a lock, on anything else.
    std::int64_t saveSeen = 0;
    std::int64_t saveRunning = 0;
    std::int64_t saveOnWal = 0;
    std::int64_t saveOnLock = 0;
    std::int64_t saveOnOther = 0;

private:
    void watch()
    {
        while (!m_stop) {
            PGresult *waits = m_db.run("waits", {});
            PGresult *activity = m_db.run("activity", {});
            if (!waits || !activity) {
                PQclear(waits);
                PQclear(activity);
                failed = true;
                return;
            }
            ++samples;
            for (int r = 0; r < PQntuples(waits); ++r) {
                const bool save = PQgetvalue(waits, r, 1)[0] == 't';
                Wait &wait = (save ? m_saveWaits : m_askWaits)[PQgetvalue(waits, r, 0)];
                // No holder when the lock was being handed over as the lock table was read.
                const std::string holders = PQgetvalue(waits, r, 3);
                const std::string lock = std::string(PQgetvalue(waits, r, 2)) + " held by "
                    + (holders.find('L') != std::string::npos       ? "a look-up"
                           : holders.find('S') != std::string::npos ? "a save"
                           : holders.empty()                        ? "nobody any more"
                                                                    : "another statement");
                wait.holders += holders;
                wait.locks += lock + ";";
                if (std::find(wait.lockList.begin(), wait.lockList.end(), lock) == wait.lockList.end())
                    wait.lockList.push_back(lock);
            }
            for (int r = 0; r < PQntuples(activity); ++r) {
                const std::string type = PQgetvalue(activity, r, 0);
                const std::string event = PQgetvalue(activity, r, 1);
                ++saveSeen;
                if (type.empty())
                    ++saveRunning;
                else if (type == "Lock")
                    ++saveOnLock;
                else if (event.starts_with("WAL"))
                    ++saveOnWal;
                else
                    ++saveOnOther;
            }
            PQclear(waits);
            PQclear(activity);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    Bare m_db;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    struct Wait
    {
        std::string holders;
        std::string locks;
        std::vector<std::string> lockList;
    };
    std::map<std::string, Wait> m_saveWaits;
    std::map<std::string, Wait> m_askWaits;
};

// A station's own number, `k` of the five it changes in turns.
QString ownNumber(int station, int k)
{
    return QStringLiteral("6%1-00-%2").arg(station, 2, 10, QLatin1Char('0')).arg(4000 + k % 5);
}

// A look-up held open: for each station, the next one asks for the station's own number in a
// transaction it leaves open, while the station looks that number up (ask, answer) and saves it,
// waiting at most a second for any lock (lock_timeout). The statements that ran into the
// timeout: each one waited on the open look-up.
int waitsOnOpenLookUp(const std::vector<QString> &conninfos)
{
    int waited = 0;
    const int count = int(conninfos.size());
    for (int s = 0; s < count; ++s) {
        const std::string number = ownNumber(s + 1, 0).toStdString();
        Bare holder(conninfos[std::size_t((s + 1) % count)]);
        prepareLookUp(holder);
        Bare saver(conninfos[std::size_t(s)]);
        prepareLookUp(saver);
        saver.prepare("save",
                      QStringLiteral("SELECT candidate_save($1::bigint, $2::text, ARRAY[%1]::text[], NULL, NULL)")
                          .arg(rowMarks(3)),
                      2 + CandidateSchema::kColumnCount);
        if (!saver.exec("SET lock_timeout = '1s'") || !holder.exec("BEGIN"))
            throw std::runtime_error("cannot set the open look-up up");
        PGresult *held = holder.run("ask", {number.c_str()});
        if (!held)
            throw std::runtime_error("the held look-up failed");
        PQclear(held);
        const auto timedOut = [&](PGresult *result) {
            if (result) {
                PQclear(result);
                return false;
            }
            if (saver.lastState != "55P03")
                throw std::runtime_error("a probe's statement failed: " + saver.lastState);
            ++waited;
            return true;
        };
        PGresult *asked = saver.run("ask", {number.c_str()});
        const std::string request = asked && PQntuples(asked) == 1 ? PQgetvalue(asked, 0, 0) : "";
        if (!timedOut(asked) && !timedOut(saver.run("answer", {request.c_str()}))) {
            std::vector<const char *> values{request.c_str(), number.c_str()};
            const RowTexts row(rowFromForm(QString::fromStdString(number), changedForm(QStringLiteral("Probe"))));
            row.appendTo(values);
            timedOut(saver.run("save", values));
        }
        holder.exec("COMMIT");
    }
    return waited;
}

// Stations at work at once, each a thread with its own store: look-up, load, change, save, as
// the control does; stations 1..20 take turns between their own numbers and three shared ones.
// A save refused because another station saved the number since the look-up counts as
// overtaken. The clock starts once every station has opened its store (logged in, its session
// readied), as the control opens it while the trainee types.
void stations(benchmark::State &state, const std::vector<StoreLocation> &locations, WaitWatch *watch)
{
    constexpr int kSavesEach = 20;
    const int count = int(locations.size());
    std::vector<double> times;
    std::vector<double> ownTimes;  // saves of a station's own numbers, never waiting for another
    std::mutex timesLock;
    std::atomic<int> failures{0};
    std::atomic<int> overtaken{0};
    double elapsed = 0;
    for (auto _ : state) {
        times.clear();
        ownTimes.clear();
        std::latch opened(count + 1);
        std::vector<std::thread> threads;
        for (int s = 1; s <= count; ++s) {
            threads.emplace_back([&, s] {
                std::vector<double> mine;
                std::vector<double> own;
                std::optional<clsDatabaseAccess> store;
                try {
                    store.emplace(locations[std::size_t(s - 1)]);
                    store->database().warmUp();
                } catch (const std::exception &) {
                    store.reset();
                    ++failures;
                }
                opened.arrive_and_wait();
                try {
                    for (int k = 0; store && k < kSavesEach; ++k) {
                        const bool shared = s <= 20 && k % 2 == 1;
                        const QString number = shared ? QStringLiteral("598-98-990%1").arg(k % 3) : ownNumber(s, k);
                        store->setSocialNumber(number);
                        const bool found = store->found();
                        FormValues form = changedForm(QStringLiteral("S%1K%2").arg(s).arg(k));
                        if (found)
                            LoadRegistration(*store, form);
                        form.setText(Field::last_name, QStringLiteral("S%1K%2").arg(s).arg(k));
                        store->setEditExisting(found ? -1 : 0);
                        const double t0 = BenchData::wallSeconds();
                        const SaveOutcome outcome = saveRegistration(*store, number, form);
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
        opened.arrive_and_wait();
        if (watch)
            watch->start();
        const double start = BenchData::wallSeconds();
        for (auto &t : threads)
            t.join();
        elapsed = BenchData::wallSeconds() - start;
        if (watch)
            watch->stop();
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

// Each station logs in with a login role of its own, added by the table's owner.
void server_50_stations(benchmark::State &state)
{
    constexpr int kStations = 50;
    static const std::vector<QString> conninfos = [] {
        QStringList names;
        for (int s = 1; s <= kStations; ++s)
            names << QStringLiteral("bench_station_%1").arg(s, 2, 10, QLatin1Char('0'));
        std::vector<QString> infos;
        for (const QString &name : server().addStations(names, 3))
            infos.push_back(BenchServer::asRole(server().conninfo, name));
        return infos;
    }();
    std::vector<StoreLocation> locations;
    for (const QString &info : conninfos)
        locations.push_back(StoreLocation::server(info));
    WaitWatch watch(server().conninfo);
    stations(state, locations, &watch);
    if (state.error_occurred())
        return;
    if (watch.failed) {
        state.SkipWithError("the wait watch's sample failed");
        return;
    }
    const WaitWatch::Waits saves = watch.waits(true);
    const WaitWatch::Waits asks = watch.waits(false);
    // Goal 0: a station's look-up is counted on rows of its own.
    state.counters["saves_waited_on_lookup"] = saves.onLookUp;
    state.counters["saves_waited_on_lookup_extension"] = saves.onLookUpExtension;
    state.counters["saves_waited_on_save"] = saves.onSave;
    state.counters["saves_waited_on_other"] = saves.onOther;
    state.counters["saves_waited_unknown"] = saves.ended;
    state.counters["asks_waited"] = double(asks.onLookUp + asks.onSave + asks.onOther);
    std::fprintf(stderr, "server_50_stations: locks the saves waited on: %s; the look-ups: %s\n",
                 watch.locksWaitedOn(true).c_str(), watch.locksWaitedOn(false).c_str());
    state.counters["watch_samples"] = double(watch.samples);
    const double seen = double(std::max<std::int64_t>(watch.saveSeen, 1));
    state.counters["save_seen_running"] = double(watch.saveRunning) / seen;
    state.counters["save_seen_on_wal"] = double(watch.saveOnWal) / seen;
    state.counters["save_seen_on_lock"] = double(watch.saveOnLock) / seen;
    state.counters["save_seen_on_other"] = double(watch.saveOnOther) / seen;
    state.counters["waited_on_open_lookup"] = waitsOnOpenLookUp(conninfos);
}
BENCHMARK(server_50_stations)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void sqlite_8_stations(benchmark::State &state)
{
    static QTemporaryDir folder;
    static const QString path = StoreFiles::createDatabase(folder.path(), {});
    stations(state, std::vector<StoreLocation>(8, StoreLocation::file(path)), nullptr);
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
