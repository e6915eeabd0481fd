// A host that presses OK and, while the control's look-up waits, quits ("quit") or deletes the
// control and quits ("delete"). Prints "busy" once the look-up is under way and "main returns"
// after its event loop has ended. Arguments: the mode and the number.

#include <prjDaro/usrLogin.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fputs("usage: quit_during_call quit|delete NUMBER\n", stderr);
        return 2;
    }
    const bool deleteFirst = qstrcmp(argv[1], "delete") == 0;
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    QPointer<usrLogin> login = new usrLogin(&window);
    layout->addWidget(login);
    window.show();
    login->findChild<QLineEdit *>(QStringLiteral("mskSocial"))->setText(QString::fromLocal8Bit(argv[2]));
    QTimer::singleShot(0, &app, [&] {
        login->findChild<QPushButton *>(QStringLiteral("cmdOKSocial"))->click();
        if (!login->isBusy()) {
            std::fputs("the look-up did not wait\n", stderr);
            app.exit(3);
            return;
        }
        std::puts("busy");
        std::fflush(stdout);
        if (deleteFirst)
            delete login.data();
        app.quit();
    });
    const int code = app.exec();
    std::puts("main returns");
    std::fflush(stdout);
    return code;
}
