// Loaded into the demo host with LD_PRELOAD, so that the host runs to its own end and prints
// what it prints: plays the trainee and then the host's user, one step per event-loop turn,
// from RELIABILITY_DRIVE, "NUMBER;STEP;...". A step is a button's object name (a command of
// the control) or its text (a command of the host: "Continue", "Exit").

#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace {

QPushButton *findButton(const QString &name)
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        for (QPushButton *button : top->findChildren<QPushButton *>()) {
            if ((button->objectName() == name || button->text() == name) && button->isVisible())
                return button;
        }
    }
    return nullptr;
}

QLineEdit *findField(const QString &name)
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *field = top->findChild<QLineEdit *>(name))
            return field;
    }
    return nullptr;
}

void step(QStringList steps);

// The next step once no control's store is working (its answer comes through the event loop).
void waitForStore(const QStringList &steps)
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        for (const QWidget *control : top->findChildren<QWidget *>(QString(), Qt::FindChildrenRecursively)) {
            if (control->property("busy").toBool()) {
                QTimer::singleShot(5, qApp, [steps] { waitForStore(steps); });
                return;
            }
        }
    }
    QTimer::singleShot(0, qApp, [steps] { step(steps); });
}

void step(QStringList steps)
{
    if (steps.isEmpty())
        return;
    const QString next = steps.takeFirst();
    QPushButton *button = findButton(next);
    if (!button) {
        std::fprintf(stderr, "drive-host: no visible button %s\n", qPrintable(next));
        std::exit(3);
    }
    button->click();
    waitForStore(steps);
}

void start()
{
    QStringList steps = qEnvironmentVariable("RELIABILITY_DRIVE").split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (steps.isEmpty())
        return;
    const QString number = steps.takeFirst();
    steps.prepend(QStringLiteral("cmdOKSocial"));
    QTimer::singleShot(0, qApp, [number, steps] {
        QLineEdit *field = findField(QStringLiteral("mskSocial"));
        if (!field) {
            std::fputs("drive-host: no number field\n", stderr);
            std::exit(3);
        }
        field->setText(number);
        step(steps);
    });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(start)
