// The control on the offscreen platform: first paint, the number screen's OK against a
// table of 100,000 trainees, and one keystroke in the position list that fits no entry.

#include "BenchData.h"
#include "officer/StoreFiles.h"

#include "db/Database.h"
#include "db/Workspace.h"
#include "platform/Settings.h"
#include "record/CandidateSchema.h"
#ifdef PRJDARO_BENCH_SERVER
#include "BenchServer.h"
#endif

#include <prjDaro/MessageBox.h>
#include <prjDaro/usrLogin.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

using namespace BenchData;

namespace {

constexpr std::int64_t kOkRows = 100000;

double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Counts the paint events of the widgets it watches, and those of every widget of a window.
class PaintCounter : public QObject
{
public:
    void watch(QWidget *widget)
    {
        widget->installEventFilter(this);
        m_counts.insert(widget, 0);
    }
    // Through the application, which sees the events of every widget, children made later too.
    void watchWindow(QWidget *window)
    {
        qApp->installEventFilter(this);
        m_window = window;
    }
    int count(QObject *widget) const { return m_counts.value(widget); }
    // Paint events received by any widget of the watched window.
    int windowCount() const { return m_windowCount; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        if (const auto it = m_counts.find(watched); it != m_counts.end())
            ++it.value();
        if (m_window && watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == m_window)
            ++m_windowCount;
        return false;
    }

private:
    QHash<QObject *, int> m_counts;
    QWidget *m_window = nullptr;
    int m_windowCount = 0;
};

// Processes events until `done` holds, for at most two seconds.
template<typename Predicate> bool processUntil(Predicate done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.hasExpired(2000))
            return false;
        QApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

template<typename T> T *child(QWidget *control, const char *name)
{
    return control->findChild<T *>(QString::fromLatin1(name));
}

// Message boxes would wait for a click; none is expected on these paths.
class NoBoxes : public MessageBoxInterface
{
public:
    Answer show(QWidget *, const QString &, const QString &, Icon, Buttons) override { return Answer::No; }
};
NoBoxes g_noBoxes;

// A control made, shown and painted for the first time.
std::unique_ptr<usrLogin> shownControl(PaintCounter &paints)
{
    auto control = std::make_unique<usrLogin>();
    control->setMessageBox(&g_noBoxes);
    paints.watchWindow(control.get());
    control->show();
    processUntil([&] { return paints.windowCount() > 0; });
    return control;
}

void first_paint(benchmark::State &state)
{
    // Warm: the fonts, styles and the platform's first window are made outside the timing.
    for (int i = 0; i < 3; ++i) {
        PaintCounter paints;
        shownControl(paints);
    }
    for (auto _ : state) {
        PaintCounter paints;
        const auto start = std::chrono::steady_clock::now();
        auto control = std::make_unique<usrLogin>();
        paints.watchWindow(control.get());
        control->show();
        // The pass of event processing that painted the window has painted all of it.
        const bool painted = processUntil([&] { return paints.windowCount() > 0; });
        state.SetIterationTime(seconds(std::chrono::steady_clock::now() - start));
        if (!painted) {
            state.SkipWithError("the control was never painted");
            break;
        }
        control.reset();
        QApplication::processEvents();
    }
}
BENCHMARK(first_paint)->UseManualTime()->Unit(benchmark::kMillisecond);

// Whether a panel has been painted since this began to watch: the panel's own area may be all
// covered by its children, so any of them counts.
struct PanelPaints
{
    explicit PanelPaints(QWidget *watched) : panel(watched), parts(watched->findChildren<QWidget *>())
    {
        counter.watch(panel);
        for (QWidget *part : parts)
            counter.watch(part);
    }
    bool painted() const
    {
        int total = counter.count(panel);
        for (QWidget *part : parts)
            total += counter.count(part);
        return total > 0;
    }
    QWidget *panel;
    QList<QWidget *> parts;
    PaintCounter counter;
};

// From the click on OK, with a registered number typed, until the found-trainee panel has
// been painted; the store opens the 100,000-row table anew each time, as the control does.
void ok_to_panel(benchmark::State &state)
{
    Settings::setDatabaseFolder(databaseFolder(kOkRows));
    const QString number = QString::fromStdString(numberOf(kOkRows / 3));
    for (auto _ : state) {
        PaintCounter paints;
        auto control = shownControl(paints);
        if (paints.windowCount() == 0) {
            state.SkipWithError("the control was never painted");
            break;
        }
        auto *panel = child<QWidget>(control.get(), "pctRegStudent");
        auto *ok = child<QPushButton>(control.get(), "cmdOKSocial");
        PanelPaints panelPaints(panel);
        child<QLineEdit>(control.get(), "mskSocial")->setText(number);
        QApplication::processEvents();

        const auto start = std::chrono::steady_clock::now();
        ok->click();
        const bool shown = processUntil([&] { return panel->isVisible() && panelPaints.painted(); });
        state.SetIterationTime(seconds(std::chrono::steady_clock::now() - start));
        if (!shown || child<QWidget>(control.get(), "lblName")->property("text").toString().trimmed().isEmpty()) {
            state.SkipWithError("the found-trainee panel did not show the trainee");
            break;
        }
        control.reset();
        QApplication::processEvents();
    }
}
BENCHMARK(ok_to_panel)->UseManualTime()->Unit(benchmark::kMillisecond);

// One key typed into txtcur_pos when its text is "1": "1x" fits none of the 288 entries, so
// the completion scans them all and the keystroke is taken back. Counted: the CPU time of
// delivering the press and the release (completion and applying it to the combo box), and
// the paint events of the combo box and its line edit once pending events have run.
void keystroke_no_match(benchmark::State &state)
{
    const QString folder = QDir(dataFolder()).filePath(QStringLiteral("keystroke"));
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    StoreFiles::createDatabase(folder, {.shared = false, .sample = true});
    Settings::setDatabaseFolder(folder);

    PaintCounter shownPaints;
    auto control = shownControl(shownPaints);
    control->activateWindow();
    if (!QTest::qWaitForWindowActive(control.get()))
        state.SkipWithError("the window did not become active");
    child<QLineEdit>(control.get(), "mskSocial")->setText(QStringLiteral("987-65-4321"));
    child<QPushButton>(control.get(), "cmdOKSocial")->click();
    child<QPushButton>(control.get(), "cmdRegisterNew")->click();
    auto *combo = child<QComboBox>(control.get(), "txtcur_pos");
    QLineEdit *edit = combo->lineEdit();
    if (!combo->isEnabled())
        state.SkipWithError("the form is not enabled");
    // The position list sits low on the form: scrolled into view, so that it is drawn.
    auto *bar = child<QScrollBar>(control.get(), "VScroll1");
    bar->setValue(bar->maximum());
    combo->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    if (edit->visibleRegion().isEmpty() || !combo->hasFocus())
        state.SkipWithError("the position list is not in view or has no focus");

    const auto type = [combo](Qt::Key key, const QString &text) {
        QTest::sendKeyEvent(QTest::Press, combo, key, text, Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, combo, key, text, Qt::NoModifier);
    };
    type(Qt::Key_1, QStringLiteral("1"));  // completes to the first entry opening with "1"
    type(Qt::Key_X, QStringLiteral("x"));  // "1x" fits nothing: taken back to "1"
    QApplication::processEvents();
    if (edit->text() != QLatin1String("1"))
        state.SkipWithError(qPrintable(QStringLiteral("unexpected text '%1' before timing").arg(edit->text())));

    PaintCounter paints;
    paints.watch(combo);
    paints.watch(edit);
    double cpu = 0;
    double releaseCpu = 0;
    std::int64_t keys = 0;
    int repaints = 0;
    for (auto _ : state) {
        const double before = cpuSeconds();
        QTest::sendKeyEvent(QTest::Press, combo, Qt::Key_X, QStringLiteral("x"), Qt::NoModifier);
        const double pressed = cpuSeconds();
        QTest::sendKeyEvent(QTest::Release, combo, Qt::Key_X, QStringLiteral("x"), Qt::NoModifier);
        const double released = cpuSeconds();
        cpu += released - before;
        releaseCpu += released - pressed;
        ++keys;
        const int painted = paints.count(edit) + paints.count(combo);
        QApplication::processEvents();
        if (paints.count(edit) + paints.count(combo) > painted)
            ++repaints;
    }
    if (edit->text() != QLatin1String("1"))
        state.SkipWithError(qPrintable(QStringLiteral("unexpected text '%1' after timing").arg(edit->text())));
    if (keys > 0) {
        state.counters["cpu_us_per_key"] = cpu / double(keys) * 1e6;
        // The release alone: the completion and applying its result to the box.
        state.counters["release_cpu_us_per_key"] = releaseCpu / double(keys) * 1e6;
        // Passes of processing in which anything of the box was painted, per keystroke, and the
        // paint events each widget received.
        state.counters["repaints_per_key"] = double(repaints) / double(keys);
        state.counters["edit_paints_per_key"] = double(paints.count(edit)) / double(keys);
        state.counters["combo_paints_per_key"] = double(paints.count(combo)) / double(keys);
    }
}
BENCHMARK(keystroke_no_match)->Unit(benchmark::kMicrosecond);

#ifdef PRJDARO_BENCH_SERVER

// Processes events for `ms` milliseconds, as the time between a trainee's keys.
void pause(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!timer.hasExpired(ms))
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct TraineeTimes
{
    double ok = 0;
    double save = 0;
};

// One trainee at a new control: the number typed key by key at a brisk pace (60 ms a digit),
// then OK, from the click until the found-trainee panel is painted; View, Make Changes, a new
// city, then Save, from the click until the finished screen is painted.
std::optional<TraineeTimes> trainee(const std::string &number, const QString &city, bool connectAtOk)
{
    PaintCounter paints;
    auto control = shownControl(paints);
    auto *field = child<QLineEdit>(control.get(), "mskSocial");
    field->setFocus(Qt::OtherFocusReason);
    for (const char c : number) {
        if (c == '-')
            continue;
        QTest::keyClick(field, c);
        pause(60);
    }
    if (field->text() != QString::fromStdString(number))
        return std::nullopt;
    // Nothing opened ahead or kept: OK opens the connection itself.
    if (connectAtOk)
        dao::DBEngine::instance().Workspaces(0).Close();
    TraineeTimes times;
    auto *panel = child<QWidget>(control.get(), "pctRegStudent");
    {
        PanelPaints shown(panel);
        const auto start = std::chrono::steady_clock::now();
        child<QPushButton>(control.get(), "cmdOKSocial")->click();
        if (!processUntil([&] { return panel->isVisible() && shown.painted(); }))
            return std::nullopt;
        times.ok = seconds(std::chrono::steady_clock::now() - start);
    }
    child<QPushButton>(control.get(), "cmdViewReg")->click();
    child<QPushButton>(control.get(), "cmdEditRegistration")->click();
    child<QLineEdit>(control.get(), "txth_city")->setText(city);
    QApplication::processEvents();
    auto *view = child<QWidget>(control.get(), "cmdViewReg");
    {
        PanelPaints shown(panel);
        const auto start = std::chrono::steady_clock::now();
        child<QPushButton>(control.get(), "cmdSave")->click();
        if (!processUntil([&] { return panel->isVisible() && !view->isVisible() && shown.painted(); }))
            return std::nullopt;
        times.save = seconds(std::chrono::steady_clock::now() - start);
    }
    if (control->mblnExam != -1)
        return std::nullopt;
    control.reset();
    QApplication::processEvents();
    return times;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The trainees of one process, as the demo host has them: the first trainee of a fresh process
// (the database driver, TLS and the connection all still to be set up), then the next one at a
// new control of the same process. `way` 0: the store the setting names (the file); 1: the
// server, as the control is (opened while the number is typed, kept for the next control); 2: the
// server with nothing opened ahead or kept (OK connects: the control as it was). Prints each
// trainee's OK and Save times in seconds on one line.
int traineesOfOneProcess(int way, const std::vector<std::string> &numbers)
{
    QStringList line;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const auto times = trainee(numbers[i], QStringLiteral("City%1").arg(numbers[i].c_str()), way == 2);
        if (!times)
            return 1;
        line << QString::number(times->ok, 'g', 9) << QString::number(times->save, 'g', 9);
    }
    std::puts(qPrintable(line.join(QLatin1Char(' '))));
    return 0;
}

// Trainees in turns on the local file (a copy of the 100,000-row table) and on the TLS server
// holding the same rows, logged in as the station's role (scram-sha-256, the certificate and its
// name verified), each way a new process of this program (traineesOfOneProcess) running two
// trainees. Each figure is the median over the rounds; the ratios are server/file.
void pair_trainee_file_server(benchmark::State &state)
{
    static const QString fileFolder = QFileInfo(workingCopy(kOkRows, QStringLiteral("trainee"))).path();
    static const QString station = BenchServer::tlsStation();
    const std::vector<std::string> numbers = storedNumbers(kOkRows, 256);
    constexpr int kWays = 3;
    // [way][trainee of the process: first, next] for OK and Save.
    std::vector<double> ok[kWays][2];
    std::vector<double> save[kWays][2];
    std::size_t next = 0;
    for (auto _ : state) {
        for (int k = 0; k < kWays; ++k) {
            const int way = int((k + next) % kWays);
            Settings::setDatabaseFolder(fileFolder);
            Settings::setDatabaseServer(way == 0 ? QString() : station);
            QStringList arguments{QStringLiteral("--trainees"), QString::number(way)};
            for (int t = 0; t < 2; ++t)
                arguments << QString::fromStdString(
                    numbers[(next * kWays * 2 + std::size_t(k * 2 + t)) % numbers.size()]);
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(QCoreApplication::applicationFilePath(), arguments);
            const bool done
                = child.waitForFinished(60000) && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
            const QStringList figures
                = QString::fromLatin1(child.readAllStandardOutput()).simplified().split(QLatin1Char(' '));
            if (!done || figures.size() != 4) {
                state.SkipWithError("a trainee did not reach the finished screen");
                Settings::setDatabaseServer(QString());
                return;
            }
            for (int t = 0; t < 2; ++t) {
                ok[way][t].push_back(figures[t * 2].toDouble());
                save[way][t].push_back(figures[t * 2 + 1].toDouble());
            }
        }
        ++next;
    }
    Settings::setDatabaseServer(QString());
    const char *wayNames[kWays] = {"file", "server", "server_at_ok"};
    const char *traineeNames[2] = {"first", "next"};
    for (int way = 0; way < kWays; ++way) {
        for (int t = 0; t < 2; ++t) {
            const std::string suffix = std::string(wayNames[way]) + "_" + traineeNames[t];
            state.counters["ok_" + suffix + "_ms"] = median(ok[way][t]) * 1e3;
            state.counters["save_" + suffix + "_ms"] = median(save[way][t]) * 1e3;
            if (way > 0) {
                state.counters["ok_ratio_" + suffix] = median(ok[way][t]) / median(ok[0][t]);
                state.counters["save_ratio_" + suffix] = median(save[way][t]) / median(save[0][t]);
            }
        }
    }
}
BENCHMARK(pair_trainee_file_server)->Iterations(10)->Unit(benchmark::kMillisecond);

#endif

}  // namespace

int main(int argc, char **argv)
{
    // Offscreen, and a settings folder of its own under the build folder.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString config = QDir(dataFolder()).filePath(QStringLiteral("config"));
    QDir().mkpath(config);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));

    QApplication app(argc, argv);
#ifdef PRJDARO_BENCH_SERVER
    if (argc >= 3 && qstrcmp(argv[1], "--trainees") == 0)
        return traineesOfOneProcess(std::atoi(argv[2]), std::vector<std::string>(argv + 3, argv + argc));
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    databaseFolder(kOkRows);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
