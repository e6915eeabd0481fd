// The server killed in the middle of saves: a station process changes registrations on the
// server in a loop, as the control saves them, and the server is stopped in immediate mode
// (its processes quit at once, no checkpoint: a crash) at a random moment, then started again,
// again and again (SIGQUIT to the postmaster: pg_ctl's immediate mode without its start-up time). After every restart
// each number has exactly one complete registration, the one last committed or the one being saved. RELIABILITY_KILLS
// sets the number of kills (100 when unset); RELIABILITY_SEED repeats a run.

#include "Reliability.h"

#include "platform/Settings.h"
#include "record/clsDatabaseAccess.h"
#include "support/TestServer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <random>

using namespace Reliability;

namespace {

constexpr int kTrainees = 4;

struct ChildLog
{
    int lastGeneration = 0;
    int inFlightIndex = -1;  // the save begun and not reported done (it may have committed)
    int inFlightGeneration = -1;
    int done = 0;
    QStringList problems;
};

ChildLog readLog(const QByteArray &output, QList<int> &committed)
{
    ChildLog log;
    for (const QByteArray &line : output.split('\n')) {
        const QList<QByteArray> words = line.trimmed().split(' ');
        if (words.size() == 3 && (words[0] == "begin" || words[0] == "done" || words[0] == "failed")) {
            const int index = words[1].toInt();
            const int generation = words[2].toInt();
            if (index < 0 || index >= committed.size()) {
                log.problems << QString::fromUtf8(line);
                continue;
            }
            log.lastGeneration = std::max(log.lastGeneration, generation);
            if (words[0] == "begin") {
                log.inFlightIndex = index;
                log.inFlightGeneration = generation;
            } else if (words[0] == "done") {
                committed[index] = generation;
                log.inFlightIndex = -1;
                ++log.done;
            }
            // "failed": the server went away during the save; its commit may have landed.
        } else if (line.startsWith("lost")) {
            log.problems << QString::fromUtf8(line);
        }
        // "error ...": the next open found the server gone, as it must.
    }
    return log;
}

}  // namespace

class ServerCrashTest : public QObject
{
    Q_OBJECT

private slots:
    void killedServerKeepsOneCompleteRegistration();
};

void ServerCrashTest::killedServerKeepsOneCompleteRegistration()
{
    const int kills
        = qEnvironmentVariableIsSet("RELIABILITY_KILLS") ? qEnvironmentVariableIntValue("RELIABILITY_KILLS") : 100;
    const quint32 seed = qEnvironmentVariableIsSet("RELIABILITY_SEED")
        ? quint32(qEnvironmentVariableIntValue("RELIABILITY_SEED"))
        : std::random_device()();
    std::mt19937 random(seed);
    // The child opens a store for every change, as the control does at each OK, and opening
    // takes longer than saving: the kill waits for the child's n-th save to begin, then a few
    // milliseconds more, a save's length.
    std::uniform_int_distribution<int> saveToCut(1, 4);
    std::uniform_int_distribution<int> delayUs(0, 4000);

    TestServer server;
    const QString conninfo = server.createCandidateDatabase();
    const StoreLocation location = StoreLocation::server(conninfo);
    {
        clsDatabaseAccess store(location);
        for (int index = 0; index < kTrainees; ++index) {
            FormValues form;
            fillForm(form, 0);
            QVERIFY(SaveRegistration(store, numberFor(0, index), form));
        }
    }

    QList<int> committed(kTrainees, 0);
    int nextGeneration = 1;
    int cutMidSave = 0;
    int savesDone = 0;
    int violations = 0;
    QStringList firstViolations;
    const auto violation = [&](int kill, const QString &what) {
        ++violations;
        if (firstViolations.size() < 10)
            firstViolations << QStringLiteral("kill %1: %2").arg(kill).arg(what);
    };

    QElapsedTimer clock;
    clock.start();
    for (int kill = 0; kill < kills; ++kill) {
        QProcess child;
        child.start(program("RELIABILITY_STATION"),
                    // As a station's role: no right on the table, only its functions.
                    {QStringLiteral("save-loop"), QStringLiteral("server:") + TestServer::asStation(conninfo),
                     QString::number(kTrainees), QString::number(nextGeneration)});
        QVERIFY2(child.waitForStarted(10000), qPrintable(child.errorString()));
        QByteArray output;
        const int cut = saveToCut(random);
        while (output.count("begin ") < cut && child.state() == QProcess::Running) {
            child.waitForReadyRead(10000);
            output += child.readAllStandardOutput();
        }
        QThread::usleep(delayUs(random));
        server.crash();
        child.kill();
        child.waitForFinished(10000);
        output += child.readAllStandardOutput();

        const ChildLog log = readLog(output, committed);
        for (const QString &problem : log.problems)
            violation(kill, QStringLiteral("the child said: %1").arg(masked(problem.toUtf8())));
        savesDone += log.done;
        nextGeneration = std::max(nextGeneration, log.lastGeneration + 1);
        if (log.inFlightIndex >= 0)
            ++cutMidSave;

        server.start();
        QList<CandidateRow> seenByStore(kTrainees);
        try {
            clsDatabaseAccess store(location);
            for (int index = 0; index < kTrainees; ++index) {
                store.setSocialNumber(numberFor(0, index));
                if (store.found())
                    seenByStore[index] = store.recRef().currentRow();
            }
        } catch (const std::exception &error) {
            violation(kill,
                      QStringLiteral("the store cannot read the server: ") + QString::fromLocal8Bit(error.what()));
        }
        DatabaseFile table(location);
        if (table.rowCount() != kTrainees)
            violation(kill, QStringLiteral("%1 rows for %2 trainees").arg(table.rowCount()).arg(kTrainees));
        for (int index = 0; index < kTrainees; ++index) {
            const QString number = numberFor(0, index);
            const QString shown = Privacy::maskNumber(number);
            const QList<CandidateRow> rows = table.rows(number);
            if (rows.size() != 1) {
                violation(kill, QStringLiteral("%1 has %2 registrations").arg(shown).arg(rows.size()));
                continue;
            }
            const int stored = generationOf(rows.first());
            const bool isNew = index == log.inFlightIndex && stored == log.inFlightGeneration;
            if (stored != committed[index] && !isNew)
                violation(
                    kill,
                    QStringLiteral("%1 holds generation %2, expected %3").arg(shown).arg(stored).arg(committed[index]));
            else if (rows.first() != expectedRow(number, stored))
                violation(kill, QStringLiteral("%1 holds an incomplete registration").arg(shown));
            else if (seenByStore[index] != rows.first())
                violation(kill, QStringLiteral("the store does not find %1's registration").arg(shown));
            if (isNew)
                committed[index] = stored;
        }
    }

    qInfo("%d server kills (seed %u) in %.1f s: %d cut a save in flight, %d saves completed, %d violations", kills,
          seed, clock.elapsed() / 1000.0, cutMidSave, savesDone, violations);
    QVERIFY2(violations == 0, qPrintable(firstViolations.join(QLatin1Char('\n'))));
    QVERIFY(cutMidSave > 0);
}

QTEST_GUILESS_MAIN(ServerCrashTest)
#include "reliability_server_crash_test.moc"
