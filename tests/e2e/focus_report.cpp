// Loaded into the demo host with LD_PRELOAD by the end-to-end test. It reports on stderr where
// the keyboard focus settles, one line each time:
//   e2e-focus <TAB> widget <TAB> control|host <TAB> window title <TAB> message box text
// so that the test waits for what the trainee would see instead of sleeping, and can say where
// a keystroke went. A command may move the focus several times while it runs (hiding the
// focused button, then focusing the next screen's command): the line is written once control
// returns to the event loop, with the focus as it then stands.
// Each key press that carries a text is reported too, as it reaches the focus widget:
//   e2e-key <TAB> widget <TAB> spontaneous|synthetic <TAB> text, percent-encoded UTF-8
// so that the test can tell that a character came as a key event from the X server.
// It only observes: every key comes from the X server.

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

bool pending = false;

QString describe(const QWidget *widget)
{
    if (!widget)
        return QStringLiteral("none");
    if (!widget->objectName().isEmpty())
        return widget->objectName();
    // The host's and the message boxes' buttons have no names: their captions say enough.
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text().remove(QLatin1Char('&'));
    return QString::fromLatin1(widget->metaObject()->className());
}

bool insideControl(const QWidget *widget)
{
    for (; widget; widget = widget->parentWidget()) {
        if (widget->inherits("usrLogin"))
            return true;
    }
    return false;
}

void report()
{
    pending = false;
    const QWidget *now = QApplication::focusWidget();
    const QWidget *window = now ? now->window() : nullptr;
    QString boxText;
    if (const auto *box = qobject_cast<const QMessageBox *>(window))
        boxText = box->text().replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString line
        = QStringLiteral("e2e-focus\t%1\t%2\t%3\t%4\n")
              .arg(describe(now), insideControl(now) ? QStringLiteral("control") : QStringLiteral("host"),
                   window ? window->windowTitle() : QString(), boxText);
    std::fputs(line.toUtf8().constData(), stderr);
    std::fflush(stderr);
}

class KeyReport : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || watched != QApplication::focusWidget())
            return false;
        const QString text = static_cast<QKeyEvent *>(event)->text();
        if (text.isEmpty())
            return false;
        const QString line
            = QStringLiteral("e2e-key\t%1\t%2\t%3\n")
                  .arg(describe(static_cast<QWidget *>(watched)),
                       event->spontaneous() ? QStringLiteral("spontaneous") : QStringLiteral("synthetic"),
                       QString::fromLatin1(text.toUtf8().toPercentEncoding()));
        std::fputs(line.toUtf8().constData(), stderr);
        std::fflush(stderr);
        return false;
    }
};

void start()
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        return;
    app->installEventFilter(new KeyReport(app));
    QObject::connect(app, &QApplication::focusChanged, app, [app] {
        if (!pending) {
            pending = true;
            QTimer::singleShot(0, app, report);
        }
    });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(start)
