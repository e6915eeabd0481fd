// Saves of changed registrations killed at random moments: a child process runs the save the
// control uses against a real database file, and is killed (SIGKILL) again and again. After
// every kill each number has exactly one complete registration, the old one or the new one,
// and the file passes SQLite's integrity check. RELIABILITY_KILLS sets the number of kills
// (200 when unset); RELIABILITY_SEED repeats a run.

#include "Reliability.h"
#include "officer/StoreFiles.h"

#include "platform/Settings.h"
#include "record/clsDatabaseAccess.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <random>

using namespace Reliability;

namespace {

constexpr int kTrainees = 4;

// What the child said before it was killed: the highest generation it used, how many saves
// it reported done, and the save it had begun and not reported done.
struct ChildLog
{
    int lastGeneration = 0;
    int inFlightIndex = -1;
    int inFlightGeneration = -1;
    int done = 0;
    QStringList problems;
};

// Reads the child's lines; a save it reported done becomes its trainee's committed generation.
ChildLog readLog(const QByteArray &output, QList<int> &committed)
{
    ChildLog log;
    for (const QByteArray &line : output.split('\n')) {
        const QList<QByteArray> words = line.trimmed().split(' ');
        if (words.size() == 3 && (words[0] == "begin" || words[0] == "done") && words[1].toInt() >= 0
            && words[1].toInt() < committed.size()) {
            const int index = words[1].toInt();
            const int generation = words[2].toInt();
            log.lastGeneration = std::max(log.lastGeneration, generation);
            if (words[0] == "begin") {
                log.inFlightIndex = index;
                log.inFlightGeneration = generation;
            } else {
                committed[index] = generation;
                log.inFlightIndex = -1;
                ++log.done;
            }
        } else if (!line.trimmed().isEmpty() && line.trimmed() != "ready") {
            log.problems << QString::fromUtf8(line.trimmed());
        }
    }
    return log;
}

}  // namespace

class CrashTest : public QObject
{
    Q_OBJECT

private slots:
    void killedSavesKeepOneCompleteRegistration();
};

void CrashTest::killedSavesKeepOneCompleteRegistration()
{
    const int kills
        = qEnvironmentVariableIsSet("RELIABILITY_KILLS") ? qEnvironmentVariableIntValue("RELIABILITY_KILLS") : 200;
    const quint32 seed = qEnvironmentVariableIsSet("RELIABILITY_SEED")
        ? quint32(qEnvironmentVariableIntValue("RELIABILITY_SEED"))
        : std::random_device()();
    std::mt19937 random(seed);
    // Long enough to reach every step of several saves, short enough to cut most of them.
    std::uniform_int_distribution<int> delayUs(0, 60000);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = StoreFiles::createDatabase(folder.path(), {});
    const QString journal = path + QStringLiteral("-journal");
    const auto fileMode = QFileInfo(path).permissions();
    {
        clsDatabaseAccess store(path);
        for (int index = 0; index < kTrainees; ++index) {
            FormValues form;
            fillForm(form, 0);
            QVERIFY(SaveRegistration(store, numberFor(0, index), form));
        }
    }

    QList<int> committed(kTrainees, 0);
    int nextGeneration = 1;
    int cutMidSave = 0;
    int hotJournals = 0;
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
                    {QStringLiteral("save-loop"), path, QString::number(kTrainees), QString::number(nextGeneration)});
        QVERIFY2(child.waitForStarted(10000), qPrintable(child.errorString()));
        QByteArray output;
        while (!output.contains("ready\n") && child.state() == QProcess::Running) {
            child.waitForReadyRead(10000);
            output += child.readAllStandardOutput();
        }
        QThread::usleep(delayUs(random));
        child.kill();  // SIGKILL
        child.waitForFinished(10000);
        output += child.readAllStandardOutput();
        if (child.exitStatus() != QProcess::CrashExit)
            violation(kill, QStringLiteral("the child ended on its own: %1").arg(masked(child.readAllStandardError())));

        const ChildLog log = readLog(output, committed);
        for (const QString &problem : log.problems)
            violation(kill, QStringLiteral("the child said: %1").arg(problem));
        savesDone += log.done;
        nextGeneration = std::max(nextGeneration, log.lastGeneration + 1);
        if (log.inFlightIndex >= 0)
            ++cutMidSave;
        if (QFileInfo::exists(journal)) {
            ++hotJournals;
            if (QFileInfo(journal).permissions() != fileMode)
                violation(kill, QStringLiteral("the journal's mode differs from the database file's"));
        }

        // The control's own store opens the file first, as the station's next login would, and
        // rolls back a cut save; then the test's own connection looks at every row.
        QList<CandidateRow> seenByStore(kTrainees);
        try {
            clsDatabaseAccess store(path);
            for (int index = 0; index < kTrainees; ++index) {
                store.setSocialNumber(numberFor(0, index));
                if (store.found())
                    seenByStore[index] = store.recRef().currentRow();
            }
        } catch (const std::exception &error) {
            violation(kill, QStringLiteral("the store cannot read the file: ") + QString::fromLocal8Bit(error.what()));
        }
        DatabaseFile file(path);
        const QString integrity = file.integrityCheck();
        if (integrity != QLatin1String("ok"))
            violation(kill, QStringLiteral("integrity check: %1").arg(integrity));
        if (file.rowCount() != kTrainees)
            violation(kill, QStringLiteral("%1 rows for %2 trainees").arg(file.rowCount()).arg(kTrainees));
        for (int index = 0; index < kTrainees; ++index) {
            const QString number = numberFor(0, index);
            const QString masked = Privacy::maskNumber(number);
            const QList<CandidateRow> rows = file.rows(number);
            if (rows.size() != 1) {
                violation(kill, QStringLiteral("%1 has %2 registrations").arg(masked).arg(rows.size()));
                continue;
            }
            const int stored = generationOf(rows.first());
            const bool isNew = index == log.inFlightIndex && stored == log.inFlightGeneration;
            if (stored != committed[index] && !isNew)
                violation(kill,
                          QStringLiteral("%1 holds generation %2, expected %3 (or %4, being saved)")
                              .arg(masked)
                              .arg(stored)
                              .arg(committed[index])
                              .arg(index == log.inFlightIndex ? log.inFlightGeneration : -1));
            else if (rows.first() != expectedRow(number, stored))
                violation(kill, QStringLiteral("%1 holds an incomplete registration").arg(masked));
            else if (seenByStore[index] != rows.first())
                violation(kill, QStringLiteral("the store does not find %1's registration").arg(masked));
            if (isNew)
                committed[index] = stored;  // committed, killed before it could say so
        }
    }

    qInfo("%d kills (seed %u) in %.1f s: %d cut a save in flight, %d left a hot journal, %d saves completed, "
          "%d violations",
          kills, seed, clock.elapsed() / 1000.0, cutMidSave, hotJournals, savesDone, violations);
    QVERIFY2(violations == 0, qPrintable(firstViolations.join(QLatin1Char('\n'))));
    // The kills must have landed inside saves, or the test proves nothing.
    QVERIFY(cutMidSave > 0);
}

QTEST_GUILESS_MAIN(CrashTest)
#include "reliability_crash_test.moc"
