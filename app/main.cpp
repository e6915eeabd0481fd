// login-host: a demo host for the login control. It places one usrLogin on its window,
// beside its own "Continue" and "Exit" commands, and reads the control's members when one
// of them is used, as the simulation does. Continue is enabled once the control signals
// that it has finished.
//
//   login-host                          the window
//   login-host --screenshot FILE [--screen NAME] [--report-memory]
//                                       renders the control to a PNG and exits; NAME is
//                                       number, registered, new, form, form-end or finished;
//                                       --report-memory prints the peak resident size once
//                                       the screen is shown
//
// It uses the control as any host does, through the installed header alone; the database for
// its pictures comes from the officer's tool, candidate-db.

#include <prjDaro/usrLogin.h>

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// The sample trainee that `candidate-db init --sample` stores.
const QString kSampleNumber = QStringLiteral("123-45-6789");

// A number as this host prints it: every character before the last four digits hidden
// ("***-**-6789"), the dashes and blanks kept.
QString masked(const QString &number)
{
    QString hidden = number;
    int keep = 4;
    for (qsizetype i = hidden.size() - 1; i >= 0; --i) {
        const QChar c = hidden.at(i);
        if (c == QLatin1Char('-') || c == QLatin1Char(' '))
            continue;
        if (keep > 0 && c.isDigit())
            --keep;
        else
            hidden[i] = QLatin1Char('*');
    }
    return hidden;
}

QString outcomeJson(const usrLogin &control, const QString &command)
{
    QJsonObject outcome{
        {QStringLiteral("command"), command},
        {QStringLiteral("mstrSocialNumber"), masked(control.mstrSocialNumber)},
        {QStringLiteral("mblnGo"), control.mblnGo},
        {QStringLiteral("mblnExam"), control.mblnExam},
        {QStringLiteral("mstrLoginName"), control.mstrLoginName},
    };
    return QString::fromUtf8(QJsonDocument(outcome).toJson(QJsonDocument::Compact));
}

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

template<typename T> T *child(QWidget &control, const char *name)
{
    return control.findChild<T *>(QString::fromLatin1(name));
}

void enterNumber(usrLogin &control, const QString &number)
{
    child<QLineEdit>(control, "mskSocial")->setText(number);
    child<QPushButton>(control, "cmdOKSocial")->click();
    // The look-up runs off this thread; its answer comes through the event loop.
    while (control.isBusy()) {
        QApplication::processEvents();
        QThread::msleep(2);
    }
}

// The peak resident size of this process (VmHWM) in kB, -1 when unknown.
long peakResidentKb()
{
    long kb = -1;
    if (FILE *status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1)
                break;
        }
        std::fclose(status);
    }
    return kb;
}

// The officer's tool: beside this program when installed, in the build tree's tools folder, or
// on the PATH.
QString candidateDb()
{
    const QString here = QCoreApplication::applicationDirPath();
    for (const QString &path :
         {here + QStringLiteral("/candidate-db"), here + QStringLiteral("/../tools/candidate-db")}) {
        if (QFileInfo(path).isExecutable())
            return path;
    }
    return QStandardPaths::findExecutable(QStringLiteral("candidate-db"));
}

// A throw-away database holding the sample trainee in `folder`, recorded as this user's
// database folder, made by the officer's tool as an administrator would.
bool makeSampleDatabase(const QString &folder)
{
    const QString tool = candidateDb();
    if (tool.isEmpty()) {
        std::fputs("login-host: candidate-db not found: it makes the database for the picture\n", stderr);
        return false;
    }
    QProcess init;
    init.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    init.start(tool, {QStringLiteral("init"), folder, QStringLiteral("--sample"), QStringLiteral("--configure")});
    if (!init.waitForFinished(60000) || init.exitStatus() != QProcess::NormalExit || init.exitCode() != 0) {
        std::fprintf(stderr, "login-host: %s init did not make the sample database\n", qPrintable(tool));
        return false;
    }
    return true;
}

// Drives the real control to one of its screens, on a throw-away database holding the
// sample trainee.
int screenshot(const QString &file, const QString &screen, bool reportMemory)
{
    const QStringList screens{QStringLiteral("number"), QStringLiteral("registered"), QStringLiteral("new"),
                              QStringLiteral("form"),   QStringLiteral("form-end"),   QStringLiteral("finished")};
    if (!screens.contains(screen)) {
        std::fprintf(stderr, "login-host: unknown screen %s (one of %s)\n", qPrintable(screen),
                     qPrintable(screens.join(QStringLiteral(", "))));
        return 2;
    }
    QTemporaryDir folder;
    if (!makeSampleDatabase(folder.path()))
        return 1;

    usrLogin control;
    control.show();
    if (screen == QLatin1String("new")) {
        enterNumber(control, QStringLiteral("987-65-4321"));
    } else if (screen != QLatin1String("number")) {
        enterNumber(control, kSampleNumber);
        if (screen == QLatin1String("form") || screen == QLatin1String("form-end"))
            child<QPushButton>(control, "cmdViewReg")->click();
        if (screen == QLatin1String("form-end")) {
            // The form keeps the field with the focus in view: give it the last one first.
            child<QWidget>(control, "txtjuris")->setFocus(Qt::OtherFocusReason);
            QApplication::processEvents();
            auto *bar = child<QScrollBar>(control, "VScroll1");
            bar->setValue(bar->maximum());
        }
        if (screen == QLatin1String("finished"))
            child<QPushButton>(control, "cmdGoAhead")->click();
    }
    QApplication::processEvents();
    if (reportMemory)
        std::printf("VmHWM: %ld kB\n", peakResidentKb());
    if (!control.grab().save(file, "PNG")) {
        std::fprintf(stderr, "login-host: cannot write %s\n", qPrintable(file));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char *argv[])
{
    QString screenshotFile;
    QString screen = QStringLiteral("number");
    bool reportMemory = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg = argv[i];
        if (arg == "--screenshot" && i + 1 < argc) {
            screenshotFile = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == "--screen" && i + 1 < argc) {
            screen = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == "--report-memory") {
            reportMemory = true;
        } else if (arg == "--help" || arg == "-h") {
            std::puts("usage: login-host [--screenshot FILE [--screen number|registered|new|form|form-end|finished]"
                      " [--report-memory]]");
            return 0;
        }
    }
    if (!screenshotFile.isEmpty()) {
        // Pictures need no display, and must not touch the user's own setting.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    } else if (!hasDisplay()) {
        std::fputs("login-host: no display (DISPLAY and WAYLAND_DISPLAY are not set). Run it on a desktop, "
                   "under xvfb-run, or render a picture with: login-host --screenshot FILE\n",
                   stderr);
        return 2;
    }

    QApplication app(argc, argv);
    if (!screenshotFile.isEmpty())
        return screenshot(screenshotFile, screen, reportMemory);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Training simulation"));
    auto *control = new usrLogin(&window);
    auto *status = new QLabel(&window);
    auto *continueButton = new QPushButton(QStringLiteral("Continue"), &window);
    auto *exitButton = new QPushButton(QStringLiteral("Exit"), &window);
    auto *commands = new QHBoxLayout;
    commands->addWidget(status, 1);
    commands->addWidget(continueButton);
    commands->addWidget(exitButton);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(control);
    layout->addLayout(commands);

    // Continue waits for the control to finish; even then the simulation begins only for a
    // trainee who may take it.
    const QString notYet = QStringLiteral("The simulation can begin once you have logged in.");
    status->setText(notYet);
    continueButton->setEnabled(false);
    // Once the control is done, the keyboard waits on Continue: a trainee who goes on with
    // Space or Enter begins the simulation, never ends it.
    QObject::connect(control, &usrLogin::finished, continueButton, [continueButton, status] {
        continueButton->setEnabled(true);
        continueButton->setFocus(Qt::OtherFocusReason);
        status->clear();
    });
    QString command;
    QObject::connect(continueButton, &QPushButton::clicked, &app, [&] {
        if (control->mblnExam != -1) {
            status->setText(notYet);
            return;
        }
        command = QStringLiteral("continue");
        app.quit();
    });
    QObject::connect(exitButton, &QPushButton::clicked, &app, [&] {
        command = QStringLiteral("exit");
        app.quit();
    });
    window.show();
    const int rc = app.exec();
    std::puts(qPrintable(outcomeJson(*control, command.isEmpty() ? QStringLiteral("close") : command)));
    // Out at once: whatever the teardown after main does, the caller has the outcome.
    std::fflush(stdout);
    return rc;
}
