// Several stations on one database file at once: two to eight processes register trainees
// and change registrations (each their own, one that all of them change, and three that all
// of them race to register), as the control
// does, while one more station, the real control, sits on the viewing screen of that shared
// registration. No registration is lost or duplicated, and no call fails before the busy
// timeout has run out; a save that finds the number saved by another station since its
// look-up is refused and told (counted), never silently applied. The longest wait is reported.

#include "Reliability.h"

#include "platform/Settings.h"
#include "record/clsDatabaseAccess.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>

#include <memory>
#include <vector>

using namespace Reliability;

namespace {

constexpr int kTrainees = 6;
constexpr int kRounds = 4;
// Numbers that every station registers or changes each round, racing to register them first.
constexpr int kRaced = 3;

// Reads a child's standard output until it has said `line`.
bool waitForLine(QProcess &child, QByteArray &output, const QByteArray &line)
{
    QElapsedTimer timer;
    timer.start();
    while (!output.contains(line + '\n') && timer.elapsed() < 30000) {
        if (child.state() == QProcess::NotRunning)
            return false;
        child.waitForReadyRead(1000);
        output += child.readAllStandardOutput();
    }
    return output.contains(line + '\n');
}

}  // namespace

class StationsTest : public QObject
{
    Q_OBJECT

private slots:
    void stationsShareOneFile_data();
    void stationsShareOneFile();
};

void StationsTest::stationsShareOneFile_data()
{
    QTest::addColumn<int>("stations");
    for (int n : {2, 5, 8})
        QTest::addRow("%d stations", n) << n;
}

void StationsTest::stationsShareOneFile()
{
    QFETCH(int, stations);
    const int busyTimeout = dao::busyTimeoutMs();
    TempStation station;
    const QString path = station.databasePath();
    {
        clsDatabaseAccess store(path);
        FormValues form;
        fillForm(form, 0);
        QVERIFY(SaveRegistration(store, sharedNumber(), form));
    }

    QProcess viewer;
    QByteArray viewerOutput;
    viewer.start(program("RELIABILITY_STATION"),
                 {QStringLiteral("login"), sharedNumber(), QStringLiteral("cmdViewReg"), QStringLiteral("wait"),
                  QStringLiteral("cmdOK")});
    QVERIFY2(waitForLine(viewer, viewerOutput, "waiting"), qPrintable(masked(viewer.readAllStandardError())));

    std::vector<std::unique_ptr<QProcess>> children;
    std::vector<QByteArray> outputs(stations);
    const auto stopAll = qScopeGuard([&] {
        for (auto &child : children) {
            child->kill();
            child->waitForFinished();
        }
        viewer.kill();
        viewer.waitForFinished();
    });
    for (int k = 1; k <= stations; ++k) {
        auto child = std::make_unique<QProcess>();
        child->start(program("RELIABILITY_STATION"),
                     {QStringLiteral("station"), path, QString::number(k), QString::number(kTrainees),
                      QString::number(kRounds), QString::number(kRaced)});
        children.push_back(std::move(child));
    }
    for (int k = 0; k < stations; ++k)
        QVERIFY2(waitForLine(*children[k], outputs[k], "ready"),
                 qPrintable(masked(children[k]->readAllStandardError())));
    QElapsedTimer clock;
    clock.start();
    for (auto &child : children) {
        child->write("go\n");
        child->waitForBytesWritten();  // else it waits in the buffer until that child's turn below
    }
    for (int k = 0; k < stations; ++k) {
        QVERIFY(children[k]->waitForFinished(120000));
        outputs[k] += children[k]->readAllStandardOutput();
        QCOMPARE(children[k]->exitStatus(), QProcess::NormalExit);
        QCOMPARE(children[k]->exitCode(), 0);
        QVERIFY(!showsFullNumber(outputs[k] + children[k]->readAllStandardError()));
    }
    const qint64 elapsed = clock.elapsed();
    viewer.write("\n");
    QVERIFY(viewer.waitForFinished(30000));
    viewerOutput += viewer.readAllStandardOutput();

    // The viewer was never in the way, and logs in with the registration as it now stands.
    QCOMPARE(viewer.exitStatus(), QProcess::NormalExit);
    const QJsonObject seen = QJsonDocument::fromJson(viewerOutput.trimmed().split('\n').last()).object();
    QCOMPARE(seen.value("stoppedAt").toString(), QString());
    QCOMPARE(seen.value("mblnExam").toInt(), -1);
    QVERIFY2(seen.value("mstrLoginName").toString().startsWith(QLatin1String("Trainee Gen")),
             qPrintable(seen.value("mstrLoginName").toString()));

    DatabaseFile file(path);
    QCOMPARE(file.integrityCheck(), QStringLiteral("ok"));
    int expectedRows = 1;
    int operations = 0;
    int changedMeanwhile = 0;
    qint64 longest = 0;
    QString longestWhat;
    QList<int> sharedSaved{0};
    QMap<QString, QList<int>> racedSaved;
    QStringList timedOut;
    for (int k = 1; k <= stations; ++k) {
        const QJsonObject summary = QJsonDocument::fromJson(outputs[k - 1].trimmed().split('\n').last()).object();
        QCOMPARE(summary.value("station").toInt(), k);
        operations += summary.value("operations").toInt();
        changedMeanwhile += summary.value("changedMeanwhile").toInt();
        if (summary.value("longestWaitMs").toInteger() > longest) {
            longest = summary.value("longestWaitMs").toInteger();
            longestWhat = summary.value("longestWhat").toString();
        }
        for (const QJsonValue failure : summary.value("failures").toArray()) {
            const QJsonObject f = failure.toObject();
            const QString text = QString::fromUtf8(QJsonDocument(f).toJson(QJsonDocument::Compact));
            // A call may give up only once the busy timeout has run out.
            QVERIFY2(f.contains("elapsedMs") && f.value("elapsedMs").toInteger() >= busyTimeout,
                     qPrintable(QStringLiteral("station %1 failed before the busy timeout: %2").arg(k).arg(text)));
            timedOut << QStringLiteral("station %1: %2").arg(k).arg(text);
        }
        for (const QJsonValue g : summary.value("shared").toArray())
            sharedSaved << g.toInt();
        const QJsonObject raced = summary.value("raced").toObject();
        for (auto it = raced.begin(); it != raced.end(); ++it)
            for (const QJsonValue g : it.value().toArray())
                racedSaved[it.key()] << g.toInt();
        const QJsonObject saved = summary.value("saved").toObject();
        for (int index = 0; index < kTrainees; ++index) {
            const QString number = numberFor(k, index);
            const QList<CandidateRow> rows = file.rows(number);
            const QString what = QStringLiteral("station %1, trainee %2").arg(k).arg(index);
            if (!saved.contains(QString::number(index))) {
                QVERIFY2(rows.isEmpty(), qPrintable(what));  // its registration timed out
                continue;
            }
            ++expectedRows;
            QVERIFY2(rows.size() == 1, qPrintable(QStringLiteral("%1: %2 rows").arg(what).arg(rows.size())));
            QVERIFY2(rows.first() == expectedRow(number, saved.value(QString::number(index)).toInt()),
                     qPrintable(what + QStringLiteral(": not the last registration saved")));
        }
    }
    const QList<CandidateRow> shared = file.rows(sharedNumber());
    QCOMPARE(shared.size(), 1);
    const int sharedGeneration = generationOf(shared.first());
    QVERIFY2(sharedSaved.contains(sharedGeneration), qPrintable(QString::number(sharedGeneration)));
    QVERIFY(shared.first() == expectedRow(sharedNumber(), sharedGeneration));
    // A number registered by several stations at once: one row, one of the registrations saved.
    for (int r = 0; r < kRaced; ++r) {
        const QList<CandidateRow> rows = file.rows(sharedNumber(r));
        QVERIFY2(racedSaved.contains(QString::number(r)), "no station registered a raced number");
        QCOMPARE(rows.size(), 1);
        const int generation = generationOf(rows.first());
        QVERIFY(racedSaved.value(QString::number(r)).contains(generation));
        QVERIFY(rows.first() == expectedRow(sharedNumber(r), generation));
        ++expectedRows;
    }
    QCOMPARE(file.rowCount(), expectedRows);

    qInfo("%d stations and a viewer: %d operations in %.1f s, longest wait %lld ms (%s), busy timeout %d ms, "
          "%lld calls timed out, %d saves refused as changed meanwhile",
          stations, operations, elapsed / 1000.0, longest, qPrintable(longestWhat), busyTimeout,
          qint64(timedOut.size()), changedMeanwhile);
    for (const QString &t : timedOut)
        qWarning("%s", qPrintable(t));
}

QTEST_GUILESS_MAIN(StationsTest)
#include "reliability_stations_test.moc"
