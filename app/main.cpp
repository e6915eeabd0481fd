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
//   login-host ... --palette dark|contrast --font-size PT
//                                       a host's dark or high-contrast palette, a larger
//                                       application font (Qt's own -style NAME and
//                                       -stylesheet FILE work as in any Qt program)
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
#include <QMessageBox>
#include <QPalette>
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
// With `inHost`, the picture shows the control in a window of the host's, beside the host's
// own text (to compare the control with the host's palette and fonts).
int screenshot(const QString &file, const QString &screen, bool reportMemory, bool inHost)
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

    QWidget host;
    usrLogin control;
    QWidget *shown = &control;
    if (inHost) {
        auto *layout = new QVBoxLayout(&host);
        layout->addWidget(&control);
        layout->addWidget(new QLabel(QStringLiteral("The host's own text, in the host's palette and font"), &host));
        shown = &host;
    }
    shown->show();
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
    if (!shown->grab().save(file, "PNG")) {
        std::fprintf(stderr, "login-host: cannot write %s\n", qPrintable(file));
        return 1;
    }
    return 0;
}

}  // namespace

// The palettes hosts use, for trying the control under them.
QPalette hostPalette(const QString &name)
{
    QPalette p = QApplication::palette();
    const bool dark = name == QLatin1String("dark");
    const QColor window = dark ? QColor(49, 54, 59) : QColor(Qt::black);
    const QColor base = dark ? QColor(35, 38, 41) : QColor(Qt::black);
    const QColor text = dark ? QColor(239, 240, 241) : QColor(Qt::white);
    for (const auto role : {QPalette::Window, QPalette::Button, QPalette::AlternateBase})
        p.setColor(role, window);
    p.setColor(QPalette::Base, base);
    for (const auto role : {QPalette::WindowText, QPalette::ButtonText})
        p.setColor(role, text);
    p.setColor(QPalette::Text, dark ? text : QColor(Qt::yellow));
    p.setColor(QPalette::Highlight, dark ? QColor(61, 174, 233) : QColor(Qt::cyan));
    p.setColor(QPalette::HighlightedText, dark ? QColor(252, 252, 252) : QColor(Qt::black));
    return p;
}

int main(int argc, char *argv[])
{
    QString screenshotFile;
    QString palette;
    double fontSize = 0;
    QString screen = QStringLiteral("number");
    bool reportMemory = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg = argv[i];
        if (arg == "--screenshot" && i + 1 < argc) {
            screenshotFile = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == "--screen" && i + 1 < argc) {
            screen = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == "--palette" && i + 1 < argc) {
            palette = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == "--font-size" && i + 1 < argc) {
            fontSize = QByteArray(argv[++i]).toDouble();
        } else if (arg == "--report-memory") {
            reportMemory = true;
        } else if (arg == "--help" || arg == "-h") {
            std::puts("usage: login-host [--screenshot FILE [--screen number|registered|new|form|form-end|finished]"
                      " [--report-memory]] [--palette dark|contrast] [--font-size PT]");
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
    if (palette == QLatin1String("dark") || palette == QLatin1String("contrast"))
        QApplication::setPalette(hostPalette(palette));
    if (fontSize > 0) {
        QFont font = QApplication::font();
        font.setPointSizeF(fontSize);
        QApplication::setFont(font);
    }
    if (!screenshotFile.isEmpty())
        return screenshot(screenshotFile, screen, reportMemory,
                          !palette.isEmpty() || fontSize > 0 || !app.styleSheet().isEmpty());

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
    const QString notYet
        = QCoreApplication::translate("login-host", "The simulation can begin once you have logged in.");
    status->setText(notYet);
    continueButton->setEnabled(false);
    // Once the control is done, the keyboard waits on Continue: a trainee who goes on with
    // Space or Enter begins the simulation, never ends it.
    qint16 outcome = -1;
    QObject::connect(control, &usrLogin::finished, continueButton, [continueButton, status, &outcome](qint16 how) {
        outcome = how;
        continueButton->setEnabled(true);
        continueButton->setFocus(Qt::OtherFocusReason);
        status->clear();
    });
    QString command;
    QObject::connect(continueButton, &QPushButton::clicked, &app, [&] {
        if (control->mblnExam != -1) {
            // Pressing Continue must not seem to do nothing: the trainee is told why, in a box
            // that a screen reader reads as it opens.
            const QString why = outcome == 2
                ? QCoreApplication::translate("login-host",
                                              "You quit the registration, so the simulation cannot "
                                              "begin. Click 'Exit' to end.")
                : QCoreApplication::translate("login-host",
                                              "An error ended the registration, so the simulation "
                                              "cannot begin. Click 'Exit' to end.");
            status->setText(why);
            QMessageBox::information(&window, window.windowTitle(), why);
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
